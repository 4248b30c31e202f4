// The popover list chooser: rows, fonts, what a click writes and posts, the built-in lists.
#include <QLabel>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/ui/XfrGraphTypeVC.h"
#include "core/ui/XfrPopoverCell.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"

namespace {

// Drives the chooser through its methods, with no real mouse click: a test makes one from titles
// or from a type code, calls didSelectRow and looks at the int32_t behind the result pointer. The
// fixture counts "DismissThePopover" posts from before the test body on, so a selection can be
// seen even when there is nowhere to write its row.
class XfrGraphTypeVCTest : public ::testing::Test {
protected:
    void SetUp() override {
        token = platform::NotificationCenter::defaultCenter().addObserver("DismissThePopover",
                                                                          [this](const platform::Notification&) {
                                                                              ++posts;
                                                                          });
    }
    // The observer captures this fixture, and the default centre is shared between tests: left
    // registered, it would count into a destroyed object at the next post.
    void TearDown() override { platform::NotificationCenter::defaultCenter().removeObserver(token); }
    TempDataDir dir;
    int posts = 0;
    platform::NotificationCenter::Token token = 0;
};

}  // namespace

TEST_F(XfrGraphTypeVCTest, ListFormRowsAndAClick) {
    QStringList titles;
    for (int i = 0; i < 45; ++i) titles << QString("row %1").arg(i);
    XfrGraphTypeVC chooser(titles, 40.0f);
    chooser.loadViewIfNeeded();
    ASSERT_EQ(chooser.table()->rowCount(), 45);
    EXPECT_EQ(chooser.table()->rowHeight(44), 40);
    EXPECT_EQ(chooser.cellForRow(6)->measureNameLabel()->text(), "row 6");
    EXPECT_EQ(chooser.cellForRow(6)->measureNameLabel()->font().pointSizeF(), 20.0);
    // No row has the number -1, so a selection that writes nothing cannot pass for a valid one.
    int32_t result = -1;
    chooser.setResultPointer(&result);
    chooser.didSelectRow(6);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(posts, 1);
    // A null pointer means no write, but the post must still come: the count goes from 1 to 2.
    chooser.setResultPointer(nullptr);
    chooser.didSelectRow(3);
    EXPECT_EQ(posts, 2);
}

TEST_F(XfrGraphTypeVCTest, RunningStatesGiveButtonsToTheirRowsOnly) {
    XfrGraphTypeVC chooser(QStringList{"a", "b", "c", "d"}, 40.0f);
    // Two states for four rows: true gives "playing", false "paused", and rows 2 and 3, past the
    // end of the array, get an empty image name.
    chooser.setRunningStateArray({true, false});
    chooser.loadViewIfNeeded();
    const char* images[] = {"playing", "paused", "", ""};
    for (int row = 0; row < 4; ++row) EXPECT_EQ(chooser.cellForRow(row)->buttonImageName(), images[row]) << row;
    EXPECT_TRUE(chooser.cellForRow(0)->measurePlaying());
}

TEST_F(XfrGraphTypeVCTest, TypeCodeRowCounts) {
    // Type code, remote flag, expected rows. An unknown code such as 99 gives an empty list, and
    // code 0 has one row fewer when remote.
    const std::tuple<int, bool, int> cases[] = {
        {5, false, 18}, {7, false, 8}, {20, false, 6}, {23, false, 10}, {24, false, 13},
        {99, false, 0}, {0, true, 3},  {0, false, 4},  {10, true, 4},   {25, false, 8},
    };
    for (const auto& [code, remote, rows] : cases)
        EXPECT_EQ(XfrGraphTypeVC::builtInList(code, remote).size(), rows) << code << " " << remote;
    XfrGraphTypeVC chooser(24, 39.0f, false);
    EXPECT_FLOAT_EQ(chooser.fontSize, 13.0f);
    const QStringList five = XfrGraphTypeVC::builtInList(5, false);
    EXPECT_EQ(five[1], "2");
    // The localized text serves as a printf format, so every translation of this key must keep a
    // conversion that fits one int.
    EXPECT_EQ(five[6], QString::asprintf(qPrintable(platform::localized("NSecondKey")), 2));
}

TEST_F(XfrGraphTypeVCTest, RemoteAnalysersCountInTheFullList) {
    // The last two numbers are the row selected and the value written. For 260 remote, row 1
    // writes 1 but row 2 writes 3, because the entry at index 2 of the full list is not shown;
    // locally row 2 stays 2.
    const std::tuple<int, bool, int, int> cases[] = {
        {260, true, 2, 3}, {260, true, 1, 1}, {260, false, 2, 2}, {266, true, 3, 4}, {0, true, 2, 2},
    };
    for (const auto& [code, remote, row, written] : cases) {
        XfrGraphTypeVC chooser(code, 30.0f, remote);
        int32_t result = -1;
        chooser.setResultPointer(&result);
        // The view is not loaded first, so the translation from row to value must work without the
        // table.
        chooser.didSelectRow(row);
        EXPECT_EQ(result, written) << code << " " << remote << " " << row;
    }
}

// The project and company page: the note as the boxes show it (whole up to 80 characters, never
// cut inside a character), the stored ids, and picking through the contact picker.
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "platform/Alert.h"
#include "platform/ui/ContactPickerViewController.h"
#include "platform/desktop/ContactStore.h"
#include "platform/Defaults.h"
#include "settings/ProjectVC.h"

namespace {

// Each test starts with a contacts file of two vCards and the ContactStore pointed at it before a
// page is opened. p1 has a note and a full address, c1 only a name and an organisation. The tests
// reach them as picker rows 0 and 1.
class ProjectVCTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString path = dir.path() + "/contacts.vcf";
        QFile f(path);
        // A fatal failure here makes gtest skip the test body, so no test runs against a
        // half-written contacts file.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:p1\r\nN:Hall;Ada;;;\r\nORG:Stage Works\r\nNOTE:Main hall\r\n"
            "ADR:;;1 Road;Springfield;IL;12345;USA\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c1\r\nN:Lee;Bo;;;\r\nORG:Sound Co\r\nEND:VCARD\r\n");
        // Closing flushes what QFile still buffers, so the whole file is on disk before the store
        // is given its path.
        f.close();
        platform::ContactStore::setVCardFile(path);
        host.loadViewIfNeeded();
    }
    ProjectVC* open() {
        auto* page = new ProjectVC;
        host.presentViewController(page, false);
        return page;
    }
    // Picks the contact at that row in the picker the page opened.
    static void pickRow(ProjectVC* page, int row) {
        auto* picker = qobject_cast<platform::ContactPickerViewController*>(page->presentedViewController());
        // A failed ASSERT leaves only this helper; the calling test goes on with nothing picked.
        ASSERT_NE(picker, nullptr);
        picker->pick(row);
    }
    TempDataDir dir;
    platform::RecordingAlertSink alerts;
    platform::ViewController host;
};

TEST_F(ProjectVCTest, NoteIsShownWholeUpTo80Characters) {
    const auto letters = [](int n) { return QString(n, QChar('a')); };
    // The lengths sit on both sides of the limit: 81 letters lose one, 80 and 79 stay as they are,
    // and 0 gives an empty text.
    struct Case {
        int length;
        int shown;
    } cases[] = {{81, 80}, {80, 80}, {79, 79}, {2, 2}, {1, 1}, {0, 0}};
    for (const Case& c : cases) EXPECT_EQ(ProjectVC::shownNote(letters(c.length)), letters(c.shown)) << c.length;
    // The closing line break is dropped although the note is far below the limit.
    EXPECT_EQ(ProjectVC::shownNote("Main hall\n"), "Main hall");
    // A character outside the basic plane is two UTF-16 units: it is kept whole at the cut.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xA4");
    // 79 letters and the emoji make 80 characters but 81 UTF-16 units. A cut at 80 units would
    // leave half a surrogate pair, so the expected text keeps both units and loses only "more
    // text".
    EXPECT_EQ(ProjectVC::shownNote(letters(79) + emoji + "more text"), letters(79) + emoji);
}

TEST_F(ProjectVCTest, ChoosingTheCompanyLeavesTheProjectAlone) {
    ProjectVC* page = open();
    page->selectProject();
    pickRow(page, 0);
    EXPECT_EQ(platform::Defaults::standard().stringForKey("projectID"), "p1");
    EXPECT_EQ(page->projectBox.company->text(), "Stage Works");
    // The vCard's N field puts the family name first (Hall;Ada), and this one label shows the
    // whole name in reading order.
    EXPECT_EQ(page->projectBox.firstName->text(), "Ada Hall");
    EXPECT_EQ(page->projectBox.city->text(), "Springfield");
    EXPECT_EQ(page->projectBox.desc->text(), "Main hall");

    page->selectCompany();
    pickRow(page, 1);
    EXPECT_EQ(platform::Defaults::standard().stringForKey("companyID"), "c1");
    // The two choices live under separate keys, so picking c1 must leave both p1 and the project
    // box as they were.
    EXPECT_EQ(platform::Defaults::standard().stringForKey("projectID"), "p1");
    EXPECT_EQ(page->projectBox.company->text(), "Stage Works");
    EXPECT_EQ(page->companyBox.company->text(), "Sound Co");
}

TEST_F(ProjectVCTest, AStoredIdWithoutAContactLeavesItsBoxEmpty) {
    auto& d = platform::Defaults::standard();
    // One id is merely unknown, the other two look like relative paths. All three must end as a
    // contact that is not found.
    for (const char* id : {"gone", "../x", "../../contacts.vcf"}) {
        d.setString("projectID", id);
        ProjectVC* page = open();
        EXPECT_TRUE(page->projectBox.company->text().isEmpty()) << id;
        EXPECT_TRUE(page->projectBox.firstName->text().isEmpty()) << id;
        // The page is closed before the next round, so the host can present a new one.
        page->donPressed();
    }
}

TEST_F(ProjectVCTest, AnUnreadableContactsFileIsTold) {
    // This file is never written, so the store has a path it cannot read.
    platform::ContactStore::setVCardFile(dir.path() + "/missing.vcf");
    ProjectVC* page = open();
    page->selectCompany();
    ASSERT_EQ(alerts.countTitled("Cannot Select Company"), 1);
    EXPECT_EQ(page->presentedViewController(), nullptr);
    // The alert's button leads to the picker that selectCompany held back.
    alerts.last()->tap("Choose File");
    EXPECT_NE(qobject_cast<platform::ContactPickerViewController*>(page->presentedViewController()), nullptr);
}

}  // namespace

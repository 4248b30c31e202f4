// The settings-menu cell's two looks and its table-of-contents colours; the menu's navigation
// controller turns to every orientation.
#include <QLabel>
#include <gtest/gtest.h>

#include "core/ui/NavController.h"
#include "core/ui/QvlCell.h"
#include "platform/ui/ViewController.h"

namespace {

// Each test builds a fresh QvlCell or NavController, calls its setters and reads the state back
// through public members. Colours come from the label's own palette, WindowText for the letters
// and Window for the ground, so a cell that coloured its labels by another route would need other
// helpers here.
QColor textOf(QLabel* l) { return l->palette().color(QPalette::WindowText); }
QColor bgOf(QLabel* l) { return l->palette().color(QPalette::Window); }

TEST(SharedControlsTest, FormatTextChoosesTheLook) {
    QvlCell cell;
    EXPECT_EQ(cell.reuseIdentifier(), "QvlCell");
    const QColor grey = QColor::fromRgbF(0.27f, 0.27f, 0.27f);
    struct Case {
        int32_t light;
        QColor text, bg;
    };
    // The 7 shows that the light look is not tied to the value 1. The closing 0 repeats the first
    // case on the same cell, so nothing of the light look may stick.
    for (const Case& c : {Case{0, Qt::white, grey}, Case{1, Qt::black, Qt::white}, Case{7, Qt::black, Qt::white},
                          Case{0, Qt::white, grey}}) {
        cell.formatText(c.light);
        for (QLabel* l : {cell.qvlCellLabel, cell.qvlCellDetailLabel}) {
            EXPECT_EQ(textOf(l), c.text) << c.light;
            EXPECT_EQ(bgOf(l), c.bg) << c.light;
            // A QLabel paints its Window colour only with this flag on; without it the palette
            // could be right and the ground still not drawn.
            EXPECT_TRUE(l->autoFillBackground());
        }
    }
}

TEST(SharedControlsTest, TocAlphaOnlyExactlyOneIsBlue) {
    QvlCell cell;
    cell.setTocAlpha(1.0f);
    EXPECT_EQ(bgOf(cell.bkg), QColor(45, 105, 236));
    EXPECT_EQ(textOf(cell.qvlCellLabel), QColor(Qt::white));
    EXPECT_EQ(textOf(cell.qvlCellDetailLabel), QColor(Qt::white));
    // Just below 1 there is no blend: the same cell must go fully back to black on white.
    cell.setTocAlpha(0.99f);
    EXPECT_EQ(bgOf(cell.bkg), QColor(Qt::white));
    EXPECT_EQ(textOf(cell.qvlCellLabel), QColor(Qt::black));
    EXPECT_EQ(textOf(cell.qvlCellDetailLabel), QColor(Qt::black));
}

TEST(SharedControlsTest, LabelsShowTextPlainly) {
    QvlCell cell;
    // QLabel's default format would render these tags as bold. text() returns the source string
    // either way, so the format check is the one that proves plain display.
    cell.setQvlLabel("<b>General</b>");
    cell.setQvlDetailLabel("Support");
    EXPECT_EQ(cell.qvlCellLabel->textFormat(), Qt::PlainText);
    EXPECT_EQ(cell.qvlCellLabel->text(), "<b>General</b>");
    EXPECT_EQ(cell.qvlCellDetailLabel->text(), "Support");
}

TEST(SharedControlsTest, NavControllerTurnsEveryWay) {
    auto* root = new platform::ViewController;
    NavController nav(root);
    EXPECT_TRUE(nav.shouldAutorotate());
    const unsigned all = NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
                         NavController::LandscapeRight;
    EXPECT_EQ(nav.supportedInterfaceOrientations(), all);
    EXPECT_EQ(nav.topViewController(), root);
}

}  // namespace

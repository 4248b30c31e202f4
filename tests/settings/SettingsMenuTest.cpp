// The meter's settings menu: its rows, their heights and colours, and what a tap opens.
#include <memory>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/SteppedAudio.h"
#include "link/accounts/emailSupportVC.h"
#include "support/files/TempDataDir.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/CalOutputViewController.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/ui/Colors.h"
#include "core/ui/QvlCell.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/NavigationController.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "meters/reference/ReferenceFileVC.h"
#include "meters/reference/RoomTypePopover.h"
#include "link/documents/DocumentsViewController.h"
#include "settings/GeneralViewController.h"
#include "settings/SPLGraphCalibrationSettings.h"
#include "platform/ui/Window.h"

namespace {

// The fixture puts the menu on a stepped virtual audio device and a calibrations store of its own.
// A test builds the menu either through show(), inside a navigation container without a window, or
// through showInWindow(), where real key events and drawn pixels are needed. The look and the
// device kind come from globals, which a test sets before it builds the menu.
class SettingsMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        // The device goes in first, because the calibrations are then restored for the current
        // audio route.
        device = useSteppedVirtualDevice();
        store = Calibrations::initWithFile();
        // The global is a plain pointer into the object the fixture owns, so it is valid only as
        // long as store holds that object.
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
    }
    void TearDown() override {
        // The container goes first, while the audio device and the calibrations that its screens
        // may use still exist.
        nav.reset();
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(nullptr);
        // The global is cleared before its owner frees the object, so it never points at freed
        // memory.
        calibrationsStore = nullptr;
        store.reset();
        platform::NotificationCenter::defaultCenter().removeAll();
        // These globals outlive the fixture; left set, they would change the look and the row
        // heights in the next test.
        isIPad = 0;
        highContrastMode = 0;
    }
    // No window is shown here, so the appearance calls are made by hand. A second call replaces
    // nav and with it the container of the earlier menu, so a pointer from an earlier show() must
    // not be used afterwards.
    SPLGraphCalibrationSettings* show() {
        menu = new SPLGraphCalibrationSettings;
        nav = std::make_unique<platform::NavigationController>(menu);
        nav->beginAppearance(true, false);
        nav->endAppearance(true, false);
        return menu;
    }

    // The menu as the root of the program's window, active and shown.
    void showInWindow(platform::Window& window) {
        menu = new SPLGraphCalibrationSettings;
        window.setRootViewController(menu);
        window.resize(1024, 768);
        window.show();
        window.activateWindow();
        // Key events move the focus only in an active window. A failed ASSERT returns from this
        // helper alone, which is why its callers look at HasFatalFailure() before they go on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        menu->beginAppearance(true, false);
        menu->endAppearance(true, false);
    }

    TempDataDir dir;
    FakeTimerQueue clock;
    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<Calibrations> store;
    std::unique_ptr<platform::NavigationController> nav;
    // Set by show() or showInWindow() and not owned by the fixture.
    SPLGraphCalibrationSettings* menu = nullptr;
};

// The menu worked by the keyboard alone in the program's window: Tab reaches the list with its
// first row current, Down moves to the next, Return opens that row's screen.
TEST_F(SettingsMenuTest, TabDownAndReturnOpenARowsScreen) {
    platform::Window window;
    showInWindow(window);
    if (HasFatalFailure()) return;
    // Tab is pressed only until the list has the focus, four times at most, so the test does not
    // depend on how many controls come before the list.
    for (int i = 0; i < 4 && !menu->table->hasFocus(); ++i) QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(menu->table->hasFocus()) << "Tab never reached the rows";
    EXPECT_EQ(menu->table->currentRow(), 0) << "no row is current, nothing shows where the keys are";
    // The current row is framed on the drawn pixels, over the row's own cell: the frame's line
    // at the row's top edge stands out from the cell just inside it.
    const auto framed = [&](int row) {
        const QImage img = menu->table->viewport()->grab().toImage();
        const QRect r = menu->table->visualRect(menu->table->model()->index(row, 0));
        const int x = r.right() - 20;
        // Two pixels of one column are compared, 1 and 8 pixels below the row's top edge. With a
        // frame the first lies on its line and the second on the cell, so the contrast is high;
        // without one both show the cell and the ratio is close to 1.
        return platform::contrastRatio(img.pixelColor(x, r.top() + 1), img.pixelColor(x, r.top() + 8));
    };
    EXPECT_GE(framed(0), 3.0);
    QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    ASSERT_EQ(menu->table->currentRow(), 1);
    EXPECT_GE(framed(1), 3.0) << "the frame follows the keys";
    // The limits lie apart on purpose: 3.0 and more counts as framed, below 1.5 as plain, and a
    // faint remainder of the old frame fails.
    EXPECT_LT(framed(0), 1.5);
    // Back to row 0, so that Return must open the General screen and not the one for row 1.
    QTest::keyClick(window.windowHandle(), Qt::Key_Up);
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_TRUE(dynamic_cast<GeneralViewController*>(menu->presentedViewController())) << "Return opened nothing";
    // Closed by Esc, with the keys on one of its own controls, the screen hands them back to
    // the row that opened it.
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    // Without this check the focus might never have left the list, and the later test for its
    // return would prove nothing.
    ASSERT_FALSE(menu->table->hasFocus());
    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    ASSERT_EQ(menu->presentedViewController(), nullptr);
    EXPECT_TRUE(menu->table->hasFocus()) << "the keys went nowhere";
    EXPECT_GE(framed(0), 3.0);
}

TEST_F(SettingsMenuTest, AListThatTakesTheKeysWithoutTabFramesItsCurrentRow) {
    platform::Window window;
    showInWindow(window);
    if (HasFatalFailure()) return;
    // The keys on the Done button, then an arrow key moves them onto the list: no Tab reaches it.
    const auto onButton = [&] {
        // focusWidget() names the menu's last focused child even when the keys are elsewhere, so
        // hasFocus() is asked as well. With no focus child, or one that is not a button, the cast
        // gives null and the answer is false.
        auto* b = qobject_cast<QAbstractButton*>(menu->focusWidget());
        return b && b->hasFocus();
    };
    for (int i = 0; i < 6 && !onButton(); ++i) QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(onButton());
    // The arrow key is sent while a button has the focus, so the list receives the keys by another
    // way than Tab.
    for (int i = 0; i < 3 && !menu->table->hasFocus(); ++i) QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    ASSERT_TRUE(menu->table->hasFocus()) << "the arrow keys never reached the list";
    const int current = menu->table->currentRow();
    // currentRow() is -1 when no row is current; there would then be no rectangle to take pixels
    // from.
    ASSERT_GE(current, 0);
    const QImage img = menu->table->viewport()->grab().toImage();
    const QRect r = menu->table->visualRect(menu->table->model()->index(current, 0));
    const int x = r.right() - 20;
    // The same two sample points as in the keyboard test above: the frame's line against the cell
    // inside it.
    EXPECT_GE(platform::contrastRatio(img.pixelColor(x, r.top() + 1), img.pixelColor(x, r.top() + 8)), 3.0)
        << "the keys are on a row that shows nothing";
}

TEST_F(SettingsMenuTest, RowsWithTheirTextsIconsAndHeights) {
    for (int ipad : {1, 0}) {
        // The flag is set before show(), since the rows are built with the height for the device
        // kind.
        isIPad = ipad;
        auto* m = show();
        EXPECT_EQ(m->title(), "Settings");
        // A fatal check, because the loop below reads nine entries from each array and nine rows
        // from the table.
        ASSERT_EQ(m->table->rowCount(), 9);
        const char* titles[] = {"General",          "Support",           "Microphone Setup",
                                "Line Input Setup", "Line Output Setup", "Ploverbox Configuration",
                                "Reference Curves", "Room Types",        "Documents"};
        const char* details[] = {"Global settings",
                                 "Get technical support",
                                 "Calibration and setup",
                                 "Calibration and setup",
                                 "Calibration and setup",
                                 "Non-Quorvex settings",
                                 "Upper and lower limit curves",
                                 "Target reverberation times",
                                 "Browse, archive and share files"};
        for (int row = 0; row < 9; ++row) {
            auto* cell = dynamic_cast<QvlCell*>(m->table->cellWidget(row, 0));
            ASSERT_TRUE(cell) << row;
            EXPECT_EQ(cell->qvlCellLabel->text(), titles[row]);
            EXPECT_EQ(cell->qvlCellDetailLabel->text(), details[row]);
            // QImage is null when a resource cannot be loaded, so a wrong icon name or an image
            // left out of the resources fails here.
            EXPECT_FALSE(QImage(":/images/" + SPLGraphCalibrationSettings::rowIcon(row)).isNull()) << row;
            EXPECT_EQ(m->table->rowHeight(row), ipad ? 75 : 64);
        }
        // The menu is destroyed before the next round changes the flag it was built under.
        nav.reset();
    }
}

TEST_F(SettingsMenuTest, HighContrastChoosesTheLightLook) {
    struct Case {
        int mode;
        QColor background;
        QColor text;
    };
    // Mode 0 expects white text on the dark background, mode 1 black text on the light one.
    for (const Case& c : {Case{0, Colors::darkBkgColor().toQColor(), Qt::white},
                          Case{1, Colors::lightBkgColor().toQColor(), Qt::black}}) {
        highContrastMode = c.mode;
        auto* m = show();
        EXPECT_EQ(m->palette().color(QPalette::Window), c.background) << c.mode;
        auto* cell = dynamic_cast<QvlCell*>(m->table->cellWidget(0, 0));
        ASSERT_TRUE(cell);
        // The cell has a palette of its own, so a correct page background does not prove that the
        // rows follow.
        EXPECT_EQ(cell->palette().color(QPalette::Window), c.background) << c.mode;
        EXPECT_EQ(cell->qvlCellLabel->palette().color(QPalette::WindowText), c.text) << c.mode;
        nav.reset();
    }
}

TEST_F(SettingsMenuTest, RowsWithoutAScreenAreDisabledAndOpenNothing) {
    auto* m = show();
    // Row 5 is the Ploverbox configuration, which depends on interfaceAccessoryPresent.
    for (int row : {5}) {
        auto* cell = m->table->cellWidget(row, 0);
        EXPECT_FALSE(cell->isEnabled()) << row;
        EXPECT_FALSE(cell->toolTip().isEmpty()) << row;
        // The direct call bypasses the disabled cell, which would swallow a real click, so the
        // menu itself has to refuse the row.
        m->didSelectRow(row);
        EXPECT_EQ(m->presentedViewController(), nullptr) << row;
        EXPECT_EQ(m->selectedRow(), -1) << row;
    }
    // The interface attached: its configuration row opens.
    interfaceAccessoryPresent = 1;
    // The flag is a plain global; the row's state is brought up to date when the menu appears
    // again.
    m->viewWillAppear(false);
    EXPECT_TRUE(m->table->cellWidget(5, 0)->isEnabled());
    // TearDown does not touch this flag, so the test puts it back itself.
    interfaceAccessoryPresent = 0;
}

TEST_F(SettingsMenuTest, GeneralOpensTheGeneralSettingsAsAFormSheetOnATablet) {
    for (int ipad : {0, 1}) {
        isIPad = ipad;
        auto* m = show();
        m->didSelectRow(0);
        auto* page = dynamic_cast<GeneralViewController*>(m->presentedViewController());
        ASSERT_TRUE(page) << ipad;
        // The same screen is a form sheet on a tablet and fills the screen on a phone.
        EXPECT_EQ(page->modalPresentationStyle(),
                  ipad ? platform::ModalPresentationStyle::FormSheet : platform::ModalPresentationStyle::FullScreen);
        page->doneButtonPressed();
        EXPECT_EQ(m->presentedViewController(), nullptr);
        nav.reset();
    }
}

TEST_F(SettingsMenuTest, DocumentsOpensTheBrowserOnTheDocumentFolder) {
    auto* m = show();
    m->didSelectRow(8);
    // Unlike the other rows, this one pushes its screen onto the container, so it is found on top
    // of the stack and not as a presented screen.
    auto* browser = dynamic_cast<DocumentsViewController*>(nav->topViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->directoryPath(), dir.documents());
    nav->popViewController(false);
    EXPECT_EQ(nav->topViewController(), m);
}

TEST_F(SettingsMenuTest, EachSetUpRowOpensItsScreenAndItsDoneComesBackToTheMenu) {
    // Set before the menu is built, so that row 5 is enabled when its turn comes below.
    interfaceAccessoryPresent = 1;
    auto* m = show();
    m->didSelectRow(2);
    // The selection is cleared at once, so the same row can be chosen again later.
    EXPECT_EQ(m->selectedRow(), -1);
    auto* list = dynamic_cast<MicSelectorVC*>(m->presentedViewController());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->calEnabled);
    EXPECT_EQ(list->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
    ASSERT_TRUE(list->calViewController);
    list->doneButtonPressed();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    // Leaving the microphone list must leave no audio unit behind before the line input screen
    // starts its own.
    EXPECT_EQ(remoteIOUnit.load(), nullptr);

    m->didSelectRow(3);
    auto* in = dynamic_cast<CalInputViewController*>(m->presentedViewController());
    ASSERT_TRUE(in);
    // This screen starts its input by itself when it opens; nothing in the test does so.
    EXPECT_TRUE(in->audio().running());
    in->doneButton->click();
    EXPECT_EQ(m->presentedViewController(), nullptr);

    m->didSelectRow(4);
    auto* out = dynamic_cast<CalOutputViewController*>(m->presentedViewController());
    ASSERT_TRUE(out);
    out->doneButton->click();
    EXPECT_EQ(m->presentedViewController(), nullptr);

    m->didSelectRow(1);
    auto* support = dynamic_cast<emailSupportVC*>(m->presentedViewController());
    ASSERT_TRUE(support);
    EXPECT_EQ(support->delegate, m);
    EXPECT_EQ(support->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
    support->doneButton->click();
    EXPECT_EQ(m->presentedViewController(), nullptr);

    m->didSelectRow(5);
    auto* config = dynamic_cast<ConfigVC*>(m->presentedViewController());
    ASSERT_TRUE(config);
    // The menu is the delegate, and through it the screen's exit call below gets the screen
    // closed.
    EXPECT_EQ(config->delegate, m);
    config->exitAppWithSettings();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    interfaceAccessoryPresent = 0;

    m->done();  // the container goes (it was not presented here: nothing to dismiss)
    EXPECT_EQ(nav->presentingViewController(), nullptr);
}

TEST_F(SettingsMenuTest, ReferenceCurvesAndRoomTypesOpenFromTheirRows) {
    auto* m = show();
    // Stored before the tap, because the screen takes its curve mode from this setting when it
    // opens.
    platform::Defaults::standard().setInteger("SPLRefCurveMode", 1);
    m->didSelectRow(6);
    auto* ref = dynamic_cast<ReferenceFileVC*>(m->presentedViewController());
    ASSERT_TRUE(ref);
    ASSERT_TRUE(ref->referenceCurve);
    EXPECT_EQ(ref->referenceCurve->fileTypeStr, SPLGraphCalibrationSettings::kReferenceCurveType);
    EXPECT_EQ(ref->referenceCurve->curveMode, 1);
    ref->donePressed();
    EXPECT_EQ(m->presentedViewController(), nullptr);

    m->didSelectRow(7);
    ASSERT_TRUE(m->roomTypePopover);
    EXPECT_EQ(m->roomTypePopover->numberOfRows(), 10);
    m->roomTypePopover->didSelectRow(8);
    // The choice is kept in the menu, and the row's detail text changes from the general
    // description to the formula of the chosen room.
    EXPECT_EQ(m->roomTypeChoice, 8);
    auto* cell = dynamic_cast<QvlCell*>(m->table->cellWidget(7, 0));
    ASSERT_TRUE(cell);
    // V is the room's volume in the formula: for V = 1000 the logarithm is 3, so RT60 = 0.378 * 3
    // + 0.293 = 1.427 s.
    EXPECT_EQ(cell->qvlCellDetailLabel->text(), "Church: RT60 = 0.378 log10(V) +0.293 s");
    // Closed by the menu: the row opens it again.
    m->didSelectRow(7);
    EXPECT_TRUE(m->roomTypePopover);
}

}  // namespace

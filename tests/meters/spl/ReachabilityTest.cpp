// Every set-up screen opens from the root meter by the clicks a user makes: the wrench menu's
// "Settings", a row of the settings menu, and in the input-source list its Channels, Edit and
// Delete controls.
#include <functional>
#include <memory>

#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "MeterFixture.h"
#include "meters/spl/MeterButton.h"
#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/CalOutputViewController.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MappingVC.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "platform/ui/NavigationController.h"
#include "settings/SPLGraphCalibrationSettings.h"

namespace {

// Drives the real buttons, table rows and keys from the root meter down to each set-up screen,
// then closes the screens again in reverse order. The helpers return the screen that was reached,
// or null when a step fails, and the tests assert on that before going on. Meter, list and tests
// share one calibration store through a global pointer that does not own it, so the store has to
// be in place before a screen opens and outlive the meter.
class Reachability : public MeterFixture {
protected:
    void SetUp() override {
        // The base set-up comes first: it resets the meter chain and platform state that the store
        // is then built on.
        MeterFixture::SetUp();
        store = Calibrations::initWithFile();
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
    }
    void TearDown() override {
        // The meter and its screens close while the store still exists; the global pointer is
        // cleared before the store it points to is freed.
        MeterFixture::TearDown();
        calibrationsStore = nullptr;
        store.reset();
        activeMicSelector = nullptr;
        interfaceAccessoryPresent = 0;
    }
    // Wrench -> Settings: the settings menu, as the meter shows it.
    SPLGraphCalibrationSettings* openMenu() {
        meter->infoButton()->click();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns one. The caller asserts on the pointer instead.
        EXPECT_TRUE(alerts.last() && alerts.last()->tap("Settings"));
        auto* nav = dynamic_cast<platform::NavigationController*>(meter->presentedViewController());
        return nav ? dynamic_cast<SPLGraphCalibrationSettings*>(nav->topViewController()) : nullptr;
    }
    // Meter, wrench, Settings, "Microphone Setup": the input-source list.
    MicSelectorVC* openList(SPLGraphCalibrationSettings*& menu) {
        // The menu goes back to the caller as well, who needs it to call done() after closing the
        // list.
        menu = openMenu();
        if (!menu) return nullptr;
        clickRow(menu, 2);
        return dynamic_cast<MicSelectorVC*>(menu->presentedViewController());
    }
    // A click on a row of the menu's table, where the user would click.
    static void clickRow(SPLGraphCalibrationSettings* menu, int row) {
        // A table gets its mouse events through its viewport, and visualRect answers in viewport
        // coordinates, so the click goes there and not to the table itself.
        QWidget* viewport = menu->table->viewport();
        const QRect r = menu->table->visualRect(menu->table->model()->index(row, 0));
        menu->table->show();
        menu->table->resize(600, 600);
        QTest::mouseClick(viewport, Qt::LeftButton, {}, r.center());
    }
    std::unique_ptr<Calibrations> store;
};

TEST_F(Reachability, EachSettingsRowOpensItsScreenFromTheRootMeter) {
    // A global that would outlive this test, so TearDown puts it back to 0.
    interfaceAccessoryPresent = 1;
    show(1024, 768);
    struct Path {
        int row;
        std::function<bool(platform::ViewController*)> opened;
    } paths[] = {
        {2, [](platform::ViewController* vc) { return dynamic_cast<MicSelectorVC*>(vc) != nullptr; }},
        {3, [](platform::ViewController* vc) { return dynamic_cast<CalInputViewController*>(vc) != nullptr; }},
        {4, [](platform::ViewController* vc) { return dynamic_cast<CalOutputViewController*>(vc) != nullptr; }},
        {5, [](platform::ViewController* vc) { return dynamic_cast<ConfigVC*>(vc) != nullptr; }},
    };
    // All rows run on one meter, so every pass has to leave it with nothing presented and its unit
    // running, or the next wrench click starts from a different state.
    for (const auto& p : paths) {
        SCOPED_TRACE(p.row);
        auto* menu = openMenu();
        ASSERT_TRUE(menu);
        clickRow(menu, p.row);
        platform::ViewController* opened = menu->presentedViewController();
        ASSERT_TRUE(opened);
        EXPECT_TRUE(p.opened(opened));
        // Esc closes it, as it closes every set-up screen; then the menu's Done.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event can live on the stack and the result
        // can be read on the next line.
        QApplication::sendEvent(opened, &esc);
        if (menu->presentedViewController()) menu->dismissViewController(false);
        EXPECT_EQ(menu->presentedViewController(), nullptr);
        menu->done();
        EXPECT_EQ(meter->presentedViewController(), nullptr);
        EXPECT_EQ(meter->unitIsRunning(), 1);
    }
}

TEST_F(Reachability, TheInputSourceListOpensTheMappingScreenForMoreThanTwoChannels) {
    for (int channels : {2, 4}) {
        SCOPED_TRACE(channels);
        // A copy of the port list: the new channel count takes effect only through setInputPorts,
        // which comes before the meter and list are made.
        auto inputs = device->availableInputs();
        inputs[0].channels = channels;
        device->setInputPorts(inputs);
        show(1024, 768);
        SPLGraphCalibrationSettings* menu = nullptr;
        auto* list = openList(menu);
        ASSERT_TRUE(list);
        // isVisibleTo asks whether the button would show if the list were shown, so the answer
        // does not depend on the window being on screen.
        EXPECT_EQ(list->mappingButton->isVisibleTo(list), channels > 2);
        if (channels > 2) {
            list->mappingButton->click();
            auto* mapping = dynamic_cast<MappingVC*>(list->presentedViewController());
            ASSERT_TRUE(mapping);
            EXPECT_TRUE(mapping->audio().running());
            mapping->doneButton->click();
            EXPECT_EQ(list->presentedViewController(), nullptr);
            // Back on the list, its calibration screen measures again.
            EXPECT_TRUE(list->calViewController->ownsAudioUnit());
        }
        list->doneButtonPressed();
        menu->done();
        // The next pass needs a new meter that meets the other channel count from the start.
        meter.reset();
        host.reset();
    }
}

TEST_F(Reachability, OneProfileIsDeletedAfterAConfirmationWhoseDefaultKeepsIt) {
    show(1024, 768);
    SPLGraphCalibrationSettings* menu = nullptr;
    auto* list = openList(menu);
    ASSERT_TRUE(list);
    list->addBarButton->click();  // a second profile
    // Adding a profile can open its calibration screen, which would otherwise lie over the list.
    if (list->presentedViewController()) list->calViewController->calDoneButtonPressed();
    const int before = store->nCalibrations();
    ASSERT_GE(before, 2);

    EXPECT_FALSE(list->deleteButton->isVisibleTo(list));
    list->editButton->click();
    ASSERT_TRUE(list->deleteButton->isVisibleTo(list));
    EXPECT_FALSE(list->deleteButton->isEnabled());
    list->table->selectRow(1);
    list->table->setCurrentCell(1, 0);
    // Qt emits cellClicked for mouse clicks, not for a selection made in code, so the signal is
    // sent by hand.
    emit list->table->cellClicked(1, 0);
    ASSERT_TRUE(list->deleteButton->isEnabled());

    for (const char* how : {"button", "Delete key"}) {
        SCOPED_TRACE(how);
        // Counted before the action, so that a confirmation left from the previous pass cannot be
        // taken for a new one.
        const size_t shown = alerts.alerts.size();
        // Made a std::string because == on two char pointers compares addresses, not text.
        if (std::string(how) == "button") {
            list->deleteButton->click();
        } else {
            QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(list->table, &del);
        }
        ASSERT_EQ(alerts.alerts.size(), shown + 1);
        const auto& confirm = alerts.last();
        EXPECT_EQ(confirm->title, "Delete Profile?");
        ASSERT_EQ(confirm->actions.size(), 2u);
        EXPECT_EQ(confirm->actions[0].style, platform::AlertAction::Style::Cancel);
        EXPECT_EQ(confirm->actions[1].style, platform::AlertAction::Style::Destructive);
        confirm->tap("Cancel");
        EXPECT_EQ(store->nCalibrations(), before);
    }
    // Both cancelled passes kept the profile and its selection, so the same button asks again;
    // this time the count falls by exactly one, for example from 2 to 1.
    list->deleteButton->click();
    alerts.last()->tap("Delete");
    EXPECT_EQ(store->nCalibrations(), before - 1);
    list->doneButtonPressed();
    menu->done();
}

}  // namespace

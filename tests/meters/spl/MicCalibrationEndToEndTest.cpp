// From the root meter's wrench menu to the microphone calibration screen and back: a 1 kHz
// tone on the stepped virtual device is calibrated to 94.0 dB against the calibrator value,
// the meter then reads 94.0 for it and 74.0 for the tone 20 dB lower, and a new store and
// meter over the same data folder read the same.
#include <memory>

#include <QLineEdit>
#include <QPushButton>

#include "MeterFixture.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "platform/ui/NavigationController.h"
#include "settings/SPLGraphCalibrationSettings.h"

namespace {

class MicCalibrationEndToEnd : public MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        openStore();
    }
    void TearDown() override {
        MeterFixture::TearDown();
        calibrationsStore = nullptr;
        store.reset();
        activeMicSelector = nullptr;
    }
    void openStore() {
        calibrationsStore = nullptr;
        store = Calibrations::initWithFile();
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
    }
    // Runs the device in the calibration screen's buffers and its 0.2 s timer.
    void runCal(double seconds) {
        for (int i = 0; i < int(seconds / 0.05 + 0.5); ++i) {
            device->step(2400);
            clock.advance(0.05);
        }
    }
    std::unique_ptr<Calibrations> store;
};

TEST_F(MicCalibrationEndToEnd, CalibratorValueAppliedOnTheCalibrationScreenSetsTheMeterAndSurvivesARestart) {
    device->setTone(1000, -20);
    defaults().setFloat("defaultCalibratorValue", 94.0f);
    auto* m = show(1024, 768);
    ASSERT_GE(store->nCalibrations(), 1);
    run(1.0);
    const float uncalibrated = m->currentDb();
    ASSERT_GT(uncalibrated, -100.0f);

    // Wrench menu -> Settings -> Microphone Setup.
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last());
    ASSERT_TRUE(alerts.last()->tap("Settings"));
    auto* nav = dynamic_cast<platform::NavigationController*>(m->presentedViewController());
    ASSERT_TRUE(nav);
    auto* menu = dynamic_cast<SPLGraphCalibrationSettings*>(nav->topViewController());
    ASSERT_TRUE(menu);
    EXPECT_EQ(m->unitIsRunning(), 0);  // the meter's unit went with the meter
    menu->didSelectRow(2);
    auto* list = dynamic_cast<MicSelectorVC*>(menu->presentedViewController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->calEnabled);
    ASSERT_TRUE(list->calViewController);
    CalViewController* cal = list->calViewController;
    EXPECT_TRUE(cal->ownsAudioUnit());
    EXPECT_EQ(audioBitMode24.load(), 1);

    // The detail button of the selected profile opens the calibration screen.
    const int position = store->selectedIndex < 0 ? 0 : store->selectedIndex;
    list->accessoryButtonTappedForRow(position);
    ASSERT_EQ(list->presentedViewController(), cal);
    ASSERT_TRUE(cal->cal);
    EXPECT_EQ(currentMicRange.load(), 0);
    runCal(12.0);  // Slow weighting settles
    ASSERT_GT(cal->currentDb, -100.0);

    // The calibrator: the level field offers 94.0, Return applies it.
    cal->textFieldDidBeginEditing(cal->dbField);
    EXPECT_EQ(cal->dbField->text(), "94.0");
    cal->textFieldShouldReturn(cal->dbField);
    cal->textFieldDidEndEditing(cal->dbField);  // the second report applies nothing
    runCal(2.0);
    EXPECT_NEAR(cal->currentDb, 94.0, 0.05);
    const float trim = cal->cal->lowCal;

    cal->calDoneButtonPressed();
    EXPECT_EQ(cal->dismissCount(), 1);
    EXPECT_EQ(list->presentedViewController(), nullptr);
    list->doneButtonPressed();
    EXPECT_FALSE(cal->ownsAudioUnit());
    menu->done();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    EXPECT_EQ(m->unitIsRunning(), 1);

    run(10.0);  // Slow weighting settles
    EXPECT_NEAR(m->currentDb(), 94.0f, 0.05f);
    device->setTone(1000, -40);
    run(15.0);
    EXPECT_NEAR(m->currentDb(), 74.0f, 0.05f);

    // Restart with the same data folder: a new store and a new meter.
    meter.reset();
    host.reset();
    AvHelper::resetForTesting();
    resetCalibrationState();
    openStore();
    ASSERT_TRUE(store->currentCalibration());
    EXPECT_FLOAT_EQ(store->currentCalibration()->lowCal, trim);
    device->setTone(1000, -20);
    auto* m2 = show(1024, 768);
    run(10.0);
    EXPECT_NEAR(m2->currentDb(), 94.0f, 0.05f);
    device->setTone(1000, -40);
    run(15.0);
    EXPECT_NEAR(m2->currentDb(), 74.0f, 0.05f);
}

TEST_F(MicCalibrationEndToEnd, AProfileMadeWithPlusMeasuresAtOnceAndTakesTheCalibrator) {
    device->setTone(1000, -20);
    defaults().setFloat("defaultCalibratorValue", 94.0f);
    auto* m = show(1024, 768);
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Settings"));
    auto* nav = dynamic_cast<platform::NavigationController*>(m->presentedViewController());
    ASSERT_TRUE(nav);
    auto* menu = dynamic_cast<SPLGraphCalibrationSettings*>(nav->topViewController());
    ASSERT_TRUE(menu);
    menu->didSelectRow(2);
    auto* list = dynamic_cast<MicSelectorVC*>(menu->presentedViewController());
    ASSERT_TRUE(list && list->calViewController);
    const int before = store->nCalibrations();
    list->addBarButton->click();
    ASSERT_EQ(store->nCalibrations(), before + 1);
    CalViewController* cal = list->calViewController;
    ASSERT_EQ(list->presentedViewController(), cal);
    EXPECT_TRUE(cal->ownsAudioUnit());
    runCal(12.0);
    ASSERT_GT(cal->currentDb, -100.0);
    cal->textFieldDidBeginEditing(cal->dbField);
    cal->textFieldShouldReturn(cal->dbField);
    runCal(2.0);
    EXPECT_NEAR(cal->currentDb, 94.0, 0.05);
    cal->calDoneButtonPressed();
    list->doneButtonPressed();
    menu->done();
}

}  // namespace

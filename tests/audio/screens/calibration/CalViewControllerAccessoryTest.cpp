// The calibration screen with a test-microphone accessory: "Modify" stores the trims in the
// accessory and closes the screen once, leaving the list shown.
#include <memory>

#include <QDoubleSpinBox>

#include "support/sound/SteppedAudio.h"
#include "../../accessory/PloverboxFixture.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

// Drives calibration edits through to an attached accessory and compares the exact frames sent.
// One test edits a profile of the store through the calibration screen and answers its question;
// the other clicks a range in the list's line row. The screen works on a profile taken from the
// store, which is also published through a global pointer, so the store has to outlive both.
class CalViewControllerAccessoryTest : public PloverboxFixture {
protected:
    void SetUp() override {
        PloverboxFixture::SetUp();
        device = useSteppedVirtualDevice();
    }
    void TearDown() override {
        // The order matters: the screen goes before the store whose profile it edits, and the
        // global pointer is cleared before the store is freed, so it never dangles.
        screen.reset();
        list.reset();
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(nullptr);
        calibrationsStore = nullptr;
        store.reset();
        PloverboxFixture::TearDown();
    }
    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<Calibrations> store;
    std::unique_ptr<platform::ViewController> list;
    std::unique_ptr<CalViewController> screen;
};

TEST_F(CalViewControllerAccessoryTest, ModifySendsTheTrimsAndSavesAndDismissesOnce) {
    auto e = attach("MW5814");
    ASSERT_TRUE(testMicAccessoryPresent.load());
    store = Calibrations::initWithFile();
    calibrationsStore = store.get();
    store->restoreCalibrationsForCurrentRoute();
    ASSERT_TRUE(store->currentCalibration());

    list = std::make_unique<platform::ViewController>();
    screen = std::make_unique<CalViewController>(0);
    screen->cal = store->currentCalibration();
    screen->loadViewIfNeeded();
    list->presentViewController(screen.get(), false);
    // The frames below carry these trims in tenths of a dB as signed bytes: 5.5 is 55, hex 37, and
    // -1.0 is -10, hex F6.
    screen->cal->lowCal = 5.5f;
    screen->cal->highCal = -1.0f;
    // Set by hand because writing the profile's fields directly bypasses the controls that mark it
    // as changed.
    screen->dirty = true;
    drain();
    // Drops alerts raised while attaching and loading, so the count below covers Done alone.
    alerts.alerts.clear();
    screen->calDoneButtonPressed();
    ASSERT_EQ(alerts.countTitled("Calibration Modified"), 1);
    const std::string frames = framesOf(*e, [&] { ASSERT_TRUE(alerts.last()->tap("Modify")); });
    EXPECT_EQ(frames, "0A 40 37, 0A 60 F6, 0A 08 00");
    EXPECT_EQ(screen->dismissCount(), 1);
    EXPECT_EQ(list->presentedViewController(), nullptr);
    EXPECT_TRUE(QFile::exists(Calibrations::calibrationsFilepath()));

    // Nothing changed: no question, one more dismiss.
    list->presentViewController(screen.get(), false);
    alerts.alerts.clear();
    screen->calDoneButtonPressed();
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(screen->dismissCount(), 2);
}

TEST_F(CalViewControllerAccessoryTest, ListLineRowMidSetsTheInterfaceLineRange) {
    auto e = attach("MW5806");
    ASSERT_TRUE(interface2Present.load());
    store = Calibrations::initWithFile();
    calibrationsStore = store.get();
    store->restoreCalibrationsForCurrentRoute();
    int linePos = -1;
    for (int i = 0; i < store->nCalibrations(); ++i)
        if (store->calibrationForIndex(i)->inputType != 0) linePos = i;
    // The loop keeps the last line profile it finds; if the store has none, one is added so that
    // there is a row to click.
    if (linePos < 0) linePos = store->addCalibrationForChannel(0, 1);
    ASSERT_GE(linePos, 0);
    // Switched on first, so that the click on a fixed range can be seen to turn it off.
    lineAutoRangeEnabled = true;
    auto selector = std::make_unique<MicSelectorVC>(false);
    selector->loadViewIfNeeded();
    auto* cell = selector->cellForRow(linePos);
    ASSERT_TRUE(cell);
    ASSERT_EQ(cell->numberOfSegments(), 4);
    EXPECT_EQ(framesOf(*e, [&] { cell->clickSegment(1); }), "0A 02 01");
    EXPECT_EQ(currentLineRange.load(), 1);
    EXPECT_FALSE(lineAutoRangeEnabled.load());
    EXPECT_EQ(platform::Defaults::standard().integerForKey("lineInputRange"), 1);
}

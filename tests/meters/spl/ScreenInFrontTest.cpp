// The screen in front owns the audio: after a resign and a become-active (minimise and
// restore) or an interruption that ends, the screen shown on top builds the unit again and
// the root meter under it does not; with nothing above it the meter takes it back.
#include <cmath>
#include <functional>
#include <memory>

#include <QCheckBox>
#include <QLineEdit>

#include "MeterFixture.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/CalOutputViewController.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "generator/GeneratorState.h"

namespace {

// Puts a screen over the running meter, posts the application and interruption notifications, and
// checks who holds the audio unit afterwards. Meter and upper screen both live through the same
// notifications, so each test looks at both sides: the upper screen has the unit and the meter's
// stays down. Closing the upper screen hands the unit back to the meter.
class ScreenInFront : public MeterFixture {
protected:
    void TearDown() override {
        // The upper screen is dismissed and freed while the meter that presents it still exists; a
        // test that has already reset it skips the dismissal.
        if (top) top->dismissViewController(false);
        top.reset();
        MeterFixture::TearDown();
    }
    static void post(const QString& name, const QVariantMap& info = {}) {
        platform::NotificationCenter::defaultCenter().post(name, nullptr, info);
    }
    static void minimiseAndRestore() {
        post("applicationWillResignActive");
        post("applicationDidBecomeActive");
    }
    static void interruptAndResume() {
        post(platform::kAudioSessionInterruptionNotification,
             {{platform::kAudioSessionInterruptionTypeKey, platform::AudioSessionInterruptionTypeBegan}});
        // The end carries the ShouldResume option, since an interruption that ends without it does
        // not restart the meter's unit.
        post(platform::kAudioSessionInterruptionNotification,
             {{platform::kAudioSessionInterruptionTypeKey, platform::AudioSessionInterruptionTypeEnded},
              {platform::kAudioSessionInterruptionOptionKey, platform::AudioSessionInterruptionOptionShouldResume}});
    }
    std::unique_ptr<platform::ViewController> top;
};

TEST_F(ScreenInFront, TheLineCalibrationScreenOnTopKeepsMeasuringAfterMinimiseAndRestore) {
    device->setTone(1000, -20);
    auto* m = show(1024, 768);
    ASSERT_EQ(m->unitIsRunning(), 1);
    auto* in = new CalInputViewController;
    // The fixture owns the screen; the raw pointer only keeps its concrete type within reach.
    top.reset(in);
    m->presentViewController(in, false);
    ASSERT_EQ(m->unitIsRunning(), 0);
    ASSERT_TRUE(in->audio().running());

    for (const auto& [what, cycle] : {std::pair<const char*, std::function<void()>>{"restore", minimiseAndRestore},
                                      {"interruption", interruptAndResume}}) {
        SCOPED_TRACE(what);
        cycle();
        EXPECT_TRUE(in->audio().running());
        EXPECT_EQ(m->unitIsRunning(), 0);
        // There is one global unit. It exists while the meter's is down, so it belongs to the
        // screen on top.
        ASSERT_NE(remoteIOUnit.load(), nullptr);
        // The unit is the line screen's: its callback feeds the level field.
        in->dbField->clear();
        run(1.0);
        EXPECT_GT(in->dbField->text().toDouble(), -100.0) << in->dbField->text().toStdString();
    }

    in->calDoneButtonPressed();
    EXPECT_EQ(m->unitIsRunning(), 1);
    // The same cycle with nothing above the meter: now the meter itself has to rebuild.
    minimiseAndRestore();
    EXPECT_EQ(m->unitIsRunning(), 1);
}

TEST_F(ScreenInFront, TheLineOutputToneKeepsPlayingAfterMinimiseAndRestore) {
    // The output is fed back to the input, so the level field has the tone to measure.
    device->setLoopback(0.0);
    genOutputMode = OutputModeMono;
    auto* m = show(1024, 768);
    auto* out = new CalOutputViewController;
    top.reset(out);
    m->presentViewController(out, false);
    ASSERT_TRUE(out->audio().running());
    out->generatorOutputSwitch->click();
    ASSERT_EQ(genGateL.load(), 1);

    minimiseAndRestore();
    EXPECT_TRUE(out->audio().running());
    EXPECT_EQ(m->unitIsRunning(), 0);
    // Capture starts after the restore, so the samples come from the rebuilt unit and not from the
    // one before it.
    device->captureOutput(960);
    run(2.0);
    const auto played = device->capturedOutput(0);
    ASSERT_FALSE(played.empty());
    double peak = 0.0;
    for (float s : played) peak = std::max(peak, double(std::fabs(s)));
    EXPECT_GT(peak, 0.5);  // the full-level tone
    EXPECT_NE(out->dbField->text(), "-999.90");
}

TEST_F(ScreenInFront, TheInputSourceListLetsTheUnitGoAtResignAndTakesItBack) {
    auto store = Calibrations::initWithFile();
    calibrationsStore = store.get();
    store->restoreCalibrationsForCurrentRoute();
    auto* m = show(1024, 768);
    // With true the list gets a calibration screen of its own, which holds the unit even before it
    // is shown.
    auto* list = new MicSelectorVC(true);
    top.reset(list);
    m->presentViewController(list, false);
    ASSERT_TRUE(list->calViewController);
    CalViewController* cal = list->calViewController;
    ASSERT_TRUE(cal->ownsAudioUnit());

    // Posted one at a time, unlike minimiseAndRestore, so the state in between can be checked: no
    // unit exists at all, and the meter has not picked it up.
    post("applicationWillResignActive");
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    EXPECT_FALSE(cal->ownsAudioUnit());
    post("applicationDidBecomeActive");
    EXPECT_TRUE(cal->ownsAudioUnit());
    EXPECT_EQ(audioBitMode24.load(), 1);
    EXPECT_EQ(m->unitIsRunning(), 0);

    // Its calibration screen shown above it (a form sheet) keeps the same unit.
    list->accessoryButtonTappedForRow(store->selectedIndex < 0 ? 0 : store->selectedIndex);
    ASSERT_EQ(list->presentedViewController(), cal);
    // Three screens now hear the notifications, the meter, the list and the calibration screen,
    // and the unit must still end up with the last.
    minimiseAndRestore();
    EXPECT_TRUE(cal->ownsAudioUnit());
    EXPECT_EQ(m->unitIsRunning(), 0);

    cal->calDoneButtonPressed();
    list->doneButtonPressed();
    EXPECT_EQ(m->unitIsRunning(), 1);
    // The store is a local that dies before TearDown runs, so the list is freed and the globals
    // cleared here, while it still exists.
    top.reset();
    calibrationsStore = nullptr;
    activeMicSelector = nullptr;
}

}  // namespace

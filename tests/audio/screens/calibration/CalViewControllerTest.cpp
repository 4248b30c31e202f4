// The microphone calibration screen: the calibrator, typed trims and gains, the stepper,
// range mapping, the render path's blocks and clip indicator, Done and the unit it owns.
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QTest>

#include "../../calibration/CalibrationFixture.h"
#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/SteppedAudio.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "generator/GeneratorState.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {

class CalViewControllerTest : public CalibrationFixture {
protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        device = useSteppedVirtualDevice();
        inputMuteDone = 1;
        clipHoldTicks = 0;
        splBlockSampleCount = 0;
        splPeakMeanSquare = 0.0;
        store = Calibrations::initWithFile();
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
        ASSERT_TRUE(store->currentCalibration());
    }
    void TearDown() override {
        screen.reset();
        host.reset();
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(nullptr);
        calibrationsStore = nullptr;
        store.reset();
        audioBitMode24 = 0;
        splSamplesPerBlock = 49;
        splRestartBlocks = 0;
        clipHoldTicks = 0;
        CalibrationFixture::TearDown();
    }
    // The screen for the store's current profile, loaded (not shown: no timer).
    CalViewController* make() {
        screen = std::make_unique<CalViewController>(0);
        screen->cal = store->currentCalibration();
        screen->loadViewIfNeeded();
        return screen.get();
    }
    // The calibrator: begin editing, type (or not), then Return or leaving the field.
    void calibrate(const QString* typed, bool returnKey) {
        screen->textFieldDidBeginEditing(screen->dbField);
        if (typed) {
            screen->dbField->setText(*typed);
            emit screen->dbField->textEdited(*typed);
        }
        if (returnKey) screen->textFieldShouldReturn(screen->dbField);
        screen->textFieldDidEndEditing(screen->dbField);
    }

    FakeTimerQueue clock;
    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<Calibrations> store;
    std::unique_ptr<platform::ViewController> host;
    std::unique_ptr<CalViewController> screen;
};

TEST_F(CalViewControllerTest, CalibratorSetsTheTrimOfTheShownRangeOnce) {
    auto* s = make();
    s->cal->lowCal = 1.5f;
    s->currentDb = 90.0;
    const QString v = "94.0";
    calibrate(&v, true);
    EXPECT_FLOAT_EQ(s->cal->lowCal, 5.5f);
    EXPECT_FLOAT_EQ(float(activeCalLowCal.load()), 5.5f);
    EXPECT_FALSE(s->editingDbField);

    // Any non-zero range writes the trim the meter reads there: the high trim where the range is
    // an analogue gain of its own, the one low trim where every range is the same signal (the
    // virtual device's fixed gain), so one calibration serves the route.
    s->cal->gainCanBeChanged = 1;
    for (bool analogue : {true, false}) {
        device->setInputGainSettable(analogue);
        AvHelper::setCurrentInternalMicGain();
        for (int range : {1, 2}) {
            SCOPED_TRACE(testing::Message() << "analogue " << analogue << " range " << range);
            currentMicRange = range;
            s->cal->lowCal = 1.5f;
            s->cal->highCal = 2.0f;
            s->cal->midCal = 0.0f;
            calibrate(&v, true);
            EXPECT_FLOAT_EQ(s->cal->highCal, analogue ? 6.0f : 2.0f);
            EXPECT_FLOAT_EQ(s->cal->lowCal, analogue ? 1.5f : 5.5f);
            EXPECT_FLOAT_EQ(s->cal->midCal, 0.0f);
        }
    }
}

TEST_F(CalViewControllerTest, CalibratorAppliesNothingUntypedSilentOrNotANumber) {
    auto* s = make();
    s->cal->lowCal = 1.5f;
    s->currentDb = 90.0;
    // Left without typing: nothing, and the display is not frozen.
    calibrate(nullptr, false);
    EXPECT_FLOAT_EQ(s->cal->lowCal, 1.5f);
    EXPECT_FALSE(s->editingDbField);
    EXPECT_EQ(s->dbField->text(), "90.0");
    for (const QString bad : {"", "abc", "nan", "inf", "1e999"}) {
        calibrate(&bad, true);
        EXPECT_FLOAT_EQ(s->cal->lowCal, 1.5f) << bad.toStdString();
    }
    // The no-signal value is never calibrated against.
    s->currentDb = -999.9;
    const QString v = "94.0";
    calibrate(&v, true);
    EXPECT_FLOAT_EQ(s->cal->lowCal, 1.5f);
}

TEST_F(CalViewControllerTest, TypedTrimStepperAndGain) {
    auto* s = make();
    s->cal->lowCal = 1.0f;
    s->textFieldDidBeginEditing(s->calibrationField);
    s->calibrationField->setText("abc");
    s->textFieldShouldReturn(s->calibrationField);
    EXPECT_FLOAT_EQ(s->cal->lowCal, 1.0f);
    EXPECT_EQ(s->calibrationField->text(), "1.00");  // reverted

    s->textFieldDidBeginEditing(s->calibrationField);
    s->calibrationField->setText("3.25");
    s->textFieldShouldReturn(s->calibrationField);
    s->calibrationField->setText("9");
    s->textFieldDidEndEditing(s->calibrationField);  // the second report applies nothing
    EXPECT_FLOAT_EQ(s->cal->lowCal, 3.25f);
    EXPECT_FLOAT_EQ(float(activeCalLowCal.load()), 3.25f);
    EXPECT_DOUBLE_EQ(s->trimStepper->value(), 3.25);  // the trim as shown beside it

    s->trimStepper->stepBy(-9);  // nine clicks of its arrow, 0.1 dB each
    EXPECT_DOUBLE_EQ(s->trimStepper->value(), 2.35);
    s->trimStepper->setValue(2.3);
    EXPECT_EQ(s->calibrationField->text(), "2.30");
    EXPECT_FLOAT_EQ(s->cal->lowCal, 2.3f);
    EXPECT_TRUE(s->dirty);

    struct Case {
        QString typed;
        int32_t stored;
    };
    for (const Case& c : {Case{"1.7", 1000}, Case{"-0.5", 0}, Case{"0.25", 250}}) {
        s->textFieldDidBeginEditing(s->gainField);
        s->gainField->setText(c.typed);
        s->textFieldShouldReturn(s->gainField);
        EXPECT_EQ(s->cal->lowGain, c.stored) << c.typed.toStdString();
    }
    s->cal->lowGain = 0;
    s->updateFields();
    EXPECT_EQ(s->gainField->text(), QString::asprintf("%4.3f", double(Calibrations::gainForThisDeviceRange(0))));
}

TEST_F(CalViewControllerTest, RenderClosesABlockEvery49FramesAndHoldsTheClipLabelTwoTicks) {
    auto* s = make();
    audioBitMode24 = 1;
    splSamplesPerBlock = 48;
    static int32_t out[2][240];
    platform::AudioBufferList list;
    list.numberBuffers = 2;
    for (int b = 0; b < 2; ++b) list.buffers[b] = {1, sizeof(out[b]), out[b]};
    auto buffer = [&](int over, int32_t overValue) {
        for (int i = 0; i < 240; ++i) inputChannelBuffers[0][i] = i < over ? overValue : 0;
        micCalProcessInput(s, &list, 240, 240);
    };
    splBlockSampleCount = 0;
    buffer(0, 0);
    EXPECT_EQ(splBlockSampleCount.load(), 240 - 4 * 49);

    const int32_t above = int32_t(0.9995 * 16777216.0);
    const int32_t below = -above;
    struct Case {
        int over;
        int32_t value;
        bool shown;
    };
    for (const Case& c : {Case{61, above, true}, Case{60, above, false}, Case{200, below, false}}) {
        clipHoldTicks = 0;
        buffer(c.over, c.value);
        s->updateBargraph();
        EXPECT_EQ(s->clippingLabel->isVisibleTo(s), c.shown) << c.over;
        s->updateBargraph();
        EXPECT_EQ(s->clippingLabel->isVisibleTo(s), c.shown) << c.over;
        s->updateBargraph();
        EXPECT_FALSE(s->clippingLabel->isVisibleTo(s)) << c.over;
    }
}

TEST_F(CalViewControllerTest, DoneDismissesOnceAndAsksOnlyForADirtyAccessoryProfile) {
    host = std::make_unique<platform::ViewController>();
    auto* s = make();
    host->presentViewController(s, false);
    s->calDoneButtonPressed();
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(s->dismissCount(), 1);
    EXPECT_EQ(host->presentedViewController(), nullptr);

    testMicAccessoryPresent = 1;
    host->presentViewController(s, false);
    s->trimStepper->setValue(5.5);
    s->calDoneButtonPressed();
    ASSERT_EQ(alerts.countTitled("Calibration Modified"), 1);
    EXPECT_EQ(host->presentedViewController(), s);  // waits for the answer
    ASSERT_TRUE(alerts.last()->tap("Modify"));
    EXPECT_EQ(s->dismissCount(), 2);  // one more
    EXPECT_EQ(host->presentedViewController(), nullptr);
    ASSERT_TRUE(QFile::exists(archivePath()));

    // Esc closes through Done as well.
    host->presentViewController(s, false);
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_EQ(s->dismissCount(), 3);
    EXPECT_EQ(host->presentedViewController(), nullptr);

    // A restored store runs Done while the screen is hidden: nothing is dismissed.
    s->audioShutdown();
    s->audioSetup();
    platform::NotificationCenter::defaultCenter().post(Calibrations::kRestoredNotification);
    EXPECT_EQ(s->dismissCount(), 3);
}

TEST_F(CalViewControllerTest, ATearDownLeavesAnotherScreensUnitAndBitMode) {
    // Another screen's 16-bit unit.
    audioBitMode24 = 0;
    AvHelper::setAudioInputIsAvailable();
    ASSERT_NE(AvHelper::SetupRemoteIOcallBack({&micCalRenderCallback, nullptr}, 48000.0), nullptr);
    platform::AudioUnit* other = remoteIOUnit.load();
    auto* s = make();
    EXPECT_FALSE(s->ownsAudioUnit());
    EXPECT_EQ(audioBitMode24.load(), 0);
    s->audioShutdown();
    EXPECT_EQ(remoteIOUnit.load(), other);
    AvHelper::shutdownAudioUnit();

    // Its own unit runs in 8.24 and goes with it.
    screen.reset();
    auto* own = make();
    EXPECT_TRUE(own->ownsAudioUnit());
    EXPECT_EQ(audioBitMode24.load(), 1);
    own->audioShutdown();
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    EXPECT_EQ(audioBitMode24.load(), 0);
}

}  // namespace

namespace {

TEST_F(CalViewControllerTest, MiddleRangeOnlyForASecondGenerationLineProfile) {
    auto* s = make();
    s->showSourceInfo();
    EXPECT_EQ(s->micRangeControl->segment(1)->width(), 1);
    // The built-in microphone has ranges but nothing that auto-ranges them: no Autorange box.
    ASSERT_TRUE(s->cal->gainCanBeChanged);
    EXPECT_TRUE(s->micRangeControl->isVisibleTo(s));
    EXPECT_FALSE(s->autorangeSwitch->isVisibleTo(s));
    EXPECT_FALSE(s->autorangeLabel->isVisibleTo(s));
    useSecondInterface();
    s->cal->inputType = 1;
    s->cal->midCal = 0.75f;
    currentMicRange = 1;
    s->showSourceInfo();
    EXPECT_EQ(s->micRangeControl->segment(1)->width(), 85);
    EXPECT_TRUE(s->autorangeSwitch->isVisibleTo(s));
    EXPECT_EQ(s->calibrationField->text(), "0.75");
    s->trimStepper->setValue(1.2);  // the line profile's middle slot
    EXPECT_FLOAT_EQ(s->cal->midCal, 1.2f);

    s->micRangeControl->segment(2)->click();
    EXPECT_EQ(currentMicRange.load(), 2);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("micRange"), 2);
    EXPECT_EQ(splRestartBlocks.load(), 3);
    EXPECT_TRUE(s->dirty);
}

TEST_F(CalViewControllerTest, PassThroughCopiesTheInputInvertingTheSecondChannelWhenBalanced) {
    auto* s = make();
    audioBitMode24 = 1;
    static int32_t out[2][48];
    platform::AudioBufferList list;
    list.numberBuffers = 2;
    for (int b = 0; b < 2; ++b) list.buffers[b] = {1, sizeof(out[b]), out[b]};
    for (int i = 0; i < 48; ++i) inputChannelBuffers[0][i] = 1 << 23;  // 0.5
    struct Case {
        int passThru;
        int mode;
        int32_t left, right;
    };
    for (const Case& c : {Case{0, 3, 0, 0}, Case{1, 0, 1 << 23, 1 << 23}, Case{1, 3, 1 << 23, -(1 << 23)}}) {
        s->micCalPassThruOnA = c.passThru;
        genOutputMode = c.mode;
        micCalProcessInput(s, &list, 48, 48);
        EXPECT_EQ(out[0][47], c.left) << c.passThru << c.mode;
        EXPECT_EQ(out[1][47], c.right) << c.passThru << c.mode;
    }
    genOutputMode = 0;
}

}  // namespace

namespace {

TEST_F(CalViewControllerTest, LogIsReportedSavedOnlyWhenTheFileWasWritten) {
    auto* vc = make();
    vc->logCalibration();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Log File Saved");
    const QString name = alerts.last()->message.section(' ', 1, 1);
    EXPECT_TRUE(QFile::exists(calFolder() + "/" + name)) << name.toStdString();

    // The calibration folder is a plain file: nothing can be written, and the user is told so.
    ASSERT_TRUE(QDir(calFolder()).removeRecursively());
    writeFile(calFolder(), "not a folder");
    vc->logCalibration();
    EXPECT_EQ(alerts.last()->title, "Log File Not Saved");
}

// The dBFS label reads the input as it arrives: a sound server that hands it over in pieces
// longer than a display tick (ticks with no block closed) reads the same as one that hands it
// over evenly, and a level change is followed.
TEST_F(CalViewControllerTest, TheDbfsLabelFollowsAnInputHandedOverInLongPieces) {
    auto* s = make();
    auto dbfs = [&] { return s->dbfsLabel->text().section(' ', 0, 0).toDouble(); };
    for (double level : {-6.0, -30.0}) {
        device->setTone(1000, level);
        for (int t = 0; t < 60; ++t) {
            // 0.6 s of input at once, then two ticks with nothing new.
            if (t % 3 == 0) device->step(28800);
            clock.advance(0.2);
            s->updateBargraph();
            if (t >= 45) EXPECT_NEAR(dbfs(), level, 0.5) << level << " tick " << t;
        }
    }
}
}  // namespace

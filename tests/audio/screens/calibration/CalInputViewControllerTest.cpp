// The line-input calibration screen: which trim a typed value lands in, when nothing is
// applied, the clip indicator, the accessory set-up and what Done keeps.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "../../calibration/LineCalFixture.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/LineCalRender.h"
#include "platform/ui/Application.h"
#include "platform/Localized.h"

using CalInputViewControllerTest = LineCalFixture;

namespace {

// The order carries meaning: three groups of low, mid and high, for mono, left and right, then the
// external trim. DoneStoresTheNineTrimsInTheRouteProfiles finds a profile's trims at 3 * p, 3 * p
// + 1 and 3 * p + 2, so a new trim may only go at the end.
std::atomic<double>* const kAllTrims[] = {
    &lineTrimLow,      &lineTrimMid,      &lineTrimHigh,     &lineTrimLeftLow,   &lineTrimLeftMid,
    &lineTrimLeftHigh, &lineTrimRightLow, &lineTrimRightMid, &lineTrimRightHigh, &lineExternalCalibration};

}  // namespace

// A typed level is the true value of the signal being measured, so the trim moves by the
// difference between typed and shown. Each trim starts at 1.0, the screen shows 2.5 and 4.00 is
// typed: 1.0 + (4.00 - 2.5) = 2.5. Interface, stereo mode, range and field together pick the slot.
TEST_F(CalInputViewControllerTest, TypedLevelSetsTheTrimOfTheCurrentSlotOnce) {
    struct Case {
        const char* name;
        bool interface;
        bool stereo;
        int range;
        bool rightField;
        double shown;
        const char* typed;
        std::atomic<double>* slot;  // null: nothing may change
    } cases[] = {
        {"mono low", true, false, 0, false, 2.5, "4.00", &lineTrimLow},
        {"mono mid", true, false, 1, false, 2.5, "4.00", &lineTrimMid},
        {"stereo left high", true, true, 2, false, 2.5, "4.00", &lineTrimLeftHigh},
        {"stereo right low", true, true, 0, true, 2.5, "4.00", &lineTrimRightLow},
        {"no interface", false, false, 1, false, 2.5, "4.00", &lineExternalCalibration},
        {"range 3", true, false, 3, false, 2.5, "4.00", nullptr},
        {"not a number", true, false, 0, false, 2.5, "abc", nullptr},
        {"infinite", true, false, 0, false, 2.5, "1e999", nullptr},
        {"no signal", true, false, 0, false, -999.9, "4.00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        interfaceAccessoryPresent = c.interface ? 1 : 0;
        optionalInputStereo = c.stereo;
        currentLineRange = c.range;
        // Starting every slot from the same value lets the loop below catch a write to a wrong
        // slot as well as a missing one.
        for (auto* t : kAllTrims) *t = 1.0;
        auto* vc = present<CalInputViewController>();
        // The one column of a line without the interface is the channel it reads, the second.
        if (!c.interface) { EXPECT_EQ(vc->leftLabel->text(), "Right"); }
        QLineEdit* field = c.rightField ? vc->dbRightField : vc->dbField;
        vc->textFieldDidBeginEditing(field);
        EXPECT_EQ(levelFieldEditing.load(), 1);
        (c.rightField ? inputLevelDbRight : inputLevelDb) = c.shown;
        type(field, c.typed);
        QTest::keyClick(field, Qt::Key_Return);
        // A second application would show: with 2.5 still measured, the trim would move on from
        // 2.5 to 4.0.
        vc->textFieldDidEndEditing(field);  // the blur that follows Return applies nothing more
        EXPECT_EQ(levelFieldEditing.load(), 0);
        // Exactly one trim may differ from its start, and none in the rows whose slot is null.
        for (auto* t : kAllTrims) {
            if (t == c.slot)
                EXPECT_NEAR(t->load(), 2.5, 1e-12);
            else
                EXPECT_EQ(t->load(), 1.0);
        }
        // The level field shows the measured level again.
        EXPECT_EQ(field->text(), QString::asprintf("%6.2f", c.shown));
        // Done runs while the screen still exists; the next row then presents a new one under its
        // own interface, stereo and range settings.
        vc->calDoneButtonPressed();
        screens.clear();
    }
}

// Covers the blur on its own. Here leaving a field applies typed text even without Return, unlike
// the level field of the output screen, so the screen has to tell a typed field from one that was
// only visited.
TEST_F(CalInputViewControllerTest, UntypedOrBlurredFieldsApplyNothingAndDoNotFreezeTheDisplay) {
    interfaceAccessoryPresent = 1;
    lineTrimLow = 1.0;
    auto* vc = present<CalInputViewController>();
    platform::NotificationCenter::defaultCenter().post("Ploverbox2SetupComplete");  // enables the trim fields
    inputLevelDb = 2.5;
    // Focus in and out of the level field without typing: the trim does not shift.
    vc->textFieldDidBeginEditing(vc->dbField);
    // The reading moves while the field has focus. Comparing untouched field text with the new
    // reading would look like a correction and shift the trim.
    inputLevelDb = 2.7;
    vc->textFieldDidEndEditing(vc->dbField);
    EXPECT_EQ(lineTrimLow.load(), 1.0);
    EXPECT_EQ(levelFieldEditing.load(), 0);
    // Typing then leaving by a click elsewhere applies once.
    vc->textFieldDidBeginEditing(vc->calibrationField);
    type(vc->calibrationField, "3.25");
    vc->textFieldDidEndEditing(vc->calibrationField);
    EXPECT_EQ(lineTrimLow.load(), 3.25);
    EXPECT_EQ(vc->calibrationField->text(), "3.25");
    // Not a number typed in the trim field: nothing applied, the field reverts.
    vc->textFieldDidBeginEditing(vc->calibrationField);
    type(vc->calibrationField, "nan");
    QTest::keyClick(vc->calibrationField, Qt::Key_Return);
    EXPECT_EQ(lineTrimLow.load(), 3.25);
    EXPECT_EQ(vc->calibrationField->text(), "3.25");
    // The display runs again after the blur.
    device->setTone(1000, -20);
    run(1.0);
    // 2.70 is the last level set by hand. A display still frozen by the edit could keep it, so the
    // field must both leave that value and match the live reading.
    EXPECT_NE(vc->dbField->text(), QString::asprintf("%6.2f", 2.7));
    EXPECT_EQ(vc->dbField->text(), QString::asprintf("%6.2f", inputLevelDb.load()));
}

// The threshold is strict: 960 / 16 = 60 samples, so 61 overs light the label and 60 do not. The
// last row puts 200 overs on the left channel and expects nothing, because without the interface
// the line is read from the second channel.
TEST_F(CalInputViewControllerTest, ClipLabelShowsForTwoTicksAfterMoreThanASixteenthOfABuffer) {
    struct Case {
        int overs;
        int channel;  // 0 left, 1 right
        int shownTicks;
    } cases[] = {{61, 1, 2}, {60, 1, 0}, {200, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.overs << " on channel " << c.channel);
        setInputChannels(2);
        QString error;
        // The first 960-frame buffer carries the overs, the rest is quiet.
        ASSERT_TRUE(device->setWavFile(writeWav("overs.wav", 2, 960 * 20,
                                                [&](int i, int ch) {
                                                    // Samples are at full scale for the first c.overs
                                                    // frames of one channel only; the other channel
                                                    // stays quiet throughout, so the channel choice is
                                                    // tested too.
                                                    if (ch == c.channel && i < c.overs) return 1.0f;
                                                    return 0.01f;
                                                }),
                                       &error))
            << error.toStdString();
        auto* vc = present<CalInputViewController>();
        ASSERT_EQ(vc->audio().running(), true);
        int shown = 0;
        // Each pass delivers one 960-frame buffer and then lets one 0.2 s display tick run, so the
        // tick sees exactly that buffer. The overs are all in the first pass; a count of 2
        // therefore means the label was held for one tick beyond it.
        for (int tick = 0; tick < 6; ++tick) {
            ASSERT_EQ(device->step(960), 960);
            clock.advance(0.2);
            shown += !vc->clippingLabel->isHidden();
        }
        EXPECT_EQ(shown, c.shownTicks);
        vc->calDoneButtonPressed();
        screens.clear();
        // The hold counter is a global that outlives the screen. A remainder would light the label
        // in the next case, where none may be expected.
        clipHoldTicks = 0;
    }
}

// Calls the callback directly, with no device or screen, and asks for far more frames than the
// buffer holds. The frame count has to be bounded by the buffer's byte size, or the callback would
// write past the end of the vector.
TEST_F(CalInputViewControllerTest, RenderCallbackMeasuresTheLineChannelsAndSilencesTheOutput) {
    audioInputAvailable = 0;  // nothing to render: the buffer is measured as silence
    LineCalRenderState state;
    // Filled with a non-zero value so that the zeros checked at the end can only come from the
    // callback.
    std::vector<int16_t> data(2 * 960, 20000);
    platform::AudioBufferList list;
    list.numberBuffers = 1;
    // One interleaved buffer of two channels: 1920 samples of 2 bytes are 3840 bytes, and at 4
    // bytes a frame that makes the 960 frames counted below.
    list.buffers[0] = {2, uint32_t(data.size() * 2), data.data()};
    platform::AudioTimeStamp ts;
    platform::AudioUnitRenderActionFlags flags = 0;
    EXPECT_EQ(lineCalInputCallback(&state, &flags, &ts, 0, 100000, &list), 0);
    EXPECT_EQ(barSampleCount.load(), 960.0);  // cut to what the buffer holds
    EXPECT_EQ(inputSumSquares.load(), 0.0);
    EXPECT_EQ(data[0], 0);
    // Index 1919 is the second channel of the last frame, so the silence must reach both channels
    // and the very end of the buffer.
    EXPECT_EQ(data[1919], 0);
}

// The screen answers the set-up notice with its own commands and only then enables the trim
// fields. Stereo adds two frames, 0A 9C D2 and 0A 07 01, between the range command and the closing
// 0A 06 11; the order of frames is part of the check.
TEST_F(CalInputViewControllerTest, AccessorySetUpCommandsAndTrimFieldsEnabledOnlyThen) {
    auto e = attach("MW5806");
    // With this timer stopped, nothing it triggers can fall among the frames compared below.
    driver->batteryTimer.stop();
    struct Case {
        bool stereo;
        const char* frames;
    } cases[] = {
        {false, "0A 06 20, 0A 02 01, 0A 06 11"},
        {true, "0A 06 20, 0A 02 01, 0A 9C D2, 0A 07 01, 0A 06 11"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stereo ? "stereo" : "mono");
        optionalInputStereo = c.stereo;
        stereoLineInputMode = 0;
        currentLineRange = 1;
        makeStore();
        auto* vc = present<CalInputViewController>();
        // Both trim fields stay locked until the notice arrives, the right one in mono as well.
        EXPECT_FALSE(vc->calibrationField->isEnabled());
        EXPECT_FALSE(vc->calibrationRightField->isEnabled());
        EXPECT_EQ(vc->pbxInstalledLabel->text(), platform::localized("Ploverbox2 Installed"));
        EXPECT_EQ(vc->dbRightField->isHidden(), !c.stereo);
        EXPECT_EQ(vc->leftLabel->text(), c.stereo ? QString("Left") : platform::localized("MonoKey"));
        // Step buttons that act on nothing are not offered, the first generation's either.
        for (QWidget* inert : std::initializer_list<QWidget*>{vc->upButton, vc->downButton, vc->IPodTrimUpButton,
                                                              vc->IPodTrimDownButton}) {
            // isVisibleTo asks whether the button would show if the screen did, so the result does
            // not depend on the window really being on display.
            EXPECT_FALSE(inert->isVisibleTo(vc));
        }
        // The unit's own set-up (and its notice) runs first; then only the screen's answer
        // to the notice is looked at.
        clock.advance(3.0);
        drain();
        // Set again because the set-up that has just run may have changed them, and the expected
        // frames depend on both: range 1 gives 0A 02 01.
        stereoLineInputMode = 0;
        currentLineRange = 1;
        EXPECT_EQ(framesOf(*e, [] { platform::NotificationCenter::defaultCenter().post("Ploverbox2SetupComplete"); }),
                  c.frames);
        EXPECT_TRUE(vc->calibrationField->isEnabled());
        EXPECT_TRUE(vc->calibrationRightField->isEnabled());
        vc->calDoneButtonPressed();
        screens.clear();
    }
}

// Checks that the trims survive a round trip through the file, each in its own profile and range.
TEST_F(CalInputViewControllerTest, DoneStoresTheNineTrimsInTheRouteProfiles) {
    auto e = attach("MW5806");
    driver->batteryTimer.stop();
    makeStore();
    auto* vc = present<CalInputViewController>();
    double v = 0.5;
    // Gives 1.5, 2.5 and so on up to 10.5. All values differ, so two swapped slots would be
    // noticed, and each is exact in a float, the type the profiles are compared in.
    for (auto* t : kAllTrims) *t = (v += 1.0);
    vc->calDoneButtonPressed();
    EXPECT_TRUE(vc->closed());
    EXPECT_EQ(vc->audio().running(), false);
    EXPECT_EQ(remoteIOUnit.load(), nullptr);

    // Read back into a second store, since the one in memory would hold the values even if nothing
    // had been written.
    auto reloaded = Calibrations::initWithFile();
    // Stops the test here if a profile is missing, before the pointers are followed below.
    ASSERT_TRUE(reloaded->currentLineCalibration && reloaded->currentLineCalibrationL &&
                reloaded->currentLineCalibrationR);
    const Calibration* profiles[] = {reloaded->currentLineCalibration.get(), reloaded->currentLineCalibrationL.get(),
                                     reloaded->currentLineCalibrationR.get()};
    for (int p = 0; p < 3; ++p) {
        EXPECT_FLOAT_EQ(profiles[p]->lowCal, float(kAllTrims[3 * p]->load()));
        EXPECT_FLOAT_EQ(profiles[p]->midCal, float(kAllTrims[3 * p + 1]->load()));
        EXPECT_FLOAT_EQ(profiles[p]->highCal, float(kAllTrims[3 * p + 2]->load()));
    }
}

// However the screen is closed, the external trim must reach the defaults and the audio unit must
// be released.
TEST_F(CalInputViewControllerTest, EveryClosePathRunsDone) {
    for (ClosePath path : kClosePaths) {
        SCOPED_TRACE(int(path));
        // Removes the value stored by the previous path; otherwise a path that skips Done would
        // still find 2.75 and pass.
        platform::Defaults::standard().removeObjectForKey("lineInputExternalCalibration");
        auto* vc = present<CalInputViewController>();
        ASSERT_EQ(vc->audio().running(), true);
        // Set after the screen is up, so this value has to be stored by the closing itself.
        lineExternalCalibration = 2.75;  // no interface: the external trim
        closeBy(path, vc);
        EXPECT_DOUBLE_EQ(platform::Defaults::standard().doubleForKey("lineInputExternalCalibration"), 2.75);
        EXPECT_EQ(remoteIOUnit.load(), nullptr);
        // After the Destroyed path the pointer dangles, so the screen may not be asked anything.
        if (path != Destroyed) { EXPECT_TRUE(vc->closed()); }
        if (path == Escape || path == OpenerDismisses) { EXPECT_EQ(host->presentedViewController(), nullptr); }
        clearScreens();
    }
}

// A click on a range segment changes the live range, the stored range and the trim shown, and
// starts a countdown during which level readings bypass the smoothing.
TEST_F(CalInputViewControllerTest, RangeChangeStoresTheRangeAndShowsPlainValuesForThreeTicks) {
    interfaceAccessoryPresent = 1;
    interface2Present = 1;
    lineTrimHigh = 4.5;
    auto* vc = present<CalInputViewController>();
    vc->lineInRangeControl->segment(2)->click();
    EXPECT_EQ(currentLineRange.load(), 2);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("lineInputRange"), 2);
    EXPECT_EQ(rangeChangeSettleTicks.load(), 3);
    EXPECT_EQ(vc->calibrationField->text(), "4.50");
    // Three ticks keep the plain value: the first reading after the change is not smoothed.
    inputRmsSmoothed = 0.5;
    inputSumSquares = 0.01 * 100;
    barSampleCount = 100;
    // One display tick, called by hand. The mean square is 1.0 / 100 = 0.01 and its root 0.1;
    // mixing in any of the old 0.5 would give a larger value. The tick also takes the countdown
    // from 3 to 2.
    vc->updateBargraph();
    EXPECT_DOUBLE_EQ(inputRmsSmoothed.load(), 0.1);
    EXPECT_EQ(rangeChangeSettleTicks.load(), 2);
    // Stereo, and the auto-range switch.
    vc->monoBalControl->segment(1)->click();
    EXPECT_TRUE(optionalInputStereo.load());
    EXPECT_TRUE(platform::Defaults::standard().boolForKey("optionalInputModeStereo"));
    EXPECT_FALSE(vc->dbRightField->isHidden());
    vc->autorangeSwitch->click();
    // Compared with the switch itself and not with a fixed value, so the check holds whichever way
    // the switch stood before the click.
    EXPECT_EQ(lineAutoRangeEnabled.load(), vc->autorangeSwitch->isChecked());
    EXPECT_EQ(platform::Defaults::standard().boolForKey("lineInputAutoRangeEnabled"), vc->autorangeSwitch->isChecked());
}

// The screen remembers the UID of its input and compares it when a new device is reported; an
// interruption instead tears the unit down and sets it up again.
TEST_F(CalInputViewControllerTest, RouteChangeToTheSameInputIsIgnoredAndInterruptionsRebuild) {
    auto* vc = present<CalInputViewController>();
    ASSERT_EQ(vc->audio().running(), true);
    log.clear();
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    // The first report is not ignored, though the input is the same. The second one then meets the
    // remembered UID and is.
    EXPECT_EQ(log.count(" ignored"), 0);
    EXPECT_EQ(vc->audio().running(), true);
    EXPECT_FALSE(vc->audio().lastInputUID().isEmpty());
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(log.count(" ignored"), 1);
    // Other reasons are not looked at.
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonCategoryChange);
    // Three changes were injected but only two logged: the category change is dropped before the
    // line that logs.
    EXPECT_EQ(log.count("routeChanged:"), 2);

    device->injectInterruption(true);
    // Stopping is not enough: the shared unit pointer must be cleared as well, and a running unit
    // must be there once the interruption ends.
    EXPECT_EQ(vc->audio().running(), false);
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    device->injectInterruption(false, true);
    EXPECT_EQ(vc->audio().running(), true);
    EXPECT_NE(remoteIOUnit.load(), nullptr);
}

// The line-output calibration screen: the looped-back tone in dBu, the reference factor's
// steps, the typed trim, the accessory commands and what every close path puts back.
#include <cmath>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "../../calibration/LineCalFixture.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/CalOutputViewController.h"
#include "generator/GeneratorState.h"
#include "platform/ui/Application.h"

// Runs the output calibration screen against a virtual device, mostly through its own controls.
// The screen takes over global generator and line-range state while it is open: it switches to
// balanced output and the mid range and forces auto-ranging off its normal setting. A typed level
// or trim changes the output trim, which feeds back into the level measured from the looped-back
// tone. Done, or any other way of closing, must stop the tone, release the audio unit and put the
// borrowed state back, so many checks read the globals after the screen has gone.
class CalOutputViewControllerTest : public LineCalFixture {
protected:
    void SetUp() override {
        // The base set-up comes first so that the values below are the ones the test starts with.
        // They are globals shared by all tests in the process.
        LineCalFixture::SetUp();
        for (auto* v : {&genGateL, &genGateR}) *v = 0;
        // Mono differs from the balanced mode the screen switches to, which makes both the switch
        // and the later return visible.
        genOutputMode = OutputModeMono;
        refLevelFactor = 0.8;
        lineAutoRangeForced = 0;
        interfaceInputRoute = 0;
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
};

// Sends the generator's tone through the loopback and the whole measuring path, and compares the
// reading with one worked out by hand.
TEST_F(CalOutputViewControllerTest, LoopedBackToneReadsItsExpectedDbu) {
    setInputChannels(2);
    device->setLoopback(0.0);
    // Low on purpose: the screen has to move to the mid range itself, and only then does
    // lineTrimMid count.
    currentLineRange = 0;
    lineTrimMid = 0.75;
    lineOutputCalibrationDb = 1.25;
    auto* vc = present<CalOutputViewController>();
    ASSERT_EQ(vc->audio().running(), true);
    EXPECT_EQ(genOutputMode.load(), OutputModeBalanced);
    // The mode control shows the balanced output that plays (it was mono when the screen loaded),
    // and no control that acts on nothing is offered.
    EXPECT_EQ(vc->outputModeControl->selectedSegmentIndex(), OutputModeBalanced);
    for (QWidget* inert : std::initializer_list<QWidget*>{vc->upButton, vc->downButton, vc->balancedModeSwitch}) {
        EXPECT_FALSE(inert->isVisibleTo(vc));
    }
    EXPECT_EQ(genFrequencyL.load(), 1000.0);
    EXPECT_EQ(lineAutoRangeForced.load(), 1);
    // Tone off: nothing comes back.
    run(1.0);
    EXPECT_EQ(vc->dbField->text(), "-999.90");
    vc->generatorOutputSwitch->click();
    EXPECT_EQ(genGateL.load(), 1);
    run(3.0);
    // The set-up chose the mid range. A full-level sine (peak 32767/32768) there: +6 dB plus the
    // line and output trims.
    EXPECT_EQ(currentLineRange.load(), 1);
    // The sine's RMS is about -3.01 dB, so the sum is -3.01 + 6 + 0.75 + 1.25 = 4.99. The two
    // trims are unequal and far above the 0.1 tolerance, so leaving out either one fails.
    const double expected = 20.0 * std::log10(32767.0 / 32768.0 / std::sqrt(2.0)) + 6.0 + 0.75 + 1.25;
    EXPECT_NEAR(inputLevelDb.load(), expected, 0.1);
    EXPECT_NEAR(vc->dbField->text().toDouble(), expected, 0.1);
    EXPECT_EQ(vc->rangeLabel->text(), "Mid Range");
    vc->calDoneButtonPressed();
    EXPECT_EQ(genGateL.load(), 0);
}

// One click moves the factor by 0.0005. A step up from 0.9995 would reach 1.0 and is not taken,
// while 0.9994 may go to 0.9999. Downwards the floor is 0.0005: 0.0007 would become 0.0002 and
// stops at the floor instead.
TEST_F(CalOutputViewControllerTest, ReferenceFactorStepsStayInsideFullScale) {
    interfaceAccessoryPresent = 1;
    struct Case {
        double start;
        bool referenceOn;
        bool plus;
        double after;
    } cases[] = {
        {0.9995, true, true, 0.9995},  {0.9995, true, false, 0.999}, {0.0005, true, false, 0.0005},
        {0.5, true, true, 0.5005},     {0.9994, true, true, 0.9999}, {0.0007, true, false, 0.0005},
        {0.9995, false, true, 0.9995}, {0.5, false, true, 0.5005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << (c.plus ? " +" : " -") << (c.referenceOn ? " on" : " off"));
        // Live value and stored default are set alike, so the start does not depend on which of
        // them the screen reads.
        refLevelFactor = c.start;
        defaults().setDouble("referenceLevelFactor", c.start);
        auto* vc = present<CalOutputViewController>();
        // A click toggles, so this relies on the switch being off in each newly presented screen.
        if (c.referenceOn) vc->referenceLevelSwitch->click();
        EXPECT_EQ(vc->referenceLevelSlider->isEnabled(), c.referenceOn);
        (c.plus ? vc->referencePlusButton : vc->referenceMinusButton)->click();
        EXPECT_NEAR(refLevelFactor.load(), c.after, 1e-12);
        EXPECT_LE(refLevelFactor.load(), 1.0);
        // The steps are stored with the reference switched off too; only the generator level
        // ignores them then.
        EXPECT_NEAR(defaults().doubleForKey("referenceLevelFactor"), c.after, 1e-12);
        EXPECT_NEAR(vc->sliderFactor(), c.after, 1e-12);
        // On, the generator plays the factor; off, it stays at full level.
        EXPECT_NEAR(genLevelL.load(), c.referenceOn ? c.after : 1.0, 1e-12);
        EXPECT_EQ(genLevelR.load(), genLevelL.load());
        vc->calDoneButtonPressed();
        screens.clear();
    }
}

// The level field applies its text on Return alone, as a correction: new trim = old trim + typed -
// measured. The trim field takes its text as the trim itself.
TEST_F(CalOutputViewControllerTest, TypedLevelSetsTheTrimOnReturnOnly) {
    lineOutputCalibrationDb = 0.5;
    auto* vc = present<CalOutputViewController>();
    EXPECT_EQ(vc->calibrationField->text(), "0.50");
    EXPECT_DOUBLE_EQ(vc->trimStepper->value(), 0.5);  // the trim as shown beside it
    inputLevelDb = 1.30;

    // Leaving the field without Return applies nothing and lets the display run.
    vc->textFieldDidBeginEditing(vc->dbField);
    EXPECT_EQ(levelFieldEditing.load(), 1);
    type(vc->dbField, "0");
    QFocusEvent out(QEvent::FocusOut);
    // A real focus event, so the screen's own focus handling is exercised and not just the method
    // it ends in.
    QApplication::sendEvent(vc->dbField, &out);
    // Applying the typed 0 here would have given -0.80, the result Return produces further down.
    EXPECT_EQ(lineOutputCalibrationDb.load(), 0.5);
    EXPECT_EQ(levelFieldEditing.load(), 0);
    EXPECT_EQ(vc->dbField->text(), "1.30");

    // Text that is not a number, or no tone to measure, applies nothing.
    for (const char* text : {"", "abc", "inf"}) {
        vc->textFieldDidBeginEditing(vc->dbField);
        type(vc->dbField, text);
        vc->textFieldShouldReturn(vc->dbField);
        EXPECT_EQ(lineOutputCalibrationDb.load(), 0.5) << text;
    }
    // The no-signal reading. Used as a measurement it would push the trim to 0.5 + 4.0 + 999.9 =
    // 1004.4.
    inputLevelDb = -999.9;
    vc->textFieldDidBeginEditing(vc->dbField);
    type(vc->dbField, "4.0");
    QTest::keyClick(vc->dbField, Qt::Key_Return);
    EXPECT_EQ(lineOutputCalibrationDb.load(), 0.5);
    // Refused entries must not reach the defaults either, not even as an unchanged value.
    EXPECT_FALSE(defaults().hasStoredValue("lineOutputCalibration"));

    inputLevelDb = 1.30;
    vc->textFieldDidBeginEditing(vc->dbField);
    type(vc->dbField, "0");
    QTest::keyClick(vc->dbField, Qt::Key_Return);
    // 0.5 + (0 - 1.30) = -0.80. Field, stepper and stored default must all follow.
    EXPECT_NEAR(lineOutputCalibrationDb.load(), -0.80, 1e-12);
    EXPECT_EQ(vc->calibrationField->text(), "-0.80");
    EXPECT_DOUBLE_EQ(vc->trimStepper->value(), -0.8);
    EXPECT_NEAR(defaults().doubleForKey("lineOutputCalibration"), -0.80, 1e-12);

    // The trim field and the stepper.
    vc->textFieldDidBeginEditing(vc->calibrationField);
    type(vc->calibrationField, "1.5");
    QTest::keyClick(vc->calibrationField, Qt::Key_Return);
    EXPECT_EQ(lineOutputCalibrationDb.load(), 1.5);
    EXPECT_DOUBLE_EQ(vc->trimStepper->value(), 1.5);
    vc->trimStepper->stepUp();  // one click of its arrow: 0.1 dB
    EXPECT_NEAR(lineOutputCalibrationDb.load(), 1.6, 1e-12);
    EXPECT_EQ(vc->calibrationField->text(), "1.60");
    // Nineteen steps of 0.1 dB from 1.6 end at -0.3, so the stepper passes through zero without
    // stopping.
    vc->trimStepper->stepBy(-19);
    EXPECT_NEAR(lineOutputCalibrationDb.load(), -0.3, 1e-12);
    EXPECT_EQ(vc->calibrationField->text(), "-0.30");
}

// The frames sent at Done undo those sent on the notice: 0A 02, 0A 04 and 0A 03 end in 01 on the
// way in and in 00 on the way out.
TEST_F(CalOutputViewControllerTest, AccessoryCommandsAndDonePutsTheRangeRouteAndModeBack) {
    auto e = attach("MW5806");
    driver->batteryTimer.stop();
    currentLineRange = 0;
    genOutputMode = OutputModeMono;
    auto* vc = present<CalOutputViewController>();
    // The range found is saved when the screen opens; Done restores it from here, because the
    // notice moves the live range to 1.
    EXPECT_EQ(vc->prevLineInputRange, 0);
    EXPECT_FALSE(vc->digitalOutSwitch->isHidden());
    EXPECT_FALSE(vc->referenceLevelSwitch->isHidden());
    clock.advance(3.0);
    drain();
    EXPECT_EQ(framesOf(*e, [] { platform::NotificationCenter::defaultCenter().post("Ploverbox2SetupComplete"); }),
              "0A 06 20, 0A 04 01, 0A 02 01, 0A 03 01, 0A 06 11");
    EXPECT_EQ(currentLineRange.load(), 1);
    // Done: the range and route found, then the user's output mode.
    EXPECT_EQ(framesOf(*e, [vc] { vc->calDoneButtonPressed(); }), "0A 02 00, 0A 04 00, 0A 03 00");
    EXPECT_EQ(genOutputMode.load(), OutputModeMono);
    EXPECT_EQ(defaults().integerForKey("outputMode"), OutputModeMono);
    EXPECT_EQ(lineAutoRangeForced.load(), 0);
    EXPECT_EQ(currentLineRange.load(), 0);

    // Balanced before: nothing more to send. Reference mode: the volume control comes back on.
    genOutputMode = OutputModeBalanced;
    // Destroys the first screen before the second one opens, so vc must not be used from here on.
    screens.clear();
    auto* again = present<CalOutputViewController>();
    clock.advance(3.0);
    drain();
    again->referenceLevelSwitch->click();
    // 0A 03 00 is absent because the mode found was balanced already; 0A 06 11 is there only
    // because the reference switch is on.
    EXPECT_EQ(framesOf(*e, [again] { again->calDoneButtonPressed(); }), "0A 02 00, 0A 04 00, 0A 06 11");
}

// The counterpart of the restore above: a mode picked on the screen replaces the one found, so
// Done must not bring mono back.
TEST_F(CalOutputViewControllerTest, OutputModeChosenHereIsKept) {
    auto* vc = present<CalOutputViewController>();
    vc->outputModeControl->segment(OutputModeLeft)->click();
    EXPECT_EQ(genOutputMode.load(), OutputModeLeft);
    vc->calDoneButtonPressed();
    EXPECT_EQ(genOutputMode.load(), OutputModeLeft);
    EXPECT_EQ(defaults().integerForKey("outputMode"), OutputModeLeft);
}

TEST_F(CalOutputViewControllerTest, EveryClosePathRunsDone) {
    for (ClosePath path : kClosePaths) {
        SCOPED_TRACE(int(path));
        genOutputMode = OutputModeRight;
        auto* vc = present<CalOutputViewController>();
        vc->generatorOutputSwitch->click();
        // Tone and forced ranging must be on first, or the zeros checked after closing would prove
        // nothing.
        ASSERT_EQ(genGateL.load(), 1);
        ASSERT_EQ(lineAutoRangeForced.load(), 1);
        closeBy(path, vc);
        // Only globals are read from here on, which keeps the checks valid for the path that
        // destroys the screen.
        EXPECT_EQ(genGateL.load(), 0);
        EXPECT_EQ(lineAutoRangeForced.load(), 0);
        EXPECT_EQ(genOutputMode.load(), OutputModeRight);
        EXPECT_EQ(remoteIOUnit.load(), nullptr);
        clearScreens();
    }
}

// Frequency selection: the setter's clamps and keys, noise bands, the slider and its snaps,
// the typed field, the spot buttons and the two rings (steps, crossings, centre touches, the buttons around them).
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include "GenFixture.h"
#include "generator/screen/GenFrequencyMath.h"
#include "generator/screen/GenRingView.h"

using GenFrequencyTest = GenFixture;

TEST(GenFrequencyMath, TablesLookUpsAndSliderLaw) {
    struct Band {
        double hz;
        int octaves, band;
    } bands[] = {{40, 12, 3}, {50, 12, 4}, {1000, 12, 8}, {5, 12, 3}, {16000, 12, 12}, {800, 7, 99}};
    for (const auto& b : bands) EXPECT_EQ(genfreq::noiseBandForFrequency(b.hz, b.octaves, 99), b.band) << b.hz;

    EXPECT_EQ(genfreq::pickNearestOctaveToFrequency(9000), 16000);
    EXPECT_EQ(genfreq::pickNearestOctaveToFrequency(70), 125);
    EXPECT_EQ(genfreq::pickNearestOctaveToFrequency(8100), 16000);  // "nearest" rounds up
    EXPECT_EQ(genfreq::pickNearestThirdOctaveToFrequency(1100), 1250);
    EXPECT_EQ(genfreq::pickNearestThirdOctaveToFrequency(30000), 21500);

    EXPECT_DOUBLE_EQ(genfreq::landscapeSliderFrequency(0.0), 5.0);
    EXPECT_DOUBLE_EQ(genfreq::landscapeSliderFrequency(1.0), 20000.0);  // 20479.8 before the clamp
    EXPECT_NEAR(genfreq::landscapeSliderFrequency(0.5), 320.0, 1e-9);
    EXPECT_NEAR(genfreq::landscapeSliderPosition(1000.0), 7.0 / 12 + (1000.0 - 625.0) / 625.0 / 12, 1e-12);
    EXPECT_DOUBLE_EQ(genfreq::landscapeSliderPosition(1.0), 0.001);
    EXPECT_DOUBLE_EQ(genfreq::landscapeSliderPosition(30000.0), 0.99);

    EXPECT_FALSE(genfreq::clampFrequency(std::numeric_limits<double>::quiet_NaN(), 23000));
    EXPECT_EQ(*genfreq::clampFrequency(30000, 23000), 23000);
    EXPECT_EQ(*genfreq::clampFrequency(2, 23000), 5);
}

TEST(GenFrequencyMath, RingStepsTakeTheShortWayAndTheCentreHasNoAngle) {
    EXPECT_NEAR(genfreq::ringStep(-0.05, 0.07), 0.12, 1e-12);
    EXPECT_NEAR(genfreq::ringStep(3.0, -3.0), 2 * std::numbers::pi - 6.0, 1e-12);  // 0.283
    EXPECT_NEAR(genfreq::ringStep(-3.0, 3.0), -(2 * std::numbers::pi - 6.0), 1e-12);
    EXPECT_FALSE(genfreq::touchAngle(100, 100, 100, 100, 6));
    EXPECT_FALSE(genfreq::touchAngle(102, 101, 100, 100, 6));
    EXPECT_NEAR(*genfreq::touchAngle(100, 0, 100, 100, 6), 0.0, 1e-12);                     // up
    EXPECT_NEAR(*genfreq::touchAngle(200, 100, 100, 100, 6), std::numbers::pi / 2, 1e-12);  // right
    EXPECT_NEAR(*genfreq::touchAngle(0, 100, 100, 100, 6), -std::numbers::pi / 2, 1e-12);   // left
    // One boundary: past it the step is 0 of the next octave, before it step 2.
    EXPECT_EQ(genfreq::thirdStepForAngle(5.2358), 0);
    EXPECT_EQ(genfreq::thirdStepForAngle(5.2357), 2);
    EXPECT_EQ(genfreq::thirdStepForAngle(2.0), 1);
    EXPECT_EQ(genfreq::pickNearestOctave(100.0), 11);
    EXPECT_EQ(genfreq::pickNearestOctave(100.0, 7), 6);
}

TEST_F(GenFrequencyTest, SetterClampsRefusesNonNumbersAndWritesTheEditedSide) {
    auto* g = show();
    g->processFrequencyText("30000");
    EXPECT_EQ(genFrequencyL.load(), 23000.0);
    g->processFrequencyText("2");
    EXPECT_EQ(genFrequencyL.load(), 5.0);
    EXPECT_EQ(g->frequencyField->text(), "5.0 Hz");
    g->processFrequencyText("nan");
    EXPECT_EQ(genFrequencyL.load(), 5.0);
    EXPECT_EQ(g->setCurrFreq(std::numeric_limits<double>::quiet_NaN(), true, true), 5.0);
    EXPECT_TRUE(std::isfinite(genEngineL.increment.load()));

    // Mode 1 edits the right side only.
    defaults().setDouble("currentFrequency", 777.0);
    g->setGenOutputModeTo(OutputModeRight);
    g->processFrequencyText("440");
    EXPECT_EQ(genFrequencyR.load(), 440.0);
    EXPECT_EQ(defaults().doubleForKey("currentFrequencyR"), 440.0);
    EXPECT_EQ(genFrequencyL.load(), 5.0);
    EXPECT_EQ(defaults().doubleForKey("currentFrequency"), 777.0);
}

TEST_F(GenFrequencyTest, SliderSnapsBySegmentAndRefreshesRunNoHandler) {
    auto* g = show();
    struct Case {
        int segment;
        double position;
        double hz;
    } cases[] = {
        {0, 1.0, 20000.0},
        {2, 1.0, 16000.0},
        {2, genfreq::landscapeSliderPosition(9000.0), 16000.0},
        {2, std::log2(70.0 / 5.0) / 12.0, 125.0},
        {1, std::log2(1100.0 / 5.0) / 12.0, 1250.0},
    };
    for (const auto& c : cases) {
        g->octaveControl->button(c.segment)->setChecked(true);
        g->frequencySliderChanged(c.position);
        EXPECT_NEAR(genFrequencyL.load(), c.hz, 1e-6) << c.segment << " " << c.position;
    }
    // A typed frequency survives the slider's and the stepper's refresh: setting them runs no action.
    g->octaveControlChanged(0);  // fine
    g->processFrequencyText("1000");
    g->refreshControls();
    g->setSliderPositionFromFrequency(1000.0);
    g->updateFrequencyField();
    EXPECT_EQ(genFrequencyL.load(), 1000.0);
    EXPECT_EQ(g->freqStepper->value(), 1000.0);
    // The stepper sets the frequency exactly.
    g->freqStepper->setValue(1234.0);
    EXPECT_EQ(genFrequencyL.load(), 1234.0);
}

TEST_F(GenFrequencyTest, RingsInThePortraitLayout) {
    auto* g = show(700, 1000);
    ASSERT_TRUE(g->allowRings());
    // The rings show the frequency as the ring layout comes up.
    EXPECT_EQ(g->octaveFrequencyIndex(), 7);
    EXPECT_NEAR(g->currentOctaveAngle(), genfreq::octaveRingAngle(7), 1e-12);
    auto* ring = g->ringView;
    const QPointF c = ring->ringCentre();
    // A touch at the centre changes nothing.
    g->octaveControlChanged(0);  // fine
    g->processFrequencyText("1000");
    g->touchesBegan(c + QPointF(0, -20));
    g->touchesMoved(c + QPointF(0, -20), c);
    g->touchesMoved(c, c + QPointF(1, 0));
    g->touchesEnded();
    EXPECT_EQ(genFrequencyL.load(), 1000.0);

    // Third-octave mode at octave 7, 5.0 -> 5.2358 crosses into octave 8 at its first point.
    g->octaveControlChanged(1);
    g->setRingsFromFrequency(1000.0);
    ASSERT_EQ(g->octaveFrequencyIndex(), 7);
    g->moveFineRing(5.0 - g->currentFineAngle());
    g->moveFineRing(5.2358 - 5.0);
    EXPECT_EQ(g->octaveFrequencyIndex(), 8);
    EXPECT_EQ(genFrequencyL.load(), 2000.0);

    // The 10 kHz button leaves the outer ring on 8 kHz and the inner ring on the second step.
    g->tenkButtonPressed();
    EXPECT_EQ(g->octaveFrequencyIndex(), 10);
    EXPECT_NEAR(g->currentFineAngle(), genfreq::kFineRestAngles[1], 1e-12);
    EXPECT_EQ(genFrequencyL.load(), 10000.0);

    // The outer ring cannot reach the 8 and 16 Hz octaves.
    g->octaveControlChanged(2);
    for (int i = 0; i < 40; ++i) g->moveOctaveRing(-0.2);
    EXPECT_EQ(g->octaveFrequencyIndex(), 2);
    EXPECT_EQ(genFrequencyL.load(), 31.0);
}

TEST_F(GenFrequencyTest, RingStepsStayInsideTheTablesAtLowRates) {
    device->setHardwareSampleRate(32000.0);
    device->setSupportedSampleRates({32000.0});
    defaults().setInteger("outputMode", OutputModeRight);
    auto* g = show(700, 1000);
    EXPECT_EQ(g->currentNumOctaves(), 7);
    EXPECT_EQ(genMaxFrequency.load(), 15333);
    g->setGenSignalType(SignalTypeSine);
    g->octaveControlChanged(0);
    g->limitMaxFrequency();
    // Below 44.1 kHz the limit puts the octave at 1000 Hz (index 7); no step goes further up.
    for (int i = 0; i < 200; ++i) g->moveFineRing(0.5);
    EXPECT_LE(g->octaveFrequencyIndex(), 7);
    for (int i = 0; i < 200; ++i) g->moveOctaveRing(0.3);
    EXPECT_LE(g->octaveFrequencyIndex(), 6);
    EXPECT_LE(genFrequencyR.load(), 15333.0);
    // 800 Hz keeps its band: only seven bands are searched.
    const int band = genNoiseBandL.load();
    g->setFilterFromFrequency(800.0);
    EXPECT_EQ(genNoiseBandL.load(), band);
}

TEST_F(GenFrequencyTest, RingLayoutButtonsStayOffTheOuterRing) {
    // The outer ring carries the octave marks down to its lowest point; no button may cover it,
    // at the smallest window and a large one.
    auto* g = show(420, 600);
    for (const QSize size : {QSize(420, 600), QSize(700, 1000)}) {
        SCOPED_TRACE(size.width());
        host->resize(size);
        g->setGeometry(QRect(QPoint(0, 0), size));
        QCoreApplication::processEvents();
        ASSERT_TRUE(g->allowRings());
        auto* ring = g->ringView;
        ASSERT_TRUE(ring->isVisible());
        const QRectF outer = ring->outerRingFrame();
        const QPointF c = outer.center();
        const double r = outer.width() / 2.0;
        std::vector<QPushButton*> buttons{ring->wobbleButton, ring->linkButton, ring->oneKButton, ring->tenKButton};
        for (auto* b : ring->outputButtons) buttons.push_back(b);
        for (auto* b : buttons) {
            const QRectF rect = QRectF(b->geometry());
            const QPointF nearest(std::clamp(c.x(), rect.left(), rect.right()),
                                  std::clamp(c.y(), rect.top(), rect.bottom()));
            const QPointF d = nearest - c;
            EXPECT_GE(std::hypot(d.x(), d.y()), r) << b->text().toStdString();
        }
    }
}

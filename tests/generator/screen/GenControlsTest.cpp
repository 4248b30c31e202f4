// The fader law and its memories, the reference switch, the peer's level, the waveform and
// mode segments, output routing, the on switch during sweeps, phase and bursts.
#include <cmath>
#include <limits>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include "GenFixture.h"
#include "generator/screen/GenControlMath.h"
#include "support/WaitFor.h"

using GenControlsTest = GenFixture;

TEST(GenControlMath, FaderLawPhaseBurstAndSweepLimits) {
    struct Law {
        double v, level;
    } laws[] = {{0.3, 0.00794}, {0.75, 0.178}, {0.9, 0.501}, {1.0, 1.0}, {0.0, 0.001}};
    for (const auto& l : laws) EXPECT_NEAR(genctl::faderLevel(l.v), l.level, 0.0005) << l.v;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Phase {
        double typed, stored;
    } phases[] = {{270, -90}, {400, 0}, {-200, 160}, {-400, 0}, {180, 180}, {-90, -90}};
    for (const auto& p : phases) EXPECT_EQ(*genctl::typedPhase(p.typed), p.stored) << p.typed;
    EXPECT_FALSE(genctl::typedPhase(nan));
    EXPECT_FALSE(genctl::parseNumber("nan"));
    EXPECT_EQ(*genctl::parseNumber("+6 dBFS"), 6.0);

    EXPECT_FALSE(genctl::peerLevel(nan));
    EXPECT_EQ(*genctl::peerLevel(1.5), 1.0);
    EXPECT_EQ(*genctl::peerLevel(-1.0), 0.0);

    for (double bad : {-5.0, nan, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(genctl::burstOnMs(bad), 0.0);
        EXPECT_EQ(genctl::burstPeriod(bad), 0.0);
    }
    // Capped so that the frame counts at 96 kHz fit in 32 bits.
    EXPECT_LT(genctl::burstPeriod(1e12) * 96000.0, 2147483647.0);
    EXPECT_LT(genctl::burstOnMs(1e12) * 96.0, 2147483647.0);

    EXPECT_EQ(*genctl::sweepSeconds(0.1), 0.5);
    EXPECT_EQ(*genctl::sweepSeconds(5000), 1000.0);
    EXPECT_EQ(*genctl::sweepFrequency(30000, 23000), 23000.0);
    EXPECT_EQ(*genctl::sweepFrequency(0, 23000), 5.0);
    EXPECT_EQ(genctl::sweepPresetTitle(20, 20000, 4), "20-20000Hz 4s");
}

TEST_F(GenControlsTest, FaderRemembersPerWaveformAndSideAndKeepsPositionsPastTheAccessory) {
    auto* g = show();
    g->levelSliderMoved(0.9);
    EXPECT_NEAR(genLevelL.load(), 0.501, 5e-4);
    EXPECT_EQ(defaults().doubleForKey("levelSliderPositionSine"), 0.9);
    // End positions set the level but are not remembered.
    g->levelSliderMoved(1.0);
    EXPECT_EQ(genLevelL.load(), 1.0);
    EXPECT_EQ(genFaderPositions[0].load(), 0.9);

    // Mode 1: only the right level and key change.
    g->setGenOutputModeTo(OutputModeRight);
    const double left = genLevelL.load();
    g->levelSliderMoved(0.75);
    EXPECT_NEAR(genLevelR.load(), 0.178, 5e-4);
    EXPECT_EQ(genLevelL.load(), left);
    EXPECT_EQ(defaults().doubleForKey("levelSliderPositionSineR"), 0.75);
    EXPECT_EQ(defaults().doubleForKey("levelSliderPositionSine"), 0.9);

    // While the accessory sets the level: full level, positions untouched; after it leaves,
    // the remembered position plays again.
    g->setGenOutputModeTo(OutputModeMono);
    g->levelSliderMoved(0.3);
    interfaceAccessoryPresent = 1;
    g->setLevelSliderPosition(SignalTypeSine);
    EXPECT_EQ(genLevelL.load(), 1.0);
    EXPECT_EQ(genFaderPositions[0].load(), 0.3);
    g->referenceLevelOnOrOff(true);
    EXPECT_EQ(genLevelL.load(), 0.8);
    EXPECT_EQ(genLevelR.load(), 0.8);
    g->referenceLevelOnOrOff(false);
    EXPECT_EQ(genLevelL.load(), 1.0);
    interfaceAccessoryPresent = 0;
    g->setLevelSliderPosition(SignalTypeSine);
    EXPECT_NEAR(genLevelL.load(), 0.00794, 1e-5);

    // The peer's level: limited, non-numbers dropped, not remembered.
    g->setGenLevel(1.5);
    EXPECT_EQ(genLevelL.load(), 1.0);
    g->setGenLevel(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(genLevelL.load(), 1.0);
    EXPECT_EQ(genFaderPositions[0].load(), 0.3);
}

TEST_F(GenControlsTest, SegmentsPickModesAndWaveformsRecallTheirLevelAndMode) {
    auto* g = show();
    // Sine in third-octave mode at a typed 1100; noise memory 4: pink plays full band at its
    // own level; back to sine re-snaps to 1250 Hz at the sine's level.
    g->setGenSignalType(SignalTypeSine);
    g->octaveControlChanged(1);
    g->octaveControlChanged(0);
    g->processFrequencyText("1100");
    g->octaveControlChanged(1);
    g->setGenSignalType(SignalTypePinkNoise);  // noise memory 4 (the default)
    EXPECT_EQ(genOctaveModeL.load(), OctaveModeFullBandNoise);
    EXPECT_NEAR(genLevelL.load(), 0.501, 5e-4);
    g->setGenSignalType(SignalTypeSine);
    EXPECT_EQ(genOctaveModeL.load(), OctaveModeThirdOctave);
    EXPECT_EQ(genFrequencyL.load(), 1250.0);
    EXPECT_NEAR(genLevelL.load(), 0.00794, 1e-5);

    struct Seg {
        int type, segment, mode;
    } segs[] = {{SignalTypeSine, 0, 2},
                {SignalTypeSine, 1, 1},
                {SignalTypeSine, 2, 0},
                {SignalTypePinkNoise, 0, 4},
                {SignalTypePinkNoise, 2, 3}};
    for (const auto& s : segs) {
        g->setSignalTypeNew(s.type);
        g->octaveControlChanged(s.segment);
        EXPECT_EQ(genOctaveModeL.load(), s.mode) << s.type << "/" << s.segment;
    }
    // The disabled third-octave segment with noise changes no mode but still stores it.
    defaults().setInteger("octaveMode", 99);
    g->octaveControlChanged(1);
    EXPECT_EQ(genOctaveModeL.load(), 3);
    EXPECT_EQ(defaults().integerForKey("octaveMode"), 3);
    EXPECT_FALSE(g->octaveControl->button(1)->isEnabled());

    // A peer waveform or output mode outside 0..3 stores nothing.
    const int before = genSignalTypeL.load();
    g->setGenSignalType(7);
    EXPECT_EQ(genSignalTypeL.load(), before);
    g->setGenOutputModeTo(7);
    EXPECT_EQ(genOutputMode.load(), OutputModeMono);
    // A stored waveform outside the range is not loaded.
    defaults().setInteger("signalMode", 7);
    GeneratorState::loadFromDefaults();
    EXPECT_EQ(genSignalTypeL.load(), SignalTypeSine);
}

TEST_F(GenControlsTest, PhaseFieldAndLock) {
    auto* g = show();
    g->setGenOutputModeTo(OutputModeRight);
    struct Case {
        const char* typed;
        double stored;
    } cases[] = {{"270", -90}, {"400", 0}, {"-200", 160}};
    for (const auto& c : cases) {
        g->processPhaseText(c.typed);
        EXPECT_EQ(genPhaseDeg.load(), c.stored) << c.typed;
        EXPECT_EQ(defaults().doubleForKey("generatorPhase"), c.stored);
    }
    g->processPhaseText("nan");
    EXPECT_EQ(genPhaseDeg.load(), 160.0);
    EXPECT_TRUE(g->phaseField->isVisibleTo(g));
    EXPECT_EQ(genPhaseLock.load(), 1);
    EXPECT_NEAR(genPhaseOffset.load(), -160.0 / 360.0, 1e-12);
    g->setGenOutputModeTo(OutputModeMono);
    EXPECT_EQ(genPhaseLock.load(), 0);
    EXPECT_FALSE(g->phaseField->isVisibleTo(g));
}

TEST_F(GenControlsTest, BurstFieldsAreLimitedAndStored) {
    auto* g = show();
    g->processBurstText(true, "100");
    g->processBurstText(false, "1");
    EXPECT_EQ(g->renderState().repetitionMs.load(), 100.0);
    EXPECT_EQ(defaults().doubleForKey("repetitionRate"), 1.0);
    EXPECT_EQ(g->burstMsTextField->text(), "100 ms");
    g->processBurstText(true, "-5");
    EXPECT_EQ(g->renderState().repetitionMs.load(), 0.0);
    g->processBurstText(false, "nan");
    EXPECT_EQ(g->renderState().repetitionRate.load(), 1.0);
}

TEST_F(GenControlsTest, ArrowAndPageKeysStepTheOutputLevel) {
    auto* g = show();
    g->levelSliderMoved(0.5);
    ASSERT_EQ(genFaderPositions[0].load(), 0.5);
    QSlider* slider = g->levelSliderNew;
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    // The level follows the keys on the next turn of the event loop.
    EXPECT_TRUE(waitFor([&] { return genFaderPositions[0].load() > 0.5; }, 2000));
    EXPECT_NEAR(genFaderPositions[0].load(), 0.505, 1e-6);
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_TRUE(waitFor([&] { return genFaderPositions[0].load() < 0.5; }, 2000));
    EXPECT_NEAR(genFaderPositions[0].load(), 0.455, 1e-6);
    EXPECT_NEAR(genLevelL.load(), genctl::faderLevel(0.455), 1e-9);
}

// The generator's sample functions: frequencies, glides, gates, level ramps, routing, noise.
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include <gtest/gtest.h>

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "support/sound/GeneratorChainState.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "audio/engine/PinkNoise.h"
#include "platform/Log.h"

namespace {

// Drives the generator one sample at a time through its global state and compares oscillators,
// gates, levels, noise and output routing with values worked out by hand. A test sets the
// frequency, type, gate and level, starts a channel, then calls the sample functions, which
// advance phase, glide and fades as they go. Because that state outlives a test, the fixture
// resets it both before and after. Expected times assume 48000 samples a second unless a test
// changes the rate.
class SynthesisTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        resetGeneratorChain();
        // Every sine step at full level (the screens start at a third octave, silent).
        genOctaveModeL = OctaveModeFine;
        genOctaveModeR = OctaveModeFine;
        genLevelL = 1.0;
        genLevelR = 1.0;
    }
    void TearDown() override {
        // Reuses the set-up to wipe what the test left behind. It also turns the log echo off, so
        // the echo has to be turned on afterwards.
        SetUp();
        platform::setLogEcho(true);
    }

    // How a screen starts a channel: a resetting call, then the same frequency again.
    static void startLeft(double hz) {
        // The resetting call sets the increment at once but leaves the period unknown, and the
        // gate stays shut until the second call supplies it.
        setSineFrequency(1, hz);
        setSineFrequency(0, hz);
    }
    static void startRight(double hz) {
        setSineFrequencyR(1, hz);
        setSineFrequencyR(0, hz);
    }
};

TEST_F(SynthesisTest, FrequencyIsOffsetAndLimitedToHalfTheRate) {
    setSineFrequency(1, 1000.0);
    // A hundredth of a hertz is added to the request, hence 1000.01. The increment is in cycles
    // per sample, so 30000 Hz would give 0.625 and is held at 0.5.
    EXPECT_EQ(genEngineL.increment.load(), 1000.01 / 48000.0);
    EXPECT_EQ(genEngineL.targetIncrement.load(), 1000.01 / 48000.0);
    EXPECT_EQ(genEngineL.phase.load(), 0.0);
    setSineFrequency(1, 30000.0);
    EXPECT_EQ(genEngineL.increment.load(), 0.5);
    setSineFrequencyR(1, 30000.0);
    EXPECT_EQ(genEngineR.increment.load(), 0.5);
}

TEST_F(SynthesisTest, RightFrequencyAtOrBelowZeroBecomesOneKilohertz) {
    platform::LogCapture log;
    setSineFrequencyR(1, 0.0);
    EXPECT_EQ(genEngineR.increment.load(), 1000.01 / 48000.0);
    EXPECT_TRUE(log.contains("setSineFrequencyR: freq=0"));
}

TEST_F(SynthesisTest, OneKilohertzAt44k1CrossesZeroTwoThousandTimesASecond) {
    genSampleRate = 44100.0f;
    genGateL = 1;
    startLeft(1000.0);
    int changes = 0;
    int16_t prev = genSampleL();
    for (int i = 1; i < 44100; ++i) {
        const int16_t s = genSampleL();
        // Zero counts as not negative, so the silent samples while the gate opens add no
        // crossings. Two changes a cycle at 1000.01 Hz make about 2000.
        if ((s < 0) != (prev < 0)) ++changes;
        prev = s;
    }
    EXPECT_NEAR(changes, 2000, 1);
}

TEST_F(SynthesisTest, GlideIsLinearOverATenthOfASecond) {
    startLeft(1000.0);
    const double from = genEngineL.increment.load();
    setSineFrequency(0, 2000.0);
    const double to = 2000.01 / 48000.0;
    EXPECT_EQ(genEngineL.targetIncrement.load(), to);
    // The period is in samples per cycle and already belongs to the target, here just under 24,
    // while the increment is still gliding.
    EXPECT_NEAR(genEngineL.period.load(), 48000.0 / 2000.01, 1e-9);
    for (int i = 1; i <= 4799; ++i) {
        genOscillatorStepL();
        // A tenth of a second is 4800 samples; after 2400 of them the frequency is halfway, at
        // 1500.01 Hz.
        ASSERT_NEAR(genEngineL.increment.load(), from + (to - from) * i / 4800.0, 1e-12) << i;
        ASSERT_LT(genEngineL.increment.load(), to) << i;
    }
    // Two steps, not one: 4800 rounded additions need not land exactly on the target, so equality
    // is asked for one step later.
    genOscillatorStepL();
    genOscillatorStepL();
    EXPECT_EQ(genEngineL.increment.load(), to);
}

TEST_F(SynthesisTest, RepeatedFrequencyIsIgnoredAndNonFiniteOnesLeaveTheOscillatorAlone) {
    startLeft(1000.0);
    setSineFrequency(0, 1000.0);
    EXPECT_EQ(genEngineL.glideStep.load(), 0.0);

    // A sweep from a stored low frequency of 0 gives a non-finite frequency.
    genSweepLowHz = 0.0;
    // With a low end of 0 the frequency ratio is infinite, and 0 times infinity is not a number.
    const double f = 0.0 * logSweepFactor(1.0);
    EXPECT_FALSE(std::isfinite(f));
    setSineFrequency(0, f);
    setSineFrequency(1, std::numeric_limits<double>::infinity());
    setSineFrequencyR(0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(genEngineL.increment.load(), 1000.01 / 48000.0);
    genGateL = 1;
    for (int i = 0; i < 100; ++i) genSampleL();
    // A phase that once became non-finite would stay so, since each step adds to the last value.
    EXPECT_TRUE(std::isfinite(genEngineL.phase.load()));
    genSweepLowHz = 20.0;
}

TEST_F(SynthesisTest, GateOpensExponentiallyAndSnapsToOne) {
    genGateL = 1;
    startLeft(1000.0);
    for (int i = 0; i < 900; ++i) genSampleL();
    // The gate closes the remaining distance with a time constant of 900 samples, so after 900 it
    // stands at about 0.632.
    EXPECT_NEAR(genEngineL.gateFactor.load(), 1.0 - std::exp(-1.0), 0.01);
    int n = 900;
    // The limit ends the loop should the factor never reach 1.
    while (genEngineL.gateFactor.load() != 1.0 && n < 20000) {
        genSampleL();
        ++n;
    }
    EXPECT_EQ(genEngineL.gateFactor.load(), 1.0);
    // After 14500 samples the distance left is exp(-14500 / 900), about 1e-7; there the factor
    // jumps to exactly 1.
    EXPECT_NEAR(n, 14500, 100);
    // Closing fades back to exactly 0.
    genGateL = 0;
    for (int i = 0; i < 20000; ++i) genSampleL();
    EXPECT_EQ(genEngineL.gateFactor.load(), 0.0);
    EXPECT_EQ(genSampleL(), 0);
}

TEST_F(SynthesisTest, ChannelStartedByAResetAloneStaysClosedUntilItsPeriodIsKnown) {
    genGateL = 1;
    setSineFrequency(1, 1000.0);
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(genSampleL(), 0);
    // A call without reset supplies the missing period. The 1000 samples after it bring the factor
    // to about 0.67.
    setSineFrequency(0, 1001.0);
    for (int i = 0; i < 1000; ++i) genSampleL();
    EXPECT_GT(genEngineL.gateFactor.load(), 0.5);
}

TEST_F(SynthesisTest, LevelRampEndsExactlyOnItsTargetAfterOneBuffer) {
    // Set before the start, because starting a channel takes over the current level without a
    // ramp; the new levels below are then ramped to.
    genLevelL = 0.5;
    genLevelR = 0.25;
    startLeft(1000.0);
    startRight(1000.0);
    genLevelL = 1.0;
    genLevelR = 0.75;
    // Spreads the change over the coming buffer: 0.5 to 1.0 on the left and 0.25 to 0.75 on the
    // right, so sample 480 is halfway on both.
    genLevelRampSetup(960);
    for (int i = 1; i <= 960; ++i) {
        genSampleL();
        genSampleR(1);
        if (i == 480) {
            EXPECT_NEAR(genEngineL.levelNow.load(), 0.75, 1e-12);
            EXPECT_NEAR(genEngineR.levelNow.load(), 0.5, 1e-12);
        }
    }
    EXPECT_EQ(genEngineL.levelNow.load(), 1.0);
    EXPECT_EQ(genEngineR.levelNow.load(), 0.75);
    genLevelRampSetup(0);  // nothing for an empty buffer
    // The empty buffer left the ramp's target as it was.
    EXPECT_EQ(genEngineL.levelTargetSeen.load(), 1.0);
}

TEST_F(SynthesisTest, LevelAboveOneIsSetBackToOne) {
    startLeft(1000.0);
    genLevelL = 1.5;
    genLevelRampSetup(512);
    genSampleL();
    // On the left the shared level itself is written back, so a reader of genLevelL sees the
    // limited value too.
    EXPECT_EQ(genLevelL.load(), 1.0);
    EXPECT_EQ(genEngineL.levelNow.load(), 1.0);
    // On the right only the applied level is limited.
    startRight(1000.0);
    genLevelR = 1.5;
    genLevelRampSetup(1);
    genSampleR(1);
    EXPECT_EQ(genEngineR.levelNow.load(), 1.0);
    EXPECT_EQ(genLevelR.load(), 1.5);
}

TEST_F(SynthesisTest, SquareAndSineAtFullLevel) {
    genGateL = 1;
    startLeft(1000.0);
    // Opens the gate without its fade. All three fields are needed: with the input not marked as
    // seen, the gate would treat genGateL as a fresh change.
    genEngineL.gateFactor = 1.0;
    genEngineL.gateTarget = 1.0;
    genEngineL.gateInputSeen = 1;
    int16_t maxSine = 0;
    for (int i = 0; i < 480; ++i) maxSine = std::max(maxSine, genSampleL());
    EXPECT_GE(maxSine, 32600);
    genSignalTypeL = SignalTypeSquare;
    for (int i = 0; i < 480; ++i) {
        // The square is 0.99 of full scale: 0.99 * 32767 = 32439.33, cut to 32439. The sine above
        // has no such factor and may pass 32600.
        const int16_t s = genSampleL();
        ASSERT_TRUE(s == 32439 || s == -32439) << s;
    }
}

TEST_F(SynthesisTest, RightOutputFollowsTheOutputMode) {
    // The right generator: a square at phase 0 and increment 0, gate and level fully open:
    // always -0.99 of full scale.
    genSignalTypeR = SignalTypeSquare;
    genGateR = 1;
    genEngineR.gateFactor = 1.0;
    genEngineR.gateTarget = 1.0;
    genEngineR.gateInputSeen = 1;
    genEngineR.levelNow = 1.0;
    const int16_t right = -32439;
    const int16_t left = 1234;
    // Mode 7 stands for an unknown mode, which must give silence.
    for (int mode : {0, 1, 2, 3, 7})
        for (int dual : {0, 1})
            for (int iface2 : {0, 1})
                for (int stereo : {0, 1}) {
                    genOutputMode = mode;
                    genDualChannel = dual;
                    interface2Present = iface2;
                    stereoOutputRoute = stereo;
                    // The right output copies or inverts this stored left sample, so it is set by
                    // hand in place of a genSampleL call.
                    genLastSampleL = left;
                    int16_t expected = 0;
                    if (mode == 0 || mode == 1)
                        expected = dual ? right : left;
                    else if (mode == 2)
                        expected = left;
                    else if (mode == 3)
                        expected = (!iface2 && stereo) ? int16_t(-left) : left;
                    EXPECT_EQ(genOutputSampleR(), expected)
                        << "mode " << mode << " dual " << dual << " iface2 " << iface2 << " stereo " << stereo;
                }
}

TEST_F(SynthesisTest, ConversionsSaturateAndBalancedOutputNeverWraps) {
    EXPECT_EQ(genToInt16(40000.0), 32767);
    EXPECT_EQ(genToInt16(4.0 * 32767.0), 32767);
    EXPECT_EQ(genToInt16(-40000.0), -32767);
    // The range is symmetric, -32767 to 32767, so that every converted sample has a mirror that
    // fits 16 bits.
    EXPECT_EQ(genToInt16(-32768.0), -32767);
    // The fraction is cut off towards zero, not rounded.
    EXPECT_EQ(genToInt16(-1.9), -1);
    EXPECT_EQ(genToInt16(std::numeric_limits<double>::quiet_NaN()), 0);

    genOutputMode = OutputModeBalanced;
    for (int16_t left : {int16_t(-32768), int16_t(-32767), int16_t(32767), int16_t(5)}) {
        genLastSampleL = left;
        // The stored sample can still be -32768, whose mirror 32768 does not fit; it becomes
        // 32767.
        EXPECT_EQ(genOutputSampleR(), left == -32768 ? 32767 : -left) << left;
    }

    // Random-noise pink at full level: the balanced right channel is the left's exact mirror.
    smptePinkEnabled = 0;
    genSignalTypeL = SignalTypePinkNoise;
    genGateL = 1;
    startLeft(1000.0);
    genEngineL.gateFactor = 1.0;
    genEngineL.gateTarget = 1.0;
    genEngineL.gateInputSeen = 1;
    for (int i = 0; i < 100000; ++i) {
        const int16_t l = genSampleL();
        // A left sample of -32768 would be mirrored as 32767 and break the exact symmetry checked
        // next.
        ASSERT_GE(l, -32767);
        ASSERT_EQ(genOutputSampleR(), -l);
    }
}

TEST_F(SynthesisTest, RandomPinkFallsThreeDecibelsPerOctave) {
    smptePinkEnabled = 0;
    double energy[13] = {};
    for (int n = 0; n < 480000; ++n) {
        const double v = genPinkNoiseL();
        ASSERT_LE(std::abs(v), 4.0);
        for (int band = 5; band <= 11; ++band) {
            // Brings the range of 4 down to 1. The division shifts every band by the same amount,
            // so the comparison between bands is unaffected.
            const double y = weightFilterR(band, v / 4.0);
            if (n > 48000) energy[band] += y * y;
        }
    }
    double mean = 0.0;
    for (int band = 5; band <= 11; ++band) mean += 10.0 * std::log10(energy[band]) / 7.0;
    // Equal energy in octave bands is the same as a density falling 3 dB per octave, as each band
    // is twice as wide as the one below.
    for (int band = 5; band <= 11; ++band) EXPECT_NEAR(10.0 * std::log10(energy[band]), mean, 1.5) << band;
}

TEST_F(SynthesisTest, PhaseLockedRightSineFollowsTheLeftPhase) {
    setGenPhaseOffset(90.0);
    // Degrees are reduced to one turn and stored as a lag in cycles: 90 gives -0.25, -90 counts as
    // 270 and gives -0.75, and 450 is 90 again.
    EXPECT_DOUBLE_EQ(genPhaseOffset.load(), -0.25);
    setGenPhaseOffset(-90.0);
    EXPECT_DOUBLE_EQ(genPhaseOffset.load(), -0.75);
    setGenPhaseOffset(450.0);
    EXPECT_DOUBLE_EQ(genPhaseOffset.load(), -0.25);

    genPhaseLock = 1;
    genGateL = 1;
    startLeft(1000.0);
    genSampleL();  // gate factor now above 0
    ASSERT_GT(genEngineL.gateFactor.load(), 0.0);
    for (int i = 0; i < 200; ++i) {
        // Read before the step, because the step takes its sine at this phase and only then
        // advances it.
        const double phase = genEngineL.phase.load();
        genOscillatorStepL();
        // 90 degrees behind: sin(2 pi (p - 0.25)) = -cos(2 pi p).
        ASSERT_NEAR(phaseLockedSineR(), -std::cos(2.0 * std::numbers::pi * phase), 1e-12);
        // The argument 0 asks for the raw sample, without gate or level, so it can be compared
        // with the sine directly.
        const int16_t raw = genSampleR(0);
        ASSERT_EQ(raw, genToInt16(phaseLockedSineR() * 32767.0));
    }
    // The right oscillator did not advance while locked.
    EXPECT_EQ(genEngineR.phase.load(), 0.0);
}

// A gate switched off and faded out leaves the sine untaken, but both oscillators run on as if
// it were taken: their phases (and the locked right phase) end where always-taken steps put
// them, so a gate opened later starts on the same sample.
TEST_F(SynthesisTest, AShutGateSilencesWhileTheOscillatorsRunOn) {
    // One sample more than the 4800 of a glide, so both glides run their whole length inside the
    // test.
    const int n = 4801;
    const auto run = [n](bool shut) {
        // Both runs have to start from the same state, or the exact comparison at the end would
        // mean nothing.
        resetGeneratorChain();
        genOctaveModeL = genOctaveModeR = OctaveModeFine;
        genLevelL = genLevelR = 1.0;
        genGateL = genGateR = 0;
        setGenPhaseOffset(90.0);
        startLeft(997.0);
        startRight(1013.0);
        // A glide under way too: the frequencies change right after the start.
        setSineFrequency(0, 1500.0);
        setSineFrequencyR(0, 700.0);
        int loud = 0;
        for (int i = 0; i < n; ++i) {
            if (shut) {
                loud += genSampleL() != 0;
                loud += genSampleR(1) != 0;
            } else {
                genOscillatorStepL();
                genSampleR(0);  // the raw right sample always takes its sine
            }
        }
        EXPECT_EQ(loud, 0);
        return std::array<double, 5>{genEngineL.phase.load(), genEngineR.phase.load(), phaseLockedPhaseR.load(),
                                     genEngineL.increment.load(), genEngineR.increment.load()};
    };
    const auto shut = run(true);
    const auto taken = run(false);
    EXPECT_EQ(shut, taken);
    // Guards against a false pass in which neither run moved the phase at all.
    EXPECT_NE(shut[0], 0.0);
}

TEST_F(SynthesisTest, WarbleAlternatesAroundTheCentre) {
    genFrequencyL = 1000.0;
    startLeft(1000.0);
    startWarble();
    // 6000 samples are an eighth of a second, and the deviation is a tenth of the centre
    // frequency.
    EXPECT_EQ(genWarblePeriod.load(), 6000);
    EXPECT_FLOAT_EQ(genWarbleDelta.load(), 100.0f);
    EXPECT_EQ(genWarbleOn.load(), 1);
    // One sample short of the period, so the centre must still stand; the next sample makes the
    // first move, upwards.
    for (int i = 0; i < 5999; ++i) genSampleL();
    EXPECT_EQ(genEngineL.requestedFrequency.load(), 1000.01);
    genSampleL();
    EXPECT_DOUBLE_EQ(genEngineL.requestedFrequency.load(), 1100.01);
    for (int i = 0; i < 6000; ++i) genSampleL();
    EXPECT_DOUBLE_EQ(genEngineL.requestedFrequency.load(), 900.01);
    for (int i = 0; i < 6000; ++i) genSampleL();
    EXPECT_DOUBLE_EQ(genEngineL.requestedFrequency.load(), 1100.01);
    // A sine on the right too makes it toggle twice as fast.
    genSignalTypeR = SignalTypeSine;
    // Each channel's sample advances the shared count, so 3000 rounds make the 6000 that toggle
    // it.
    for (int i = 0; i < 3000; ++i) {
        genSampleL();
        genSampleR(1);
    }
    EXPECT_DOUBLE_EQ(genEngineL.requestedFrequency.load(), 900.01);
    genFrequencyL = 2000.0;
    // Takes the deviation from the new centre: a tenth of 2000 is 200.
    refreshWarble();
    EXPECT_FLOAT_EQ(genWarbleDelta.load(), 200.0f);
    stopWarble();
    EXPECT_EQ(genWarbleOn.load(), 0);
    // Stopping returns the oscillator to the centre, wherever the warble stood.
    EXPECT_DOUBLE_EQ(genEngineL.requestedFrequency.load(), 2000.01);
}

TEST_F(SynthesisTest, StandardPinkIsInitialisedAtFirstUseAndAgainAfterARateChange) {
    genSignalTypeL = SignalTypePinkNoise;
    EXPECT_NEAR(genPinkNoiseL(), -0.05255195997440196, 1e-12);
    EXPECT_NEAR(genPinkNoiseL(), -0.11415939633808274, 1e-12);
    // The right channel begins at the first value although the left is two samples on: the states
    // are separate.
    EXPECT_NEAR(genPinkNoiseR(), -0.05255195997440196, 1e-12);
    // Moves the left well into its sequence, so that the value after the rate change can only come
    // from a restart.
    for (int i = 0; i < 1000; ++i) genPinkNoiseL();
    hwSampleRate = 44100.0;
    EXPECT_NEAR(genPinkNoiseL(), -0.0691228662885322, 1e-12);
    EXPECT_EQ(pinkNoiseStateL.sampleRate, 44100.0);
}

TEST_F(SynthesisTest, OctaveBandNoiseGoesThroughTheChannelsBandFilter) {
    genOctaveModeL = OctaveModeOctaveBandNoise;
    genNoiseBandL = 8;
    genSignalTypeL = SignalTypeWhiteNoise;
    genGateL = 1;
    startLeft(1000.0);
    for (int i = 0; i < 100; ++i) genSampleL();
    // The band filter ran (its state moved); the second bank did not.
    EXPECT_NE(weightFilterStateL.bandState[5][0][0], 0.0);
    EXPECT_EQ(weightFilterStateR.bandState[5][0][0], 0.0);
}

TEST_F(SynthesisTest, SweepFactorIsTheFrequencyRatioToThePowerOfElapsedTime) {
    genSweepLowHz = 20.0;
    genSweepHighHz = 20000.0;
    genSweepSeconds = 10.0;
    EXPECT_NEAR(logSweepFactor(0.0), 1.0, 1e-12);
    // Half the time gives the square root of the whole ratio: 20000 / 20 = 1000, so about 31.6
    // after 5 of 10 seconds.
    EXPECT_NEAR(logSweepFactor(5.0), std::sqrt(1000.0), 1e-6);
    EXPECT_NEAR(logSweepFactor(10.0), 1000.0, 1e-6);
    genSweepSeconds = 4.0;
}

TEST_F(SynthesisTest, DualChannelSetter) {
    setGenDualChannel(1);
    EXPECT_EQ(genDualChannel.load(), 1);
    setGenDualChannel(0);
    EXPECT_EQ(genDualChannel.load(), 0);
}

}  // namespace

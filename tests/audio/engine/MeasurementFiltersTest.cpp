// Weighting filters, octave bands, DC blockers and time weighting.
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Resets the route and settings but not the filter histories, which the DC blocker test relies on
// when it checks that they did not advance.
void resetRouteState() {
    resetAccessoryState();
    resetAudioState();
}

class FilterFixture : public ::testing::Test {
protected:
    // Also called in the middle of tests to start a new case, so it must bring back the whole
    // starting state, filter histories included.
    void SetUp() override {
        resetRouteState();
        micCompensationEnabled = 0;
        inputIsPhoneMicrophone = 1;  // the compensated filters are the phone microphone's
        resetFilterStates();
    }
    void TearDown() override {
        SetUp();
        // Must follow SetUp, which sets the flag to 1.
        inputIsPhoneMicrophone = 0;
    }

    // Leaves the first-channel bank past the pass-through that a change to A or C starts.
    static void primeL(int32_t index) {
        // One call more than the countdown, because the call that makes the change is passed
        // through as well. Zeros leave the filter at rest.
        for (int i = 0; i <= kWeightPassThroughSamples; ++i) weightFilterL(index, 0.0);
    }
};

// Steady-state gain of a running filter for a sine of f Hz, measured over whole cycles.
double measuredGainDb(const std::function<double(double)>& filter, double f, double fs, double settleSeconds = 1.0) {
    // Half scale, to stay clear of the limit of the filters' output at 1.0.
    const double amp = 0.5;
    const long settle = long(settleSeconds * fs);
    // At least half a second of whole cycles, as a part cycle would bias the mean. 31.5 Hz takes
    // 16 cycles, which is 24,381 samples at 48 kHz.
    const long cycles = std::max(1L, long(std::ceil(0.5 * f)));
    const long window = std::lround(cycles * fs / f);
    double sum = 0.0;
    for (long n = 0; n < settle + window; ++n) {
        const double y = filter(amp * std::sin(2.0 * kPi * f * double(n) / fs));
        if (n >= settle) sum += y * y;
    }
    // A sine's mean square is half its squared amplitude, here 0.125, so a gain of 1 reads 0 dB.
    return 10.0 * std::log10(sum / window / (amp * amp / 2.0));
}

// |H| of one coefficient set in dB.
double cascadeDb(const double (*den)[3], const double (*num)[3], int sections, double gain, double f, double fs) {
    // A delay of one sample at frequency f.
    const std::complex<double> zi = std::exp(std::complex<double>(0.0, -2.0 * kPi * f / fs));
    std::complex<double> h = gain;
    for (int k = 0; k < sections; ++k)
        h *= (num[k][0] + num[k][1] * zi + num[k][2] * zi * zi) / (den[k][0] + den[k][1] * zi + den[k][2] * zi * zi);
    return 20.0 * std::log10(std::abs(h));
}
double aDb(const WeightingCoeffs& c, double f) { return cascadeDb(c.aDen, c.aNum, 3, c.aGain, f, c.rate); }
double cDb(const WeightingCoeffs& c, double f) { return cascadeDb(c.cDen, c.cNum, 2, c.cGain, f, c.rate); }
double bandDb(const WeightingCoeffs& c, int index, double f) {
    // Filter indices 3 to 12 are the octave bands, stored from 0; the number of sections differs
    // between bands, so it is read from the set.
    const auto& b = c.bands[index - 3];
    return cascadeDb(b.den, b.num, b.sections, b.gain, f, c.rate);
}

// The standard analogue curves (IEC 61672-1 Annex E).
double analogueDb(bool aWeighting, double f) {
    const double f1 = 20.598997, f2 = 107.65265, f3 = 737.86223, f4 = 12194.217;
    const double f2sq = f * f;
    if (aWeighting) {
        const double r = f4 * f4 * f2sq * f2sq /
                         ((f2sq + f1 * f1) * std::sqrt((f2sq + f2 * f2) * (f2sq + f3 * f3)) * (f2sq + f4 * f4));
        return 20.0 * std::log10(r) + 1.9997;
    }
    const double r = f4 * f4 * f2sq / ((f2sq + f1 * f1) * (f2sq + f4 * f4));
    return 20.0 * std::log10(r) + 0.0619;
}

// ---------------------------------------------------------------------------------------------

using WeightingFilterTest = FilterFixture;

TEST_F(WeightingFilterTest, ResponsesAt48kFollowTheTables) {
    // Indices 0 and 13 leave the signal as it is, 1 and 2 are A and C, and 8 is the 1 kHz band,
    // checked at its centre and both -3 dB edges.
    struct Case {
        int32_t index;
        bool micComp;
        double f, expectedDb;
    } cases[] = {
        {1, false, 31.5, -39.52},  {1, false, 1000, 0.00},  {1, false, 10000, -3.70}, {2, false, 31.5, -3.03},
        {2, false, 10000, -5.62},  {1, true, 31.5, -36.21}, {1, true, 1000, -0.02},   {2, true, 10000, -4.06},
        {8, false, 718, -3.0},     {8, false, 1393, -3.0},  {8, false, 1000, 0.0},    {3, false, 31.5, -0.13},
        {12, false, 16000, -0.05}, {0, false, 1000, 0.0},   {13, false, 1000, 0.0},
    };
    for (const Case& c : cases) {
        // Clears the previous case's histories. It also turns the compensation off, so it has to
        // come before the flag is set.
        SetUp();
        micCompensationEnabled = c.micComp ? 1 : 0;
        primeL(c.index);
        // The lowest band is narrow and rings for longer, so it needs more time to settle.
        const double settle = c.index == 3 ? 4.0 : 1.0;
        const double db = measuredGainDb([&](double x) { return weightFilterL(c.index, x); }, c.f, 48000.0, settle);
        EXPECT_NEAR(db, c.expectedDb, 0.05) << "index " << c.index << " micComp " << c.micComp << " at " << c.f;
    }
}

TEST_F(WeightingFilterTest, TablesAreUsedAsPrintedAt48kAndTheDesignReproducesThem) {
    WeightingCoeffs table, design;
    weightingCoeffsForRate(48000.0, table);
    designWeightingCoeffs(48000.0, design);
    // Exact comparison: at 48 kHz the coefficients are the table's own, not the output of the
    // design routine, which agrees only within a tolerance.
    EXPECT_EQ(table.aDen[0][1], -1.89387049490131);
    EXPECT_EQ(table.aGain, 0.23430179229951);
    EXPECT_EQ(table.bands[9].sections, 4);
    EXPECT_EQ(table.bands[9].gain, 0.045478563689288036);
    EXPECT_NEAR(design.aGain, table.aGain, 1e-12);
    EXPECT_NEAR(design.cGain, table.cGain, 1e-12);

    // Steps of 2 percent, about 35 points an octave, so a narrow deviation is not stepped over.
    for (double f = 10.0; f < 20000.0; f *= 1.02) {
        EXPECT_NEAR(aDb(design, f), aDb(table, f), 0.002) << f;
        EXPECT_NEAR(cDb(design, f), cDb(table, f), 0.002) << f;
    }
    const double centres[10] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    for (int index = 3; index <= 12; ++index) {
        for (double f = centres[index - 3] / 8; f < 23500.0 && f < centres[index - 3] * 8; f *= 1.02) {
            // Far down the slopes a tiny absolute difference is many dB, so only the part above
            // -40 dB is compared.
            if (bandDb(table, index, f) < -40.0) continue;
            EXPECT_NEAR(bandDb(design, index, f), bandDb(table, index, f), 0.03) << "band " << index << " at " << f;
        }
    }
}

TEST(WeightingDesign, AAndCStayOnTheAnalogueCurvesAtOtherRates) {
    // IEC 61672-1 class 1 acceptance limits at the nominal frequencies (exact base-ten values).
    struct Limit {
        double f, plus, minus;
    } limits[] = {{16, 2.5, -4.5},    {20, 2.5, -2.5},    {25, 2.5, -2.0},    {31.5, 2.0, -1.5}, {40, 1.5, -1.5},
                  {63, 1.5, -1.5},    {125, 1.5, -1.5},   {250, 1.4, -1.4},   {500, 1.4, -1.4},  {1000, 1.1, -1.1},
                  {2000, 1.6, -1.6},  {4000, 1.6, -1.6},  {5000, 2.1, -2.1},  {6300, 2.1, -2.6}, {8000, 2.1, -3.1},
                  {10000, 2.6, -3.6}, {12500, 3.0, -6.0}, {16000, 3.5, -17.0}};
    for (double fs : {44100.0, 96000.0}) {
        WeightingCoeffs c;
        weightingCoeffsForRate(fs, c);
        // Up to 4 kHz the curves must match closely. Nearer half the sample rate a digital filter
        // may depart from the analogue one, and only the class limits below apply.
        for (double f = 10.0; f <= 4000.0; f *= 1.01) {
            EXPECT_NEAR(aDb(c, f), analogueDb(true, f), 0.1) << fs << " Hz, A at " << f;
            EXPECT_NEAR(cDb(c, f), analogueDb(false, f), 0.1) << fs << " Hz, C at " << f;
        }
        for (const Limit& l : limits) {
            // Turns a nominal frequency into the exact one: 31.5 is step -15 of a tenth of a
            // decade, so 1000 * 10^-1.5 = 31.62 Hz.
            const double f = 1000.0 * std::pow(10.0, std::round(10.0 * std::log10(l.f / 1000.0)) / 10.0);
            for (bool a : {true, false}) {
                const double dev = (a ? aDb(c, f) : cDb(c, f)) - analogueDb(a, f);
                EXPECT_LE(dev, l.plus) << fs << (a ? " A " : " C ") << l.f;
                EXPECT_GE(dev, l.minus) << fs << (a ? " A " : " C ") << l.f;
            }
        }
    }
}

TEST(WeightingDesign, BandsKeepTheirCentresAndEdgesAtOtherRates) {
    const double centres[10] = {31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
    // The -3 dB edges of the 48 kHz tables.
    const double edges[10][2] = {{22.111, 44.107},      {44.290, 89.241},     {89.730, 174.134},
                                 {179.459, 348.269},    {358.918, 696.537},   {717.837, 1393.074},
                                 {1435.674, 2786.148},  {2871.348, 5572.297}, {5742.695, 11144.593},
                                 {11583.574, 22646.534}};
    for (double fs : {44100.0, 88200.0, 96000.0}) {
        WeightingCoeffs c;
        weightingCoeffsForRate(fs, c);
        for (int index = 3; index <= 12; ++index) {
            const int b = index - 3;
            EXPECT_NEAR(bandDb(c, index, centres[b]), 0.0, 0.15) << fs << " band " << index;
            // (The 16 kHz band's ripple falls differently at other rates; its centre keeps the
            // table's reading, which moves its edges by about 0.1 dB.)
            EXPECT_NEAR(bandDb(c, index, edges[b][0]), -3.01, 0.15) << fs << " band " << index << " lower edge";
            // At 44.1 kHz the 16 kHz band's upper edge, 22,647 Hz, lies above half the rate, where
            // there is nothing to measure.
            if (edges[b][1] < fs / 2) {
                EXPECT_NEAR(bandDb(c, index, edges[b][1]), -3.01, 0.15) << fs << " band " << index << " upper edge";
            }
            // An octave beyond either edge is well down.
            EXPECT_LT(bandDb(c, index, edges[b][0] / 2), -15.0) << fs << " band " << index;
            // Twice the edge passes half the rate sooner: the 8 kHz band's 22,289 Hz already does
            // at 44.1 kHz.
            if (edges[b][1] * 2 < fs / 2) {
                EXPECT_LT(bandDb(c, index, edges[b][1] * 2), -15.0) << fs << " band " << index;
            }
        }
    }
}

TEST_F(WeightingFilterTest, BanksDesignForTheRunningRate) {
    hwSampleRate = 44100.0;
    primeL(1);
    EXPECT_NEAR(measuredGainDb([](double x) { return weightFilterL(1, x); }, 31.5, 44100.0), analogueDb(true, 31.5),
                0.05);
    // The right bank needs no priming, as it has no pass-through.
    EXPECT_NEAR(measuredGainDb([](double x) { return weightFilterR(8, x); }, 1393.0, 44100.0), -3.0, 0.05);
    EXPECT_NEAR(measuredGainDb([](double x) { return weightFilterR(8, x); }, 1000.0, 44100.0), 0.0, 0.05);
    // The rate changes under banks that have been running, with no reset by the test. The filter
    // must follow it, and the second of settling covers a restart.
    hwSampleRate = 96000.0;
    EXPECT_NEAR(measuredGainDb([](double x) { return weightFilterL(1, x); }, 4000.0, 96000.0), analogueDb(true, 4000.0),
                0.1);
}

TEST_F(WeightingFilterTest, ChangeToAPassesTenThousandSamplesThenFiltersFromRest) {
    // The call that makes the change plus a countdown of 10,000.
    for (int call = 1; call <= 10001; ++call) ASSERT_EQ(weightFilterL(1, 0.25), 0.25) << call;
    // From cleared state the first output is the gain times the input.
    EXPECT_NEAR(weightFilterL(1, 0.25), 0.23430179229951 * 0.25, 1e-15);
    EXPECT_NE(weightFilterL(1, 0.25), 0.25);
}

TEST_F(WeightingFilterTest, AlternatingAAndCStaysInPassThrough) {
    // The filter changes on every call, yet changes during the countdown do not extend it;
    // otherwise call 10,002 would still be passed through.
    for (int call = 1; call <= 10001; ++call) ASSERT_EQ(weightFilterL(call % 2 ? 1 : 2, 0.5), 0.5) << call;
    // Call 10,002 (index 2) is C-filtered and restarts the countdown.
    EXPECT_NEAR(weightFilterL(2, 0.5), 0.19788712002639 * 0.5, 1e-15);
    // 10,000 calls this time and not 10,001, because the call that restarted the countdown was
    // itself filtered.
    for (int call = 10003; call <= 20002; ++call) ASSERT_EQ(weightFilterL(call % 2 ? 1 : 2, 0.5), 0.5) << call;
}

TEST_F(WeightingFilterTest, RightBankFiltersThroughItsCountdown) {
    EXPECT_NEAR(weightFilterR(1, 0.5), 0.23430179229951 * 0.5, 1e-15);
    // The right bank keeps the same countdown, set by the first call and reduced by the next, but
    // filters all the while.
    EXPECT_EQ(weightFilterStateR.passThrough, kWeightPassThroughSamples);
    EXPECT_NE(weightFilterR(1, 0.5), 0.5);
    EXPECT_EQ(weightFilterStateR.passThrough, kWeightPassThroughSamples - 1);
}

TEST_F(WeightingFilterTest, BandChangesStartNoPassThrough) {
    EXPECT_NE(weightFilterL(8, 0.5), 0.5);
    EXPECT_NE(weightFilterL(9, 0.5), 0.5);
    // Only a change to A or C starts the countdown; between bands the new filter acts from its
    // first sample.
    EXPECT_EQ(weightFilterStateL.passThrough, 0);
}

TEST_F(WeightingFilterTest, OutputIsLimitedToFullScaleInBothBanks) {
    EXPECT_EQ(weightFilterL(8, 1e12), 1.0);
    // On the left bank this change to C is passed through unfiltered, so the limit covers that
    // path too. The right bank filters first, to about -198, and is limited as well.
    EXPECT_EQ(weightFilterL(2, -1000.0), -1.0);
    EXPECT_EQ(weightFilterR(2, -1000.0), -1.0);
}

TEST_F(WeightingFilterTest, NaNIntoAPrimeIsDroppedAndTheFilterRunsOn) {
    micCompensationEnabled = 1;
    primeL(1);
    int n = 0;
    // The counter runs on between calls, so the sine goes on without a jump after the bad sample.
    auto next = [&] { return 0.5 * std::sin(2.0 * kPi * 1000.0 * double(n++) / 48000.0); };
    for (int i = 0; i < 4800; ++i) weightFilterL(1, next());
    // The filter feeds its output back, so a stored NaN would turn every later output into NaN.
    // The sample is answered with 0 and kept out of the histories.
    EXPECT_EQ(weightFilterL(1, std::numeric_limits<double>::quiet_NaN()), 0.0);
    double y = 0.0;
    for (int i = 0; i < 100; ++i) y = weightFilterL(1, next());
    EXPECT_TRUE(std::isfinite(y));
    EXPECT_NE(y, 0.0);
    EXPECT_NEAR(measuredGainDb([](double x) { return weightFilterL(1, x); }, 1000.0, 48000.0, 0.1), -0.02, 0.05);
}

TEST_F(WeightingFilterTest, APrimeRunsStablyForMinutes) {
    micCompensationEnabled = 1;
    primeL(1);
    double peak = 0.0;
    for (long n = 0; n < 48000L * 120; ++n) {
        // Repeatable noise from -1 to just under 1, so a failure comes back the same way on each
        // run.
        const double x = ((n * 1103515245L + 12345L) % 65536) / 32768.0 - 1.0;
        peak = std::max(peak, std::abs(weightFilterL(1, 0.5 * x)));
    }
    EXPECT_LT(peak, 2.0);
}

TEST_F(WeightingFilterTest, ResetClearsTheDirectFormHistories) {
    micCompensationEnabled = 1;
    primeL(1);
    for (int i = 0; i < 100; ++i) weightFilterL(1, 0.5);
    resetWeightFilterL();
    // Gain times input, as from rest. The reset also starts no pass-through, or the input of 0.5
    // would come back unchanged.
    EXPECT_NEAR(weightFilterL(1, 0.5), 0.23430179229951 * 0.5, 1e-15);
}

// ---------------------------------------------------------------------------------------------

using DcStripTest = FilterFixture;

TEST_F(DcStripTest, RemovesDcWithTheSameCornerAtEveryRate) {
    dcStripEnabled = 1;
    // At 48 kHz the pole is exactly the coefficient: y(n) = x a^n for a step of x.
    EXPECT_EQ(dcStripL(0.5f), 0.5f);
    // 0.5 * 0.998234 = 0.499117: a held input decays by the coefficient on each sample.
    EXPECT_NEAR(dcStripL(0.5f), 0.5 * 0.998234, 1e-6);
    // 0.1 s after a step the output has decayed by the same factor at every rate.
    const double expected = std::pow(double(0.998234f), 4800.0);
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        SetUp();
        dcStripEnabled = 1;
        hwSampleRate = fs;
        float yl = 0.0f, yr = 0.0f;
        const int n = int(std::lround(fs * 0.1));
        // Runs n + 1 samples: the first is the step itself, so the last has decayed n times.
        for (int i = 0; i <= n; ++i) {
            yl = dcStripL(1.0f);
            yr = dcStripR(1.0f);
        }
        EXPECT_NEAR(yl, expected, 1e-3) << fs;
        // The right channel's coefficient is nearer 1, so it decays far more slowly: 0.9999^4800
        // leaves about 0.62 after 0.1 s.
        EXPECT_NEAR(yr, std::pow(double(0.9999f), 4800.0), 1e-3) << fs;
    }
}

TEST_F(DcStripTest, PassesUnchangedWhenOffOrWithPrecisionInputs) {
    struct Case {
        // The one flag to raise for the case. Each of the three precision inputs is enough alone
        // to bypass the blockers.
        int enabled;
        std::atomic<int32_t>* flag;
    } cases[] = {{0, nullptr}, {1, &interface2Present}, {1, &precisionAccessoryPresent}, {1, &usbPrecisionMicActive}};
    for (const Case& c : cases) {
        SetUp();
        dcStripEnabled = c.enabled;
        if (c.flag) c.flag->store(1);
        for (int i = 0; i < 10; ++i) {
            ASSERT_EQ(dcStripL(0.3f), 0.3f);
            ASSERT_EQ(dcStripR(0.3f), 0.3f);
        }
        // The states did not advance: switching it on starts from rest.
        resetRouteState();
        dcStripEnabled = 1;
        // With a history of 0.3 inputs the first output would not equal the input; only a blocker
        // at rest returns it unchanged.
        EXPECT_EQ(dcStripL(0.3f), 0.3f);
    }
}

// ---------------------------------------------------------------------------------------------

class TimeWeightingTest : public ::testing::Test {
protected:
    void SetUp() override { resetInputSums(); }
    void TearDown() override { SetUp(); }
    // Fills the shared sums as one block of the given mean square and runs the weighting on it. 49
    // samples are about 1 ms at 48 kHz.
    static void block(double meanSquare, int32_t fast, int samples = 49) {
        splBlockSumSquares = meanSquare * samples;
        splBlockSumCount = samples;
        splTimeWeightBlock(fast);
    }
};

TEST_F(TimeWeightingTest, FastAndSlowStepResponses) {
    // 125 blocks are about one Fast time constant, 0.125 s, after which a step reaches 1 - 1/e =
    // 0.6321. Slow takes 1000 blocks, a second, for the same.
    for (int i = 0; i < 125; ++i) block(1.0, 1);
    EXPECT_NEAR(splTimeWeightedMeanSquare.load(), 0.6321, 0.001);
    EXPECT_NEAR(splFastMeanSquare.load(), 0.6321, 0.001);
    // The weighting takes the sums and clears them, so the next block starts empty.
    EXPECT_EQ(splBlockSumSquares.load(), 0.0);
    EXPECT_EQ(splBlockSumCount.load(), 0);

    SetUp();
    for (int i = 0; i < 1000; ++i) block(1.0, 0);
    EXPECT_NEAR(splTimeWeightedMeanSquare.load(), 0.6321, 0.001);
    // The fast value feeding auto-ranging follows Fast whatever the flag.
    EXPECT_NEAR(splFastMeanSquare.load(), 1.0, 1e-3);
}

TEST_F(TimeWeightingTest, PeakAndLargestBlockAreHeldUntilTaken) {
    block(1.0, 1);
    block(0.0, 1);
    // The first block lifts the smoothed value from 0 to kFastNewWeight and the silent one lowers
    // it; the peak keeps the higher. The largest block is held unsmoothed, hence exactly 1.
    EXPECT_NEAR(splPeakMeanSquare.load(), kFastNewWeight, 1e-12);
    EXPECT_EQ(splMaxBlockMeanSquare.load(), 1.0);
    // Takes the peak the way a reader does, reading and clearing in one step.
    splPeakMeanSquare.exchange(0.0);
    block(0.0, 1);
    // The peak starts afresh from the third smoothed value, which has decayed twice since the
    // first block.
    EXPECT_NEAR(splPeakMeanSquare.load(), kFastNewWeight * kFastOldWeight * kFastOldWeight, 1e-12);
}

TEST_F(TimeWeightingTest, RestartTakesThreeRawBlocks) {
    block(0.5, 1);
    // For this many blocks the smoothed value is replaced by the block's own mean square, so the
    // old level does not linger.
    splRestartBlocks = 3;
    for (double m : {0.1, 0.2, 0.3}) {
        block(m, 1);
        EXPECT_NEAR(splTimeWeightedMeanSquare.load(), m, 1e-15);
        // The held maximum is replaced too: it falls from 0.5 to 0.1 and then follows each block.
        EXPECT_NEAR(splMaxBlockMeanSquare.load(), m, 1e-15);
    }
    EXPECT_EQ(splRestartBlocks.load(), 0);
    block(1.0, 1);
    // Normal smoothing resumes from the last raw block, 0.3, and not from the level before the
    // restart.
    EXPECT_NEAR(splTimeWeightedMeanSquare.load(), kFastOldWeight * 0.3 + (1.0 - kFastOldWeight) * 1.0, 1e-12);
}

TEST_F(TimeWeightingTest, EmptyBlockChangesNothing) {
    block(0.5, 1);
    const double before = splTimeWeightedMeanSquare.load();
    // The block before took the sums, so the count is 0 here. There is no mean to form, and the
    // held value must not decay either.
    splTimeWeightBlock(1);
    EXPECT_EQ(splTimeWeightedMeanSquare.load(), before);
}

}  // namespace

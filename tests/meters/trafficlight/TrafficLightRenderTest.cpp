// The render callback on hand-made buffers: pass-through, overs, the level control's window,
// weighting 5, and the Leq window fed second by second.
#include <algorithm>
#include <cmath>
#include <vector>

#include "TrafficLightFixture.h"
#include "audio/engine/AudioState.h"
#include "meters/trafficlight/TrafficLightRender.h"

namespace {

class TrafficLightRenderTest : public TrafficLightFixture {
protected:
    void SetUp() override {
        TrafficLightFixture::SetUp();
        audioInputAvailable = 0;  // the buffers below are the input
        ring.assign(kLeqRingSeconds, 0.0);
        state.leqBuffer = ring.data();
    }
    // One 16-bit buffer of frames (L, R) through the callback; returns the output.
    // A long input in 480-frame buffers.
    void runBuffers(const std::vector<std::pair<int16_t, int16_t>>& frames) {
        for (size_t i = 0; i < frames.size(); i += 480)
            run16({frames.begin() + long(i), frames.begin() + long(std::min(frames.size(), i + 480))});
    }
    std::vector<int16_t> run16(const std::vector<std::pair<int16_t, int16_t>>& frames) {
        std::vector<int16_t> io;
        for (auto [l, r] : frames) io.insert(io.end(), {l, r});
        platform::AudioBufferList list;
        list.numberBuffers = 1;
        list.buffers[0].numberChannels = 2;
        list.buffers[0].dataByteSize = uint32_t(io.size() * 2);
        list.buffers[0].data = io.data();
        EXPECT_EQ(trafficLightProcessBuffer(state, uint32_t(frames.size()), &list), 0);
        return io;
    }
    std::vector<double> ring;
    TrafficLightLeqState state;
};

}  // namespace

TEST_F(TrafficLightRenderTest, PassThroughOfTheRightInput16Bit) {
    struct Case {
        int active;
        double gain;
        int16_t out;
    } cases[] = {{1, 1.0, -201}, {1, 0.5, -100}, {0, 1.0, 0}};
    for (const Case& c : cases) {
        slcActive = c.active;
        slcAppliedGain = c.gain;
        const auto out = run16({{100, -201}});
        EXPECT_EQ(out[0], c.out) << c.active << " " << c.gain;
        EXPECT_EQ(out[1], c.out);
    }
}

TEST_F(TrafficLightRenderTest, PassThroughOfTheRightInput824) {
    // One buffer per channel: the right input goes to both outputs through the gain.
    std::vector<int32_t> left(4, 1 << 20), right = {1 << 22, -(1 << 22), 3 << 20, 0};
    platform::AudioBufferList list;
    list.numberBuffers = 2;
    for (int b = 0; b < 2; ++b) {
        list.buffers[b].numberChannels = 1;
        list.buffers[b].dataByteSize = 16;
        list.buffers[b].data = b == 0 ? left.data() : right.data();
    }
    slcActive = 1;
    slcAppliedGain = 0.5;
    trafficLightProcessBuffer(state, 4, &list);
    const int32_t expected[] = {1 << 21, -(1 << 21), 3 << 19, 0};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left[size_t(i)], expected[i]) << i;
        EXPECT_EQ(right[size_t(i)], expected[i]) << i;
    }
    EXPECT_EQ(barSampleCount.load(), 4.0);
    slcActive = 0;
    trafficLightProcessBuffer(state, 4, &list);
    EXPECT_EQ(left, std::vector<int32_t>(4, 0));
}

TEST_F(TrafficLightRenderTest, OversOfTheLeftInputSetTheClipHold) {
    EXPECT_TRUE(run16({{31129, 0}, {31129, 0}, {31129, 0}, {31129, 0}}).size());
    EXPECT_EQ(state.splOvers.load(), 0);
    run16({{31130, 0}, {-32768, 0}, {31130, 0}});
    EXPECT_EQ(state.splOvers.load(), 3);
    EXPECT_EQ(clipHoldTicks.load(), 0);
    run16({{-32768, 0}});  // the fourth, in the next buffer
    EXPECT_EQ(clipHoldTicks.load(), 20);
    EXPECT_EQ(state.splOvers.load(), 0);
}

// The 16-bit path measures the profile's channel, as every meter's reader takes it: a
// right-channel profile counts the right input's overs and not the left's.
TEST_F(TrafficLightRenderTest, SixteenBitPathMeasuresTheChannelOfTheProfile) {
    struct Restore {
        ~Restore() { activeCalChannel = 0; }
    } restore;
    const struct {
        int channel;
        int16_t left, right;
        int32_t hold;
    } cases[] = {{1, 0, 31130, 20}, {1, 31130, 0, 0}, {0, 31130, 0, 20}, {0, 0, 31130, 0}};
    for (const auto& c : cases) {
        activeCalChannel = c.channel;
        clipHoldTicks = 0;
        state.splOvers = 0;
        run16({{c.left, c.right}, {c.left, c.right}, {c.left, c.right}, {c.left, c.right}});
        EXPECT_EQ(clipHoldTicks.load(), c.hold) << c.channel << " " << c.left << " " << c.right;
    }
}

TEST_F(TrafficLightRenderTest, BufferTooLongForTheCopyMeasuresNothing) {
    std::vector<std::pair<int16_t, int16_t>> frames(16384, {1000, 1000});
    run16(frames);
    EXPECT_EQ(barSampleCount.load(), 0.0);
    EXPECT_EQ(state.oversizedBuffers.load(), 1);
    frames.resize(16383);
    run16(frames);
    EXPECT_EQ(barSampleCount.load(), 16383.0);
}

// A 48 kHz sine of `amplitude` (full scale 1) in 16-bit frames on the left.
static std::vector<std::pair<int16_t, int16_t>> sine(double hz, double amplitude, int frames, int& phase) {
    std::vector<std::pair<int16_t, int16_t>> out;
    for (int i = 0; i < frames; ++i, ++phase)
        out.push_back({int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * hz * phase / 48000.0))), 0});
    return out;
}

TEST_F(TrafficLightRenderTest, WeightingFiveMeasuresTheMeanOfItsBands) {
    // Both band filters on the same 45 Hz tone, between the two bands: the two-band level is the
    // mean of the two bands' mean squares, never their sum.
    int phase = 0;
    const auto tone = sine(45.0, 0.5, 48000, phase);
    double band[2];
    for (int k = 0; k < 2; ++k) {
        resetTrafficLightGlobals();
        tlWeighting = 3 + k;
        runBuffers(tone);
        band[k] = takeAndClear(tlSumSquares) / takeAndClear(barSampleCount);
    }
    resetTrafficLightGlobals();
    tlWeighting = 5;
    runBuffers(tone);
    const double both = takeAndClear(tlSumSquares) / takeAndClear(barSampleCount);
    EXPECT_NEAR(10 * std::log10(both), 10 * std::log10((band[0] + band[1]) / 2), 0.05);
}

// The 16-bit input runs a one-pass chain of its own. 8.24 samples of the same values (a 16-bit
// sample nine bits up is the same float) take the other path, and every sum must come out the
// same to the last bit: the display's, the level control's window and the Leq second.
TEST_F(TrafficLightRenderTest, SixteenBitAndFixedPointSamplesOfTheSameValuesMeasureAlike) {
    std::vector<std::pair<int16_t, int16_t>> frames;
    struct Result {
        double sum, count, slc, second;
        int32_t overs, slcCount;
    };
    const auto measure = [&](bool fixed, int32_t weighting, int dc) {
        resetTrafficLightGlobals();
        resetMeterChain();
        tlWeighting = weighting;
        dcStripEnabled = dc;
        setTlDecayMode(TrafficLightLeqFirst + 3);
        slcActive = 1;
        state.resetRequested = 1;  // the Leq window from the first buffer
        std::vector<int32_t> left, right;
        for (size_t i = 0; i < frames.size(); i += 480) {
            std::vector<std::pair<int16_t, int16_t>> part(frames.begin() + long(i), frames.begin() + long(i + 480));
            if (!fixed) {
                run16(part);
                continue;
            }
            left.clear();
            right.clear();
            for (auto [l, r] : part) {
                left.push_back(int32_t(l) * 512);
                right.push_back(int32_t(r) * 512);
            }
            platform::AudioBufferList list;
            list.numberBuffers = 2;
            for (int b = 0; b < 2; ++b) {
                list.buffers[b].numberChannels = 1;
                list.buffers[b].dataByteSize = uint32_t(part.size() * 4);
                list.buffers[b].data = b == 0 ? left.data() : right.data();
            }
            trafficLightProcessBuffer(state, uint32_t(part.size()), &list);
        }
        return Result{tlSumSquares.load(),    barSampleCount.load(), slcWindowSumSquares.load(),
                      state.leqSecSum.load(), state.splOvers.load(), slcWindowCount.load()};
    };
    const struct {
        int32_t weighting;
        int dc;
    } cases[] = {{TrafficLightAWeighted, 1},
                 {TrafficLightCWeighted, 1},
                 {TrafficLightAWeighted, 0},
                 {TrafficLightUnweighted, 1},
                 {TrafficLightBand125, 1}};
    // From a tone of a few steps of the input to one past full scale with an offset (overs).
    const struct {
        double amplitude;
        int offset;
    } levels[] = {{3.0 / 32767.0, 0}, {0.001, 0}, {0.1, 0}, {0.9, 4000}};
    for (const auto& level : levels) {
        int phase = 0;
        frames = sine(1000.0, level.amplitude, 9600, phase);
        for (auto& f : frames) f.first = int16_t(std::clamp(f.first + level.offset, -32768, 32767));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "amplitude " << level.amplitude << " weighting " << c.weighting << " blocker " << c.dc);
            const Result a = measure(false, c.weighting, c.dc), b = measure(true, c.weighting, c.dc);
            EXPECT_GT(a.sum, 0.0);
            EXPECT_EQ(a.sum, b.sum);
            EXPECT_EQ(a.count, b.count);
            EXPECT_EQ(a.slc, b.slc);
            EXPECT_EQ(a.second, b.second);
            EXPECT_EQ(a.overs, b.overs);
            EXPECT_EQ(a.slcCount, b.slcCount);
        }
    }
    slcActive = 0;
}

TEST_F(TrafficLightRenderTest, WeightingFiveDrivesTheLevelControl) {
    // A two-band tone: 6 dB over the threshold lowers the gain, 20 dB under leaves it at 1.
    tlWeighting = 5;
    slcActive = 1;
    int phase = 0;
    runBuffers(sine(45.0, 0.5, 9600, phase));  // the filters settle
    const double ms = takeAndClear(tlSumSquares) / takeAndClear(barSampleCount);
    const float level = float(10.0 * std::log10(ms));
    for (const auto& [over, lowered] : {std::pair{6.0f, true}, std::pair{-20.0f, false}}) {
        slcGain = 1.0;
        slcAppliedGain = 1.0;
        slcThresholdDb = level - over;
        runBuffers(sine(45.0, 0.5, 4800, phase));
        EXPECT_GT(slcLevelDb.load(), -100.0f);
        if (lowered)
            EXPECT_LT(slcAppliedGain.load(), 0.5) << over;
        else
            EXPECT_EQ(slcAppliedGain.load(), 1.0) << over;
    }
}

TEST_F(TrafficLightRenderTest, BufferSizesGiveTheSameSums) {
    // Chunks of the weighting kernel and odd buffer sizes change nothing in what is summed.
    int phase = 0;
    const auto tone = sine(1000.0, 0.3, 3000, phase);
    double sums[2];
    const size_t sizes[] = {1000, 17};
    for (int k = 0; k < 2; ++k) {
        resetTrafficLightGlobals();
        for (size_t i = 0; i < tone.size(); i += sizes[k])
            run16({tone.begin() + long(i), tone.begin() + long(std::min(tone.size(), i + sizes[k]))});
        sums[k] = takeAndClear(tlSumSquares);
    }
    EXPECT_GT(sums[0], 0.0);
    EXPECT_NEAR(sums[0], sums[1], sums[0] * 1e-12);
}

TEST_F(TrafficLightRenderTest, RollingWindowKeepsItsSumAndReportsFull) {
    const int32_t L = 3;
    for (float m : {0.01f, 0.01f}) tlLeqStoreSecond(state, ring.data(), m, L, TrafficLightLeqRolling);
    EXPECT_EQ(state.leqHeldSeconds.load(), 2);
    EXPECT_EQ(state.leqBufferFull.load(), 0);
    tlLeqStoreSecond(state, ring.data(), 0.01f, L, TrafficLightLeqRolling);
    EXPECT_EQ(state.leqBufferFull.load(), 1);
    for (int i = 0; i < 10; ++i) tlLeqStoreSecond(state, ring.data(), 0.04f, L, TrafficLightLeqRolling);
    EXPECT_NEAR(state.leqMeanSquare.load(), 0.04, 1e-9);
    EXPECT_EQ(state.leqHeldSeconds.load(), 3);
}

TEST_F(TrafficLightRenderTest, RollingSumNeverGoesBelowZero) {
    // Subtraction in the running sum leaves -5.55e-17 here without the guard.
    for (float m : {0.62088776f, 7.2414547e-10f, 4.4138019e-4f, 0.0f, 0.0f, 0.0f})
        tlLeqStoreSecond(state, ring.data(), m, 3, TrafficLightLeqRolling);
    EXPECT_GE(state.leqSum.load(), 0.0);
    EXPECT_EQ(state.leqMeanSquare.load(), 0.0);
    for (float m : {0.62088776f, 7.2414547e-10f, 4.4138019e-4f, 0.0f, 0.0f})
        tlLeqStoreSecond(state, ring.data(), m, 3, TrafficLightLeqRolling);
    EXPECT_FALSE(std::isnan(state.leqMeanSquare.load()));
    EXPECT_GE(state.leqMeanSquare.load(), 0.0);
}

TEST_F(TrafficLightRenderTest, RestartWindowStartsAgainWithTheNewSecond) {
    for (int i = 0; i < 5; ++i) tlLeqStoreSecond(state, ring.data(), 0.01f, 5, TrafficLightLeqRestart);
    EXPECT_EQ(state.leqHeldSeconds.load(), 5);
    EXPECT_EQ(state.restarted.load(), 0);
    tlLeqStoreSecond(state, ring.data(), 0.09f, 5, TrafficLightLeqRestart);
    EXPECT_EQ(state.leqHeldSeconds.load(), 1);
    EXPECT_NEAR(state.leqMeanSquare.load(), 0.09, 1e-8);
    EXPECT_EQ(state.restarted.load(), 1);
    EXPECT_EQ(state.leqBufferFull.load(), 0);
}

TEST_F(TrafficLightRenderTest, ResetIsServedByTheNextBuffer) {
    setTlDecayMode(2);
    tlLeqStoreSecond(state, ring.data(), 0.5f, 1, TrafficLightLeqRolling);
    state.leqSecSum = 3.0;
    state.leqSecSamples = 100;
    state.resetRequested = 1;
    run16({{0, 0}});
    EXPECT_EQ(state.resetRequested.load(), 0);
    EXPECT_EQ(state.leqHeldSeconds.load(), 0);
    EXPECT_EQ(state.leqMeanSquare.load(), 0.0);
    EXPECT_EQ(state.leqBufferFull.load(), 0);
    EXPECT_EQ(state.leqSecSamples.load(), 1);
}

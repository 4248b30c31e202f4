// The per-buffer kernels against the per-sample functions they stand beside: the same doubles,
// bit for bit, at 44.1, 48 and 96 kHz, over noise, tones, a step and filter switches, at buffer
// sizes 1, 17, 960 and 4096 frames. The per-sample side is the chain as the root meter's callback
// ran it frame by frame.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/sound/MeterChainState.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/MeterKernels.h"
#include "audio/engine/RemoteAudio.h"
#include "meters/spl/SplMeterRender.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
// At 48 kHz a block closes after 49 samples, so buffers of 1 and 17 frames leave blocks open from
// one buffer to the next, while 4096 frames close 83 or 84 of them in one call.
constexpr int32_t kSizes[] = {1, 17, 960, 4096};

// Comparing bit patterns is stricter than == on doubles: 0.0 and -0.0 count as different, and two
// NaNs with the same pattern count as equal instead of failing.
uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }
uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

enum class Signal { Noise, Tones, Step, Switch };
const char* name(Signal s) {
    switch (s) {
    case Signal::Noise:
        return "noise";
    case Signal::Tones:
        return "tones";
    case Signal::Step:
        return "step";
    case Signal::Switch:
        return "switch";
    }
    return "";
}
constexpr Signal kSignals[] = {Signal::Noise, Signal::Tones, Signal::Step, Signal::Switch};

// One second of the signal, -1..1. Noise spans the whole range, so it also clips.
std::vector<double> signal(Signal s, double rate) {
    const int n = int(rate);
    std::vector<double> x(static_cast<size_t>(n));
    // The generator is seeded afresh in each call, so the reference run and the kernel run get the
    // same noise although each builds its own signal.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        switch (s) {
        case Signal::Noise:
            x[size_t(i)] = uni(rng);
            break;
        case Signal::Tones:
            // The three amplitudes add up to 0.9 at most, which stays under the 0.95 limit of the
            // chain, so this signal is never clipped.
            x[size_t(i)] = 0.3 * std::sin(2 * kPi * 31.5 * t) + 0.3 * std::sin(2 * kPi * 1000.0 * t) +
                           0.3 * std::sin(2 * kPi * 10000.0 * t);
            break;
        case Signal::Step:
            x[size_t(i)] = t < 0.3 ? 0.0 : 0.5;
            break;
        case Signal::Switch:
            // At most 0.5 + 0.2 = 0.7, so the filter switches are tested without clipping mixed
            // in.
            x[size_t(i)] = 0.5 * uni(rng) + 0.2 * std::sin(2 * kPi * 250.0 * t);
            break;
        }
    }
    return x;
}

// The filter index for the buffer starting at frame i: the switch signal moves A -> C -> A ->
// band -> C within its second (so the pass-through starts and ends inside buffers); the others
// stay on A from the first, pass-through sample on.
int32_t indexAt(Signal s, int i, double rate) {
    if (s != Signal::Switch) return WeightingA;
    // The index is chosen once per buffer, from its first frame, so a switch waits for the next
    // buffer start. At 48 kHz with 4096 frames, 0.3 s is frame 14400, but C begins with the buffer
    // at frame 16384. Results therefore compare only between runs of the same buffer size.
    const double t = i / rate;
    if (t < 0.3) return WeightingA;
    if (t < 0.45) return WeightingC;
    if (t < 0.7) return WeightingA;
    if (t < 0.85) return 8;
    return WeightingC;
}

// The chain keeps its state in process-wide variables, so two runs can be compared only if each
// starts here. A test that wants other settings must make them after this call, because it
// overwrites the block length, the DC strip switch, the mapped channel and the mute count.
void resetProcess(double rate) {
    resetMeterChain();
    resetAudioState();
    hwSampleRate = rate;
    dcStripEnabled = 1;
    // The product is truncated: 44100 Hz gives 44, 48000 gives 48 and 96000 gives 96. A block
    // closes when the count before the current sample has reached this value, so it holds one
    // sample more: 45, 49 and 97.
    splSamplesPerBlock = int32_t(rate * 0.001);
    activeCalMappedChannel = -1;
    setRemoteAudioFeed(nullptr);
    storedInputLoaded = 0;
    storedInputEnabled = 0;
    inputMuteCount = kInputMuteSamples;
}

// What the chain leaves after a buffer.
struct Snapshot {
    // Floating-point values are stored as bit patterns, so the defaulted comparison below is a
    // bit-for-bit one. With plain doubles it would accept 0.0 for -0.0.
    uint64_t timeWeighted, fast, peak, maxBlock, blockSum;
    int32_t blockSumCount, blockSampleCount, overs;
    uint64_t aState[6], cState[4], band8[6], dcX1, dcY1;
    int32_t passThrough, choice;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(int32_t overs) {
    const auto& f = weightFilterStateL;
    // The values are matched to the fields by position, so their order must follow the declaration
    // order in Snapshot. The three empty braces zero the filter arrays, which the loops below then
    // fill.
    Snapshot s{bits(splTimeWeightedMeanSquare.load()),
               bits(splFastMeanSquare.load()),
               bits(splPeakMeanSquare.load()),
               bits(splMaxBlockMeanSquare.load()),
               bits(splBlockSumSquares.load()),
               splBlockSumCount.load(),
               splBlockSampleCount.load(),
               overs,
               {},
               {},
               {},
               bits(dcStripStateL.x1),
               bits(dcStripStateL.y1),
               f.passThrough,
               f.choice};
    // Row k, column j goes to element 2 * k + j, so the last one, row 2 column 1, lands in element
    // 5. Of the band states only row 5 is kept, in band8.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            s.aState[2 * k + j] = bits(f.aState[k][j]), s.band8[2 * k + j] = bits(f.bandState[5][k][j]);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 2; ++j) s.cState[2 * k + j] = bits(f.cState[k][j]);
    return s;
}

// The root meter's chain through the per-sample functions, frame by frame.
int32_t perSampleChain(const int16_t* copy, int32_t frames, int32_t filter, int32_t fast) {
    int32_t overs = 0;
    const int32_t perBlock = splSamplesPerBlock.load();
    for (int32_t i = 0; i < frames; ++i) {
        // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just under 1.
        float x = float(inputSampleInt16(copy, i)) / 32768.0f;
        // Limiting comes before the DC strip and the weighting, so both see the limited sample. In
        // 16-bit terms a magnitude of 31130 or more counts as an over; 31129 still passes
        // unchanged. copysign keeps the polarity, so -1 becomes -0.95.
        if (std::fabs(x) > 0.95f) {
            ++overs;
            x = std::copysign(0.95f, x);
        }
        x = dcStripL(x);
        const double y = weightFilterL(filter, x);
        accumulate(splBlockSumSquares, y * y);
        splBlockSumCount.fetch_add(1);
        // fetch_add returns the count before this sample. With a limit of 48 the old values run 0
        // to 48, and the 49th sample closes the block. The sample has already been added to the
        // sum, so it belongs to the block it closes.
        if (splBlockSampleCount.fetch_add(1) >= perBlock) {
            splBlockSampleCount.store(0);
            splTimeWeightBlock(fast);
        }
    }
    return overs;
}

// Runs one second of the signal through the chain in buffers of `size`, the snapshot after each.
std::vector<Snapshot> runChain(Signal s, double rate, int32_t size, bool perBuffer) {
    resetProcess(rate);
    // The start-up mute ends inside the first buffers, and the time weighting restarts once.
    inputMuteDone = 0;
    inputMuteCount = kInputMuteSamples - 25;
    splRestartBlocks = 3;
    const std::vector<double> x = signal(s, rate);
    // Interleaved stereo, two values per frame. The last buffer of a run may be shorter: 44100
    // frames in buffers of 4096 leave 3140 for the eleventh.
    std::vector<int16_t> copy(size_t(2 * size));
    std::vector<Snapshot> out;
    int32_t overs = 0;
    for (int first = 0; first < int(x.size()); first += size) {
        const int32_t n = std::min<int32_t>(size, int32_t(x.size()) - first);
        for (int32_t i = 0; i < n; ++i) {
            // Scaling by 32767 keeps v within -32767..32767 for input in -1..1, so its negative
            // fits int16_t as well; -32768 would have no counterpart.
            const auto v = int16_t(std::clamp(std::lround(x[size_t(first + i)] * 32767.0), -32768L, 32767L));
            copy[size_t(2 * i)] = v;
            // The second channel is the first one inverted. Squares alone would hide a read from
            // the wrong channel, but the DC strip state in the snapshot would show it by its sign.
            copy[size_t(2 * i + 1)] = int16_t(-v);
        }
        const int32_t filter = indexAt(s, first, rate);
        // Buffer numbers 3, 10, 17 and so on get 0, the others 1. The number is counted in
        // buffers, so both runs change over at the same frames.
        const int32_t fast = (first / size) % 7 == 3 ? 0 : 1;  // Slow now and then
        overs += perBuffer ? splMeterProcessInput(copy.data(), uint32_t(n), filter, fast)
                           : perSampleChain(copy.data(), n, filter, fast);
        // overs is the running total, so an over counted wrongly in one buffer shows from that
        // buffer's snapshot on.
        out.push_back(snapshot(overs));
    }
    return out;
}

class MeterKernelsTest : public ::testing::Test {
protected:
    // The settings outlive the fixture object, so without this a changed rate, block length or
    // remote feed would reach the next test in the same process.
    void TearDown() override { resetProcess(48000.0); }
};

}  // namespace

TEST_F(MeterKernelsTest, ChainGivesTheSameDoublesAsThePerSampleChain) {
    for (const double rate : kRates)
        for (const Signal s : kSignals)
            for (const int32_t size : kSizes) {
                SCOPED_TRACE(std::string(name(s)) + " at " + std::to_string(int(rate)) + " Hz, buffers of " +
                             std::to_string(size));
                const auto reference = runChain(s, rate, size, false);
                const auto kernels = runChain(s, rate, size, true);
                // This must stop the test on failure, because the loop below indexes kernels up to
                // the length of reference.
                ASSERT_EQ(kernels.size(), reference.size());
                // Searching for the first mismatch reports the buffer where the runs part. Filter
                // state carries over, so later snapshots often differ merely as a consequence.
                size_t firstDiff = 0;
                while (firstDiff < reference.size() && kernels[firstDiff] == reference[firstDiff]) ++firstDiff;
                EXPECT_EQ(firstDiff, reference.size()) << "first different buffer";
                // The run measured something: blocks closed, the filters moved.
                EXPECT_NE(reference.back().timeWeighted, 0u);
                // Only the noise exceeds 0.95; the tones reach at most 0.9, the switch signal 0.7
                // and the step 0.5, so overs cannot be demanded of them.
                if (s == Signal::Noise) { EXPECT_GT(reference.back().overs, 0); }
            }
}

TEST_F(MeterKernelsTest, BankGivesTheSameDoublesForEveryIndexAndMicrophoneVariant) {
    // Every index including the bands and the pass-through values, with and without the
    // built-in microphone's A and C variants; each index first from a fresh bank, then after a
    // switch from the one before it.
    const std::vector<double> x = signal(Signal::Switch, 48000.0);
    // The same 48000 samples serve all three rates. What changes is hwSampleRate, set through
    // resetProcess.
    for (const double rate : kRates)
        for (const int micComp : {0, 1})
            for (const int32_t size : {1, 17, 960}) {
                SCOPED_TRACE("rate " + std::to_string(int(rate)) + " mic " + std::to_string(micComp) + " size " +
                             std::to_string(size));
                auto run = [&](bool perBuffer) {
                    resetProcess(rate);
                    micCompensationEnabled = micComp;
                    std::vector<double> y(x.size());
                    for (int first = 0, b = 0; first < int(x.size()); first += size, ++b) {
                        const int32_t n = std::min<int32_t>(size, int32_t(x.size()) - first);
                        // The index follows the position of the buffer, not of the sample. With
                        // 960 frames, the buffer at 2880 still gives 40320 / 48000 = 0 and the one
                        // at 3840 gives 53760 / 48000 = 1. The largest product, 47999 * 14, fits
                        // easily in an int.
                        const int32_t index = (first * 14 / int(x.size())) % 14;  // 0 .. 13 across the second
                        if (perBuffer)
                            weightFilterBlockL(index, x.data() + first, y.data() + first, n);
                        else
                            for (int32_t i = 0; i < n; ++i)
                                y[size_t(first + i)] = weightFilterL(index, x[size_t(first + i)]);
                    }
                    return y;
                };
                const auto reference = run(false);
                const auto kernels = run(true);
                size_t i = 0;
                while (i < x.size() && bits(kernels[i]) == bits(reference[i])) ++i;
                EXPECT_EQ(i, x.size()) << "first different sample";
            }
}

TEST_F(MeterKernelsTest, BankBlockMayWorkInPlace) {
    resetProcess(48000.0);
    std::vector<double> x = signal(Signal::Tones, 48000.0);
    std::vector<double> reference(x.size());
    // The reference has to be taken first, since the block call further down overwrites x with its
    // output.
    for (size_t i = 0; i < x.size(); ++i) reference[i] = weightFilterL(WeightingA, x[i]);
    // Without this second reset the block would continue from the filter state the reference loop
    // left behind, and the results could not be compared.
    resetProcess(48000.0);
    weightFilterBlockL(WeightingA, x.data(), x.data(), int32_t(x.size()));
    EXPECT_EQ(std::memcmp(x.data(), reference.data(), x.size() * sizeof(double)), 0);
}

TEST_F(MeterKernelsTest, DcBlockersGiveTheSameFloatsAndRestWhileOff) {
    const std::vector<double> x = signal(Signal::Step, 44100.0);
    for (const int enabled : {0, 1})
        for (const int32_t size : kSizes) {
            SCOPED_TRACE("enabled " + std::to_string(enabled) + " size " + std::to_string(size));
            // All three modes work in place on the same buffers and change the pole at the same
            // frame, so only the way the blockers are called differs.
            auto run = [&](int mode) {  // 0 per sample, 1 per channel block, 2 stereo block
                resetProcess(44100.0);
                // Set after resetProcess, which switches the strip on.
                dcStripEnabled = enabled;
                dcStripStateL.x1 = 0.25;  // a state that must stay while the blockers are off
                std::vector<float> l(x.size()), r(x.size());
                // Both channels get the same input, 0.1 before the step and 0.6 after it, but only
                // the left state was preloaded above.
                for (size_t i = 0; i < x.size(); ++i) l[i] = r[i] = float(x[i] + 0.1);
                for (int first = 0; first < int(x.size()); first += size) {
                    const int32_t n = std::min<int32_t>(size, int32_t(x.size()) - first);
                    // Takes effect at the first buffer starting at or after frame 22050, which is
                    // frame 24576 for 4096-frame buffers. Setting it between calls checks that the
                    // block functions pick up a coefficient changed since their last call.
                    if (first >= int(x.size()) / 2) dcStripCoeffs[0] = 0.9999f;  // a new pole halfway
                    if (mode == 0) {
                        for (int32_t i = first; i < first + n; ++i) {
                            l[size_t(i)] = dcStripL(l[size_t(i)]);
                            r[size_t(i)] = dcStripR(r[size_t(i)]);
                        }
                    } else if (mode == 1) {
                        dcStripBlockL(l.data() + first, n);
                        dcStripBlockR(r.data() + first, n);
                    } else {
                        dcStripBlockStereo(l.data() + first, r.data() + first, n);
                    }
                }
                // One state value per channel is appended to the samples, so the comparison below
                // also covers what the blockers leave behind. The left one is read again at the
                // end of the test.
                l.push_back(float(dcStripStateL.x1));
                r.push_back(dcStripStateR.y1);
                return std::make_pair(l, r);
            };
            const auto reference = run(0);
            for (const int mode : {1, 2}) {
                const auto kernels = run(mode);
                EXPECT_EQ(std::memcmp(kernels.first.data(), reference.first.data(), reference.first.size() * 4), 0);
                EXPECT_EQ(std::memcmp(kernels.second.data(), reference.second.data(), reference.second.size() * 4), 0);
            }
            // 0.25 is exact in a float, so plain equality is enough to show that a full second of
            // input left the state alone.
            if (!enabled) { EXPECT_EQ(reference.first.back(), 0.25f); }
        }
}

TEST_F(MeterKernelsTest, BlocksClosingEverySampleOrSpanningBuffersMatch) {
    // Odd block lengths: 0 closes a block after every sample; 700 spans several 17-frame buffers.
    const std::vector<double> y = signal(Signal::Noise, 48000.0);
    // A block holds one sample more than the number here: 1 closes at every second sample, and 700
    // takes 701 samples, a little over 41 buffers of 17 frames.
    for (const int32_t perBlock : {0, 1, 48, 700})
        for (const int32_t size : {1, 17, 4096}) {
            SCOPED_TRACE("per block " + std::to_string(perBlock) + " size " + std::to_string(size));
            auto run = [&](bool perBuffer) {
                resetProcess(48000.0);
                splSamplesPerBlock = perBlock;
                std::vector<Snapshot> out;
                for (int first = 0; first < 20000; first += size) {
                    const int32_t n = std::min<int32_t>(size, 20000 - first);
                    if (perBuffer) {
                        // The helpers live for one buffer only, so a block still open at its end
                        // has to continue from the shared counters. first % 3 passes 0, 1 or 2 as
                        // the time weighting argument, the same value the per-sample branch gives
                        // to splTimeWeightBlock.
                        SplClosedBlocks closed(first % 3);
                        SplBlockAccumulator blocks(closed);
                        for (int32_t i = 0; i < n; ++i) blocks.add(y[size_t(first + i)]);
                        // Called before the snapshot, which reads the shared counters and not the
                        // helper objects.
                        blocks.finish();
                    } else {
                        for (int32_t i = 0; i < n; ++i) {
                            accumulate(splBlockSumSquares, y[size_t(first + i)] * y[size_t(first + i)]);
                            splBlockSumCount.fetch_add(1);
                            if (splBlockSampleCount.fetch_add(1) >= perBlock) {
                                splBlockSampleCount.store(0);
                                splTimeWeightBlock(first % 3);
                            }
                        }
                    }
                    // Neither branch has a limiting stage here, so the overs count is fixed at 0.
                    out.push_back(snapshot(0));
                }
                return out;
            };
            // The language does not say which run is evaluated first. That does not matter,
            // because each begins with resetProcess.
            EXPECT_TRUE(run(true) == run(false));
        }
}

// ---- the fetch ----

namespace {

// A link feed that hands out a rising count, so the order and number of samples taken show.
class CountingFeed : public RemoteAudioFeed {
public:
    bool running() const override { return true; }
    // Steps of 65536 stay distinct after conversion to float, so a skipped or repeated sample
    // changes the result. Both counters start at zero and are incremented before being returned.
    int32_t nextSample32() override { return (next32 += 0x10000); }
    int16_t nextSample16() override { return ++next16; }
    float calOffsetDb() const override { return 0.0f; }
    void scheduleBufferClean(float) override {}
    int32_t next32 = 0;
    int16_t next16 = 0;
};

// mux is 0 or 1 and also selects the channel count: 1 gives four input channels, 0 gives two.
struct FetchCase {
    const char* what;
    int32_t muteCount;  // < 0: the mute is done
    int32_t channel, reverse, mapped, mux;
    bool remote, stored;
};

}  // namespace

TEST_F(MeterKernelsTest, FetchGivesWhatThePerSampleReadersGive) {
    const FetchCase cases[] = {
        {"plain", -1, 0, 0, -1, 0, false, false},
        {"mute ends inside", kInputMuteSamples - 20, 0, 0, -1, 0, false, false},
        {"mute count past its end", kInputMuteSamples + 5, 0, 0, -1, 0, false, false},
        {"second channel reversed", -1, 1, 1, -1, 0, false, false},
        {"mapped to row 3", -1, 0, 0, 3, 0, false, false},
        {"mapped to 9 reads row 0", -1, 1, 1, 9, 0, false, false},
        {"multiplexer on channel 2", -1, 0, 0, 3, 1, false, false},
        {"remote audio", kInputMuteSamples - 20, 0, 1, -1, 0, true, false},
        {"stored input", kInputMuteSamples - 20, 0, 0, -1, 0, false, true},
    };
    constexpr int32_t kFramesTotal = 300;
    std::vector<int16_t> stereo(2 * kFramesTotal);
    // Even elements are the first channel, odd ones the second. The second falls by 274 per frame
    // and wraps on conversion to int16_t: element 241 is -33017, which becomes 32519.
    for (int i = 0; i < 2 * kFramesTotal; ++i)
        stereo[size_t(i)] = int16_t(i % 2 ? -137 * i : (i * 997) % 65536 - 32768);
    // INT16_MIN has no positive counterpart in 16 bits, so it is the edge case for reversed
    // polarity. Element 0 is the first channel of frame 0 and element 3 the second channel of
    // frame 1.
    stereo[0] = INT16_MIN;
    stereo[3] = INT16_MIN;
    std::vector<int32_t> fixed(kFramesTotal);
    // The values cross zero at frame 150 and their low bytes vary: frame 150 gives 0x7F and frame
    // 151 gives 0x123C4.
    for (int i = 0; i < kFramesTotal; ++i) fixed[size_t(i)] = (i - 150) * 0x12345 + 0x7F;
    // Each value names its own origin, the row in the upper half and the frame in the lower: row
    // 3, frame 5 holds 0x40005. A read from the wrong row or offset cannot match by chance.
    for (int row = 0; row < kInputChannelRows; ++row)
        for (int i = 0; i < kFramesTotal; ++i) inputChannelBuffers[row][i] = (row + 1) * 0x10000 + i;
    // Two values lie outside -1..1, and five samples are far fewer than the 300 frames of a run,
    // so the end of the recording is reached too.
    std::vector<double> stored = {0.5, -0.25, 1.5, -2.0, 0.125};

    for (const auto& c : cases)
        for (const int32_t size : {1, 17, 300}) {
            SCOPED_TRACE(std::string(c.what) + ", buffers of " + std::to_string(size));
            CountingFeed feed;
            auto run = [&](bool perBuffer) {
                resetProcess(48000.0);
                inputMuteDone = c.muteCount < 0 ? 1 : 0;
                inputMuteCount = c.muteCount < 0 ? kInputMuteSamples : c.muteCount;
                activeCalChannel = c.channel;
                activeCalReversePolarity = c.reverse;
                activeCalMappedChannel = c.mapped;
                maxInputChannels = c.mux ? 4 : 2;
                muxRunningForInput = c.mux;
                muxCurrentChannel = 2;
                // A start value other than zero, so a reader that writes the low byte can be told
                // from one that leaves it alone.
                lastSampleLowByte = -7;
                // The feed is shared by both runs, so its counts must go back to zero, or the
                // second run would receive different samples.
                feed = CountingFeed{};
                if (c.remote) setRemoteAudioFeed(&feed);
                if (c.stored) {
                    storedInputSamples = stored.data();
                    storedInputLength = int32_t(stored.size());
                    storedInputPos = 0;
                    storedInputLoops = 0;
                    storedInputLoaded = 1;
                    storedInputEnabled = 1;
                }
                std::vector<double> out;  // the four readers one after another, per buffer
                for (int first = 0; first < kFramesTotal; first += size) {
                    const int32_t n = std::min<int32_t>(size, kFramesTotal - first);
                    // These hold one buffer, so the largest size in the loop above must not exceed
                    // 300.
                    int16_t a[300], b[300];
                    float f[300], g[300];
                    const int16_t* s = stereo.data() + 2 * first;
                    const int32_t* l = fixed.data() + first;
                    const int32_t* r = inputChannelBuffers[1] + first;
                    if (perBuffer) {
                        fetchInputInt16(s, n, a);
                        fetchInputInt16Right(s, n, b);
                        fetchInputFixed824(l, n, f);
                        fetchInputFixed824Mapped(l, r, first, n, g);
                    } else {
                        // Four separate loops, not one loop calling all four readers. The readers
                        // share the mute count, the feed and the stored position, so interleaving
                        // them would hand out those samples in another order than the per-buffer
                        // calls do.
                        for (int32_t i = 0; i < n; ++i) a[i] = inputSampleInt16(s, i);
                        for (int32_t i = 0; i < n; ++i) b[i] = inputSampleInt16Right(s, i);
                        for (int32_t i = 0; i < n; ++i) f[i] = inputSampleFixed824(l, i);
                        // The per-sample reader indexes the rows by frame: hand it the whole rows.
                        for (int32_t i = 0; i < n; ++i)
                            g[i] = inputSampleFixed824Mapped(fixed.data(), inputChannelBuffers[1], first + i);
                    }
                    // The floats go in as bit patterns. A double holds each 32-bit integer
                    // exactly, so the plain comparison below is still bit-exact for them.
                    for (int32_t i = 0; i < n; ++i)
                        out.insert(out.end(), {double(a[i]), double(b[i]), double(bits(f[i])), double(bits(g[i]))});
                    // One entry per buffer after four per frame. At 17 frames a run has 18 buffers
                    // and 1200 + 18 + 6 = 1224 entries, counting the six appended at the end.
                    out.push_back(lastSampleLowByte.load());
                }
                // The closing counters show how much was consumed, so a kernel that takes one
                // sample too many is caught even when its output matches.
                out.insert(out.end(),
                           {double(inputMuteCount.load()), double(inputMuteDone.load()), double(storedInputPos.load()),
                            double(storedInputLoops.load()), double(feed.next16), double(feed.next32)});
                setRemoteAudioFeed(nullptr);
                // The flags are cleared before the pointer, so stored input is at no point enabled
                // with a null buffer.
                storedInputLoaded = 0;
                storedInputEnabled = 0;
                storedInputSamples = nullptr;
                return out;
            };
            const auto reference = run(false);
            const auto kernels = run(true);
            ASSERT_EQ(kernels.size(), reference.size());
            size_t i = 0;
            while (i < reference.size() && kernels[i] == reference[i]) ++i;
            // The index leads back to the sample. With 17-frame buffers each takes 69 entries, so
            // 70 is the second buffer, its first frame, and the second of the four readers.
            EXPECT_EQ(i, reference.size()) << "first difference";
        }
}

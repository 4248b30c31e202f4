/*
 * Measures the microphone signal inside the audio callback and plays the level-controlled input
 * back. trafficLightInputCallback renders the input into ioData; trafficLightProcessBuffer then
 * serves a pending reset, copies the input aside, overwrites ioData with the output and measures
 * the copy in chunks: limit and DC block, weighting, squares. addSquare feeds those squares to the
 * display sums, the gain steps and the Leq seconds. Running values live in atomics between
 * buffers, loaded by beginMeasurement and stored by endMeasurement, so the two must enclose the
 * chunk loop. Relaxed loads keep single values whole but do not make several a snapshot.
 */
#include "meters/trafficlight/TrafficLightRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/MeterKernels.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/audio/AudioUnit.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr int32_t kSlcWindow = 48;
constexpr float kClipLimit = 0.95f;

// Sum of the window's seconds, taken afresh so rounding in the rolling sum cannot build up.
double resum(const double* ring, int32_t L) {
    double sum = 0.0;
    for (int32_t i = 0; i < L; ++i) sum += ring[i];
    return sum;
}

void publish(TrafficLightLeqState& s, double sum, int32_t held) {
    s.leqSum.store(sum, kRelaxed);
    s.leqHeldSeconds.store(held, kRelaxed);
    // The mean falls back to 0 with no seconds held, or when rounding leaves the rolling sum at or
    // below 0. A sum of 6 over 3 seconds gives 2.
    s.leqMeanSquare.store(held > 0 && sum > 0.0 ? sum / held : 0.0, kRelaxed);
}

void serveReset(TrafficLightLeqState& s) {
    // The exchange takes a request once. This must run before beginMeasurement loads the running
    // sums, or endMeasurement would store the old ones back. The ring needs no clearing: index 0
    // and not full mean its slots are rewritten before they count.
    if (!s.resetRequested.exchange(0, kRelaxed)) return;
    s.leqBufferIndex.store(0, kRelaxed);
    s.leqBufferFull.store(0, kRelaxed);
    publish(s, 0.0, 0);
    s.leqSecSum.store(0.0, kRelaxed);
    s.leqSecSamples.store(0, kRelaxed);
    slcWindowSumSquares.store(0.0, kRelaxed);
}

// One sample of the right input through the gain, as a 16-bit value.
inline int16_t passThrough16(int16_t right, double gain) { return int16_t(gain * double(right)); }

}  // namespace

float slcGainStep(float levelDb, float thresholdDb) {
    // The step shrinks with distance from the threshold: 20 dB over subtracts 0.1 of the attack
    // step, 20 dB under adds 0.1 of the release step. Exactly at the threshold counts as under and
    // adds the full release step.
    const float over = levelDb - thresholdDb;
    double gain = slcGain.load(kRelaxed);
    if (over > 0.0f)
        gain -= double(float(std::pow(10.0, double(-over) / 20.0))) * slcAttackStep.load(kRelaxed);
    else
        gain += double(float(std::pow(10.0, double(over) / 20.0))) * slcReleaseStep.load(kRelaxed);
    // The floor is applied last, so it wins over the upper limit; a floor of -20 dB holds the gain
    // at 0.1 or more.
    gain = std::min(gain, 1.0);
    gain = std::max(gain, std::pow(10.0, double(slcFloorDb.load(kRelaxed)) / 20.0));
    slcGain.store(gain, kRelaxed);
    return float(gain);
}

void tlLeqStoreSecond(TrafficLightLeqState& s, double* ring, float m, int32_t L, int32_t restartMode) {
    // Keeps writes inside the ring, and a length of 0 becomes 1.
    L = std::clamp<int32_t>(L, 1, kLeqRingSeconds);
    int32_t index = s.leqBufferIndex.load(kRelaxed);
    const bool full = s.leqBufferFull.load(kRelaxed) != 0;
    double sum = s.leqSum.load(kRelaxed);
    // While the window fills, index is both the next free slot and the number of seconds held, so
    // the mean covers just those.
    if (!full && index < L) {
        ring[index] = m;
        sum += m;
        ++index;
        // Rolling wraps to slot 0, the oldest second. Restart mode leaves index at L and the full
        // flag at 0, so the next second falls through to the restart below.
        if (index == L && restartMode == TrafficLightLeqRolling) {
            s.leqBufferFull.store(1, kRelaxed);
            index = 0;
            sum = resum(ring, L);
            s.leqBufferIndex.store(index, kRelaxed);
            publish(s, sum, L);
            return;
        }
        s.leqBufferIndex.store(index, kRelaxed);
        publish(s, sum, index);
        return;
    }
    if (restartMode == TrafficLightLeqRolling) {
        // After a change from restart to rolling mode, index can still stand at L.
        if (index >= L) index = 0;
        // The oldest second leaves the sum before its slot is overwritten: {1, 2, 3} with index 0
        // and a new 4 goes from 6 to 9.
        sum -= ring[index];
        ring[index] = m;
        sum += m;
        if (++index == L) {
            index = 0;
            sum = resum(ring, L);
        }
        s.leqBufferFull.store(1, kRelaxed);
        s.leqBufferIndex.store(index, kRelaxed);
        publish(s, sum, L);
        return;
    }
    // Restart: the window starts again with this second; the display does the rest.
    ring[0] = m;
    s.leqBufferFull.store(0, kRelaxed);
    s.leqBufferIndex.store(1, kRelaxed);
    publish(s, m, 1);
    s.restarted.store(1, kRelaxed);
}

namespace {

// The output: the right input through the level control's gain to both channels, or silence
// while the control is off.
void writeOutput16(platform::AudioBufferList* ioData, uint32_t frames, double gain) {
    auto* out = static_cast<int16_t*>(ioData->buffers[0].data);
    // A stereo 16-bit frame takes 4 bytes, so this also bounds the writes by the buffer's real
    // size.
    const uint32_t cap = std::min<uint32_t>(frames, ioData->buffers[0].dataByteSize / 4);
    if (!slcActive.load(kRelaxed)) {
        std::memset(out, 0, size_t(cap) * 4);
        return;
    }
    for (uint32_t i = 0; i < cap; ++i) {
        int16_t v = 0;
        // Read from the copy, since out overlays the input it came from. The flag is tested again
        // per sample, so switching off silences the rest of the buffer.
        if (slcActive.load(kRelaxed)) v = passThrough16(inputSampleInt16Right(inputCopyBuffer, int32_t(i)), gain);
        out[2 * i] = v;
        out[2 * i + 1] = v;
    }
}

void writeOutput824(platform::AudioBufferList* ioData, uint32_t frames, double gain) {
    const uint32_t outs = std::min<uint32_t>(ioData->numberBuffers, 2);
    for (uint32_t b = 0; b < outs; ++b) {
        auto* out = static_cast<int32_t*>(ioData->buffers[b].data);
        if (!out) continue;
        const uint32_t cap = std::min<uint32_t>(frames, ioData->buffers[b].dataByteSize / 4);
        if (!slcActive.load(kRelaxed)) {
            std::memset(out, 0, size_t(cap) * 4);
            continue;
        }
        for (uint32_t i = 0; i < cap; ++i) {
            int32_t v = 0;
            if (slcActive.load(kRelaxed)) {
                const float x = float(inputSampleFixed824(inputChannelBuffers[1], int32_t(i)) * float(gain));
                // 2^24 is 1.0 in 8.24 fixed point, so 0.5 becomes 8,388,608.
                v = int32_t(double(x) * 16777216.0);
            }
            out[i] = v;
        }
    }
}

// One buffer's measurement of the left input: the settings it reads once and the running
// values it carries from buffer to buffer (loaded at the start, stored at the end).
struct Measurement {
    bool fixed824 = false, bothBands = false, leqOn = false;
    int32_t filter = 0, samplesPerSecond = 0, L = 0, restartMode = 0;
    double perSecond = 0.0;
    double* ring = nullptr;
    double sumSquares = 0.0, count = 0.0, slcSum = 0.0, secSum = 0.0;
    int32_t slcCount = 0, secSamples = 0, overs = 0;
    DcStripRunL dc;
};

void beginMeasurement(Measurement& r, const TrafficLightLeqState& s, bool fixed824) {
    r.fixed824 = fixed824;
    const int32_t weighting = tlWeighting.load(kRelaxed);
    r.bothBands = weighting == TrafficLightBands32And63;
    r.filter = weighting == TrafficLightBand125 ? 5 : weighting;
    // With two bands a frame counts as two samples, so at 48,000 Hz a second is complete at
    // 96,000.
    r.perSecond = double(int64_t(hwSampleRate.load(kRelaxed))) * (r.bothBands ? 2.0 : 1.0);
    r.samplesPerSecond = int32_t(r.perSecond);
    r.leqOn = tlDecayMode.load(kRelaxed) >= TrafficLightLeqFirst;
    // Acquire makes what was written before a release store of this pointer visible before the
    // ring is used.
    r.ring = s.leqBuffer.load(std::memory_order_acquire);
    r.L = tlLeqSeconds.load(kRelaxed);
    r.restartMode = tlLeqRestartMode.load(kRelaxed);
    r.slcSum = slcWindowSumSquares.load(kRelaxed);
    r.slcCount = slcWindowCount.load(kRelaxed);
    r.secSum = s.leqSecSum.load(kRelaxed);
    r.secSamples = s.leqSecSamples.load(kRelaxed);
    r.overs = s.splOvers.load(kRelaxed);
}

// Fetch, limit (counting overs) and block DC: m samples from frame first into front.
void frontEnd(Measurement& r, uint32_t first, int32_t m, float* front) {
    int16_t raw[kMeterChunkFrames];
    // The 16-bit samples through the shared reader, as every meter takes them: the peer's
    // audio, the stored test input, the calibration's channel and polarity.
    if (!r.fixed824) fetchInputInt16(inputCopyBuffer + 2 * size_t(first), m, raw);
    for (int32_t j = 0; j < m; ++j) {
        const int32_t i = int32_t(first) + j;
        float x = r.fixed824 ? inputSampleFixed824Mapped(inputChannelBuffers[0], inputChannelBuffers[1], i)
                             : float(raw[j]) / 32768.0f;
        if (std::fabs(x) > kClipLimit) {
            ++r.overs;
            x = std::copysign(kClipLimit, x);
        }
        // The blocker carries state from sample to sample, so samples must pass through it once
        // and in order.
        front[j] = r.dc(x);
    }
}

// The usual case, the 16-bit input through one weighting, in one pass: the blocker's recursion
// beside the weighting's sections rather than in a loop of its own before them.
void weightChunk16(Measurement& r, uint32_t first, int32_t m, float* weighted) {
    // Does the work of frontEnd and weightChunk together, with the same limit; the returned overs
    // join the same count.
    r.overs += weightInput16ChunkL(inputCopyBuffer + 2 * size_t(first), m, kClipLimit, r.filter, r.dc,
                                   [weighted](int32_t j, double y) METER_KERNEL_LAMBDA { weighted[j] = float(y); });
}

// The weighting (or the two bands) over the whole chunk.
void weightChunk(const Measurement& r, int32_t m, const float* front, float* weighted, float* band4) {
    const auto in = [front](int32_t j) METER_KERNEL_LAMBDA { return front[j]; };
    const auto toWeighted = [weighted](int32_t j, double y) METER_KERNEL_LAMBDA { weighted[j] = float(y); };
    if (r.bothBands) {
        // Both bands filter the same front samples; neither takes the other's output.
        weightFilterRunL(3, m, in, toWeighted);
        weightFilterRunL(4, m, in, [band4](int32_t j, double y) METER_KERNEL_LAMBDA { band4[j] = float(y); });
    } else {
        weightFilterRunL(r.filter, m, in, toWeighted);
    }
}

// One weighted square e (of counts samples) into the display's sums, the level control's
// 48-sample window (a gain step when it fills) and the Leq window's second.
[[gnu::always_inline]] inline void addSquare(Measurement& r, TrafficLightLeqState& s, double e, int32_t counts,
                                             double slcShare) {
    r.sumSquares += e;
    r.count += counts;
    r.slcSum += slcShare;
    if (slcActive.load(kRelaxed) && ++r.slcCount >= kSlcWindow) {
        const float level = float(splDbFromRms(std::sqrt(r.slcSum / kSlcWindow)));
        slcLevelDb.store(level, kRelaxed);
        r.slcSum = 0.0;
        r.slcCount = 0;
        // The buffer's output was written with the gain read beforehand, so this one is first
        // heard in the next buffer.
        slcAppliedGain.store(slcGainStep(level, slcThresholdDb.load(kRelaxed)), kRelaxed);
    }
    if (!r.leqOn || !r.ring) return;
    r.secSum += e;
    r.secSamples += counts;
    if (r.secSamples >= r.samplesPerSecond) {
        // Dividing by the sample count turns the sum into the second's mean square; with two bands
        // that is the mean over both.
        tlLeqStoreSecond(s, r.ring, float(r.secSum / r.perSecond), r.L, r.restartMode);
        r.secSum = 0.0;
        r.secSamples = 0;
    }
}

void squareChunk(Measurement& r, TrafficLightLeqState& s, int32_t m, const float* weighted, const float* band4) {
    for (int32_t j = 0; j < m; ++j) {
        if (r.bothBands) {
            // Band values 0.2 and 0.1 give e = 0.05 counted as 2 samples, and 0.025 for the level
            // control, whose window counts frames.
            const double e = double(weighted[j] * weighted[j] + band4[j] * band4[j]);
            // The level control's window takes the mean of the two band squares.
            addSquare(r, s, e, 2, e / 2.0);
        } else {
            const double e = double(weighted[j] * weighted[j]);
            addSquare(r, s, e, 1, e);
        }
    }
}

void endMeasurement(Measurement& r, TrafficLightLeqState& s) {
    r.dc.store();
    {
        // Sums and counts are added within one step because a mean needs both from the same
        // buffers.
        const SumsStep step;
        accumulate(tlSumSquares, r.sumSquares);
        accumulate(barSampleCount, r.count);
        accumulate(tlRtSumSquares, r.sumSquares);
        accumulate(tlRtSampleCount, r.count);
    }
    slcWindowSumSquares.store(r.slcSum, kRelaxed);
    slcWindowCount.store(r.slcCount, kRelaxed);
    s.leqSecSum.store(r.secSum, kRelaxed);
    s.leqSecSamples.store(r.secSamples, kRelaxed);
    // Up to 3 overs carry into the next buffer, so a fourth one arriving later still sets the
    // hold.
    if (r.overs > 3) {
        clipHoldTicks.store(20, kRelaxed);
        r.overs = 0;
    }
    s.splOvers.store(r.overs, kRelaxed);
}

}  // namespace

int32_t trafficLightProcessBuffer(TrafficLightLeqState& s, uint32_t frames, platform::AudioBufferList* ioData) {
    if (!ioData || ioData->numberBuffers < 1) return 0;
    serveReset(s);
    // The format as the unit was built: one interleaved stereo buffer, or one per channel.
    const bool fixed824 = ioData->buffers[0].numberChannels == 1;
    // Both sides of the 16-bit test are in bytes: 4 per stereo frame, 2 per sample of the copy. A
    // buffer that would exactly fill the space is refused as well.
    if (fixed824 ? frames >= uint32_t(kInputChannelFrames) : frames * 4 >= uint32_t(kInputCopyBufferSamples) * 2) {
        s.oversizedBuffers.fetch_add(1, kRelaxed);
        return 0;
    }
    // The copy must come before the output, which overwrites ioData.
    const uint32_t n = fixed824 ? copyInputBuffers824(ioData, frames) : copyInputBuffer16(ioData, frames);

    const double gain = slcAppliedGain.load(kRelaxed);
    if (fixed824)
        writeOutput824(ioData, frames, gain);
    else
        writeOutput16(ioData, frames, gain);

    Measurement r;
    beginMeasurement(r, s, fixed824);
    float front[kMeterChunkFrames];
    float weighted[kMeterChunkFrames];
    float band4[kMeterChunkFrames];
    for (uint32_t first = 0; first < n; first += kMeterChunkFrames) {
        const int32_t m = int32_t(std::min<uint32_t>(n - first, kMeterChunkFrames));
        // This path leaves front unused, and band4 is filled and read only with two bands.
        if (!fixed824 && !r.bothBands) {
            weightChunk16(r, first, m, weighted);
        } else {
            frontEnd(r, first, m, front);
            weightChunk(r, m, front, weighted, band4);
        }
        squareChunk(r, s, m, weighted, band4);
    }
    endMeasurement(r, s);
    return 0;
}

int32_t trafficLightInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                  const platform::AudioTimeStamp* inTimeStamp, uint32_t, uint32_t inNumberFrames,
                                  platform::AudioBufferList* ioData) {
    auto* screen = static_cast<TrafficLightSPL*>(inRefCon);
    if (!screen || !ioData) return 0;
    TrafficLightLeqState& s = screen->leqState();
    platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_acquire);
    if (audioInputAvailable.load(kRelaxed) && unit) {
        const int32_t err = unit->render(ioActionFlags, inTimeStamp, 1, inNumberFrames, ioData);
        if (err != 0) {
            // A failed render returns before processing, so the running sums and any pending reset
            // wait for the next good buffer.
            s.renderError.store(err, kRelaxed);
            return err;
        }
    }
    return trafficLightProcessBuffer(s, inNumberFrames, ioData);
}

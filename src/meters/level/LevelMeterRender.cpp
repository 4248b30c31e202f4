/*
 * Measures both line-input channels and plays the gated two-channel generator, one buffer per
 * callback. The input callback pulls samples into inputCopyBuffer, then limits, DC-blocks, squares
 * and cycle-counts them in locals, and adds the totals to atomics in one SumsStep for the screen's
 * timer to take. The output callback renders both generator sides first and then blanks those
 * whose gate is closed.
 */
#include "meters/level/LevelMeterRender.h"

#include <algorithm>

#include "audio/engine/InputSums.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeterKernels.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;

// Raw samples from 32736 upward are counted, as 0.999 x 32768 is 32735.2.
inline float limitCounted(float x, int32_t& clipped) {
    if (x > kLevelClipLimit) {
        ++clipped;
        return kLevelClipLimit;
    }
    return x;
}
}  // namespace

// outValL and the counters' plain fields belong to the audio thread, so this must not run while
// the input callback does.
void LevelMeterInputState::reset() {
    right.reset();
    second.reset();
    splSumL.store(0.0, kRelaxed);
    clipHoldTicksLeft.store(0, kRelaxed);
    outValL = 0.0f;
    inputSumSquares.store(0.0, kRelaxed);
    inputSampleCount.store(0.0, kRelaxed);
    clipHoldTicks.store(0, kRelaxed);
}

void levelMeterProcessInput(LevelMeterInputState& s, const int16_t* copy, uint32_t frames) {
    DcStripRunL dcL;
    DcStripRunR dcR;
    int32_t clipsL = 0, clipsR = 0;
    double sumR = 0.0, sumL = 0.0;
    float outValL = s.outValL;
    // Limiting comes before the DC blocker, so clips are judged on the raw sample while sums and
    // cycles use the blocked one.
    const auto measure = [&](int16_t left, int16_t right) {
        const float a = limitCounted(float(left) / 32768.0f, clipsL);
        const float b = limitCounted(float(right) / 32768.0f, clipsR);
        outValL = dcL(a);
        const float r = dcR(b);
        sumR += double(r) * double(r);
        sumL += double(outValL) * double(outValL);
        s.right.step(r);
        s.second.step(outValL);
    };
    uint32_t i = 0;
    // While the start-up mute runs, left and right take its count in turn, frame by frame.
    for (; i < frames && !inputMuteDone.load(kRelaxed); ++i) {
        const int16_t left = inputSampleInt16(copy, int32_t(i));  // the left first, as ever
        measure(left, inputSampleInt16Right(copy, int32_t(i)));
    }
    // Then the two readers do not touch each other's state: each channel is fetched a chunk at
    // a time, the same samples as frame by frame.
    int16_t left[kMeterChunkFrames], right[kMeterChunkFrames];
    while (i < frames) {
        const int32_t n = int32_t(std::min<uint32_t>(frames - i, kMeterChunkFrames));
        fetchInputInt16(copy + 2 * size_t(i), n, left);
        fetchInputInt16Right(copy + 2 * size_t(i), n, right);
        for (int32_t j = 0; j < n; ++j) measure(left[j], right[j]);
        i += uint32_t(n);
    }
    dcL.store();
    dcR.store();
    s.outValL = outValL;
    {
        // One step covers all five totals; split up, the timer could divide sums or cycles by a
        // sample count from other buffers.
        const SumsStep step;
        accumulate(inputSumSquares, sumR);
        accumulate(s.splSumL, sumL);
        accumulate(inputSampleCount, double(frames));
        accumulate(s.right.freqCount, double(s.right.bufferCycles));
        accumulate(s.second.freqCount, double(s.second.bufferCycles));
    }
    s.right.bufferCycles = s.second.bufferCycles = 0;
    // With 512 frames the limit is 32, so the 33rd clipped sample sets the hold; below 16 frames a
    // single one does.
    const int32_t limit = int32_t(frames / 16);
    if (clipsR > limit) clipHoldTicks.store(4, kRelaxed);
    if (clipsL > limit) s.clipHoldTicksLeft.store(4, kRelaxed);
}

void levelMeterRenderOutput(int16_t* out, uint32_t frames) {
    genLevelRampSetup(int32_t(frames));
    const bool gateL = genGateL.load(kRelaxed) != 0;
    // Mono and balanced drive the right output from the left generator, so its gate rules both.
    const int32_t mode = genOutputMode.load(kRelaxed);
    const bool fromLeft = mode == OutputModeMono || mode == OutputModeBalanced;
    // In mono with the left gate open and the right one closed, both outputs still sound.
    const bool gateR = fromLeft ? gateL : genGateR.load(kRelaxed) != 0;
    genRenderStereo(out, frames);
    if (gateL && gateR) return;
    for (uint32_t i = 0; i < frames; ++i) {
        if (!gateL) out[2 * i] = 0;
        if (!gateR) out[2 * i + 1] = 0;
    }
}

int32_t levelMeterInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                uint32_t inNumberFrames, platform::AudioBufferList*) {
    const uint32_t n = pullInputChannels(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    // The cast is unchecked: the context must be a LevelMeterInputState that outlives the running
    // unit. A pull of 0 frames leaves the totals alone.
    if (n > 0) levelMeterProcessInput(*static_cast<LevelMeterInputState*>(inRefCon), inputCopyBuffer, n);
    return 0;
}

int32_t levelMeterOutputCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*,
                                 uint32_t, uint32_t inNumberFrames, platform::AudioBufferList* ioData) {
    if (!ioData || ioData->numberBuffers < 1 || !ioData->buffers[0].data) return 0;
    // A stereo frame takes 4 bytes, so 2048 bytes hold 512 frames; a larger request is cut to that
    // to stay inside the buffer.
    const uint32_t room = ioData->buffers[0].dataByteSize / uint32_t(2 * sizeof(int16_t));
    levelMeterRenderOutput(static_cast<int16_t*>(ioData->buffers[0].data),
                           inNumberFrames < room ? inNumberFrames : room);
    return 0;
}

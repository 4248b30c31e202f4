#pragma once
// The line-level meter's callbacks: both input channels into sums of squares, clip counts and
// zero-crossing cycle counters; the two-channel generator onto the output. Real-time: allocate
// nothing, lock nothing, log nothing.
#include <atomic>
#include <cstdint>

#include "platform/audio/AudioTypes.h"

// One channel's frequency counter: the decaying peak, its 20 % threshold and the armed state
// live on the audio thread. A buffer's cycles are added to freqCount in the same step as its
// samples to the sample count, so the display timer takes the cycles of exactly the samples it
// divides by.
struct LevelFreqCounter {
    float maxFreqVal = 0.0f;
    float triggerFreqVal = 0.0f;
    int32_t freqCounterState = 0;
    int32_t bufferCycles = 0;  // audio thread only
    std::atomic<double> freqCount{0.0};

    // One sample: a cycle is each rise above +20 % of the decaying peak after a fall below -20 %.
    void step(float x) {
        if (x > maxFreqVal) maxFreqVal = x;
        maxFreqVal = 0.999f * maxFreqVal;
        triggerFreqVal = 0.2f * maxFreqVal;
        if (freqCounterState == 1) {
            if (x > triggerFreqVal) {
                freqCounterState = 0;
                ++bufferCycles;
            }
        } else if (x < -triggerFreqVal) {
            freqCounterState = 1;
        }
    }
    void reset() {
        maxFreqVal = triggerFreqVal = 0.0f;
        freqCounterState = 0;
        bufferCycles = 0;
        freqCount.store(0.0, std::memory_order_relaxed);
    }
};

// What the input callback accumulates for the screen's timer. The right channel uses the
// shared accumulators (inputSumSquares, inputSampleCount, clipHoldTicks); the second channel
// has its own sum and clip hold here.
struct LevelMeterInputState {
    LevelFreqCounter right;   // main column
    LevelFreqCounter second;  // second column (the calibration's channel, normally the left)
    std::atomic<double> splSumL{0.0};
    std::atomic<int32_t> clipHoldTicksLeft{0};
    float outValL = 0.0f;
    void reset();  // zeroes the sums, counters and clip holds, the shared ones too
};

// Samples above this (of full scale 1) are limited to it and counted as clipped.
constexpr float kLevelClipLimit = 0.999f;

// One buffer of the 16-bit interleaved input copy through the readers, the limiter, the DC
// blockers, the sums and the counters. A channel with more than frames / 16 clipped samples
// sets its clip hold to 4 updates.
void levelMeterProcessInput(LevelMeterInputState& s, const int16_t* copy, uint32_t frames);
// The generator's two sides into one 16-bit interleaved stereo buffer; a closed gate writes 0
// while the oscillator still runs. In mono and balanced modes the right output follows the
// left gate, as it carries the left generator.
void levelMeterRenderOutput(int16_t* out, uint32_t frames);

// Context: the LevelMeterInputState of the open screen.
int32_t levelMeterInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                uint32_t inNumberFrames, platform::AudioBufferList* ioData);
int32_t levelMeterOutputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                 const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                 uint32_t inNumberFrames, platform::AudioBufferList* ioData);

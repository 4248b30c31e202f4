#pragma once
// The root meter's render callback: input samples to weighted mean squares of ~1 ms blocks.
#include <cstdint>

#include "platform/audio/AudioTypes.h"

// Context: the SplMeterViewController. Real-time: allocates nothing, locks nothing, logs
// nothing; a render error is latched in the screen's render state for its timer to log.
int32_t splMeterRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                               const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                               uint32_t inNumberFrames, platform::AudioBufferList* ioData);

// The meter's chain over one buffer of the 16-bit input copy, per buffer: fetch, x / 32768
// limited to +-0.95 with the over count, dcStripL, weightFilterL(filter), squares into the
// level engine's blocks, each closed block time-weighted (fast non-zero: Fast). The same
// results as running those per-sample functions frame by frame. Returns the overs counted.
// Real-time like the callback; the callback, the benchmark and the tests all run this one.
int32_t splMeterProcessInput(const int16_t* copy, uint32_t frames, int32_t filter, int32_t fast);

#pragma once
// The multiplexer screen's callbacks: the measured channel (the selected microphone) DC-stripped
// and A-weighted into the shared sums; silence on the output. Real-time: allocate nothing, lock
// nothing, log nothing.
#include <cstdint>

#include "platform/audio/AudioTypes.h"

// One buffer through the reader of the unit's format (bitMode24: 8.24 rows, else 16-bit
// interleaved), dcStripL and weightFilterL(1), into inputSumSquares, barSampleCount and
// inputSampleCount.
void muxMeterProcessInput(int32_t bitMode24, uint32_t frames);

// Context: a pointer to the int32_t bit mode the unit was built with.
int32_t muxMeterInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                              const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                              uint32_t inNumberFrames, platform::AudioBufferList* ioData);
// Zeroes every output buffer whole, whatever its format.
int32_t muxSilentOutputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                uint32_t inNumberFrames, platform::AudioBufferList* ioData);

#pragma once
// The root meter's render callback: input samples to weighted mean squares of ~1 ms blocks.
#include <cstdint>

#include "platform/audio/AudioTypes.h"

// Context: the SplMeterViewController. Real-time: allocates nothing, locks nothing, logs
// nothing; a render error is latched in the screen's render state for its timer to log.
int32_t splMeterRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                               const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                               uint32_t inNumberFrames, platform::AudioBufferList* ioData);

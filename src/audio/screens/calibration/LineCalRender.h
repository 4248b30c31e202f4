#pragma once
// Render callbacks of the line-input, line-output and channel-mapping screens. Audio thread
// only: they allocate nothing, lock nothing, make no Qt call and write no log line. Each
// screen passes a LineCalRenderState of its own as the context; the screen's timer reports a
// render error kept there.
#include <atomic>
#include <cstdint>

#include "platform/audio/AudioTypes.h"

struct LineCalRenderState {
    std::atomic<int32_t> renderError{0};  // the last render status that was not success
};

// The source row of the line input on multichannel inputs (the current line profile's
// mappedChannel, 0..7), written by the channel-mapping screen on the main thread.
inline std::atomic<int32_t> mappingLineChannel{1};

// Line-input calibration: 16-bit interleaved stereo frames in ioData; measures the line
// input (both channels in stereo, the second only in mono) and leaves the output silent.
int32_t lineCalInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                             platform::AudioBufferList* ioData);

// Line-output calibration: measures the second input channel and plays the generator.
int32_t outputCalRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                uint32_t inNumberFrames, platform::AudioBufferList* ioData);

// Channel mapping: the input callback measures the mapped main channel and the line channel;
// the output callback plays silence.
int32_t mappingInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                             platform::AudioBufferList* ioData);
int32_t mappingOutputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                              const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                              uint32_t inNumberFrames, platform::AudioBufferList* ioData);

#pragma once
// The generator screen's audio callbacks: the output render callback plays the left and right
// generator samples, applies bursts and meters the real input. Audio thread only: they
// allocate nothing, lock nothing, make no Qt call and write no log line. The screen passes
// its GenRenderState as the context and reads the error count from its timer.
#include <atomic>
#include <cstdint>

#include "generator/playback/GenPlayback.h"
#include "platform/audio/AudioTypes.h"

struct GenRenderState {
    // Silence until the screen finished loading.
    std::atomic<bool> startingUp{true};
    // Burst on-time (ms) and period (s), already limited by the screen (0: no bursts).
    std::atomic<double> repetitionMs{0.0};
    std::atomic<double> repetitionRate{0.0};
    // A WAV file (playFile) replaces the synthesiser.
    std::atomic<bool> bufferPlaybackRunning{false};
    PlayFileSlot playFile;
    // Input render failures since the timer last looked, and the last status.
    std::atomic<int32_t> renderErrors{0};
    std::atomic<int32_t> lastRenderError{0};
    // Audio thread only: frames into the burst period, and on-frames left in it.
    int64_t burstSecCounter = 0;
    int64_t burstMsCounter = 0;
};

// The input callback of the duplex unit: the render callback pulls the input itself.
int32_t genInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                         const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                         platform::AudioBufferList* ioData);

// One buffer of interleaved 16-bit stereo frames: input rendered into it and metered from its
// second channel, then overwritten with the generator. A failed input render zeroes the
// buffer, is counted and its status returned.
int32_t genRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                          const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                          platform::AudioBufferList* ioData);

// The synthesis and burst part of the callback over a buffer of n interleaved frames (input
// already metered). Also used by the tests with a buffer of their own.
void genRenderFrames(GenRenderState& state, int16_t* buffer, uint32_t n, double sampleRate);
// Meters the second channel of n interleaved frames into the shared accumulators.
void genMeterInput(const int16_t* buffer, uint32_t n);

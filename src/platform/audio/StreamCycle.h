#pragma once
// The real-time side of a sound-server stream: the server hands over fragments of interleaved
// float samples of any length; these functions gather them into whole unit buffers, split them
// into channels, run the unit's cycle and interleave what it played. prepare() allocates (on the
// main thread, before the stream starts); streamCycleFeed and streamCycleRender allocate
// nothing, lock nothing, log nothing.
#include <vector>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioTypes.h"

namespace platform {

struct StreamCycleBuffers {
    int inChannels = 0;
    int outChannels = 0;
    int frames = 0;  // one unit buffer
    int pendingFrames = 0;
    double sampleTime = 0.0;
    std::vector<float> pending;         // interleaved input of the buffer being gathered
    std::vector<float> inPlanes;        // inChannels x frames
    std::vector<float> outPlanes;       // outChannels x frames
    std::vector<float> outInterleaved;  // frames x outChannels
    const float* inPtrs[kAudioMaxChannels] = {};
    float* outPtrs[kAudioMaxChannels] = {};

    void prepare(int inputChannels, int outputChannels, int framesPerBuffer);
};

// Called with each whole buffer of interleaved output (outChannels x frames).
using StreamCycleSink = void (*)(void* context, const float* interleaved, int frames);

// Appends `frames` frames of interleaved input (null: a hole, read as silence) and runs one
// cycle per whole buffer gathered. Returns the cycles run.
int streamCycleFeed(StreamCycleBuffers& b, const float* input, int frames, AudioDeviceClient* client,
                    StreamCycleSink sink, void* context);

// Output only: runs whole cycles until at least `frames` frames were played. Returns the frames.
int streamCycleRender(StreamCycleBuffers& b, int frames, AudioDeviceClient* client, StreamCycleSink sink,
                      void* context);

}  // namespace platform

#pragma once
// The real-time side of a sound-server stream: the server hands over fragments of interleaved
// float samples of any length; these functions gather them into whole unit buffers, split them
// into channels, run the unit's cycle and interleave what it played. prepare() allocates (on the
// main thread, before the stream starts); the other functions allocate nothing, lock nothing,
// log nothing.
//
// Two clocks: a unit with input runs a cycle per whole buffer the record stream delivered
// (streamCycleFeed); an output-only unit, or one whose input is late, runs cycles without input
// on the playback stream's requests (streamCycleRender), so that its output never waits for an
// input.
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

// Appends `frames` frames of interleaved input as they came (null: a hole, read as silence),
// and runs one cycle per whole buffer gathered. Returns the cycles run.
int streamCycleFeed(StreamCycleBuffers& b, const float* input, int frames, AudioDeviceClient* client,
                    StreamCycleSink sink, void* context);

// Runs whole cycles without input until at least `frames` frames were played (the unit's input
// render fails in them, so nothing is measured from a buffer that never came). Returns the
// frames.
int streamCycleRender(StreamCycleBuffers& b, int frames, AudioDeviceClient* client, StreamCycleSink sink,
                      void* context);

}  // namespace platform

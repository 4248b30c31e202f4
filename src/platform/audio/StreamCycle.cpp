/*
 * Cuts a stream of arbitrary fragment lengths into the fixed buffers a client's deviceCycle
 * expects, and passes its output on interleaved. Feeding input and rendering without it share
 * runOne, the output buffers and sampleTime, so the client sees one continuous clock whichever of
 * them drives it. Nothing here locks, so the two must not run at the same time on one
 * StreamCycleBuffers, and prepare must come before either.
 */
#include "platform/audio/StreamCycle.h"

#include <algorithm>
#include <cstring>

namespace platform {

void StreamCycleBuffers::prepare(int inputChannels, int outputChannels, int framesPerBuffer) {
    inChannels = std::clamp(inputChannels, 0, kAudioMaxChannels);
    outChannels = std::clamp(outputChannels, 0, kAudioMaxChannels);
    // At least one frame, or the loops in streamCycleFeed and streamCycleRender would never
    // advance.
    frames = std::max(1, framesPerBuffer);
    pendingFrames = 0;
    sampleTime = 0.0;
    pending.assign(size_t(frames) * size_t(std::max(inChannels, 1)), 0.0f);
    inPlanes.assign(size_t(frames) * size_t(std::max(inChannels, 1)), 0.0f);
    outPlanes.assign(size_t(frames) * size_t(std::max(outChannels, 1)), 0.0f);
    outInterleaved.assign(size_t(frames) * size_t(std::max(outChannels, 1)), 0.0f);
    // Channel c starts at c x frames in its plane vector. The pointers hold only until the vectors
    // are reallocated, and a copied struct would still point into the original.
    for (int c = 0; c < kAudioMaxChannels; ++c) {
        inPtrs[c] = c < inChannels ? inPlanes.data() + size_t(c) * size_t(frames) : nullptr;
        outPtrs[c] = c < outChannels ? outPlanes.data() + size_t(c) * size_t(frames) : nullptr;
    }
}

namespace {

void copyOrSilence(float* dst, const float* src, size_t n) {
    if (src)
        std::memcpy(dst, src, sizeof(float) * n);
    else
        std::memset(dst, 0, sizeof(float) * n);
}

// Runs one cycle: splits pending into planes if there is input, calls the client, then interleaves
// its output for the sink. With 2 channels, frame 2 of channel 1 is src[5]. outPlanes is not
// cleared between cycles, so samples the client leaves unwritten repeat the previous buffer.
void runOne(StreamCycleBuffers& b, bool withInput, AudioDeviceClient* client, StreamCycleSink sink, void* context) {
    const int n = b.frames;
    if (withInput) {
        const int ch = b.inChannels;
        const float* src = b.pending.data();
        for (int c = 0; c < ch; ++c) {
            float* dst = b.inPlanes.data() + size_t(c) * size_t(n);
            for (int i = 0; i < n; ++i) dst[i] = src[size_t(i) * size_t(ch) + size_t(c)];
        }
    }
    client->deviceCycle(withInput ? b.inPtrs : nullptr, withInput ? b.inChannels : 0, b.outPtrs, b.outChannels, n,
                        b.sampleTime);
    b.sampleTime += double(n);
    if (b.outChannels > 0 && sink) {
        const int ch = b.outChannels;
        float* dst = b.outInterleaved.data();
        for (int c = 0; c < ch; ++c) {
            const float* src = b.outPlanes.data() + size_t(c) * size_t(n);
            for (int i = 0; i < n; ++i) dst[size_t(i) * size_t(ch) + size_t(c)] = src[i];
        }
        sink(context, dst, n);
    }
}

}  // namespace

int streamCycleFeed(StreamCycleBuffers& b, const float* input, int frames, AudioDeviceClient* client,
                    StreamCycleSink sink, void* context) {
    if (!client || b.inChannels <= 0 || frames <= 0) return 0;
    const size_t ch = size_t(b.inChannels);
    int cycles = 0;
    int done = 0;
    while (done < frames) {
        // Takes what the buffer still lacks. With 256-frame buffers and 200 pending, 600 new
        // frames go in as 56, 256, 256 and 32: three cycles, and 32 frames wait for the next call.
        const int take = std::min(frames - done, b.frames - b.pendingFrames);
        float* dst = b.pending.data() + size_t(b.pendingFrames) * ch;
        copyOrSilence(dst, input ? input + size_t(done) * ch : nullptr, size_t(take) * ch);
        b.pendingFrames += take;
        done += take;
        if (b.pendingFrames == b.frames) {
            runOne(b, true, client, sink, context);
            b.pendingFrames = 0;
            ++cycles;
        }
    }
    return cycles;
}

int streamCycleRender(StreamCycleBuffers& b, int frames, AudioDeviceClient* client, StreamCycleSink sink,
                      void* context) {
    if (!client || frames <= 0) return 0;
    int done = 0;
    // Rounds up to whole buffers: 600 frames asked with 256-frame buffers play 768. Partly
    // gathered input stays in pending.
    while (done < frames) {
        runOne(b, false, client, sink, context);
        done += b.frames;
    }
    return done;
}

}  // namespace platform

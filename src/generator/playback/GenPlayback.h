#pragma once
// WAV-file playback in the generator's render callback. The decoded file is handed to the
// audio thread through PlayFileSlot: the main thread publishes a new buffer, the callback
// takes it at its next buffer and lets the old one go, and the main thread frees what the
// callback let go. No buffer is freed or replaced while the callback can read it.
// genPlayFileFrames runs on the audio thread: it allocates nothing, locks nothing, makes no
// Qt call and writes no log line.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

struct PlayBuffer {
    std::vector<int16_t> samples;  // one value per frame
    bool loops = false;
};

class PlayFileSlot {
public:
    PlayFileSlot() = default;
    PlayFileSlot(const PlayFileSlot&) = delete;
    PlayFileSlot& operator=(const PlayFileSlot&) = delete;
    // Only once no callback can run any more.
    ~PlayFileSlot();

    // Main thread: the next buffer the callback plays, from its first sample. A buffer
    // published earlier and not yet taken is freed here.
    void publish(std::unique_ptr<PlayBuffer> buffer);
    // Main thread: frees the buffer the callback let go, if any.
    void collect();

    // Audio thread: the buffer to play (taking a newly published one), or none.
    const PlayBuffer* acquire();
    // Audio thread: the next sample of the current buffer.
    int64_t index = 0;

private:
    static_assert(std::atomic<PlayBuffer*>::is_always_lock_free);
    std::atomic<PlayBuffer*> pending_{nullptr};
    std::atomic<PlayBuffer*> retired_{nullptr};
    PlayBuffer* active_ = nullptr;  // the audio thread's
};

struct PlayFileRouting {
    int32_t gate = 0;             // genGateL
    double level = 0.0;           // genLevelL
    int32_t outputMode = 0;       // genOutputMode
    bool balancedInverts = true;  // stereoOutputRoute 1 and no second-model interface
};

// n interleaved 16-bit stereo frames of the play file. With the gate closed, or an output
// mode outside 0..3, the frames are silence; the position advances only while the gate is
// open.
void genPlayFileFrames(PlayFileSlot& slot, int16_t* buffer, uint32_t n, const PlayFileRouting& routing);

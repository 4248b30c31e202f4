/*
 * Passes decoded samples from one thread to another through two atomic pointers and renders them
 * as stereo frames. A buffer moves from pending_ to active_ to retired_, and is deleted on the
 * publishing side. genPlayFileFrames calls acquire once per block, so the buffer cannot change
 * partway through it.
 */
#include "generator/playback/GenPlayback.h"

#include <cstring>

PlayFileSlot::~PlayFileSlot() {
    delete pending_.exchange(nullptr);
    delete retired_.exchange(nullptr);
    delete active_;
}

void PlayFileSlot::publish(std::unique_ptr<PlayBuffer> buffer) {
    // acquire takes nothing new while retired_ is occupied, so it is emptied before the next
    // buffer is offered.
    collect();
    // A buffer still pending was never seen by the callback (it takes one by exchange).
    delete pending_.exchange(buffer.release(), std::memory_order_acq_rel);
}

void PlayFileSlot::collect() { delete retired_.exchange(nullptr, std::memory_order_acq_rel); }

const PlayBuffer* PlayFileSlot::acquire() {
    // A new buffer is taken only while the retired slot is free, so nothing is ever dropped.
    if (pending_.load(std::memory_order_acquire) && !retired_.load(std::memory_order_acquire)) {
        if (PlayBuffer* next = pending_.exchange(nullptr, std::memory_order_acq_rel)) {
            retired_.store(active_, std::memory_order_release);
            active_ = next;
            index = 0;
        }
    }
    return active_;
}

void genPlayFileFrames(PlayFileSlot& slot, int16_t* buffer, uint32_t n, const PlayFileRouting& routing) {
    if (n == 0) return;
    // Runs before the gate check, so a new file is taken even during silence.
    const PlayBuffer* file = slot.acquire();
    const int32_t mode = routing.outputMode;
    if (!routing.gate || mode < 0 || mode > 3) {
        std::memset(buffer, 0, size_t(n) * 4);
        return;
    }
    const int16_t* samples = file ? file->samples.data() : nullptr;
    const int64_t length = file ? int64_t(file->samples.size()) : 0;
    const bool loops = file && file->loops;
    int64_t index = slot.index;
    for (uint32_t i = 0; i < n; ++i) {
        int16_t s = 0;
        // With no file, or past the end of one that does not loop, s stays 0.
        if (index < length) {
            s = samples[index++];
            if (index >= length && loops) index = 0;
        }
        // The cast truncates toward zero: level 0.5 turns -3 into -1.
        const auto v = int16_t(int(routing.level * double(s)));
        int16_t l = v, r = v;
        if (mode == 0)
            r = 0;
        else if (mode == 1)
            l = 0;
        else if (mode == 3 && routing.balancedInverts)
            r = int16_t(-int(v));  // wraps in 16 bits: -32768 stays -32768
        buffer[2 * i] = l;
        buffer[2 * i + 1] = r;
    }
    slot.index = index;
}

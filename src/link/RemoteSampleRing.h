#pragma once
// The rings of samples received from the companion: one of 16-bit and one of 32-bit samples
// sharing their positions. The main thread writes, the audio thread reads one sample per frame:
// single producer, single consumer, positions as atomic counters that only grow. The reader
// allocates nothing, locks nothing and logs nothing.
//
// The reader pauses (returns silence) when the ring runs dry or falls more than twice the
// minimum behind, and drops the backlog; the writer resumes playback once the minimum is
// buffered again. A clean asks the reader to drop everything written so far.
#include <atomic>
#include <cstdint>
#include <memory>

class RemoteSampleRing {
public:
    static constexpr uint32_t kCapacity = 480000;

    // Zero-filled rings; once, before the first write (main thread).
    void allocate();
    bool allocated() const { return ring16_ != nullptr; }

    // Main thread. Stores what fits (the count is held at kCapacity; the surplus is dropped)
    // and returns how many were stored; nothing without the rings.
    // `samples` need not be aligned (they come straight out of a packet).
    uint32_t write16(const void* samples, uint32_t n);
    uint32_t write32(const void* samples, uint32_t n);
    // Drops everything written so far and pauses.
    void clean();
    // Samples written and not yet read or dropped.
    uint32_t available() const;
    // The ring positions (0 to kCapacity - 1) for the statistics.
    uint32_t writeIndex() const { return uint32_t(write_.load(std::memory_order_acquire) % kCapacity); }
    uint32_t readIndex() const;

    void setMinSamples(int32_t n) { min_.store(n, std::memory_order_relaxed); }
    int32_t minSamples() const { return min_.load(std::memory_order_relaxed); }
    bool paused() const { return paused_.load(std::memory_order_acquire); }
    void setPaused(bool p) { paused_.store(p, std::memory_order_release); }

    // Audio thread: the next sample, 0 when empty or paused.
    int16_t next16();
    int32_t next32();

private:
    template <typename T>
    uint32_t write(std::atomic<T>* ring, const void* samples, uint32_t n);
    template <typename T>
    T next(std::atomic<T>* ring);
    uint64_t readFloor() const;

    // Elements are atomics (relaxed) so that a clean, which lets the writer reuse slots the
    // reader has not yet passed, is never a data race.
    std::unique_ptr<std::atomic<int16_t>[]> ring16_;
    std::unique_ptr<std::atomic<int32_t>[]> ring32_;
    std::atomic<uint64_t> write_{0};
    std::atomic<uint64_t> read_{0};
    // Everything below this count was dropped by a clean.
    std::atomic<uint64_t> flushTo_{0};
    std::atomic<int32_t> min_{16192};
    std::atomic<bool> paused_{false};
    static_assert(std::atomic<uint64_t>::is_always_lock_free);
    static_assert(std::atomic<int16_t>::is_always_lock_free);
};

/*
 * Passes samples from a writing side to a reading side without locks. The positions are running
 * 64-bit counts, reduced modulo kCapacity only to find a slot, so a full ring and an empty one
 * stay distinct.
 */
#include "link/RemoteSampleRing.h"

#include <algorithm>
#include <cstring>

void RemoteSampleRing::allocate() {
    if (ring16_) return;
    ring16_.reset(new std::atomic<int16_t>[kCapacity]());
    ring32_.reset(new std::atomic<int32_t>[kCapacity]());
}

// A clean moves the effective read position through flushTo_, leaving read_ to be stored by
// next().
uint64_t RemoteSampleRing::readFloor() const {
    return std::max(read_.load(std::memory_order_acquire), flushTo_.load(std::memory_order_acquire));
}

uint32_t RemoteSampleRing::available() const {
    const uint64_t w = write_.load(std::memory_order_acquire);
    const uint64_t r = readFloor();
    return w > r ? uint32_t(w - r) : 0;
}

uint32_t RemoteSampleRing::readIndex() const { return uint32_t(readFloor() % kCapacity); }

void RemoteSampleRing::clean() {
    flushTo_.store(write_.load(std::memory_order_relaxed), std::memory_order_release);
    paused_.store(true, std::memory_order_release);
}

template <typename T>
uint32_t RemoteSampleRing::write(std::atomic<T>* ring, const void* samples, uint32_t n) {
    if (!ring) return 0;
    const uint64_t w = write_.load(std::memory_order_relaxed);
    // The min keeps the unsigned difference from wrapping if the floor is ahead of w. Samples
    // beyond the free space are dropped, and the return value tells how many were taken.
    const uint64_t used = w - std::min(w, readFloor());
    const uint32_t m = uint32_t(std::min<uint64_t>(n, kCapacity - used));
    const auto* bytes = static_cast<const uint8_t*>(samples);
    for (uint32_t i = 0; i < m; ++i) {
        T v;
        // Copied bytewise because the source need not be aligned for T.
        std::memcpy(&v, bytes + size_t(i) * sizeof(T), sizeof(T));
        ring[(w + i) % kCapacity].store(v, std::memory_order_relaxed);
    }
    // Published after the samples, so a reader that sees the new count also sees them.
    write_.store(w + m, std::memory_order_release);
    return m;
}

uint32_t RemoteSampleRing::write16(const void* samples, uint32_t n) { return write(ring16_.get(), samples, n); }
uint32_t RemoteSampleRing::write32(const void* samples, uint32_t n) { return write(ring32_.get(), samples, n); }

template <typename T>
T RemoteSampleRing::next(std::atomic<T>* ring) {
    uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t f = flushTo_.load(std::memory_order_acquire);
    if (f > r) r = f;
    const uint64_t w = write_.load(std::memory_order_acquire);
    if (w <= r || !ring || paused_.load(std::memory_order_acquire)) {
        // Stored even when nothing is delivered, so a pending flush takes effect during a pause.
        read_.store(r, std::memory_order_release);
        return 0;
    }
    const T s = ring[r % kCapacity].load(std::memory_order_relaxed);
    ++r;
    const uint64_t left = w - r;
    const int32_t min = min_.load(std::memory_order_relaxed);
    // With a minimum of 100, 200 samples left are kept but 201 are dropped. The sample already
    // read is still returned.
    if (left == 0 || left > uint64_t(2 * int64_t(min))) {
        // Dry or too far behind: drop the backlog and wait for the minimum again.
        r = w;
        paused_.store(true, std::memory_order_release);
    }
    read_.store(r, std::memory_order_release);
    return s;
}

int16_t RemoteSampleRing::next16() { return next(ring16_.get()); }
int32_t RemoteSampleRing::next32() { return next(ring32_.get()); }

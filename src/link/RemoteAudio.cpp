/*
 * Passes calls on to the installed feed, which is not owned here. Each call loads the pointer once
 * into a local, so the null test and the use see the same feed.
 */
#include "link/RemoteAudio.h"

#include <atomic>
#include <cmath>

namespace {
std::atomic<RemoteAudioFeed*> gFeed{nullptr};
}

void setRemoteAudioFeed(RemoteAudioFeed* feed) { gFeed.store(feed); }

bool isRemoteAudioRunning() {
    RemoteAudioFeed* f = gFeed.load(std::memory_order_acquire);
    return f && f->running();
}

int32_t remoteAudioNextSample32() {
    RemoteAudioFeed* f = gFeed.load(std::memory_order_acquire);
    return f ? f->nextSample32() : 0;
}

int16_t remoteAudioNextSample16() {
    RemoteAudioFeed* f = gFeed.load(std::memory_order_acquire);
    return f ? f->nextSample16() : 0;
}

float remoteCalOffsetDb() {
    RemoteAudioFeed* f = gFeed.load(std::memory_order_acquire);
    if (!f) return 0.0f;
    const float v = f->calOffsetDb();
    // NaN fails every comparison, so the limit test alone would let it through. An offset of
    // exactly 200 dB is still accepted.
    if (!std::isfinite(v) || std::fabs(v) > kRemoteCalOffsetLimitDb) return 0.0f;
    return v;
}

void scheduleWirelessBufferClean(float seconds) {
    if (RemoteAudioFeed* f = gFeed.load(std::memory_order_acquire)) f->scheduleBufferClean(seconds);
}

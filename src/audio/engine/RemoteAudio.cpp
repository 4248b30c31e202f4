/*
 * Passes each request to the installed feed, or answers with silence or 0 dB when there is none.
 */
#include "audio/engine/RemoteAudio.h"

#include <atomic>
#include <cmath>

void setRemoteAudioFeed(RemoteAudioFeed* feed) { remoteAudioFeed.store(feed, std::memory_order_release); }

int32_t remoteAudioNextSample32() {
    // Loaded once, so the null test and the call use the same pointer; acquire pairs with the
    // release store that installed it.
    RemoteAudioFeed* f = remoteAudioFeed.load(std::memory_order_acquire);
    return f ? f->nextSample32() : 0;
}

int16_t remoteAudioNextSample16() {
    RemoteAudioFeed* f = remoteAudioFeed.load(std::memory_order_acquire);
    return f ? f->nextSample16() : 0;
}

float remoteCalOffsetDb() {
    RemoteAudioFeed* f = remoteAudioFeed.load(std::memory_order_acquire);
    if (!f) return 0.0f;
    const float v = f->calOffsetDb();
    // Exactly 200 dB still passes; NaN needs the first test, since it compares false with the
    // limit.
    if (!std::isfinite(v) || std::fabs(v) > kRemoteCalOffsetLimitDb) return 0.0f;
    return v;
}

void scheduleWirelessBufferClean(float seconds) {
    if (RemoteAudioFeed* f = remoteAudioFeed.load(std::memory_order_acquire)) f->scheduleBufferClean(seconds);
}

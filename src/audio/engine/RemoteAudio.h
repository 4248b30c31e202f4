#pragma once
// What the input readers and the unit builders use of the wireless link's received audio.
// The link installs its audio feed while it exists; without one remote audio is not running,
// every sample reads 0, the peer's offset is 0 dB and a buffer clean has nothing to empty.
// isRemoteAudioHeaderLoaded asks the link object (LinkPeer.h).
#include <atomic>
#include <cstdint>

#include "audio/engine/RemoteAudioFeed.h"

// Installs the link's feed (nullptr when the link object goes; only while no unit runs).
void setRemoteAudioFeed(RemoteAudioFeed* feed);

// The installed feed (read on the audio thread for every sample, hence inline).
inline std::atomic<RemoteAudioFeed*> remoteAudioFeed{nullptr};

inline bool isRemoteAudioRunning() {
    RemoteAudioFeed* f = remoteAudioFeed.load(std::memory_order_acquire);
    return f && f->running();
}
int32_t remoteAudioNextSample32();
int16_t remoteAudioNextSample16();
// The peer's offset; a value that is not finite or lies beyond +-kRemoteCalOffsetLimitDb
// reads 0 (it comes from another device).
inline constexpr float kRemoteCalOffsetLimitDb = 200.0f;
float remoteCalOffsetDb();
void scheduleWirelessBufferClean(float seconds);

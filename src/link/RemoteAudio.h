#pragma once
// What the input readers and the unit builders use of the wireless link's received audio.
// The link installs its audio feed while it exists; without one remote audio is not running,
// every sample reads 0, the peer's offset is 0 dB and a buffer clean has nothing to empty.
// isRemoteAudioHeaderLoaded lives with the link object (StreamComm.h).
#include <atomic>
#include <cstdint>

#include "link/StreamComm.h"

// The link's received-audio rings and peer data. running() and the next-sample calls are made
// on the audio thread: they must be lock-free and allocate nothing.
class RemoteAudioFeed {
public:
    virtual ~RemoteAudioFeed() = default;
    // NO while the link's command-capability window is open; otherwise whether the link
    // delivers the peer's audio.
    virtual bool running() const = 0;
    // The next sample of the 32-bit (8.24) and the 16-bit ring; 0 when empty or paused.
    virtual int32_t nextSample32() = 0;
    virtual int16_t nextSample16() = 0;
    // The peer's calibration offset in dB from its audio-setup packet.
    virtual float calOffsetDb() const = 0;
    // Empties the received-audio ring after the delay (main thread).
    virtual void scheduleBufferClean(float seconds) = 0;
};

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

#pragma once
#include <cstdint>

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

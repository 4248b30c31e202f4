#pragma once
#include <cstdint>

#include <QString>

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
    // The peer's audio-setup packet (main thread): whether it has come (false while the
    // command-capability window is open), its microphone-compensation flag, its system word and
    // its microphone's name. A feed without one answers none.
    virtual bool headerLoaded() const { return false; }
    virtual uint32_t peerCompEnabled() const { return 0; }
    virtual uint32_t peerSystemWord() const { return 0; }
    virtual QString peerMicName() const { return {}; }
};

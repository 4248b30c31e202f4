#pragma once
// What the audio engine asks of the wireless-link object about its peer: the peer's
// audio-setup data and whether its audio flows. The link object implements it and the start-up
// hands it over (AudioServices::link); its received audio the engine reads through the feed the
// link installs (RemoteAudioFeed), which is another object in the tests.
#include <cstdint>

#include <QString>

#include "audio/AudioServices.h"

class LinkPeer {
public:
    virtual ~LinkPeer() = default;
    // Open while the link asks the peer what it can do.
    virtual bool commandWindowOpen() const = 0;
    virtual bool remoteAudioRunning() const = 0;
    // The peer's audio-setup packet has been received.
    virtual bool audioHeaderLoaded() const = 0;
    // From the audio-setup packet, unchecked words of another device.
    virtual uint32_t qvwCompEnabled() const = 0;
    virtual uint32_t qvwiOSMajorVersion() const = 0;
    virtual QString remoteMicName() const = 0;
};

// NO while the link's command-capability window is open or no link object exists; otherwise
// whether the peer's audio-setup packet has been received.
inline bool isRemoteAudioHeaderLoaded() {
    const LinkPeer* link = AudioServices::link();
    return link && !link->commandWindowOpen() && link->audioHeaderLoaded();
}

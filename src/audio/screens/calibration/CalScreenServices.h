#pragma once
// What the calibration screens ask of the wireless link and the multiplexer, which lie above
// the audio library: the start-up hands them over (connectSubsystems). Where one is not handed
// over, the answer is what the program without it would give (no link, no multiplexer).
#include <cstdint>
#include <functional>

namespace platform {
class ViewController;
}

struct CalScreenServices {
    // The link streams to a peer.
    std::function<bool()> linkStreamIsActive;
    // The link compares the peer's sample rate with the unit's.
    std::function<bool()> linkSampleRateTestingEnabled;
    // The peer's sample rate from its audio set-up; 0 without a link.
    std::function<double()> linkPeerSampleRate;
    // Ends the link's streams.
    std::function<void()> shutdownLink;
    // Makes the link object if there is none and starts linking from the screen.
    std::function<void(platform::ViewController* screen)> linkWifi;
    // Tells the peer the bit depth of the audio it sends (1: 24-bit).
    std::function<void(int32_t flag)> sendRemoteBitDepth;
    // Presents the multiplexer screen full screen over the screen.
    std::function<void(platform::ViewController* screen)> presentMux;
};
CalScreenServices& calScreenServices();

#pragma once
// A screen under test as the user meets it: made in a host widget of a given size and let
// appear; and the stepped device run together with the test's clocks.
#include <memory>

#include <QWidget>

#include "platform/audio/VirtualAudioDevice.h"

// Makes screen in a new host of w x h and lets it appear.
template <typename Screen>
Screen* showInHost(std::unique_ptr<QWidget>& host, std::unique_ptr<Screen>& screen, int w, int h) {
    host = std::make_unique<QWidget>();
    host->resize(w, h);
    screen = std::make_unique<Screen>(host.get());
    screen->setGeometry(0, 0, w, h);
    host->show();
    screen->beginAppearance(true, false);
    screen->endAppearance(true, false);
    return screen.get();
}

// Runs the device and every clock together for seconds, in buffers of frames that last
// bufferSeconds each.
template <typename... Clocks>
void runStepped(platform::VirtualAudioDevice& device, double seconds, double bufferSeconds, int frames,
                Clocks&... clocks) {
    const int buffers = int(seconds / bufferSeconds + 0.5);
    for (int i = 0; i < buffers; ++i) {
        device.step(frames);
        (clocks.advance(bufferSeconds), ...);
    }
}

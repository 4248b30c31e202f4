#pragma once
// The audio the screen tests run on: a stepped virtual device made the current one, with the
// audio session and the helper's state as a new process has them.
#include <memory>

#include "audio/engine/AvHelper.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

inline std::shared_ptr<platform::VirtualAudioDevice> useSteppedVirtualDevice() {
    auto device = std::make_shared<platform::VirtualAudioDevice>();
    device->setPacing(platform::VirtualAudioDevice::Pacing::Stepped);
    platform::setCurrentAudioDevice(device);
    platform::AudioSession::sharedInstance().reset();
    AvHelper::resetForTesting();
    return device;
}

#pragma once
// A sound-server fixture whose server is the process's audio device: the device opened on the
// fixture's own server and made current, with a new audio session.
#include <memory>

#include <QString>

#include "support/sound/PulseTestDaemon.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"

class SoundServerDeviceTest : public SoundServerTest {
protected:
    // As SoundServerTest's: a fixture's own SetUp calls it first and returns when IsSkipped() or
    // HasFatalFailure().
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        platform::setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));
        QString error;
        device = platform::PulseAudioDevice::create(daemon.server(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        platform::setCurrentAudioDevice(device);
        platform::AudioSession::sharedInstance().reset();
    }
    // No current device, the server's released.
    void TearDown() override {
        platform::setCurrentAudioDevice(nullptr);
        device.reset();
        platform::setLogEcho(true);
    }

    std::shared_ptr<platform::PulseAudioDevice> device;
};

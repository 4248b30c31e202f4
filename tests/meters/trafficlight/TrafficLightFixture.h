#pragma once
// The traffic light's shared state as a new process has it, in its own data folder, on a fake
// run-loop clock and a fake wall clock, with the stepped virtual device and recorded alerts.
#include <memory>

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/sound/MeterChainState.h"
#include "support/desktop/FakeTimerQueue.h"
#include "support/desktop/FakeWallClock.h"
#include "support/screens/ShownScreen.h"
#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "support/desktop/VibrationSpy.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "link/servers/ModalSPLChildViewControllerDelegate.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/PlatformState.h"

// The traffic light's state, the sums and the filters its callback uses, as a new process has them.
inline void resetTrafficLightGlobals() {
    resetTrafficLightState();
    resetInputSums();
    resetFilterStates();
}

class TrafficLightFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        device = useSteppedVirtualDevice();
        resetMeterChain();
        resetTrafficLightState();
        GeneratorPanel::setAppDefaults();
        startupDone = 1;
        isIPad = 1;
        clockIs24Hour = false;
    }
    void TearDown() override {
        closeMeter(screen, host);
        clockIs24Hour = true;
        resetTrafficLightState();
    }

    // Makes the display in a host and lets it load and appear; the unit runs on the device.
    TrafficLightSPL* show(int w = 1024, int h = 768) {
        showInHost(host, screen, w, h);
        QCoreApplication::processEvents();  // layouts show what was added to them
        return screen.get();
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
    // Runs the device and the tick together: 5 ms buffers, `seconds` of both clocks.
    void run(double seconds) { runStepped(*device, seconds, 0.005, 240, clock, wall); }

    std::shared_ptr<platform::VirtualAudioDevice> device;
    TempDataDir dir;
    FakeTimerQueue clock;
    FakeWallClock wall;
    VibrationSpy vibrations;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<TrafficLightSPL> screen;
};

#pragma once
// A generator screen in its own data folder, on a fake clock and the stepped virtual device,
// inside a host widget of a given size. The generator state starts as a new process has it.
#include <memory>

#include <QWidget>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/GeneratorChainState.h"
#include "support/screens/ShownScreen.h"
#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "generator/GeneratorState.h"
#include "audio/engine/PinkNoise.h"
#include "generator/screen/GenViewController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

// After resetGeneratorChain: the settings loaded, a hub, a tablet; and the state a new process
// has again once the screen has gone.
inline void prepareGeneratorScreen() {
    inputMuteDone = 1;
    GeneratorPanel::setAppDefaults();
    GeneratorState::loadFromDefaults();
    if (!sharedGeneratorPanel) sharedGeneratorPanel = new GeneratorPanelPopUp;
    isIPad = 1;
}
inline void releaseGeneratorScreen() {
    if (sharedGeneratorPanel) GeneratorPanelPopUp::shared()->clearGenPanel();
    AvHelper::resetForTesting();
    platform::NotificationCenter::defaultCenter().removeAll();
    resetGeneratorChain();
    isIPad = 0;
}

class GenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        resetGeneratorChain();
        device = useSteppedVirtualDevice();
        device->setLoopback(0.0);
        prepareGeneratorScreen();
    }
    void TearDown() override {
        gen.reset();
        host.reset();
        releaseGeneratorScreen();
    }

    // Makes the screen in a host of w x h and lets it appear (landscape unless w < h).
    GenViewController* show(int w = 1024, int h = 768) { return showInHost(host, gen, w, h); }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
    // Runs the device and the screen's timers together for `seconds`, in 20 ms buffers.
    void run(double seconds) { runStepped(*device, seconds, 0.02, 960, clock); }

    std::shared_ptr<platform::VirtualAudioDevice> device;
    TempDataDir dir;
    FakeTimerQueue clock;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<GenViewController> gen;
};

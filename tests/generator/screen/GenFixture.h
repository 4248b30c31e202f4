#pragma once
// A generator screen in its own data folder, on a fake clock and the stepped virtual device,
// inside a host widget of a given size. The generator state starts as a new process has it.
#include <memory>

#include <QWidget>
#include <gtest/gtest.h>

#include "FakeTimerQueue.h"
#include "ShownScreen.h"
#include "SteppedAudio.h"
#include "TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "core/hub/GeneratorPanel.h"
#include "generator/GeneratorState.h"
#include "audio/engine/PinkNoise.h"
#include "generator/screen/GenViewController.h"
#include "platform/ui/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

inline void resetGeneratorEngine() {
    for (GenChannelEngine* e : {&genEngineL, &genEngineR}) {
        for (auto* v :
             {&e->phase, &e->increment, &e->targetIncrement, &e->glideStep, &e->period, &e->requestedFrequency,
              &e->levelNow, &e->levelStep, &e->levelTargetSeen, &e->gateFactor, &e->gateTarget})
            v->store(0.0);
        e->gateInputSeen = 22;
    }
    genGateL = genGateR = 0;
    genLevelL = genLevelR = 0.0;
    genDualChannel = 0;
    genPhaseLock = 0;
    genPhaseOffset = 0.0;
    genWarbleOn = 0;
    genLastSampleL = 0;
    smptePinkInitialisedL = smptePinkInitialisedR = false;
    pinkNoiseStateL = PinkNoiseState{};
    pinkNoiseStateR = PinkNoiseState{};
    weightFilterStateL = WeightFilterBankState{};
    weightFilterStateR = WeightFilterBankState{};
    genMaxFrequency = 20000;
    inputSumSquares = 0.0;
    barSampleCount = 0.0;
    inputRmsSmoothed = 0.0;
    clipHoldTicks = 0;
    interfaceAccessoryPresent = 0;
    interface2Present = 0;
    stereoOutputRoute = 1;
}

class GenFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        device = useSteppedVirtualDevice();
        device->setLoopback(0.0);
        inputMuteDone = 1;
        resetGeneratorEngine();
        GeneratorPanel::setAppDefaults();
        GeneratorState::loadFromDefaults();
        if (!sharedGeneratorPanel) sharedGeneratorPanel = new GeneratorPanel;
        isIPad = 1;
    }
    void TearDown() override {
        gen.reset();
        host.reset();
        if (sharedGeneratorPanel) sharedGeneratorPanel->clearGenPanel();
        AvHelper::resetForTesting();
        platform::NotificationCenter::defaultCenter().removeAll();
        resetGeneratorEngine();
        hwSampleRate = 48000.0;
        genSampleRate = 48000.0f;
        isIPad = 0;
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

#pragma once
// A root meter in its own data folder, on a fake clock, inside a host widget of a given size.
#include <memory>

#include <QWidget>
#include <gtest/gtest.h>

#include "settings/SettingsScreens.h"
#include "support/sound/MeterChainState.h"
#include "support/desktop/FakeTimerQueue.h"
#include "support/screens/ShownScreen.h"
#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "platform/PlatformState.h"
#include "storage/files/SaveRecallFileType.h"

class MeterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        device = useSteppedVirtualDevice();
        resetMeterChain();
        registerSettingsScreens();  // as the start-up does
        // Local storage and no type set up yet, as a new process has them.
        platform::resetPlatformState();
        currentFileType = 0;
        GeneratorPanel::setAppDefaults();
        startupDone = 1;  // start-up is tested elsewhere; the meter's request returns at once
        isIPad = 1;
        SplMeterViewController::resetLastRangeSetForTesting();
    }
    void TearDown() override { closeMeter(meter, host); }

    // Makes the meter in a host of w x h and lets it appear.
    SplMeterViewController* show(int w, int h, bool tablet = true) {
        isIPad = tablet ? 1 : 0;
        return showInHost(host, meter, w, h);
    }
    void disappear() {
        meter->beginAppearance(false, false);
        meter->endAppearance(false, false);
    }
    void appearAgain() {
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
    }
    platform::Defaults& defaults() { return platform::Defaults::standard(); }
    // Runs the device and the display timer together for `seconds`.
    void run(double seconds) { runStepped(*device, seconds, 0.05, 2400, clock); }

    std::shared_ptr<platform::VirtualAudioDevice> device;
    TempDataDir dir;
    FakeTimerQueue clock;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SplMeterViewController> meter;
};

#pragma once
// A clean launch: its own data folder, a fake clock, recorded alerts, no process-wide objects.
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "app/GeneratorPanelStartUp.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "core/hub/SharedState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

class StartupFixture : public ::testing::Test {
protected:
    void SetUp() override { resetProcess(); }
    void TearDown() override {
        resetProcess();
        platform::NotificationCenter::defaultCenter().removeAll();
    }
    // What a new process would start with (the data folder and settings file stay).
    void resetProcess() {
        GeneratorPanelStartUp::resetStartupForTesting();
        GeneratorPanel::hooks() = {};
        GeneratorPanelStartUp::onInputSourceList() = {};
        delete sharedGeneratorPanel;
        sharedGeneratorPanel = nullptr;
        delete calibrationsStore;
        calibrationsStore = nullptr;
        delete accessoryDriver;
        accessoryDriver = nullptr;
        isIPad = 0;
    }
    // A later launch on the same data folder.
    void relaunch() {
        resetProcess();
        platform::Defaults::standard().open(platform::Defaults::standard().filePath());
        GeneratorPanel::setAppDefaults();
        GeneratorPanelStartUp::initAppDelegateCommonCode();
    }

    TempDataDir dir;
    FakeTimerQueue clock;
    platform::RecordingAlertSink alerts;
};

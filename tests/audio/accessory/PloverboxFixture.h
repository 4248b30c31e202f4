#pragma once
// The accessory driver against the in-process emulator on a manual clock: a fresh data
// folder, the accessory and settings state reset, alerts and log lines recorded.
#include <memory>
#include <vector>

#include <QStringList>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "generator/GeneratorState.h"
#include "platform/accessory/AccessoryEmulator.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

using Frame = platform::AccessoryEmulator::Frame;

inline std::string hexFrames(const std::vector<Frame>& frames) {
    QStringList out;
    for (const auto& f : frames) out << QString::asprintf("%02X %02X %02X", f[0], f[1], f[2]);
    return out.join(", ").toStdString();
}

inline void resetAccessoryGlobals() {
    resetAccessoryState();
    resetAudioState();
    resetCalibrationState();
    currentLineRange = 1;
    micAutoRangeEnabled = true;
    lineAutoRangeEnabled = true;
    genOutputMode = OutputModeMono;
}

class PloverboxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetAccessoryGlobals();
        platform::AccessoryManager::shared().resetForTesting();
        platform::Application::shared().resetForTesting();
        rebuildTimes.clear();
        removedTimes.clear();
        connectedTimes.clear();
        factorNotices = 0;
        Ploverbox::hooks().getInputSourceNames = [this] { rebuildTimes.push_back(clock.now()); };
        driver = std::make_unique<Ploverbox>();
        accessoryDriver = driver.get();
        observers.add("AccessoryRemoved",
                      [this](const platform::Notification&) { removedTimes.push_back(clock.now()); });
        observers.add("AccessoryConnected",
                      [this](const platform::Notification&) { connectedTimes.push_back(clock.now()); });
        observers.add("GainFactorsReceived", [this](const platform::Notification&) { ++factorNotices; });
    }
    void TearDown() override {
        observers.clear();
        driver.reset();
        accessoryDriver = nullptr;
        emulators.clear();
        platform::AccessoryManager::shared().resetForTesting();
        platform::Application::shared().resetForTesting();
        Ploverbox::hooks() = {};
        resetAccessoryGlobals();
    }

    void activate() { platform::Application::shared().launch(); }

    std::shared_ptr<platform::AccessoryEmulator> makeEmulator(const QString& model) {
        auto e = platform::AccessoryEmulator::create(model);
        emulators.push_back(e);
        return e;
    }
    std::shared_ptr<platform::AccessoryEmulator> plug(const QString& model) {
        auto e = makeEmulator(model);
        e->plugIn();
        return e;
    }
    // Active application, the driver set up, the model plugged in, the session open.
    std::shared_ptr<platform::AccessoryEmulator> attach(const QString& model) {
        activate();
        driver->setupAccessorySession();
        auto e = plug(model);
        clock.advance(0.0);
        alerts.alerts.clear();
        return e;
    }
    // Active application, the driver set up, an accessory of the test's own identity plugged in
    // (no tick run: what the session sends first is the test's to see).
    std::shared_ptr<platform::AccessoryEmulator> plugIdentity(const platform::AccessoryInfo& info) {
        auto e = platform::AccessoryEmulator::create(info);
        emulators.push_back(e);
        activate();
        driver->setupAccessorySession();
        e->plugIn();
        return e;
    }
    // Runs the command tick until the queue and write buffer are empty (and one more tick).
    void drain() {
        for (int i = 0; i < 400 && (Ploverbox::qSize() > 0 || Ploverbox::wDataLen() > 0); ++i)
            clock.advance(Ploverbox::kCommandInterval);
        clock.advance(Ploverbox::kCommandInterval);
    }
    // The frames a block of commands put on the wire.
    std::string framesOf(platform::AccessoryEmulator& e, const std::function<void()>& commands) {
        drain();
        e.clearFrames();
        commands();
        drain();
        return hexFrames(e.frames());
    }

    TempDataDir data;
    FakeTimerQueue clock;
    platform::RecordingAlertSink alerts;
    platform::LogCapture log;
    platform::ObserverSet observers;
    std::vector<std::shared_ptr<platform::AccessoryEmulator>> emulators;
    std::unique_ptr<Ploverbox> driver;
    std::vector<double> rebuildTimes, removedTimes, connectedTimes;
    int factorNotices = 0;
};

#pragma once
// A fresh data folder, reset audio and accessory flags, and a scripted route, accessory and
// platform for the calibration tests.
#include <atomic>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/calibration/CalibrationHooks.h"
#include "audio/calibration/Calibrations.h"
#include "link/StreamComm.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/files/FileNotice.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/files/ObjectStore.h"
#include "platform/PlatformState.h"
#include "storage/files/AmazonClientManager.h"
#include "storage/files/DropBoxHelper.h"

inline void resetCalibrationGlobals() {
    resetAccessoryState();
    resetAudioState();
    resetCalibrationState();
    platform::resetPlatformState();
    dropboxModeBits = 0;
    streamCommInstance = nullptr;
}

class CalibrationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        resetCalibrationGlobals();
        auto& h = CalibrationHooks::shared();
        h.reset();
        h.route = [this] { return route; };
        h.accessory = [this] { return accessory; };
        h.platformString = [this] { return platformModel; };
        h.deviceUserName = [this] { return deviceUserName; };
        // The route flags are the test's own: no route detection, no gain pushed.
        h.refreshRoute = [] {};
        h.setCurrentMicGain = [] {};
        h.setNewMicRange = [](int) {};
        Calibrations::resetClassStateForTesting();
        AmazonClientManager::resetForTesting();
        AmazonClientManager::setConnectivityCheck([this] { return online.load(); });
        DropBoxHelper::resetICloudDocumentsURLForTesting();
        // Nothing here may reach the network: downloads go to a closed local port unless a
        // test starts its own server and goes online.
        platform::Defaults::standard().setString(platform::ObjectStore::kEndpointKey, "http://127.0.0.1:9");
        QDir().mkpath(calFolder());
        platform::FileNotice::resetForTesting();
        platform::setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));
    }
    void TearDown() override {
        calibrationsStore = nullptr;
        CalibrationHooks::shared().reset();
        Calibrations::resetClassStateForTesting();
        AmazonClientManager::resetForTesting();
        DropBoxHelper::resetICloudDocumentsURLForTesting();
        platform::ObjectStore::setTransferTimeoutSeconds(platform::ObjectStore::kDefaultTimeoutSeconds);
        platform::NotificationCenter::defaultCenter().removeAll();
        resetCalibrationGlobals();
    }

    // Downloads go to the test's own object store (a made-up identity pool, so the client is set
    // up) and the machine counts as online.
    void useObjectStore(const QString& endpoint) {
        auto& d = platform::Defaults::standard();
        d.setString("s3IdentityPoolId", "us-east-1:01234567-89ab-cdef-0123-456789abcdef");
        d.setString(platform::ObjectStore::kEndpointKey, endpoint);
        online = true;
    }

    QString calFolder() const { return data.documents() + "/public/calibration"; }
    QString archivePath() const { return calFolder() + "/calibrations.txt"; }

    // Routes the tests switch between.
    static RouteDescription builtInRoute() {
        RouteDescription r;
        r.portTypeHasBeenSet = true;
        r.inputPortName = "Built-In Microphone";
        r.routeNameString = "Built-In Microphone";
        r.inputCount = 1;
        r.gainCanBeChanged = true;
        return r;
    }
    static RouteDescription usbRoute(const QString& port) {
        RouteDescription r;
        r.portTypeHasBeenSet = true;
        r.inputPortName = port;
        r.routeNameString = port.trimmed();
        r.lastInputPortName = port;
        r.lastInputPortUID = "usb-" + port;
        r.inputCount = 1;
        return r;
    }
    void useUsb(const QString& port) {
        route = usbRoute(port);
        usbInputActive = 1;
    }
    void useSecondInterface() {
        interfaceAccessoryPresent = 1;
        interface2Present = 1;
        accessory = {"Ploverbox 2", "PB2-100", "SN2001", "1.0.4", "PBX2"};
    }

    TempDataDir data;
    RouteDescription route = builtInRoute();
    AccessoryIdentity accessory;
    QString platformModel = "x86_64";
    QString deviceUserName = "workbench";
    std::atomic<bool> online{false};
    platform::RecordingAlertSink alerts;
};

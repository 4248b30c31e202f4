// The accessory session: finding and opening it, the model table, removal and the claim.
#include "audio/accessory/Ploverbox.h"

#include <QDateTime>
#include <QStringList>

#include "audio/AudioServices.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/calibration/CalibrationHooks.h"
#include "platform/FileNames.h"
#include "platform/Alert.h"
#include "platform/ApplicationNotifications.h"
#include "platform/Log.h"
#include "platform/SharedSuite.h"

using platform::logf;

namespace {

struct ModelRow {
    QStringList models;
    int interface, interface2, micType, precision;
    int typeCode;  // -1: not a row (unknown models keep the code)
    const char* devName;
};

// Compared for exact equality, in this order; the first match decides.
const std::vector<ModelRow>& modelTable() {
    static const std::vector<ModelRow> rows = {
        {{"MW5802"}, 1, 0, 0, 0, AccessoryTypeNone, "Pbx"},
        {{"MW5806"}, 1, 1, 0, 0, AccessoryTypeNone, "Pbx2"},
        {{"RX7700"}, 1, 1, 0, 0, AccessoryTypeNone, "K4T7"},
        {{"MW5814", "MW5816", "MW5818", "MW5820", "MW5822"}, 0, 0, 1, 0, AccessoryTypeTestMic, "Cvl"},
        {{"MW5840"}, 0, 0, 1, 0, AccessoryTypeTestMic2, "Cvl2"},
        {{"RX-6200i"}, 0, 0, 1, 0, AccessoryTypeAnalyser, "RX-6200i"},
        {{"RX6240i-SPL"}, 0, 0, 1, 0, AccessoryTypeSpl, "RX6240i-SPL"},
        {{"MW5824"}, 0, 0, 1, 1, AccessoryTypePrecisionMic, "Lbr"},
        {{"MW5828"}, 0, 0, 1, 1, AccessoryTypePreamp, "Brevane"},
    };
    return rows;
}

const ModelRow* rowForModel(const QString& model) {
    for (const auto& r : modelTable())
        if (r.models.contains(model)) return &r;
    return nullptr;
}

// Through the hub's alert helper (handed over at start-up).
void showOkAlert(const QString& title, const QString& message) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction("OK");
    AudioServices::alert(alert);
}

// A GeneratorPanel that can rebuild its input sources (the input-source list) is called;
// until that list is part of the program there is nothing to rebuild.
template <class Panel>
bool callGetInputSourceNames(Panel* panel) {
    if constexpr (requires { panel->getInputSourceNames(); }) {
        if (!panel) return false;
        panel->getInputSourceNames();
        return true;
    } else if constexpr (requires { Panel::getInputSourceNames(); }) {
        Panel::getInputSourceNames();
        return true;
    } else {
        return false;
    }
}

}  // namespace

Ploverbox::Hooks& Ploverbox::hooks() {
    static Hooks h;
    return h;
}

platform::DelayedCall Ploverbox::later(double seconds, std::function<void(Ploverbox*)> fn) {
    std::weak_ptr<Ploverbox*> weak = self_;
    return platform::afterDelay(seconds, [weak, fn = std::move(fn)] {
        if (auto p = weak.lock()) fn(*p);
    });
}

Ploverbox::Ploverbox() {
    if (!accessoryDriver) accessoryDriver = this;
    auto& calHooks = CalibrationHooks::shared();
    calHooks.accessory = [this] {
        AccessoryIdentity id;
        id.name = accessoryName;
        id.modelNumber = accessoryModel;
        id.serialNumber = accessorySN;
        id.firmwareRevision = accessorySWVersion;
        id.devName = devName;
        return id;
    };
    calHooks.initializeInterface = [] { Ploverbox::initializeInterface(); };
    calHooks.setAccessoryMicGain = [](int range) { Ploverbox::setMicGain(range); };
}

Ploverbox::~Ploverbox() {
    observers_.clear();
    closeSession();
    batteryTimer.stop();
    auto& calHooks = CalibrationHooks::shared();
    calHooks.accessory = {};
    calHooks.initializeInterface = {};
    calHooks.setAccessoryMicGain = {};
    if (accessoryDriver == this) accessoryDriver = nullptr;
}

// ---------------------------------------------------------------------------------------
// Session

void Ploverbox::setupAccessorySession() {
    if (ignoreAccessoryHardware) return;
    observers_.add(platform::kAccessoryDidConnectNotification,
                   [this](const platform::Notification& n) { accessoryDidConnect(n); });
    // An orderly quit gives our claim back, so the other applications do not find the
    // accessory "in use" by a program that has gone. Another application's claim stays.
    observers_.add(platform::kApplicationWillTerminateNotification,
                   [](const platform::Notification&) { releaseOwnClaim(); });
    platform::AccessoryManager::shared().registerForLocalNotifications();
    checkForAccessoryWaking(false);
}

void Ploverbox::checkForAccessoryWaking(bool force) {
    accessoryClaimedElsewhere = 0;
    if (accessory && !accessory->isConnected()) {
        logf(" Ack! The accessory left us :(");
        shutdownSession();
    }
    if (session) return;
    if (!appIsInBackground() || force) openSessionForProtocol(kProtocolString, false);
}

platform::AccessorySession* Ploverbox::openSessionForProtocol(const QString& protocol, bool atLaunch) {
    // One session at a time, and none while the hardware is ignored.
    if (ignoreAccessoryHardware || session) {
        logf("** ignoreHdw=%d, session=%p", int(ignoreAccessoryHardware), static_cast<void*>(session.get()));
        return nullptr;
    }
    // Timer on, accessory flags cleared, nothing left to write. Without a session the tick has
    // nothing to send (no command is queued without an accessory): it rests until one opens
    // rather than waking the main thread 14 times a second.
    setupAccessoryTimer();
    const auto noSession = [this]() -> platform::AccessorySession* {
        accTimer.stop();
        return nullptr;
    };
    interfaceAccessoryPresent = 0;
    testMicAccessoryPresent = 0;
    precisionAccessoryPresent = 0;
    interface2Present = 0;
    clearWriteData();

    // The first connected accessory that speaks the protocol.
    std::shared_ptr<platform::Accessory> found;
    for (const auto& a : platform::AccessoryManager::shared().connectedAccessories()) {
        if (a->protocolStrings().contains(protocol)) {
            found = a;
            break;
        }
    }
    if (found) {
        accessory = found;
        // Refused while another application holds the accessory.
        auto inUse = [] {
            showOkAlert("Accessory In Use",
                        QString("Accessory is already in use by app %1.").arg(nameOfAppClaimingAccessory()));
        };
        if (!accessoryAvailableToApp()) {
            inUse();
            return noSession();
        }
        // Told to the user unless at launch or in the background.
        if (!atLaunch && !appIsInBackground()) showOkAlert("Accessory Found", accessory->name());
        // Its identity, kept for the screens and the log.
        logf("Found protocol:  %s, model:%s, name:%s", qPrintable(protocol), qPrintable(accessory->modelNumber()),
             qPrintable(accessory->name()));
        accessoryName = accessory->name();
        accessoryModel = accessory->modelNumber();
        accessorySN = accessory->serialNumber();
        accessorySWVersion = accessory->firmwareRevision();
        accessoryHWVersion = accessory->hardwareRevision();
        accessory->setDelegate(this);
        // The availability check above and this write are one step under the store's lock, so an
        // application that claimed in between is not overwritten.
        if (!claimAccessory()) {
            if (accessoryClaimedElsewhere)
                inUse();
            else
                showOkAlert("Accessory Not Claimed",
                            QString("The shared settings file %1 could not be read or written, so the accessory "
                                    "is left to the other applications.")
                                .arg(platform::SharedSuite::appGroup().filePath()));
            return noSession();
        }
        // The session.
        session = platform::AccessorySession::open(accessory, protocol);
        if (!session) {
            logf("Could not open a session with %s", qPrintable(accessory->modelNumber()));
            // The claim was only for this session.
            releaseOwnClaim();
        } else {
            // Which accessory it is, from its model number.
            interface2Present = 0;
            testMicAccessoryPresent = 0;
            precisionAccessoryPresent = 0;
            sessionIsMicType_ = false;
            if (const ModelRow* row = rowForModel(accessoryModel)) {
                interfaceAccessoryPresent = row->interface;
                interface2Present = row->interface2;
                testMicAccessoryPresent = row->micType;
                precisionAccessoryPresent = row->precision;
                accessoryTypeCode = row->typeCode;
                devName = row->devName;
                if (row->interface2) {
                    batteryTimer.start(kBatteryInterval, [this] { getBatteryLevel(); });
                    accessoryBatteryLevel = -2;
                    enableBatteryLevelRequests = true;
                }
                if (row->micType) {
                    sessionIsMicType_ = true;
                    factorRequest_ = platform::afterDelay(2.0, [] { requestCorvaleCal(false); });
                }
            }
            for (platform::AccessoryStream* s : {session->inputStream(), session->outputStream()}) {
                s->setDelegate(this);
                s->scheduleInRunLoop();
                s->open();
            }
            if (inputDeselected) selectedInputIndex = 1;
            later(0.8, [](Ploverbox* p) { p->rebuildInputSources(); });
            if (!atLaunch) later(1.0, [](Ploverbox* p) { p->notifyConnected(); });
        }
    }
    if (!session) noSession();
    // A new session starts without stream errors.
    streamErrors_ = 0;
    return session.get();
}

void Ploverbox::accessoryDidConnect(const platform::Notification&) {
    if (session) shutdownSession();
    checkForAccessoryWaking(false);
}

void Ploverbox::accessoryDidDisconnect(platform::Accessory*) {
    shutdownSession();
    later(1.0, [](Ploverbox* p) { p->showDisconnectMessageOfType(); });
}

void Ploverbox::showDisconnectMessageOfType() {
    if (!appIsInBackground()) {
        dismissMsg = QString("%1 is no longer available, switching to built-in audio.").arg(accessoryName);
        showOkAlert("Accessory Removed", dismissMsg);
    }
    platform::NotificationCenter::defaultCenter().post("AccessoryRemoved", this);
    later(0.8, [](Ploverbox* p) { p->rebuildInputSources(); });
}

void Ploverbox::notifyConnected() { platform::NotificationCenter::defaultCenter().post("AccessoryConnected", this); }

void Ploverbox::rebuildInputSources() {
    if (hooks().getInputSourceNames) {
        hooks().getInputSourceNames();
        return;
    }
    if (!callGetInputSourceNames(AudioServices::hub())) logf("No input-source list to rebuild");
}

void Ploverbox::shutdownSession() {
    logf("** shutdownSession");
    releaseOwnClaim();
    accessoryTypeCode = AccessoryTypeNone;
    interfaceAccessoryPresent = 0;
    interface2Present = 0;
    testMicAccessoryPresent = 0;
    precisionAccessoryPresent = 0;
    selectedInputIndex = 0;
    accessoryBatteryLevel = -1;
    batteryTimer.stop();
    accTimer.stop();
    // The factor request belongs to this session.
    factorRequest_.cancel();
    sessionIsMicType_ = false;
    if (session) {
        for (platform::AccessoryStream* s : {session->inputStream(), session->outputStream()}) {
            s->close();
            s->removeFromRunLoop();
            s->setDelegate(nullptr);
        }
        session.reset();
    }
    if (accessory) accessory->setDelegate(nullptr);
    accessory.reset();
    _readDataBuffer.clear();
    clearWriteData();
}

void Ploverbox::closeSession() {
    if (!ignoreAccessoryHardware) shutdownSession();
}

void Ploverbox::stream(platform::AccessoryStream*, platform::StreamEvent event) {
    switch (event) {
    case platform::StreamEventHasBytesAvailable:
        _readData();
        break;
    case platform::StreamEventErrorOccurred:
        ++streamErrors_;
        break;
    default:
        break;  // the end of the stream comes as the removal callback
    }
}

QString Ploverbox::calFileNameForAccessory() const {
    return FileNames::bareName(QString("CAL_%1_%2.txt").arg(accessoryModel, accessorySN));
}

QString Ploverbox::oldCalFileNameForAccessory() const {
    return FileNames::bareName(QString("cal_%1_%2.txt").arg(accessoryModel, accessorySN));
}

QString Ploverbox::testFileNameForAccessory() const {
    return FileNames::bareName(QString("cal_%1_%2.txt").arg(accessorySN, dateAndTimeSimple()));
}

QString Ploverbox::dateAndTimeSimple() { return QDateTime::currentDateTime().toString("yyyy-MM-dd-HH-mm"); }

// ---------------------------------------------------------------------------------------
// Foreground state and the claim

bool Ploverbox::fgAppIsInBackground() { return !AudioServices::appActive(); }

bool Ploverbox::appIsInBackground() {
    bool result = false;
    platform::runOnMainAndWait([&result] { result = fgAppIsInBackground(); });
    return result;
}

bool Ploverbox::accessoryAvailableToApp() {
    const auto holder = platform::SharedSuite::appGroup().stringForKey(kClaimKey);
    if (!holder || *holder == platform::mainBundleIdentifier()) {
        accessoryClaimedElsewhere = 0;
        return true;
    }
    accessoryClaimedElsewhere = 1;
    return false;
}

bool Ploverbox::audioAvailableToApp() { return !accessoryClaimedElsewhere; }

QString Ploverbox::nameOfAppClaimingAccessory() {
    const auto holder = platform::SharedSuite::appGroup().stringForKey(kClaimKey);
    if (!holder) return "unknown";
    return holder->split('.').last();
}

bool Ploverbox::claimAccessory() {
    logf("** claiming accessory");
    const QString mine = platform::mainBundleIdentifier();
    bool claimed = true;
    const bool written = platform::SharedSuite::appGroup().update(kClaimKey, [&](const std::optional<QString>& current,
                                                                                 bool* changed) {
        if (current && *current != mine) {
            claimed = false;
            *changed = false;
            return current;
        }
        if (current) *changed = false;  // ours already
        return std::optional<QString>(mine);
    });
    if (!claimed) accessoryClaimedElsewhere = 1;
    // A claim that is not in the store is not one: the other applications would not see it.
    if (claimed && !written) {
        logf("** the claim could not be stored; the accessory is not used");
        return false;
    }
    return claimed;
}

void Ploverbox::releaseAccessory() {
    logf("** Releasing accessory");
    platform::SharedSuite::appGroup().removeObjectForKey(kClaimKey);
}

void Ploverbox::releaseOwnClaim() {
    logf("** Releasing accessory");
    const QString mine = platform::mainBundleIdentifier();
    platform::SharedSuite::appGroup().update(kClaimKey, [&](const std::optional<QString>& current, bool* changed) {
        if (!current || *current != mine) *changed = false;
        return std::optional<QString>();
    });
}

/*
 * Keeps the list of attached accessories and announces their coming and going. The first call of
 * shared() starts the backend named by the program option, and an emulator started that way
 * registers itself through connect(). Bytes from an accessory reach the host's input stream
 * through deliverToHost(). Both connect() and disconnect() update the list and the connected flag
 * before telling anyone, and they post notifications only while registered.
 */
#include "platform/accessory/AccessoryManager.h"

#include <algorithm>

#include "platform/accessory/AccessoryEmulator.h"
#include "platform/accessory/AccessorySession.h"
#include "platform/accessory/AccessorySocket.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ProgramOptions.h"

namespace platform {

void AccessoryLink::deliverToHost(const QByteArray& bytes) {
    // The stream is held weakly: with no input stream alive, the bytes are dropped.
    if (auto in = hostInput_.lock()) in->receive(bytes);
}

AccessoryManager& AccessoryManager::shared() {
    static AccessoryManager* manager = new AccessoryManager;  // lives until the process ends
    static bool optionApplied = false;
    if (!optionApplied) {
        // Set before the backend starts: an emulator plugging in calls back into shared().
        optionApplied = true;
        const QString option = ProgramOptions::current().accessory;
        QString error;
        // A bad option is only logged; the program goes on without an accessory.
        if (!option.isEmpty() && !manager->startBackend(option, &error)) logf("--accessory: %s", qPrintable(error));
    }
    return *manager;
}

AccessoryManager::~AccessoryManager() = default;

// Returns a copy, so a caller can iterate over it while accessories are connected or disconnected.
std::vector<std::shared_ptr<Accessory>> AccessoryManager::connectedAccessories() const { return accessories_; }

void AccessoryManager::registerForLocalNotifications() { registered_ = true; }
void AccessoryManager::unregisterForLocalNotifications() { registered_ = false; }

std::shared_ptr<Accessory> AccessoryManager::connect(const AccessoryInfo& info, std::shared_ptr<AccessoryLink> link) {
    auto a = std::make_shared<Accessory>();
    a->info_ = info;
    a->connectionID_ = nextConnectionID_++;
    a->connected_ = true;
    a->link_ = std::move(link);
    // Listed before the notification goes out, since that carries only the connection ID and an
    // observer may look the accessory up by it.
    accessories_.push_back(a);
    if (registered_)
        NotificationCenter::defaultCenter().post(kAccessoryDidConnectNotification, this,
                                                 {{kAccessoryKey, a->connectionID_}});
    return a;
}

void AccessoryManager::disconnect(const std::shared_ptr<Accessory>& accessory, bool reported) {
    disconnect(accessory.get(), reported);
}

void AccessoryManager::disconnect(Accessory* accessory, bool reported) {
    // A second disconnect of the same accessory does nothing, so nobody is told twice.
    if (!accessory || !accessory->connected_) return;
    // Keep it alive until the delegate and the observers are done with it.
    std::shared_ptr<Accessory> keep;
    auto it = std::find_if(accessories_.begin(), accessories_.end(),
                           [accessory](const auto& p) { return p.get() == accessory; });
    if (it != accessories_.end()) {
        keep = *it;
        accessories_.erase(it);
    }
    // Cleared ahead of the callbacks, so they see the accessory as gone and a nested disconnect
    // returns at once.
    accessory->connected_ = false;
    if (!reported) return;
    // Streams end first, then the delegate hears of it, then the observers.
    if (AccessoryLink* link = accessory->link()) {
        if (auto in = link->hostInput_.lock()) in->endOfStream();
        if (auto out = link->hostOutput_.lock()) out->endOfStream();
    }
    if (AccessoryDelegate* d = accessory->delegate_) d->accessoryDidDisconnect(accessory);
    if (registered_)
        NotificationCenter::defaultCenter().post(kAccessoryDidDisconnectNotification, this,
                                                 {{kAccessoryKey, accessory->connectionID_}});
}

// An empty option or "none" counts as success with nothing started. On failure the message goes to
// error, which may be null.
bool AccessoryManager::startBackend(const QString& option, QString* error) {
    auto fail = [error](const QString& message) {
        if (error) *error = message;
        return false;
    };
    if (option.isEmpty() || option == "none") return true;
    if (option.startsWith("emulator:")) {
        // Skips the 9 characters of the prefix: "emulator:MW5802" leaves MW5802. A model without a
        // row is accepted and gets the generic identity.
        const QString model = option.mid(9);
        if (model.isEmpty()) return fail("emulator: needs a model number");
        auto emulator = AccessoryEmulator::create(model);
        // The manager shares ownership, so the emulator outlives this call.
        ownedLinks_.push_back(emulator);
        emulator->plugIn();
        logf("Accessory emulator attached: %s", qPrintable(model));
        return true;
    }
    if (option.startsWith("socket:")) {
        const QString path = option.mid(7);
        if (path.isEmpty()) return fail("socket: needs a path");
        socketClient_ = std::make_unique<AccessorySocketClient>(path);
        socketClient_->start();
        return true;
    }
    return fail("unknown accessory \"" + option + "\" (use emulator:MODEL or socket:PATH)");
}

void AccessoryManager::resetForTesting() {
    socketClient_.reset();
    // Others may still hold these accessories, so each is marked disconnected before the list lets
    // go of it. No stream, delegate or observer is told, and connection IDs go on counting.
    for (auto& a : accessories_) a->connected_ = false;
    accessories_.clear();
    ownedLinks_.clear();
    registered_ = false;
    // Nothing is attached any more, so nothing sits ahead of the audio input.
    emulatedAccessoryInputGain[0] = 1.0f;
    emulatedAccessoryInputGain[1] = 1.0f;
}

}  // namespace platform

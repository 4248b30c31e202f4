#pragma once
// External accessories: the ones attached now, with their identity and protocol strings,
// connect and disconnect notices, and the device end each session talks to. Backends:
// none (the default), the in-process accessory emulator ("emulator:MODEL") and an emulator
// served by another process on a Unix socket ("socket:PATH"). Main thread only.
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

inline const QString kAccessoryDidConnectNotification = "EAAccessoryDidConnectNotification";
inline const QString kAccessoryDidDisconnectNotification = "EAAccessoryDidDisconnectNotification";
// User-info key of both notices: the accessory's connection id (unsigned int).
inline const QString kAccessoryKey = "EAAccessoryKey";

class Accessory;
class AccessoryStream;

class AccessoryDelegate {
public:
    virtual ~AccessoryDelegate() = default;
    // The accessory went away while this delegate was set (also when its transport ended).
    virtual void accessoryDidDisconnect(Accessory* accessory) = 0;
};

// What an accessory reports about itself. Every string is outside input.
struct AccessoryInfo {
    QString name;
    QString manufacturer;
    QString modelNumber;
    QString serialNumber;
    QString firmwareRevision;
    QString hardwareRevision;
    QStringList protocolStrings;
};

// The device end of one attached accessory. A session opens a channel on it, writes the
// host's bytes to it, and receives the device's bytes through deliverToHost().
class AccessoryLink {
public:
    virtual ~AccessoryLink() = default;
    // A session for one of the accessory's protocols begins (false: the accessory refuses)
    // or ends.
    virtual bool openChannel(const QString& protocol) = 0;
    virtual void closeChannel() = 0;
    // Host to device: the number of bytes accepted (0 when the device takes none now), or
    // -1 on a write error.
    virtual qint64 write(const char* data, qint64 length) = 0;
    virtual bool hasSpaceAvailable() const = 0;

    // Device to host: the bytes go to the open session's input stream; without a session
    // they are lost, as on the wire.
    void deliverToHost(const QByteArray& bytes);

private:
    friend class AccessorySession;
    std::weak_ptr<AccessoryStream> hostInput_;
    std::weak_ptr<AccessoryStream> hostOutput_;
    friend class AccessoryManager;
};

class Accessory {
public:
    const AccessoryInfo& info() const { return info_; }
    QString name() const { return info_.name; }
    QString manufacturer() const { return info_.manufacturer; }
    QString modelNumber() const { return info_.modelNumber; }
    QString serialNumber() const { return info_.serialNumber; }
    QString firmwareRevision() const { return info_.firmwareRevision; }
    QString hardwareRevision() const { return info_.hardwareRevision; }
    QStringList protocolStrings() const { return info_.protocolStrings; }
    unsigned connectionID() const { return connectionID_; }
    bool isConnected() const { return connected_; }

    AccessoryDelegate* delegate() const { return delegate_; }
    void setDelegate(AccessoryDelegate* d) { delegate_ = d; }

    AccessoryLink* link() const { return link_.get(); }

private:
    friend class AccessoryManager;
    friend class AccessorySession;
    AccessoryInfo info_;
    unsigned connectionID_ = 0;
    bool connected_ = false;
    AccessoryDelegate* delegate_ = nullptr;
    std::shared_ptr<AccessoryLink> link_;
};

class AccessorySocketClient;

class AccessoryManager {
public:
    static AccessoryManager& shared();
    ~AccessoryManager();

    // The accessories attached now, in the order they were attached.
    std::vector<std::shared_ptr<Accessory>> connectedAccessories() const;

    // The connect and disconnect notices are posted only while registered.
    void registerForLocalNotifications();
    void unregisterForLocalNotifications();
    bool notificationsRegistered() const { return registered_; }

    // --- backends ---
    // An accessory is plugged in: it joins the list (and the connect notice is posted).
    std::shared_ptr<Accessory> connect(const AccessoryInfo& info, std::shared_ptr<AccessoryLink> link);
    // It is unplugged: it leaves the list at once. Reported: its open streams end, its
    // delegate is told and the disconnect notice is posted. Not reported: it just vanishes
    // (the platform missed it, as it can while the application is in the background).
    void disconnect(const std::shared_ptr<Accessory>& accessory, bool reported = true);
    void disconnect(Accessory* accessory, bool reported = true);

    // Selects the backend of the --accessory option: "" or "none", "emulator:MODEL",
    // "socket:PATH". False with a message for anything else. The first call of shared()
    // applies ProgramOptions::current().accessory.
    bool startBackend(const QString& option, QString* error = nullptr);

    // Drops every accessory and backend without notices, notices off (tests).
    void resetForTesting();

private:
    AccessoryManager() = default;
    std::vector<std::shared_ptr<Accessory>> accessories_;
    std::vector<std::shared_ptr<AccessoryLink>> ownedLinks_;  // emulators the option made
    std::unique_ptr<AccessorySocketClient> socketClient_;
    bool registered_ = false;
    unsigned nextConnectionID_ = 1;
};

}  // namespace platform

#pragma once
// An accessory emulator in another process, reached over a Unix socket that only this user
// may use. The serving side sends one line of JSON with the accessory's identity, then both
// sides carry the accessory's raw byte stream. Either side checks that the peer runs as the
// same user; the host also checks the socket file (a socket owned by the user, no access
// for others) before it connects.
#include <memory>

#include <QByteArray>
#include <QString>

#include "platform/accessory/AccessoryManager.h"
#include "platform/Dispatch.h"

class QLocalServer;
class QLocalSocket;
class QObject;

namespace platform {

class AccessoryEmulator;

// Host side, made by AccessoryManager for "socket:PATH". While no emulator answers it tries
// again every two seconds; when the peer goes, the accessory is reported unplugged.
class AccessorySocketClient {
public:
    explicit AccessorySocketClient(QString path);
    ~AccessorySocketClient();
    void start();
    bool isAttached() const { return accessory_ != nullptr; }

    static constexpr int kMaxHelloBytes = 4096;
    static constexpr double kRetrySeconds = 2.0;
    // Parses the identity line; false for anything that is not one.
    static bool parseHello(const QByteArray& line, AccessoryInfo* info);

private:
    class Link;
    void tryConnect();
    void onConnected();
    void onReadyRead();
    void onGone();
    void scheduleRetry();
    QString path_;
    QObject* context_ = nullptr;
    QLocalSocket* socket_ = nullptr;
    QByteArray hello_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Accessory> accessory_;
    DelayedCall retry_;
    bool loggedFailure_ = false;
};

// Device side: serves one emulator to one host at a time.
class AccessoryEmulatorServer {
public:
    explicit AccessoryEmulatorServer(std::shared_ptr<AccessoryEmulator> emulator);
    ~AccessoryEmulatorServer();
    // Listens at path. An existing socket of this user there is replaced; any other file is
    // left alone and the call fails.
    bool listen(const QString& path, QString* error);
    void close();
    bool hasHost() const { return host_ != nullptr; }
    AccessoryEmulator* emulator() const { return emulator_.get(); }

    static QByteArray helloFor(const AccessoryInfo& info);

private:
    void onNewConnection();
    std::shared_ptr<AccessoryEmulator> emulator_;
    QLocalServer* server_ = nullptr;
    QLocalSocket* host_ = nullptr;
    QString path_;
};

// Whether the connected peer of a local socket runs as this user.
bool localPeerIsSameUser(QLocalSocket* socket);

}  // namespace platform

/*
 * Bridges an accessory's byte stream across a local socket between two processes of one user. On
 * the host side tryConnect() checks the file, onConnected() checks the peer, and onReadyRead()
 * collects the identity line before it attaches an accessory and forwards later bytes to its link.
 * Losing the socket leads to onGone(), which unplugs the accessory and schedules the next attempt.
 * On the device side the server accepts one host, sends it the identity line and relays bytes both
 * ways between it and the emulator.
 */
#include "platform/accessory/AccessorySocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/accessory/AccessoryEmulator.h"
#include "platform/Log.h"

namespace platform {

namespace {
// A threshold for accepting another write, not a hard cap: with 65535 bytes queued the next write
// is still taken whole.
constexpr qint64 kMaxPendingWrite = 64 * 1024;
// Both limits apply on top of kMaxHelloBytes: 16 protocols of 256 characters would already need
// 4096 bytes, so a line cannot reach both at once.
constexpr int kMaxProtocols = 16;
constexpr int kMaxField = 256;

// A socket of this user that nobody else may open.
bool socketFileIsPrivate(const QString& path, QString* why) {
    struct stat st {};
    // lstat does not follow symbolic links, so a link to a socket fails the type check below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        *why = "no socket at " + path;
        return false;
    }
    if (!S_ISSOCK(st.st_mode)) {
        *why = path + " is not a socket";
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = path + " belongs to another user";
        return false;
    }
    // 077 covers all group and other bits: mode 0600 passes, while 0660 leaves 060 and is refused.
    if ((st.st_mode & 077) != 0) {
        *why = path + " is open to other users";
        return false;
    }
    return true;
}
}  // namespace

bool localPeerIsSameUser(QLocalSocket* socket) {
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0) return false;
    struct ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, so they do not depend on anything the peer sends. A
    // failed query counts as a different user.
    if (::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

// ---------------------------------------------------------------------------------------
// Host side

class AccessorySocketClient::Link final : public AccessoryLink {
public:
    // The owner is a raw pointer because session streams share ownership of the link and may
    // outlive the client. After detach() the link reports itself as not connected.
    explicit Link(AccessorySocketClient* owner) : owner_(owner) {}
    // The protocol is not sent to the peer; the serving side opens its emulator's channel as soon
    // as a host connects. Closing a session therefore sends nothing either.
    bool openChannel(const QString&) override { return connected(); }
    void closeChannel() override {}
    qint64 write(const char* data, qint64 length) override {
        if (!connected()) return -1;
        // A full queue returns 0, which the caller can retry, whereas -1 makes the output stream
        // post an error event.
        if (!hasSpaceAvailable()) return 0;
        return owner_->socket_->write(data, length);
    }
    bool hasSpaceAvailable() const override {
        return connected() && owner_->socket_->bytesToWrite() < kMaxPendingWrite;
    }
    void detach() { owner_ = nullptr; }

private:
    bool connected() const {
        return owner_ && owner_->socket_ && owner_->socket_->state() == QLocalSocket::ConnectedState;
    }
    AccessorySocketClient* owner_;
};

AccessorySocketClient::AccessorySocketClient(QString path) : path_(std::move(path)) {}

AccessorySocketClient::~AccessorySocketClient() {
    // The retry callback captures this, so it is cancelled first. The link is detached before the
    // disconnect is reported, so a handler that still writes gets -1 instead of reaching a client
    // being destroyed.
    retry_.cancel();
    if (link_) link_->detach();
    if (accessory_) AccessoryManager::shared().disconnect(accessory_, true);
    accessory_.reset();
    delete socket_;
    // Deleting the context also discards queued onGone() calls, which would otherwise run on a
    // destroyed client.
    delete context_;
}

void AccessorySocketClient::start() {
    // This class is not a QObject, so context_ stands in as the receiver that bounds the lifetime
    // of the signal connections.
    if (!context_) context_ = new QObject;
    tryConnect();
}

void AccessorySocketClient::scheduleRetry() {
    retry_.cancel();
    retry_ = afterDelay(kRetrySeconds, [this] { tryConnect(); });
}

void AccessorySocketClient::tryConnect() {
    QString why;
    if (!socketFileIsPrivate(path_, &why)) {
        // Logged once per outage, not on every two-second attempt; onConnected() rearms the
        // message after an accepted connection.
        if (!loggedFailure_) logf("Accessory socket: %s; trying again", qPrintable(why));
        loggedFailure_ = true;
        scheduleRetry();
        return;
    }
    // Signals from the replaced socket may still arrive, so each handler compares its own socket
    // with socket_ and ignores older ones.
    if (socket_) socket_->deleteLater();
    socket_ = new QLocalSocket;
    hello_.clear();
    QLocalSocket* s = socket_;
    QObject::connect(s, &QLocalSocket::connected, context_, [this, s] {
        if (s == socket_) onConnected();
    });
    QObject::connect(s, &QLocalSocket::readyRead, context_, [this, s] {
        if (s == socket_) onReadyRead();
    });
    // Queued: a write inside the driver may notice the end, and the driver must not be
    // re-entered from its own write.
    QObject::connect(
        s, &QLocalSocket::disconnected, context_,
        [this, s] {
            if (s == socket_) onGone();
        },
        Qt::QueuedConnection);
    // One failure can raise both this signal and disconnected. The first onGone() clears socket_,
    // so the second handler does nothing. An error that leaves the socket connected is ignored.
    QObject::connect(
        s, &QLocalSocket::errorOccurred, context_,
        [this, s](QLocalSocket::LocalSocketError) {
            if (s == socket_ && s->state() != QLocalSocket::ConnectedState) onGone();
        },
        Qt::QueuedConnection);
    socket_->connectToServer(path_);
}

void AccessorySocketClient::onConnected() {
    if (!localPeerIsSameUser(socket_)) {
        logf("Accessory socket %s: peer is not this user, closed", qPrintable(path_));
        // Aborting raises disconnected, and the queued onGone() then cleans up and schedules the
        // retry.
        socket_->abort();
        return;
    }
    loggedFailure_ = false;
}

void AccessorySocketClient::onReadyRead() {
    if (!socket_) return;
    if (accessory_) {
        link_->deliverToHost(socket_->readAll());
        return;
    }
    hello_.append(socket_->readAll());
    const int nl = hello_.indexOf('\n');
    if (nl < 0) {
        // The identity line may arrive in pieces, so it is collected until a newline shows up.
        // 4096 bytes without one are still tolerated; 4097 are not.
        if (hello_.size() > kMaxHelloBytes) {
            logf("Accessory socket %s: no identity line, closed", qPrintable(path_));
            socket_->abort();
        }
        return;
    }
    AccessoryInfo info;
    if (nl > kMaxHelloBytes || !parseHello(hello_.left(nl), &info)) {
        logf("Accessory socket %s: bad identity line, closed", qPrintable(path_));
        socket_->abort();
        return;
    }
    // One read can hold the identity line and the first stream bytes: after "{...}\nAB" the rest
    // is "AB", which is forwarded once the accessory is attached.
    const QByteArray rest = hello_.mid(nl + 1);
    hello_.clear();
    link_ = std::make_shared<Link>(this);
    accessory_ = AccessoryManager::shared().connect(info, link_);
    logf("Accessory socket %s: attached %s", qPrintable(path_), qPrintable(info.modelNumber));
    if (!rest.isEmpty()) link_->deliverToHost(rest);
}

void AccessorySocketClient::onGone() {
    if (accessory_) {
        // The members are cleared and the link detached before the disconnect is reported, so code
        // run by the notice already sees the client as unattached.
        auto a = accessory_;
        accessory_.reset();
        if (link_) link_->detach();
        link_.reset();
        logf("Accessory socket %s: accessory gone", qPrintable(path_));
        AccessoryManager::shared().disconnect(a, true);
    }
    if (socket_) {
        QObject::disconnect(socket_, nullptr, context_, nullptr);
        socket_->deleteLater();
        socket_ = nullptr;
    }
    scheduleRetry();
}

// Requires all six strings and the protocol array; empty strings and an empty array pass, and
// unknown keys are ignored. On false, info may be partly filled, so callers must discard it.
bool AccessorySocketClient::parseHello(const QByteArray& line, AccessoryInfo* info) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject o = doc.object();
    auto field = [&](const char* key, QString* out) {
        const QJsonValue v = o.value(key);
        if (!v.isString() || v.toString().size() > kMaxField) return false;
        *out = v.toString();
        return true;
    };
    if (!field("name", &info->name) || !field("manufacturer", &info->manufacturer) ||
        !field("modelNumber", &info->modelNumber) || !field("serialNumber", &info->serialNumber) ||
        !field("firmwareRevision", &info->firmwareRevision) || !field("hardwareRevision", &info->hardwareRevision))
        return false;
    const QJsonValue protocols = o.value("protocolStrings");
    if (!protocols.isArray() || protocols.toArray().size() > kMaxProtocols) return false;
    info->protocolStrings.clear();
    for (const QJsonValue& p : protocols.toArray()) {
        if (!p.isString() || p.toString().size() > kMaxField) return false;
        info->protocolStrings << p.toString();
    }
    return true;
}

// ---------------------------------------------------------------------------------------
// Device side

QByteArray AccessoryEmulatorServer::helloFor(const AccessoryInfo& info) {
    QJsonObject o{{"name", info.name},
                  {"manufacturer", info.manufacturer},
                  {"modelNumber", info.modelNumber},
                  {"serialNumber", info.serialNumber},
                  {"firmwareRevision", info.firmwareRevision},
                  {"hardwareRevision", info.hardwareRevision},
                  {"protocolStrings", QJsonArray::fromStringList(info.protocolStrings)}};
    // JSON escapes line breaks inside strings, so the newline added here is the only raw one and
    // marks the end of the identity.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

AccessoryEmulatorServer::AccessoryEmulatorServer(std::shared_ptr<AccessoryEmulator> emulator)
    : emulator_(std::move(emulator)) {
    // Bytes the emulator sends while no host is attached are dropped. The sink captures this and
    // the emulator is shared, so the destructor has to clear it.
    emulator_->setHostSink([this](const QByteArray& bytes) {
        if (host_) host_->write(bytes);
    });
}

AccessoryEmulatorServer::~AccessoryEmulatorServer() {
    emulator_->setHostSink({});
    close();
}

bool AccessoryEmulatorServer::listen(const QString& path, QString* error) {
    close();
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            *error = path + " exists and is not a socket of this user";
            return false;
        }
        // A socket file left by an earlier run would make listen() fail, so it is removed, but
        // only after the type and owner checks.
        QLocalServer::removeServer(path);
    }
    server_ = new QLocalServer;
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        *error = server_->errorString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    // The option sets the mode on most systems; make sure nobody else may connect.
    ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR);
    path_ = path;
    QObject::connect(server_, &QLocalServer::newConnection, server_, [this] { onNewConnection(); });
    return true;
}

void AccessoryEmulatorServer::close() {
    if (host_) {
        // Signals are cut before the abort so that the disconnected handler does not run in the
        // middle of closing. The host goes before the server because accepted sockets are children
        // of the server.
        QObject::disconnect(host_, nullptr, nullptr, nullptr);
        host_->abort();
        host_->deleteLater();
        host_ = nullptr;
    }
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
}

void AccessoryEmulatorServer::onNewConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        // With two connections pending, the first from this user becomes the host and the second
        // is refused as busy.
        if (host_ || !localPeerIsSameUser(s)) {
            logf("Accessory emulator: connection refused (%s)", host_ ? "busy" : "another user");
            s->abort();
            s->deleteLater();
            continue;
        }
        host_ = s;
        emulator_->openChannel(AccessoryEmulator::kProtocol);
        QObject::connect(s, &QLocalSocket::readyRead, server_, [this, s] {
            if (s == host_) emulator_->receiveFromHost(s->readAll());
        });
        QObject::connect(s, &QLocalSocket::disconnected, server_, [this, s] {
            if (s != host_) return;
            // Clearing host_ frees the place for the next host; the server keeps listening.
            host_ = nullptr;
            emulator_->closeChannel();
            s->deleteLater();
            logf("Accessory emulator: host gone");
        });
        s->write(helloFor(emulator_->info()));
        logf("Accessory emulator: host attached");
    }
}

}  // namespace platform

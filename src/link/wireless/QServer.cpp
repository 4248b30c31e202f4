/*
 * Opens one TCP port on IPv4 and, where it can, the same port on IPv6, and reports what happens to
 * a delegate. start() binds through listenOnPort, then either reports success at once or, with a
 * service type, publishes the port and reports when discovery answers. A non-zero registeredPort_
 * is what marks the server as started, so it is set before publishing and cleared after the
 * listeners are gone. New sockets go through accept() to the delegate, and the objects it returns
 * stay in connections_ until closed.
 */
#include "link/wireless/QServer.h"

#include <cassert>
#include <cerrno>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/Log.h"

QServer::QServer(const QString& domain, const QString& type, const QString& name, uint64_t preferredPort)
    : domain_(domain), type_(type), name_(name), preferredPort_(preferredPort) {
    assert((domain.isEmpty() && name.isEmpty()) || !type.isEmpty());
    assert(preferredPort < 65536);
    platform::logf("-CREATED QSERVER WITH name %s type %s domain %s port %d", qPrintable(name), qPrintable(type),
                   qPrintable(domain), int(preferredPort));
}

// While started, this still calls the delegate through stop(), so the delegate must outlive the
// server or be unset first.
QServer::~QServer() { stop(); }

int QServer::listeningSocketCount() const { return int(bool(listen4_)) + int(bool(listen6_)); }

void QServer::logWithFormat(const QString& message) {
    if (delegate_) delegate_->serverLog(this, message);
}

// Both listeners are local to one attempt, so a failed attempt closes whatever it had bound. If
// 8000 is preferred but taken and there is a type, the next attempt asks for port 0; without a
// type nothing would announce the new number, so it is an error. Returns 0 with *error filled in
// on failure.
uint16_t QServer::listenOnPort(QString* error) {
    uint16_t requested = uint16_t(preferredPort_);
    for (int retry = 0; retry < 15; ++retry) {
        auto v4 = std::make_unique<QTcpServer>();
        auto v6 = disableIPv6 ? nullptr : std::make_unique<QTcpServer>();
        if (!v4->listen(QHostAddress::AnyIPv4, requested)) {
            // A port of our choosing that is taken: let the system choose when we advertise.
            if (v4->serverError() == QAbstractSocket::AddressInUseError && requested != 0 && !type_.isEmpty()) {
                requested = 0;
                continue;
            }
            *error = v4->errorString();
            return 0;
        }
        const uint16_t port = v4->serverPort();
        platform::logf("-boundPort:%d", int(port));
        // IPv6 must take the very port IPv4 got, since a single number is stored and published.
        if (v6 && !v6->listen(QHostAddress::AnyIPv6, port)) {
            const auto e = v6->serverError();
            if (e == QAbstractSocket::UnsupportedSocketOperationError) {
                v6.reset();  // no IPv6 here: IPv4 alone
            } else if (e == QAbstractSocket::AddressInUseError && requested == 0) {
                continue;  // the system's v4 port is taken on v6: a new port
            } else {
                *error = v6->errorString();
                return 0;
            }
        }
        // Zero must not get out as a port: start() reads it as failure and isStarted() as stopped.
        if (port == 0 || (requested != 0 && port != requested)) {
            *error = "bound to an unexpected port";
            return 0;
        }
        for (QTcpServer* l : {v4.get(), v6.get()}) {
            if (!l) continue;
            connect(l, &QTcpServer::newConnection, this, [this, l] { accept(l); });
            platform::logf("-Created listeningSocket");
        }
        // Only now do the listeners outlive the call; the raw pointers held by the lambdas stay
        // valid until stop() resets these members.
        listen4_ = std::move(v4);
        listen6_ = std::move(v6);
        return port;
    }
    *error = "no free port";
    return 0;
}

void QServer::start() {
    assert(!isStarted());
    logWithFormat("starting");
    QString error;
    const uint16_t port = listenOnPort(&error);
    if (port == 0) {
        // The code is the same for every bind failure; the text tells the causes apart.
        didStopWithError(EADDRINUSE, error);
        return;
    }
    // Has to precede reregister(), which does nothing unless the server is started and publishes
    // this number.
    registeredPort_ = port;
    if (!type_.isEmpty())
        reregister();
    else
        didStart();
}

void QServer::stop() {
    if (!isStarted()) return;
    logWithFormat("stopping");
    closeAllConnections();
    deregister();
    // Qt makes accepted sockets children of their listener, so the listeners go only after the
    // connections have been closed.
    listen4_.reset();
    listen6_.reset();
    registeredPort_ = 0;
    logWithFormat("did stop");
}

// Does nothing while a publication exists; after deregister() it publishes the same port again,
// and success reports serverDidStart once more.
void QServer::reregister() {
    if (type_.isEmpty() || !isStarted() || netService_) return;
    netService_ = platform::ServiceDiscovery::shared().publish(name_, type_, domain_, uint16_t(registeredPort_));
    connect(netService_.get(), &platform::ServicePublication::published, this, [this](const QString& n) {
        registeredName_ = n;
        didStart();
    });
    connect(netService_.get(), &platform::ServicePublication::failed, this, [this](int code, const QString& msg) {
        platform::logf("__service failed with error %d (%s)", code, qPrintable(msg));
        // The service object reports from inside itself: stop once its call has returned.
        QTimer::singleShot(0, this, [this, code, msg] {
            // Stopping first leaves the server startable again by the time the delegate hears of
            // the error.
            stop();
            didStopWithError(code, msg);
        });
    });
}

void QServer::deregister() {
    if (netService_) {
        // Disconnected first so no late signal arrives, then deleted from the event loop because
        // the object may be in the middle of a call. Listening and open connections carry on.
        netService_->disconnect(this);
        netService_.release()->deleteLater();
    }
    registeredName_.clear();
}

void QServer::didStart() {
    logWithFormat(QString("did start on port %1").arg(registeredPort_));
    if (delegate_) delegate_->serverDidStart(this);
}

void QServer::didStopWithError(int code, const QString& message) {
    logWithFormat("did stop with error " + message);
    if (delegate_) delegate_->serverDidStopWithError(this, code, message);
}

void QServer::accept(QTcpServer* listener) {
    // One signal may stand for several waiting sockets, so the queue is drained. The sequence
    // number counts refused sockets too.
    while (QTcpSocket* socket = listener->nextPendingConnection()) {
        QObject* connection = delegate_ ? delegate_->connectionForSocket(this, socket) : nullptr;
        ++connectionSequenceNumber_;
        if (connection) {
            logWithFormat(QString::asprintf("start connection %p", static_cast<void*>(connection)));
            connections_.insert(connection);
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void QServer::closeConnection(QObject* connection, bool notify) {
    logWithFormat(QString::asprintf("close connection %p", static_cast<void*>(connection)));
    // Erasing before notifying means a repeated or nested close of the same connection tells the
    // delegate nothing more. The set does not own the object.
    if (!connections_.erase(connection)) return;
    if (notify && delegate_) delegate_->serverCloseConnection(this, connection);
}

void QServer::closeAllConnections() {
    while (!connections_.empty()) closeConnection(*connections_.begin(), true);
}

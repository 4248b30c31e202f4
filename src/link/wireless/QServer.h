#pragma once
// A TCP listening server on one port over IPv4 and IPv6 that, given a service type, advertises
// the port through the platform's service discovery. Each accepted socket is offered to the
// delegate, which takes it or refuses it (the socket is then closed). Main thread only.
#include <cstdint>
#include <memory>
#include <set>

#include <QObject>
#include <QString>

#include "platform/net/ServiceDiscovery.h"

class QTcpServer;
class QTcpSocket;
class QServer;

class QServerDelegate {
public:
    virtual ~QServerDelegate() = default;
    // Listening and, with a type, published.
    virtual void serverDidStart(QServer*) {}
    virtual void serverDidStopWithError(QServer*, int code, const QString& message) {}
    // An accepted socket: return the connection object that takes it (and the socket), or
    // nullptr to refuse it.
    virtual QObject* connectionForSocket(QServer*, QTcpSocket*) { return nullptr; }
    virtual void serverCloseConnection(QServer*, QObject* connection) {}
    virtual void serverLog(QServer*, const QString& message) {}
};

class QServer : public QObject {
    Q_OBJECT
public:
    // A type is required whenever a domain or a name is given; the port is below 65,536.
    QServer(const QString& domain, const QString& type, const QString& name, uint64_t preferredPort);
    ~QServer() override;

    bool disableIPv6 = false;
    QString domain() const { return domain_; }
    QString type() const { return type_; }
    QString name() const { return name_; }
    uint64_t preferredPort() const { return preferredPort_; }
    void setDelegate(QServerDelegate* d) { delegate_ = d; }

    uint64_t connectionSequenceNumber() const { return connectionSequenceNumber_; }
    uint64_t registeredPort() const { return registeredPort_; }
    QString registeredName() const { return registeredName_; }
    bool isStarted() const { return registeredPort_ != 0; }
    bool isDeregistered() const { return !type_.isEmpty() && !netService_; }
    std::set<QObject*> connections() const { return connections_; }
    // Address families listened on (1 or 2 while started).
    int listeningSocketCount() const;

    void start();
    void stop();
    void reregister();
    void deregister();
    void closeConnection(QObject* connection, bool notify);
    void closeOneConnection(QObject* connection) { closeConnection(connection, false); }
    void closeAllConnections();

    void logWithFormat(const QString& message);

private:
    uint16_t listenOnPort(QString* error);
    void accept(QTcpServer* listener);
    void didStart();
    void didStopWithError(int code, const QString& message);

    QString domain_, type_, name_;
    uint64_t preferredPort_ = 0;
    QServerDelegate* delegate_ = nullptr;
    uint64_t connectionSequenceNumber_ = 0;
    uint64_t registeredPort_ = 0;
    QString registeredName_;
    std::set<QObject*> connections_;
    std::unique_ptr<QTcpServer> listen4_, listen6_;
    std::unique_ptr<platform::ServicePublication> netService_;
};

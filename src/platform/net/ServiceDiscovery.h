#pragma once
// Bonjour-style service discovery: publish a service, browse for services of a type, resolve a
// found service to addresses and a port. Two backends:
// - Avahi, through libavahi-client and the system's mDNS daemon;
// - loopback: every published service is an announcement file in a per-user runtime folder and
//   resolves to 127.0.0.1; for tests and for machines without the daemon.
// Service types and domains are written in their Bonjour form ("_generator._tcp.", "local.").
// All objects live on the main thread and report through their signals from its event loop.
#include <memory>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

namespace platform {

// One service a browser reported. Avahi reports a service once per interface and protocol,
// so the same (name, type, domain) can come more than once with different interfaces.
struct ServiceInfo {
    QString name;
    QString type;
    QString domain;
    int interfaceIndex = -1;  // -1: any (loopback)
    int protocol = -1;        // 0 IPv4, 1 IPv6, -1 any
    bool sameService(const ServiceInfo& o) const { return name == o.name && type == o.type && domain == o.domain; }
};

struct ResolvedService {
    QString hostName;
    QList<QHostAddress> addresses;
    quint16 port = 0;
};

// A published service; it stays published until the object goes.
class ServicePublication : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The name the service was published under (after any rename on a conflict); empty until
    // published.
    virtual QString registeredName() const = 0;

signals:
    void published(const QString& registeredName);
    // The name was taken by another host and the service is being published under this one.
    void renamed(const QString& newName);
    void failed(int code, const QString& message);
};

// Browses while it lives.
class ServiceBrowser : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void found(const platform::ServiceInfo& service);
    void removed(const platform::ServiceInfo& service);
    void failed(int code, const QString& message);
};

// One resolve; dropping the object cancels it (no signal follows).
class ServiceResolver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void resolved(const platform::ResolvedService& result);
    void failed(int code, const QString& message);
};

class ServiceDiscovery {
public:
    enum class Backend { Avahi, Loopback };
    virtual ~ServiceDiscovery() = default;

    // The discovery in use, made at first use: the QUORVEX_DISCOVERY environment variable picks
    // "avahi" or "loopback"; unset, Avahi when its daemon answers, else loopback.
    static ServiceDiscovery& shared();
    // Replaces the shared discovery (tests); nullptr makes the next shared() choose again.
    static void setShared(std::unique_ptr<ServiceDiscovery> discovery);

    // A loopback discovery on `folder` (created when missing).
    static std::unique_ptr<ServiceDiscovery> makeLoopback(const QString& folder);
    // The default loopback folder: QUORVEX_DISCOVERY_DIR, else $XDG_RUNTIME_DIR/quorvex-services,
    // else a per-user folder in the temporary folder.
    static QString defaultLoopbackFolder();
    // Avahi, or nullptr when the daemon does not answer.
    static std::unique_ptr<ServiceDiscovery> makeAvahi();

    virtual Backend backend() const = 0;
    // An empty name publishes under the host name. On a name conflict the service is renamed
    // ("name #2", "name #3", ...) and published again.
    virtual std::unique_ptr<ServicePublication> publish(const QString& name, const QString& type, const QString& domain,
                                                        quint16 port) = 0;
    virtual std::unique_ptr<ServiceBrowser> browse(const QString& type, const QString& domain) = 0;
    virtual std::unique_ptr<ServiceResolver> resolve(const ServiceInfo& service) = 0;
};

// The next name to try after a conflict ("name" -> "name #2", "name #2" -> "name #3").
QString alternativeServiceName(const QString& name);
// The host name services are published under when none is given.
QString defaultServiceName();

}  // namespace platform

Q_DECLARE_METATYPE(platform::ServiceInfo)
Q_DECLARE_METATYPE(platform::ResolvedService)

/*
 * Publishes, finds and resolves services through JSON files in one folder, and chooses between
 * that and Avahi for the shared discovery. A publication writes a file named by a hash of name,
 * type and domain; a browser lists the folder and reports what changed since its last pass; a
 * resolver computes the same hash and reads the port. They share readAnnouncement(), which treats
 * the file of a dead process as absent. Work starts from a zero timer, so the creator can connect
 * to the signals first.
 */
#include "platform/net/ServiceDiscovery.h"

#include <csignal>
#include <cerrno>
#include <limits>
#include <map>
#include <optional>

#include <sys/types.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

#include "platform/Log.h"
#include "platform/files/AtomicFile.h"

namespace platform {

namespace {

// shared() and setShared() work on this one slot. As a function-local static it is built at first
// use, whatever the order in which other statics start.
std::unique_ptr<ServiceDiscovery>& sharedSlot() {
    static std::unique_ptr<ServiceDiscovery> slot;
    return slot;
}

// ---------------------------------------------------------------------------------------
// Loopback: one JSON announcement per published service, named by a hash of its identity.

struct Announcement {
    QString name, type, domain;
    quint16 port = 0;
    qint64 pid = 0;
    QString instance;  // which publication wrote it
};

QString announcementFile(const QString& folder, const QString& name, const QString& type, const QString& domain) {
    // The null characters keep the parts apart: without them "ab" + "c" and "a" + "bc" would hash
    // alike. The hash also keeps a slash in a service name out of the path.
    const QByteArray id = (name + QChar(0) + type + QChar(0) + domain).toUtf8();
    return folder + "/" + QCryptographicHash::hash(id, QCryptographicHash::Sha1).toHex() + ".json";
}

bool processAlive(qint64 pid) {
    // pid_t is narrower than the 64-bit number in the file, so 4294967297 could wrap to 1. Zero
    // and negative values would make kill() address process groups instead of one process.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;  // no process of ours, however it wraps
    // Signal 0 delivers nothing and only checks the target. EPERM means that the process exists
    // but belongs to another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

std::optional<Announcement> readAnnouncement(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 64 * 1024) return std::nullopt;
    // Text that is not valid JSON gives an empty object here, and is then turned away by the check
    // for an empty name.
    const QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    Announcement a;
    a.name = o.value("name").toString();
    a.type = o.value("type").toString();
    a.domain = o.value("domain").toString();
    const int port = o.value("port").toInt(0);
    a.pid = o.value("pid").toInteger(0);  // 0 for a number that is not a whole one in range
    a.instance = o.value("instance").toString();
    // The port stays an int until its range is checked: cast first, 70000 would become 4464 and
    // pass.
    if (a.name.isEmpty() || a.type.isEmpty() || port <= 0 || port > 65535) return std::nullopt;
    a.port = quint16(port);
    // An announcement of a process that died without removing it is stale.
    if (!processAlive(a.pid)) return std::nullopt;
    return a;
}

// The announcement is created exclusively, so that of two instances starting together one
// takes the name and the other the next one; each removes only the announcement it wrote.
class LoopbackPublication : public ServicePublication {
public:
    LoopbackPublication(QString folder, QString name, QString type, QString domain, quint16 port)
        : folder_(std::move(folder)),
          type_(std::move(type)),
          domain_(std::move(domain)),
          port_(port),
          instance_(QString::number(QRandomGenerator::system()->generate64(), 16)) {
        // With this as the context object, the call is dropped if the publication is destroyed
        // before the event loop runs it.
        QTimer::singleShot(0, this, [this, name] { publishAs(name); });
    }
    ~LoopbackPublication() override {
        if (path_.isEmpty()) return;
        // The file is read again because another publication may hold the path by now. The random
        // instance tells them apart even within one process, where the pid would be the same.
        const auto a = readAnnouncement(path_);
        if (a && a->instance == instance_) QFile::remove(path_);
    }
    QString registeredName() const override { return registered_; }

private:
    // Tries names until one can be created. Each pass first looks for a live owner, then attempts
    // an exclusive create, which settles the race with a process that looked at the same moment.
    // The bound of 100 passes keeps a crowded folder from blocking the event loop for good.
    void publishAs(QString name) {
        bool staleRemoved = false;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString path = announcementFile(folder_, name, type_, domain_);
            // A live owner costs this name: with "Desk" taken, the next pass tries "Desk #2" under
            // a different file, since the name is part of the hash.
            if (readAnnouncement(path)) {
                name = alternativeServiceName(name);
                emit renamed(name);
                continue;
            }
            QJsonObject o{{"name", name},         {"type", type_},       {"domain", domain_},
                          {"port", int(port_)},   {"host", "127.0.0.1"}, {"pid", double(::getpid())},
                          {"instance", instance_}};
            // The per-user runtime folder, outside the data folder; only this user reads it.
            AtomicFile f(path, AtomicFile::Confinement::None);
            f.setOwnerOnly(true);
            if (f.open() && f.write(QJsonDocument(o).toJson()) && f.commit(AtomicFile::Replace::No)) {
                // Path and name are stored before the signal, so a slot that calls
                // registeredName() already gets the final name.
                path_ = path;
                registered_ = name;
                emit published(name);
                return;
            }
            // Only EEXIST means a lost race and is worth another pass. Other errors would repeat
            // under any name, so they end the attempt; EIO stands in when no error number was
            // recorded.
            if (f.errorNumber() != EEXIST) {
                emit failed(f.errorNumber() ? f.errorNumber() : EIO,
                            "cannot write the announcement " + path + ": " + f.errorString());
                return;
            }
            // Taken meanwhile: a live one gives the next name at the top. A stale one, left by
            // a process that died, is removed once, and the name tried again.
            if (!readAnnouncement(path) && !staleRemoved) {
                staleRemoved = true;
                QFile::remove(path);
            }
        }
        emit failed(EEXIST, "no free service name");
    }

    QString folder_, type_, domain_;
    quint16 port_;
    QString instance_;
    QString path_;
    QString registered_;
};

class LoopbackBrowser : public ServiceBrowser {
public:
    LoopbackBrowser(QString folder, QString type, QString domain)
        : folder_(std::move(folder)), type_(std::move(type)), domain_(std::move(domain)) {
        // The folder has to exist before it can be watched; the LoopbackDiscovery constructor
        // creates it.
        watcher_.addPath(folder_);
        connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { rescan(); });
        // Stale announcements (a peer that was killed) vanish on the next pass.
        connect(&poll_, &QTimer::timeout, this, [this] { rescan(); });
        poll_.start(1000);
        QTimer::singleShot(0, this, [this] { rescan(); });
    }

private:
    // Builds the current list and reports the difference: with A and B known and B and C present,
    // it emits removed(A) and found(C). The key is the file name, a hash of the identity, so a
    // service that returns with another port between two passes causes no signal.
    void rescan() {
        std::map<QString, ServiceInfo> now;
        const QStringList files = QDir(folder_).entryList({"*.json"}, QDir::Files);
        for (const QString& file : files) {
            const auto a = readAnnouncement(folder_ + "/" + file);
            if (!a || a->type != type_ || a->domain != domain_) continue;
            now[file] = ServiceInfo{a->name, a->type, a->domain, -1, -1};
        }
        // The new list is stored before any signal goes out, and the loops run over local copies,
        // so a slot that leads to another rescan neither disturbs them nor gets the same change
        // twice.
        const auto before = known_;
        known_ = now;
        for (const auto& [file, info] : before)
            if (!now.count(file)) emit removed(info);
        for (const auto& [file, info] : now)
            if (!before.count(file)) emit found(info);
    }

    QString folder_, type_, domain_;
    QFileSystemWatcher watcher_;
    QTimer poll_;
    std::map<QString, ServiceInfo> known_;
};

class LoopbackResolver : public ServiceResolver {
public:
    LoopbackResolver(const QString& folder, const ServiceInfo& s) {
        // The path is worked out now, so the delayed call needs neither the folder nor the service
        // reference, which may be gone by then.
        const QString path = announcementFile(folder, s.name, s.type, s.domain);
        QTimer::singleShot(0, this, [this, path] {
            const auto a = readAnnouncement(path);
            if (!a) {
                emit failed(ENOENT, "service not found");
                return;
            }
            emit resolved(ResolvedService{"localhost", {QHostAddress(QHostAddress::LocalHost)}, a->port});
        });
    }
};

class LoopbackDiscovery : public ServiceDiscovery {
public:
    explicit LoopbackDiscovery(QString folder) : folder_(std::move(folder)) {
        QDir().mkpath(folder_);
        // Set at every construction, so a folder left from an earlier run is narrowed to its owner
        // too.
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    Backend backend() const override { return Backend::Loopback; }
    std::unique_ptr<ServicePublication> publish(const QString& name, const QString& type, const QString& domain,
                                                quint16 port) override {
        return std::make_unique<LoopbackPublication>(folder_, name.isEmpty() ? defaultServiceName() : name, type,
                                                     domain, port);
    }
    std::unique_ptr<ServiceBrowser> browse(const QString& type, const QString& domain) override {
        return std::make_unique<LoopbackBrowser>(folder_, type, domain);
    }
    std::unique_ptr<ServiceResolver> resolve(const ServiceInfo& service) override {
        return std::make_unique<LoopbackResolver>(folder_, service);
    }

private:
    QString folder_;
};

}  // namespace

QString alternativeServiceName(const QString& name) {
    char* next = avahi_alternative_service_name(name.toUtf8().constData());
    if (!next) return name + " #2";
    // Avahi allocated the string, so it is copied first and then released with avahi_free().
    const QString out = QString::fromUtf8(next);
    avahi_free(next);
    return out;
}

QString defaultServiceName() {
    const QString host = QHostInfo::localHostName();
    return host.isEmpty() ? QStringLiteral("Quorvex") : host;
}

QString ServiceDiscovery::defaultLoopbackFolder() {
    const QByteArray dir = qgetenv("QUORVEX_DISCOVERY_DIR");
    if (!dir.isEmpty()) return QString::fromLocal8Bit(dir);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime) + "/quorvex-services";
    // The temporary folder is shared between users, so the user id in the name gives each their
    // own.
    return QDir::tempPath() + QString("/quorvex-services-%1").arg(::getuid());
}

std::unique_ptr<ServiceDiscovery> ServiceDiscovery::makeLoopback(const QString& folder) {
    return std::make_unique<LoopbackDiscovery>(folder);
}

namespace {

// Asked for by name but not there: every operation fails, so the link reports it instead of
// offering itself where no other machine can see it.
constexpr const char* kAvahiMissing = "Avahi is not available (no daemon answers)";

// Each reports the failure once its creator has connected to it.
template <class Base>
void failSoon(Base* object) {
    // The object is the timer's context as well, so dropping it before the event loop turns means
    // no signal.
    QTimer::singleShot(0, object, [object] { emit object->failed(-1, QString::fromLatin1(kAvahiMissing)); });
}
struct FailedPublication : ServicePublication {
    FailedPublication() { failSoon<ServicePublication>(this); }
    QString registeredName() const override { return {}; }
};
struct FailedBrowser : ServiceBrowser {
    FailedBrowser() { failSoon<ServiceBrowser>(this); }
};
struct FailedResolver : ServiceResolver {
    FailedResolver() { failSoon<ServiceResolver>(this); }
};

class UnavailableDiscovery : public ServiceDiscovery {
public:
    // Reports Avahi although no daemon answers, since that is the backend that was asked for.
    Backend backend() const override { return Backend::Avahi; }
    std::unique_ptr<ServicePublication> publish(const QString&, const QString&, const QString&, quint16) override {
        return std::make_unique<FailedPublication>();
    }
    std::unique_ptr<ServiceBrowser> browse(const QString&, const QString&) override {
        return std::make_unique<FailedBrowser>();
    }
    std::unique_ptr<ServiceResolver> resolve(const ServiceInfo&) override { return std::make_unique<FailedResolver>(); }
};

}  // namespace

ServiceDiscovery& ServiceDiscovery::shared() {
    auto& slot = sharedSlot();
    if (!slot) {
        const QByteArray want = qgetenv("QUORVEX_DISCOVERY");
        // Any value but "loopback" tries Avahi first. If that gives nothing, "avahi" gets the
        // failing discovery, while an unset or unknown value falls through to loopback.
        if (want != "loopback") slot = makeAvahi();
        if (!slot && want == "avahi") {
            logf("%s; the wireless link cannot be offered", kAvahiMissing);
            slot = std::make_unique<UnavailableDiscovery>();
        }
        if (!slot) slot = makeLoopback(defaultLoopbackFolder());
    }
    return *slot;
}

// The assignment destroys the previous discovery, so references from earlier shared() calls end
// here.
void ServiceDiscovery::setShared(std::unique_ptr<ServiceDiscovery> discovery) { sharedSlot() = std::move(discovery); }

}  // namespace platform

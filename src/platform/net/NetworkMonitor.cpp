/*
 * Works out whether the machine reaches a network and over which kinds of interface, and announces
 * changes. A scan joins Qt's interface list with the kernel's route tables, pathFromInterfaces
 * reduces it to a NetworkPath, and networkStateForPath reduces that to one number. The system
 * backend prefers QNetworkInformation and falls back to the scan, calling its handler when the
 * path differs from the last one reported. NetworkMonitor holds back a path that arrives before
 * networkMon() is called; after that, each reported path updates the stored number and posts the
 * notification.
 */
#include "platform/net/NetworkMonitor.h"

#include <algorithm>

#include <QFile>
#include <QHostAddress>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QObject>

#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace platform {

bool NetworkPath::usesInterfaceType(InterfaceKind kind) const {
    return std::find(interfaces.begin(), interfaces.end(), kind) != interfaces.end();
}

namespace {

// Reaches past the local networks: not loopback, link-local, private (10/8, 172.16/12,
// 192.168/16), shared (100.64/10), unique-local (fc00::/7), site-local, multicast or unspecified.
bool isGlobalAddress(const QString& text) {
    const QHostAddress a(text);
    // Text that does not parse gives a null address and counts as not global.
    if (a.isNull() || a.isLoopback() || a.isLinkLocal() || a.isMulticast() || a.isSiteLocal() ||
        a.isUniqueLocalUnicast() || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6)
        return false;
    if (a.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 v = a.toIPv4Address();
        const auto in = [v](quint32 net, int bits) { return (v >> (32 - bits)) == (net >> (32 - bits)); };
        return !in(0x0A000000, 8) && !in(0xAC100000, 12) && !in(0xC0A80000, 16) && !in(0x64400000, 10) &&
               !in(0x00000000, 8) && v != 0xFFFFFFFFu;
    }
    return true;
}

// A default route is enough by itself, which covers a machine with a private address behind a
// router. Without one, a single global address of either family will do.
bool reachesOut(const InterfaceInfo& i) {
    if (i.defaultRoute) return true;
    for (const QString& a : i.ipv4Addresses)
        if (isGlobalAddress(a)) return true;
    for (const QString& a : i.ipv6Addresses)
        if (isGlobalAddress(a)) return true;
    return false;
}

QByteArray readProcFile(const QString& path) {
    // /proc files report no size, so they are read whole rather than tested for the end.
    QFile f(path);
    // A file that cannot be opened reads as empty, which the parsers turn into no routes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Keeps the table's order, because defaultRouteInterface takes the first entry. simplified() turns
// tabs and padding into single spaces, and the empty last line fails the column count.
std::vector<QString> ipv4DefaultRoutes(const QByteArray& text) {
    std::vector<QString> out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 1; n < lines.size(); ++n) {  // line 0: the column titles
        const QList<QByteArray> cols = lines[n].simplified().split(' ');
        // Iface Destination Gateway Flags ...: the default route has destination 0 and is up.
        if (cols.size() > 3 && cols[1] == "00000000" && (cols[3].toUInt(nullptr, 16) & 1u))
            out.push_back(QString::fromUtf8(cols[0]));
    }
    return out;
}

}  // namespace

// An empty list, or one without a usable interface, leaves the path unsatisfied. Kinds are listed
// once, in order of first appearance: two wired interfaces and a WiFi one give {WiredEthernet,
// WiFi}. samePath relies on there being no repeats.
NetworkPath pathFromInterfaces(const std::vector<InterfaceInfo>& list) {
    NetworkPath path;
    for (const InterfaceInfo& i : list) {
        if (!i.up || !i.running || !i.hasAddress || i.kind == InterfaceKind::Loopback || !reachesOut(i)) continue;
        path.satisfied = true;
        if (!path.usesInterfaceType(i.kind)) path.interfaces.push_back(i.kind);
    }
    return path;
}

std::vector<QString> defaultRouteInterfaces(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes) {
    std::vector<QString> out = ipv4DefaultRoutes(ipv4Routes);
    constexpr uint32_t kUp = 0x0001, kReject = 0x0200;
    for (const QByteArray& line : ipv6Routes.split('\n')) {
        // Destination, its prefix length, source, its prefix length, next hop, metric, use and
        // reference counts, flags, interface.
        const QList<QByteArray> cols = line.simplified().split(' ');
        // 32 hex zeros with prefix length "00" is ::/0, the IPv6 default route.
        if (cols.size() < 10 || cols[0] != QByteArray(32, '0') || cols[1] != "00") continue;
        const uint32_t flags = cols[8].toUInt(nullptr, 16);
        // The kernel can list a reject route for ::/0 on lo when there is no IPv6 connection;
        // counting it would report a route that leads nowhere.
        if (!(flags & kUp) || (flags & kReject) || cols[9] == "lo") continue;
        const QString name = QString::fromUtf8(cols[9]);
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

std::vector<InterfaceInfo> systemInterfaces() {
    // Read once before the loop, then matched to the interfaces by name.
    const std::vector<QString> routed = defaultRouteInterfaces(readProcFile(QStringLiteral("/proc/net/route")),
                                                               readProcFile(QStringLiteral("/proc/net/ipv6_route")));
    std::vector<InterfaceInfo> out;
    for (const QNetworkInterface& q : QNetworkInterface::allInterfaces()) {
        InterfaceInfo i;
        i.name = q.name();
        const auto flags = q.flags();
        i.up = flags.testFlag(QNetworkInterface::IsUp);
        i.running = flags.testFlag(QNetworkInterface::IsRunning);
        i.hasAddress = !q.addressEntries().isEmpty();
        for (const QNetworkAddressEntry& e : q.addressEntries()) {
            QHostAddress ip = e.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol) {
                i.ipv4Addresses.push_back(ip.toString());
            } else if (ip.protocol() == QAbstractSocket::IPv6Protocol) {
                // Drops the zone, so the text is "fe80::1" and not "fe80::1%eth0".
                ip.setScopeId(QString());
                i.ipv6Addresses.push_back(ip.toString());
            }
        }
        i.defaultRoute = std::find(routed.begin(), routed.end(), i.name) != routed.end();
        switch (q.type()) {
        case QNetworkInterface::Loopback:
            i.kind = InterfaceKind::Loopback;
            break;
        case QNetworkInterface::Wifi:
            i.kind = InterfaceKind::WiFi;
            break;
        case QNetworkInterface::Ethernet:
            i.kind = InterfaceKind::WiredEthernet;
            break;
        case QNetworkInterface::Phonet:
            i.kind = InterfaceKind::Cellular;
            break;
        default:
            i.kind = InterfaceKind::Other;
            break;
        }
        // Mobile-broadband modems show up as "wwan*" of no particular type.
        if (i.name.startsWith(QLatin1String("wwan"))) i.kind = InterfaceKind::Cellular;
        // Comes last so that the loopback flag wins over both the type and the name;
        // pathFromInterfaces skips interfaces by this kind.
        if (flags.testFlag(QNetworkInterface::IsLoopBack)) i.kind = InterfaceKind::Loopback;
        out.push_back(i);
    }
    return out;
}

// Looks at the IPv4 table alone. An empty answer means no default route, which
// preferredIPv4Address takes as no preference.
QString defaultRouteInterface() {
    const std::vector<QString> routes = ipv4DefaultRoutes(readProcFile(QStringLiteral("/proc/net/route")));
    return routes.empty() ? QString() : routes.front();
}

QString preferredIPv4Address(const std::vector<InterfaceInfo>& interfaces, const QString& defaultRoute) {
    const auto usable = [](const InterfaceInfo& i) {
        return i.up && i.kind != InterfaceKind::Loopback && !i.ipv4Addresses.empty();
    };
    for (const InterfaceInfo& i : interfaces)
        if (!defaultRoute.isEmpty() && i.name == defaultRoute && usable(i)) return i.ipv4Addresses.front();
    for (const InterfaceInfo& i : interfaces)
        if (usable(i)) return i.ipv4Addresses.front();
    return {};
}

QString preferredIPv4Address() { return preferredIPv4Address(systemInterfaces(), defaultRouteInterface()); }

// The order of the tests is the priority when several kinds are in use: {WiredEthernet, WiFi}
// gives NetworkStateWiFi.
int64_t networkStateForPath(const NetworkPath& path) {
    if (!path.satisfied) return NetworkStateNone;
    if (path.usesInterfaceType(InterfaceKind::WiFi)) return NetworkStateWiFi;
    if (path.usesInterfaceType(InterfaceKind::Cellular)) return NetworkStateCellular;
    if (path.usesInterfaceType(InterfaceKind::WiredEthernet)) return NetworkStateWiredEthernet;
    return NetworkStateOther;
}

namespace {

// Compares the kinds as sets, so {WiFi, Cellular} equals {Cellular, WiFi}. Checking one direction
// suffices because the sizes match and kinds do not repeat.
bool samePath(const NetworkPath& a, const NetworkPath& b) {
    if (a.satisfied != b.satisfied || a.interfaces.size() != b.interfaces.size()) return false;
    for (InterfaceKind k : a.interfaces)
        if (!b.usesInterfaceType(k)) return false;
    return true;
}

// The system's path source. start and cancel do their work on the main thread and wait for it, so
// the members below need no lock.
class SystemNetworkPathBackend final : public NetworkPathBackend {
public:
    SystemNetworkPathBackend(bool useNetworkInformation, std::function<std::vector<InterfaceInfo>()> interfaces,
                             double rescanSeconds)
        : useNetworkInformation_(useNetworkInformation),
          interfaces_(interfaces ? std::move(interfaces)
                                 : std::function<std::vector<InterfaceInfo>()>(systemInterfaces)),
          rescanSeconds_(rescanSeconds) {}
    ~SystemNetworkPathBackend() override { cancel(); }

    void start(Handler handler) override {
        runOnMainAndWait([this, &handler] {
            // Clears an earlier start first, including last_, so the new handler gets a first path
            // even when nothing has changed.
            stopOnMain();
            handler_ = std::move(handler);
            // Owns the two connections below: destroying it disconnects the lambdas that capture
            // this. info_ is Qt's shared instance and is not deleted here.
            context_ = std::make_unique<QObject>();
            info_ = nullptr;
            if (useNetworkInformation_ && QNetworkInformation::loadDefaultBackend())
                info_ = QNetworkInformation::instance();
            if (info_) {
                QObject::connect(info_, &QNetworkInformation::reachabilityChanged, context_.get(),
                                 [this] { evaluate(); });
                QObject::connect(info_, &QNetworkInformation::transportMediumChanged, context_.get(),
                                 [this] { evaluate(); });
            }
            // The first path is reported from inside start, before it returns.
            evaluate();
            // Interface changes have no signal; rescan while the scan decides.
            timer_.start(rescanSeconds_, [this] {
                // While QNetworkInformation knows the reachability, its signals drive the updates
                // and the timer's turns do nothing.
                if (!info_ || info_->reachability() == QNetworkInformation::Reachability::Unknown) evaluate();
            });
        });
    }

    void cancel() override {
        runOnMainAndWait([this] { stopOnMain(); });
    }

private:
    void stopOnMain() {
        timer_.stop();
        context_.reset();
        info_ = nullptr;
        handler_ = {};
        last_.reset();
    }

    // Without QNetworkInformation, or while it answers Unknown, the scan decides alone. Local and
    // Site count as satisfied just as Online does.
    NetworkPath current() const {
        if (!info_) return pathFromInterfaces(interfaces_());
        using R = QNetworkInformation::Reachability;
        using T = QNetworkInformation::TransportMedium;
        switch (info_->reachability()) {
        case R::Disconnected:
            return {};
        case R::Unknown:
            return pathFromInterfaces(interfaces_());
        case R::Local:
        case R::Site:
        case R::Online:
            break;
        }
        NetworkPath path;
        path.satisfied = true;
        switch (info_->transportMedium()) {
        case T::WiFi:
            path.interfaces = {InterfaceKind::WiFi};
            break;
        case T::Cellular:
            path.interfaces = {InterfaceKind::Cellular};
            break;
        case T::Ethernet:
            path.interfaces = {InterfaceKind::WiredEthernet};
            break;
        case T::Bluetooth:
            path.interfaces = {InterfaceKind::Other};
            break;
        default: {
            // A backend that knows reachability but not the medium: the usable interfaces.
            const NetworkPath scanned = pathFromInterfaces(interfaces_());
            // Reachability has already been confirmed, so an empty scan gives Other; the state
            // then becomes NetworkStateOther and not NetworkStateNone.
            path.interfaces = scanned.interfaces.empty() ? std::vector<InterfaceKind>{InterfaceKind::Other}
                                                         : scanned.interfaces;
            break;
        }
        }
        return path;
    }

    void evaluate() {
        if (!handler_) return;
        const NetworkPath path = current();
        if (last_ && samePath(*last_, path)) return;
        // Stored before the call, so an evaluation set off by the handler compares with the path
        // being reported.
        last_ = path;
        handler_(path);
    }

    const bool useNetworkInformation_;
    const std::function<std::vector<InterfaceInfo>()> interfaces_;
    const double rescanSeconds_;
    // Main thread only.
    Handler handler_;
    std::unique_ptr<QObject> context_;
    QNetworkInformation* info_ = nullptr;
    RepeatingTimer timer_;
    // Empty until the first report after a start.
    std::optional<NetworkPath> last_;
};

std::function<std::unique_ptr<NetworkPathBackend>()>& factory() {
    static std::function<std::unique_ptr<NetworkPathBackend>()> f;
    return f;
}

}  // namespace

std::unique_ptr<NetworkPathBackend> makeSystemNetworkPathBackend(bool useNetworkInformation,
                                                                 std::function<std::vector<InterfaceInfo>()> interfaces,
                                                                 double rescanSeconds) {
    return std::make_unique<SystemNetworkPathBackend>(useNetworkInformation, std::move(interfaces), rescanSeconds);
}

std::unique_ptr<NetworkPathBackend> makeNetworkPathBackend() {
    if (factory()) return factory()();
    return makeSystemNetworkPathBackend();
}

// Takes effect for monitors built afterwards, as the NetworkMonitor constructor asks for its
// backend once. An empty function brings back the system backend.
void setNetworkPathBackendFactory(std::function<std::unique_ptr<NetworkPathBackend>()> f) { factory() = std::move(f); }

// ---------------------------------------------------------------------------------------

NetworkMonitor::NetworkMonitor() : monitor(makeNetworkPathBackend()) {}

NetworkMonitor::~NetworkMonitor() {
    // The backend's handler captures this, so it is stopped before the members go.
    if (monitor) monitor->cancel();
}

void NetworkMonitor::startNetworkMonitoring() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ || !monitor) return;
        started_ = true;
    }
    // Called with mutex_ released: the system backend reports a path from within start, and the
    // handler locks the same mutex.
    monitor->start([this](const NetworkPath& path) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!handlerInstalled_) {
                // A later early path overwrites this one, so networkMon delivers just the latest.
                pending_ = path;
                return;
            }
        }
        pathUpdated(path);
    });
}

void NetworkMonitor::networkMon() {
    std::optional<NetworkPath> early;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (handlerInstalled_) return;
        handlerInstalled_ = true;
        early.swap(pending_);
    }
    // Delivered after the lock is released, so observers of the notification do not run under
    // mutex_.
    if (early) pathUpdated(*early);
}

void NetworkMonitor::pathUpdated(const NetworkPath& path) {
    const int64_t state = networkStateForPath(path);
    // Stored before the post, so an observer that reads networkState sees the new value.
    networkState.store(state, std::memory_order_relaxed);
    // Logs a change of number, while the notification goes out for each path received. Going from
    // {WiFi} to {WiFi, Cellular} keeps the number, so nothing is logged but observers are still
    // told.
    if (prevNetworkState.exchange(state, std::memory_order_relaxed) != state) logf("network state %d", int(state));
    NotificationCenter::defaultCenter().post(kNetworkChangeNotification);
}

}  // namespace platform

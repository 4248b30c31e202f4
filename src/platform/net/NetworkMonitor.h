#pragma once
// The network-path monitor: whether a usable path exists and over which kind of interface.
// The path comes from QNetworkInformation when its backend knows the reachability, else from
// a scan of the interfaces (containers and CI machines often have no backend). Tests install
// a backend of their own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QString>

namespace platform {

// Kind of interface, as the path reports the interfaces it uses.
enum class InterfaceKind { WiFi, Cellular, WiredEthernet, Loopback, Other };

struct NetworkPath {
    bool satisfied = false;
    std::vector<InterfaceKind> interfaces;  // interfaces the path uses
    bool usesInterfaceType(InterfaceKind kind) const;
};

// One interface as the fallback scan sees it.
struct InterfaceInfo {
    QString name;
    InterfaceKind kind = InterfaceKind::Other;
    bool up = false;
    bool running = false;
    bool hasAddress = false;
    std::vector<QString> ipv4Addresses;  // dotted, in the interface's order
    std::vector<QString> ipv6Addresses;  // without scope
    bool defaultRoute = false;           // an IPv4 or IPv6 default route leaves through it
};

// A path from an interface list: satisfied when an interface is up, running, not loopback, has
// an address, and either carries a default route or has a global address (not loopback,
// link-local, private, shared or unique-local). A bridge of containers or virtual machines
// (docker0, virbr0) or a link-local address alone reaches no further than this machine. The
// path uses every such interface.
NetworkPath pathFromInterfaces(const std::vector<InterfaceInfo>& interfaces);
// The machine's interfaces (QNetworkInterface), with their default routes.
std::vector<InterfaceInfo> systemInterfaces();
// The interface of the IPv4 default route (/proc/net/route), empty when there is none.
QString defaultRouteInterface();
// The interfaces default routes leave through, from the texts of /proc/net/route and
// /proc/net/ipv6_route (rejecting routes, such as the kernel's IPv6 one on lo, are none).
std::vector<QString> defaultRouteInterfaces(const QByteArray& ipv4Routes, const QByteArray& ipv6Routes);
// The address a server on this machine is shown with: the first IPv4 address of the default
// route's interface when that one is up and not loopback, else of the first up, non-loopback
// interface that has one; empty when none has.
QString preferredIPv4Address(const std::vector<InterfaceInfo>& interfaces, const QString& defaultRoute);
QString preferredIPv4Address();

// Source of path updates. start() delivers the current path and then every change, on any
// thread; after cancel() returns no further update is delivered.
class NetworkPathBackend {
public:
    using Handler = std::function<void(const NetworkPath&)>;
    virtual ~NetworkPathBackend() = default;
    virtual void start(Handler handler) = 0;
    virtual void cancel() = 0;
};

// The backend new monitors use: QNetworkInformation with the interface fallback, unless a test
// installed a factory (nullptr restores the default).
std::unique_ptr<NetworkPathBackend> makeNetworkPathBackend();
void setNetworkPathBackendFactory(std::function<std::unique_ptr<NetworkPathBackend>()> factory);

// The default backend. useNetworkInformation NO (or no loadable backend) means interface scans
// only, repeated every rescanSeconds on the main run loop; `interfaces` replaces the system's
// list (tests).
std::unique_ptr<NetworkPathBackend> makeSystemNetworkPathBackend(
    bool useNetworkInformation = true, std::function<std::vector<InterfaceInfo>()> interfaces = {},
    double rescanSeconds = 10.0);

// NetworkState values.
enum NetworkState : int64_t {
    NetworkStateNone = 0,
    NetworkStateWiFi = 1,
    NetworkStateCellular = 2,
    NetworkStateWiredEthernet = 4,
    NetworkStateOther = 16,
};

// The state a path stands for: 0 unless satisfied; then Wi-Fi, cellular, wired Ethernet in
// that order, else 16.
int64_t networkStateForPath(const NetworkPath& path);

inline const QString kNetworkChangeNotification = "WendleNetworkChange";

// Watches the path and keeps the current NetworkState.
class NetworkMonitor {
public:
    NetworkMonitor();
    ~NetworkMonitor();  // stops the path monitor
    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    void startNetworkMonitoring();
    // Installs the path-update handler.
    void networkMon();
    int64_t networkAvailable() const { return networkState.load(std::memory_order_relaxed); }

    // The path-update handler.
    void pathUpdated(const NetworkPath& path);

    std::unique_ptr<NetworkPathBackend> monitor;
    std::atomic<int64_t> networkState{0};
    std::atomic<int64_t> prevNetworkState{-1};

private:
    std::mutex mutex_;
    bool started_ = false;
    bool handlerInstalled_ = false;
    std::optional<NetworkPath> pending_;  // the last update delivered before networkMon
};

}  // namespace platform

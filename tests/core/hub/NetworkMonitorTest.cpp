// The network monitor: states from paths, the interface fallback, logging and notices, and
// the monitor's lifetime.
#include <memory>

#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Log.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/NotificationCenter.h"

using platform::InterfaceInfo;
using platform::InterfaceKind;
using platform::NetworkPath;

namespace {

// Delivers what the test says, when it says.
class FakeBackend : public platform::NetworkPathBackend {
public:
    // The handler is stored before the initial path goes out, so an update can reach the monitor
    // while its own start is still running.
    void start(Handler h) override {
        handler = std::move(h);
        if (initial) handler(*initial);
    }
    // Dropping the handler turns later deliveries into no-ops, and the flag records the call for
    // the test.
    void cancel() override {
        handler = {};
        *cancelled = true;
    }
    void deliver(const NetworkPath& p) {
        if (handler) handler(p);
    }
    Handler handler;
    // Left empty, start delivers nothing and the monitor stays without an update until deliver is
    // called.
    std::optional<NetworkPath> initial;
    // Shared with the fixture's cancelFlags, so it can still be read after the monitor has
    // destroyed this backend.
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

NetworkPath path(bool satisfied, std::vector<InterfaceKind> kinds) {
    NetworkPath p;
    p.satisfied = satisfied;
    p.interfaces = std::move(kinds);
    return p;
}

// The address lists stay empty even when hasAddress is set, so an interface built here without a
// default route has no global address to count by.
InterfaceInfo iface(const char* name, InterfaceKind kind, bool up, bool running, bool address, bool routed = true) {
    InterfaceInfo i;
    i.name = name;
    i.kind = kind;
    i.up = up;
    i.running = running;
    i.hasAddress = address;
    i.defaultRoute = routed;
    return i;
}

// An up, running interface with these addresses, and the default route or not.
InterfaceInfo addressed(const char* name, InterfaceKind kind, std::vector<QString> v4, std::vector<QString> v6,
                        bool routed) {
    // hasAddress is worked out from the two lists, so the flag and the addresses cannot disagree.
    InterfaceInfo i = iface(name, kind, true, true, !v4.empty() || !v6.empty(), routed);
    i.ipv4Addresses = std::move(v4);
    i.ipv6Addresses = std::move(v6);
    return i;
}

// running follows up, and the default route flag stays off because preferredIPv4Address is told
// the route's interface by name.
InterfaceInfo withV4(const char* name, InterfaceKind kind, bool up, std::vector<QString> v4) {
    InterfaceInfo i = iface(name, kind, up, up, !v4.empty(), false);
    i.ipv4Addresses = std::move(v4);
    return i;
}

// The address a server is shown with: the default route's interface first, then the first
// up, non-loopback interface with an IPv4 address, whatever its name.
TEST(PreferredIPv4Address, DefaultRouteFirstThenAnyUpNonLoopbackInterface) {
    // The order matters: the loopback and the downed link come first although both have addresses,
    // so the fallback must skip them, and docker0 stands before the Wi-Fi interface.
    const std::vector<InterfaceInfo> ifs = {
        withV4("lo", InterfaceKind::Loopback, true, {"127.0.0.1"}),
        withV4("eth9", InterfaceKind::WiredEthernet, false, {"10.9.9.9"}),
        withV4("docker0", InterfaceKind::Other, true, {"172.17.0.1"}),
        withV4("wlp2s0", InterfaceKind::WiFi, true, {"192.168.1.20", "192.168.1.21"}),
    };
    // Of the interface's two addresses, the first is taken.
    EXPECT_EQ(platform::preferredIPv4Address(ifs, "wlp2s0"), "192.168.1.20");
    EXPECT_EQ(platform::preferredIPv4Address(ifs, ""), "172.17.0.1");
    EXPECT_EQ(platform::preferredIPv4Address(ifs, "eth9"), "172.17.0.1");  // a route over a down link
    // Being named as the route does not help the loopback, and eth9 is down, so no address is
    // left.
    EXPECT_EQ(platform::preferredIPv4Address({ifs[0], ifs[1]}, "lo"), "");
}

class NetworkMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { networkMonitorInstance.store(nullptr); }
    // The factory from useFakes holds this fixture's pointer, and observers hold references to
    // counters local to a test. Both live in process-wide places and must be gone before the next
    // case.
    void TearDown() override {
        networkMonitorInstance.store(nullptr);
        platform::setNetworkPathBackendFactory(nullptr);
        platform::NotificationCenter::defaultCenter().removeAll();
    }
    // Installs a factory that hands out fakes and keeps a pointer to the latest.
    void useFakes(std::optional<NetworkPath> initial = {}) {
        // The factory runs once for each monitor started, so a second start gets a fake of its own
        // with the same initial path.
        platform::setNetworkPathBackendFactory([this, initial] {
            auto b = std::make_unique<FakeBackend>();
            b->initial = initial;
            // A plain pointer without ownership: the fake leaves with the return below, and the
            // pointer is good only while the monitor keeps it.
            latest = b.get();
            cancelFlags.push_back(b->cancelled);
            return b;
        });
    }
    TempDataDir dir;
    // Time moves only when a test calls advance, so rescans happen exactly where the test wants
    // them.
    FakeTimerQueue clock;
    FakeBackend* latest = nullptr;
    std::vector<std::shared_ptr<bool>> cancelFlags;
};

TEST_F(NetworkMonitorTest, StateOfPath) {
    using K = InterfaceKind;
    // The state names one kind and is not a sum: Wi-Fi with cellular gives 1, not 3. A path that
    // is not satisfied gives 0 whatever it lists.
    const std::pair<NetworkPath, int64_t> cases[] = {
        {path(false, {K::WiFi}), 0},
        {path(true, {K::WiFi, K::Cellular}), 1},
        {path(true, {K::Cellular, K::WiredEthernet}), 2},
        {path(true, {K::WiredEthernet, K::Other}), 4},  // Ethernet plus Bluetooth
        {path(true, {K::Other}), 16},                   // Bluetooth alone
        {path(true, {}), 16},
    };
    for (const auto& [p, state] : cases) EXPECT_EQ(platform::networkStateForPath(p), state);
}

TEST_F(NetworkMonitorTest, InterfaceFallback) {
    using K = InterfaceKind;
    struct Case {
        std::vector<InterfaceInfo> interfaces;
        int64_t state;
    };
    // In the row with eth0 and wlan0, Ethernet is listed first and the state is still 1, so Wi-Fi
    // wins over Ethernet whatever the order.
    const Case cases[] = {
        {{iface("lo", K::Loopback, true, true, true)}, 0},
        {{iface("lo", K::Loopback, true, true, true), iface("eth0", K::WiredEthernet, true, true, true)}, 4},
        {{iface("eth0", K::WiredEthernet, true, true, false)}, 0},        // no address
        {{iface("eth0", K::WiredEthernet, true, false, true)}, 0},        // not running
        {{iface("eth0", K::WiredEthernet, true, true, true, false)}, 0},  // no default route, no global address
        {{iface("eth0", K::WiredEthernet, true, true, true), iface("wlan0", K::WiFi, true, true, true)}, 1},
        {{iface("tun0", K::Other, true, true, true)}, 16},
    };
    for (const Case& c : cases) {
        auto list = c.interfaces;
        // Both lambdas copy the list, because the monitor started here stays on after this pass's
        // local is gone, until the next start replaces it.
        platform::setNetworkPathBackendFactory([list] {
            return platform::makeSystemNetworkPathBackend(false, [list] { return list; });
        });
        GeneratorPanel::startNetworkMonitor();
        // Read straight after the start, with no clock step: the first scan is part of starting.
        EXPECT_EQ(GeneratorPanel::netConnectionState(), c.state);
        EXPECT_EQ(GeneratorPanel::connectedToNetwork(), c.state != 0);
    }
}

// Only an interface that leads off this machine makes a path: one that carries a default
// route or has a global address. Container and VM bridges and link-local addresses do not.
TEST(InterfacePath, DefaultRouteOrGlobalAddress) {
    using K = InterfaceKind;
    // Marked as wired Ethernet like a real card, so its kind cannot rule it out; only the missing
    // route and the lack of a global address can.
    const InterfaceInfo docker0 = addressed("docker0", K::WiredEthernet, {"172.17.0.1"}, {"fe80::42:acff:fe11:1"},
                                            false);
    const InterfaceInfo virbr0 = addressed("virbr0", K::WiredEthernet, {"192.168.122.1"}, {}, false);
    struct Case {
        const char* what;
        std::vector<InterfaceInfo> interfaces;
        std::vector<InterfaceKind> path;  // empty: no path
    };
    const Case cases[] = {
        {"bridges with private addresses, no default route", {docker0, virbr0}, {}},
        {"link-local IPv6 only", {addressed("eth0", K::WiredEthernet, {}, {"fe80::1"}, false)}, {}},
        {"a private address without a route",
         {addressed("eth0", K::WiredEthernet, {"10.0.0.5"}, {"fe80::1"}, false)},
         {}},
        {"unique-local IPv6 only", {addressed("eth0", K::WiredEthernet, {}, {"fd00::2"}, false)}, {}},
        {"shared address space without a route", {addressed("wwan0", K::Cellular, {"100.64.3.9"}, {}, false)}, {}},
        {"default route on eth0 beside the bridges",
         {docker0, addressed("eth0", K::WiredEthernet, {"192.168.1.20"}, {"fe80::1"}, true), virbr0},
         {K::WiredEthernet}},
        {"default route on Wi-Fi: the bridges are not used",
         {docker0, addressed("wlan0", K::WiFi, {"192.168.1.20"}, {}, true)},
         {K::WiFi}},
        {"IPv6 default route, unique-local address",
         {addressed("eth0", K::WiredEthernet, {}, {"fd00::2"}, true)},
         {K::WiredEthernet}},
        {"global IPv6, the route in another table",
         {addressed("wlan0", K::WiFi, {}, {"fe80::1", "2a02:8108:1c0::5"}, false)},
         {K::WiFi}},
        {"public IPv4 on a tunnel", {addressed("tun0", K::Other, {"81.2.69.160"}, {}, false)}, {K::Other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NetworkPath p = platform::pathFromInterfaces(c.interfaces);
        // The expected list stands for the flag as well: no kinds means not satisfied.
        EXPECT_EQ(p.satisfied, !c.path.empty());
        EXPECT_EQ(p.interfaces, c.path);
    }
}

TEST(InterfacePath, DefaultRoutesFromTheKernelsTables) {
    // The layout of /proc/net/route, with addresses in hex and the low byte first: 0101A8C0 is
    // 192.168.1.1. A default route has both destination and mask zero, so only the first wlan0
    // line is one; the other two lines are subnets.
    const QByteArray v4 =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "wlan0\t0001A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
        "docker0\t000011AC\t00000000\t0001\t0\t0\t0\t0000FFFF\t0\t0\t0\n";
    // The layout of /proc/net/ipv6_route. The first line is the link-local subnet with prefix
    // length 40 in hex, which is 64 bits; the second has prefix length 0 and a next hop, which
    // makes it the default route.
    const QByteArray v6Eth0 =
        "fe800000000000000000000000000000 40 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 00000100 00000001 00000000 00000001     eth0\n"
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fd000000000000000000000000000001 00000400 00000002 00000000 00000003     eth0\n";
    // The kernel's own: unreachable, on lo.
    const QByteArray v6Reject =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "00000000000000000000000000000000 ffffffff 00000001 00000000 00200200       lo\n";
    const QByteArray v6Wlan0 =
        "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
        "fe800000000000000000000000000001 00000400 00000002 00000000 00000003    wlan0\n";
    // Keeps the heading with its line break: a table that was read but holds no routes.
    const QByteArray v4Header = v4.left(v4.indexOf('\n') + 1);
    struct Case {
        QByteArray v4, v6;
        std::vector<QString> interfaces;
    };
    // Interfaces from the IPv4 table come before those from the IPv6 table. The reject route also
    // has a zero destination and prefix, but must add nothing, or lo would turn up in the first
    // four rows.
    const Case cases[] = {
        {v4, v6Eth0 + v6Reject, {"wlan0", "eth0"}},
        {v4Header, v6Eth0 + v6Reject, {"eth0"}},
        {v4, v6Reject, {"wlan0"}},
        {v4Header, v6Reject, {}},
        {v4, v6Wlan0, {"wlan0"}},  // both families on one interface: named once
        {{}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::defaultRouteInterfaces(c.v4, c.v6), c.interfaces) << c.v6.toStdString();
}

TEST_F(NetworkMonitorTest, FallbackRescansAndNotifiesOnChange) {
    using K = InterfaceKind;
    // Shared with the backend's lister, so an interface added later in the test shows up in the
    // next scan.
    auto list = std::make_shared<std::vector<InterfaceInfo>>();
    list->push_back(iface("lo", K::Loopback, true, true, true));
    platform::setNetworkPathBackendFactory([list] {
        return platform::makeSystemNetworkPathBackend(
            false, [list] { return *list; }, 10.0);
    });
    int notices = 0;
    // Added before the start, because the first scan already posts a notice, even though its state
    // is 0.
    platform::NotificationCenter::defaultCenter().addObserver(platform::kNetworkChangeNotification,
                                                              [&](const platform::Notification&) { ++notices; });
    GeneratorPanel::startNetworkMonitor();
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());
    EXPECT_EQ(notices, 1);

    list->push_back(iface("eth0", K::WiredEthernet, true, true, true));
    // One full scan interval, the 10.0 given to the backend. Until then the new interface goes
    // unnoticed.
    clock.advance(10.0);
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 4);
    EXPECT_EQ(notices, 2);
    // Three more scans find the same interfaces. The backend holds back unchanged paths itself,
    // since the monitor posts a notice for each path it is given.
    clock.advance(30.0);  // nothing changed: no update
    EXPECT_EQ(notices, 2);
}

TEST_F(NetworkMonitorTest, NotStartedAnswersNoAndLogs) {
    platform::LogCapture log;
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());
    EXPECT_TRUE(log.contains("66 not netMon"));
}

TEST_F(NetworkMonitorTest, SameStateLogsOnceNotifiesEveryTime) {
    useFakes();
    GeneratorPanel::startNetworkMonitor();
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver(platform::kNetworkChangeNotification,
                                                              [&](const platform::Notification&) { ++notices; });
    platform::LogCapture log;
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());  // no update yet
    latest->deliver(path(true, {InterfaceKind::WiFi}));
    latest->deliver(path(true, {InterfaceKind::WiFi}));
    latest->deliver(path(false, {}));
    // Two Wi-Fi paths in a row give one log line, because only a change of state is logged, but
    // all three deliveries below are counted as notices.
    EXPECT_EQ(log.count("network state 1"), 1);
    EXPECT_EQ(log.count("network state 0"), 1);
    EXPECT_EQ(notices, 3);
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());
}

TEST_F(NetworkMonitorTest, UpdateDeliveredDuringStartIsKept) {
    // The fake calls the handler from inside start, before startNetworkMonitor has returned. The
    // update must reach the new monitor and must not be reset when the start finishes.
    useFakes(path(true, {InterfaceKind::Cellular}));
    GeneratorPanel::startNetworkMonitor();
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 2);
}

TEST_F(NetworkMonitorTest, SecondStartStopsTheFirstMonitor) {
    useFakes();
    GeneratorPanel::startNetworkMonitor();
    // Kept because the second start overwrites latest. It is not used after that start, when the
    // monitor may have destroyed the fake; from then on only the flags are read.
    FakeBackend* first = latest;
    first->deliver(path(true, {InterfaceKind::WiFi}));
    GeneratorPanel::startNetworkMonitor();
    // One flag for each backend made, in order of creation; the indexes below need both.
    ASSERT_EQ(cancelFlags.size(), 2u);
    EXPECT_TRUE(*cancelFlags[0]);
    EXPECT_FALSE(*cancelFlags[1]);
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 0);  // the new monitor has had no update
    latest->deliver(path(true, {InterfaceKind::WiredEthernet}));
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 4);
}

TEST_F(NetworkMonitorTest, SystemBackendAnswersAtStart) {
    // Whatever this machine has (a backend or none), the first path comes with the start.
    std::vector<NetworkPath> paths;
    auto backend = platform::makeSystemNetworkPathBackend();
    backend->start([&](const NetworkPath& p) { paths.push_back(p); });
    // The path must arrive inside start itself, as neither the clock nor the event loop runs in
    // between, and it must come exactly once.
    ASSERT_EQ(paths.size(), 1u);
    const int64_t state = platform::networkStateForPath(paths[0]);
    EXPECT_TRUE(state == 0 || state == 1 || state == 2 || state == 4 || state == 16) << state;
    backend->cancel();
}

}  // namespace

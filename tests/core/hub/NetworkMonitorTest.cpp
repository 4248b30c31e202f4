// The network monitor: states from paths, the interface fallback, logging and notices, and
// the monitor's lifetime.
#include <memory>

#include <gtest/gtest.h>

#include "FakeTimerQueue.h"
#include "TempDataDir.h"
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
    void start(Handler h) override {
        handler = std::move(h);
        if (initial) handler(*initial);
    }
    void cancel() override {
        handler = {};
        *cancelled = true;
    }
    void deliver(const NetworkPath& p) {
        if (handler) handler(p);
    }
    Handler handler;
    std::optional<NetworkPath> initial;
    std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
};

NetworkPath path(bool satisfied, std::vector<InterfaceKind> kinds) {
    NetworkPath p;
    p.satisfied = satisfied;
    p.interfaces = std::move(kinds);
    return p;
}

InterfaceInfo iface(const char* name, InterfaceKind kind, bool up, bool running, bool address) {
    return InterfaceInfo{name, kind, up, running, address, {}};
}

InterfaceInfo withV4(const char* name, InterfaceKind kind, bool up, std::vector<QString> v4) {
    return InterfaceInfo{name, kind, up, up, !v4.empty(), std::move(v4)};
}

// The address a server is shown with: the default route's interface first, then the first
// up, non-loopback interface with an IPv4 address, whatever its name.
TEST(PreferredIPv4Address, DefaultRouteFirstThenAnyUpNonLoopbackInterface) {
    const std::vector<InterfaceInfo> ifs = {
        withV4("lo", InterfaceKind::Loopback, true, {"127.0.0.1"}),
        withV4("eth9", InterfaceKind::WiredEthernet, false, {"10.9.9.9"}),
        withV4("docker0", InterfaceKind::Other, true, {"172.17.0.1"}),
        withV4("wlp2s0", InterfaceKind::WiFi, true, {"192.168.1.20", "192.168.1.21"}),
    };
    EXPECT_EQ(platform::preferredIPv4Address(ifs, "wlp2s0"), "192.168.1.20");
    EXPECT_EQ(platform::preferredIPv4Address(ifs, ""), "172.17.0.1");
    EXPECT_EQ(platform::preferredIPv4Address(ifs, "eth9"), "172.17.0.1");  // a route over a down link
    EXPECT_EQ(platform::preferredIPv4Address({ifs[0], ifs[1]}, "lo"), "");
}

class NetworkMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { networkMonitorInstance.store(nullptr); }
    void TearDown() override {
        networkMonitorInstance.store(nullptr);
        platform::setNetworkPathBackendFactory(nullptr);
        platform::NotificationCenter::defaultCenter().removeAll();
    }
    // Installs a factory that hands out fakes and keeps a pointer to the latest.
    void useFakes(std::optional<NetworkPath> initial = {}) {
        platform::setNetworkPathBackendFactory([this, initial] {
            auto b = std::make_unique<FakeBackend>();
            b->initial = initial;
            latest = b.get();
            cancelFlags.push_back(b->cancelled);
            return b;
        });
    }
    TempDataDir dir;
    FakeTimerQueue clock;
    FakeBackend* latest = nullptr;
    std::vector<std::shared_ptr<bool>> cancelFlags;
};

TEST_F(NetworkMonitorTest, StateOfPath) {
    using K = InterfaceKind;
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
    const Case cases[] = {
        {{iface("lo", K::Loopback, true, true, true)}, 0},
        {{iface("lo", K::Loopback, true, true, true), iface("eth0", K::WiredEthernet, true, true, true)}, 4},
        {{iface("eth0", K::WiredEthernet, true, true, false)}, 0},  // no address
        {{iface("eth0", K::WiredEthernet, true, false, true)}, 0},  // not running
        {{iface("eth0", K::WiredEthernet, true, true, true), iface("wlan0", K::WiFi, true, true, true)}, 1},
        {{iface("tun0", K::Other, true, true, true)}, 16},
    };
    for (const Case& c : cases) {
        auto list = c.interfaces;
        platform::setNetworkPathBackendFactory(
            [list] { return platform::makeSystemNetworkPathBackend(false, [list] { return list; }); });
        GeneratorPanel::startNetworkMonitor();
        EXPECT_EQ(GeneratorPanel::netConnectionState(), c.state);
        EXPECT_EQ(GeneratorPanel::connectedToNetwork(), c.state != 0);
    }
}

TEST_F(NetworkMonitorTest, FallbackRescansAndNotifiesOnChange) {
    using K = InterfaceKind;
    auto list = std::make_shared<std::vector<InterfaceInfo>>();
    list->push_back(iface("lo", K::Loopback, true, true, true));
    platform::setNetworkPathBackendFactory(
        [list] { return platform::makeSystemNetworkPathBackend(false, [list] { return *list; }, 10.0); });
    int notices = 0;
    platform::NotificationCenter::defaultCenter().addObserver(platform::kNetworkChangeNotification,
                                                             [&](const platform::Notification&) { ++notices; });
    GeneratorPanel::startNetworkMonitor();
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());
    EXPECT_EQ(notices, 1);

    list->push_back(iface("eth0", K::WiredEthernet, true, true, true));
    clock.advance(10.0);
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 4);
    EXPECT_EQ(notices, 2);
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
    EXPECT_EQ(log.count("network state 1"), 1);
    EXPECT_EQ(log.count("network state 0"), 1);
    EXPECT_EQ(notices, 3);
    EXPECT_FALSE(GeneratorPanel::connectedToNetwork());
}

TEST_F(NetworkMonitorTest, UpdateDeliveredDuringStartIsKept) {
    useFakes(path(true, {InterfaceKind::Cellular}));
    GeneratorPanel::startNetworkMonitor();
    EXPECT_EQ(GeneratorPanel::netConnectionState(), 2);
}

TEST_F(NetworkMonitorTest, SecondStartStopsTheFirstMonitor) {
    useFakes();
    GeneratorPanel::startNetworkMonitor();
    FakeBackend* first = latest;
    first->deliver(path(true, {InterfaceKind::WiFi}));
    GeneratorPanel::startNetworkMonitor();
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
    ASSERT_EQ(paths.size(), 1u);
    const int64_t state = platform::networkStateForPath(paths[0]);
    EXPECT_TRUE(state == 0 || state == 1 || state == 2 || state == 4 || state == 16) << state;
    backend->cancel();
}

}  // namespace

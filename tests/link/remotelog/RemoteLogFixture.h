/*
 * Runs a RemoteLog client against a local HTTP server that answers from a table of routes and
 * records what it was asked. SetUp puts the server's address into the defaults, where the client
 * looks for it, and simulates a working network; setOnline can switch that during a test.
 * serveAccount prepares the replies for a full log-in together with matching credentials, and a
 * test then replaces single routes to provoke a case. The defaults, the notification center and
 * the network monitor are shared by the process, so TearDown has to let the client finish before
 * it resets the last two.
 */
#pragma once
// A client against a recording REST peer, with the network monitor's answer set by the test
// and alerts recorded.
#include <memory>
#include <vector>

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>

#include <gtest/gtest.h>

#include "support/peers/RecordingRestServer.h"
#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "link/remotelog/RemoteLog.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/net/NetworkMonitor.h"
#include "platform/NotificationCenter.h"

class RemoteLogFixture : public ::testing::Test {
public:
    void SetUp() override {
        setOnline(true);
        platform::Defaults::standard().setString(RemoteLog::kServerKey, server.endpoint());
    }
    // Waiting comes first: work still queued in the client could otherwise post notifications or
    // ask for the network state while both are being taken down.
    void TearDown() override {
        client->waitForIdle();
        platform::NotificationCenter::defaultCenter().removeAll();
        networkMonitorInstance.store(nullptr);
        platform::setNetworkPathBackendFactory(nullptr);
    }

    static void setOnline(bool on) {
        using platform::InterfaceInfo;
        const auto iface = [](const char* name, platform::InterfaceKind kind, bool defaultRoute) {
            InterfaceInfo i;
            i.name = name;
            i.kind = kind;
            i.up = i.running = i.hasAddress = true;
            i.defaultRoute = defaultRoute;
            return i;
        };
        // Offline still has a running loopback interface. What makes the difference is eth0, which
        // has an address and carries the default route.
        std::vector<InterfaceInfo> list{iface("lo", platform::InterfaceKind::Loopback, false)};
        if (on) list.push_back(iface("eth0", platform::InterfaceKind::WiredEthernet, true));
        // The list is copied into both lambdas because they are called after this function has
        // returned. The factory is set before the monitor is started, so that the new monitor
        // reports this list.
        platform::setNetworkPathBackendFactory([list] {
            return platform::makeSystemNetworkPathBackend(false, [list] { return list; });
        });
        GeneratorPanel::startNetworkMonitor();
    }

    // A full request target under the service path.
    static QByteArray at(const QByteArray& path) { return "/spl-logger/rest/" + path; }

    // Builds the stored form, for example pbkdf2_sha256$1000$NaCl$ followed by the Base64 text of
    // the 32-byte key. Salt and iteration count travel with the key, so a check can repeat the
    // derivation.
    static QByteArray hashFor(const QByteArray& password, const QByteArray& salt = "NaCl", int iterations = 1000) {
        const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt,
                                                                  iterations, 32);
        return "pbkdf2_sha256$" + QByteArray::number(iterations) + "$" + salt + "$" + key.toBase64();
    }

    // An account "ann@example.org" (id 5) whose password is "pw-ok", two locations (3 and 4),
    // events 70 and 71 at location 3, one device (8).
    void serveAccount() {
        // The @ of the address appears as %40 because the client encodes the argument as one path
        // segment; the route has to match that form.
        server.route("GET", at("members/IdFromEmail/ann%40example.org"), 200, R"({"id":5})");
        server.route("GET", at("members/json/5"), 200,
                     "[{\"email\":\"ann@example.org\",\"name\":\"Ann\",\"company\":\"Acme\",\"address\":\"1 Road\","
                     "\"phone\":\"555\",\"hashedSaltedPassword\":\"" +
                         hashFor("pw-ok") + "\"}]");
        server.route("GET", at("locations/json/5"), 200,
                     R"([{"id":3,"locationName":"Hall","locationDescription":"big"},{"id":4,"locationName":"Yard"}])");
        server.route("GET", at("events/location/header/json/3"), 200,
                     R"([{"id":70,"name":"Run 1","operatorName":"Ann"},{"id":71,"name":"Run 2"}])");
        server.route("GET", at("events/location/header/json/4"), 200, "[]");
        server.route("GET", at("devices/json"), 200, R"([{"id":8,"micName":"M1","audioInterfaceSerialNumber":"S8"}])");
        client->setAccountEmail("ann@example.org");
        client->setAccountPassword("pw-ok");
    }

    TempDataDir dir;
    RecordingRestServer server;
    std::shared_ptr<RemoteLog> client = std::make_shared<RemoteLog>();
    platform::RecordingAlertSink alerts;
};

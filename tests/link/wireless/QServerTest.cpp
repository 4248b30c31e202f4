// The listening server: one port on IPv4 and IPv6, start reported only once published, refused
// sockets closed but counted, a name clash renamed, and publishing again after a deregister.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include "link/wireless/QServer.h"
#include "platform/net/ServiceDiscovery.h"
#include "support/WaitFor.h"

namespace {

// Publishing and resolving share this one string, since a lookup under a different type would miss
// the service.
const QString kType = "_generator._tcp.";

// Stands in for the owner of the server. `take` decides whether the next socket is kept or
// refused, and the other fields record what the callbacks saw.
struct Delegate : QServerDelegate {
    int started = 0;
    QString nameAtStart;
    bool take = false;
    QObject connection;
    void serverDidStart(QServer* s) override {
        ++started;
        // Read inside the callback, so the test can prove the name was already set when the start
        // was reported.
        nameAtStart = s->registeredName();
    }
    QObject* connectionForSocket(QServer*, QTcpSocket* socket) override {
        if (!take) return nullptr;
        // Reparenting ties the kept socket's lifetime to `connection` and lets the test find it
        // again with findChild.
        socket->setParent(&connection);
        return &connection;
    }
};

class QServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh directory per test keeps names published by one test from clashing with those of
        // another. It has to be set before a server or publisher is made.
        platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(dir.path()));
    }
    void TearDown() override { platform::ServiceDiscovery::setShared(nullptr); }
    // The port the service resolves to through discovery.
    quint16 resolvedPort(const QString& name) {
        auto r = platform::ServiceDiscovery::shared().resolve({name, kType, "local."});
        // QSignalSpy::wait counts only emissions made while it waits, so the answer has to arrive
        // from the event loop. Without one this returns 0 after five seconds, which is how the
        // tests check that a name is gone.
        QSignalSpy spy(r.get(), &platform::ServiceResolver::resolved);
        if (!spy.wait(5000)) return 0;
        return spy.at(0).at(0).value<platform::ResolvedService>().port;
    }
    QTemporaryDir dir;
};

bool connects(const QHostAddress& a, quint16 port, QTcpSocket& s) {
    s.connectToHost(a, port);
    return s.waitForConnected(5000);
}

}  // namespace

TEST_F(QServerTest, ListensOnOnePortForBothFamiliesAndStartsOncePublished) {
    // Declared before the server, so it is destroyed after the server that holds a pointer to it.
    Delegate d;
    // Port 0 lets the system pick a free port; the real one is read back with registeredPort().
    QServer server("local.", kType, "Bench", 0);
    server.setDelegate(&d);
    server.start();
    EXPECT_TRUE(server.isStarted());
    EXPECT_EQ(d.started, 0);  // not before the service is published
    ASSERT_TRUE(waitFor([&] { return d.started == 1; }, 5000));
    EXPECT_EQ(d.nameAtStart, "Bench");
    EXPECT_EQ(resolvedPort("Bench"), server.registeredPort());
    QTcpSocket v4;
    EXPECT_TRUE(connects(QHostAddress::LocalHost, quint16(server.registeredPort()), v4));
    // IPv6 is tried only if both sockets listen, so a host with one family still passes.
    if (server.listeningSocketCount() == 2) {
        QTcpSocket v6;
        EXPECT_TRUE(connects(QHostAddress::LocalHostIPv6, quint16(server.registeredPort()), v6));
    }
    server.stop();
    EXPECT_FALSE(server.isStarted());
    EXPECT_EQ(resolvedPort("Bench"), 0);
}

TEST_F(QServerTest, RefusedSocketIsClosedAndCounted) {
    Delegate d;
    QServer server("local.", kType, "", 0);
    server.setDelegate(&d);
    server.start();
    // The order fixes the expected sequence numbers: the refused socket makes it 1, the kept one
    // 2.
    for (const bool take : {false, true}) {
        d.take = take;
        QTcpSocket s;
        ASSERT_TRUE(connects(QHostAddress::LocalHost, quint16(server.registeredPort()), s));
        ASSERT_TRUE(waitFor([&] { return server.connectionSequenceNumber() == (take ? 2u : 1u); }, 5000));
        if (take) {
            // The kept socket carries a byte from the server's side after the decision.
            auto* kept = d.connection.findChild<QTcpSocket*>();
            ASSERT_TRUE(kept);
            kept->write("x");
            ASSERT_TRUE(waitFor([&] { return s.bytesAvailable() > 0; }, 5000));
        } else {
            ASSERT_TRUE(waitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
        }
        EXPECT_EQ(s.state() == QAbstractSocket::ConnectedState, take);
        EXPECT_EQ(server.connections().size(), take ? 1u : 0u);
    }
    server.closeOneConnection(&d.connection);
    EXPECT_TRUE(server.connections().empty());
}

TEST_F(QServerTest, NameClashGetsANewNameAndDeregisterThenReregisterPublishesAgain) {
    // Another host already advertises under this host's name.
    auto other = platform::ServiceDiscovery::shared().publish("", kType, "local.", 9);
    // The other publisher must own the default name first, or the server would get it and no clash
    // would occur.
    ASSERT_TRUE(waitFor([&] { return !other->registeredName().isEmpty(); }, 5000));
    Delegate d;
    QServer server("local.", kType, "", 0);
    server.setDelegate(&d);
    server.start();
    ASSERT_TRUE(waitFor([&] { return d.started == 1; }, 5000));
    // Kept in a local because deregister() empties registeredName().
    const QString name = server.registeredName();
    EXPECT_EQ(name, platform::alternativeServiceName(platform::defaultServiceName()));
    server.deregister();
    EXPECT_TRUE(server.isDeregistered());
    EXPECT_TRUE(server.registeredName().isEmpty());
    EXPECT_EQ(resolvedPort(name), 0);
    server.reregister();
    // The other publisher still holds the default name, so publishing again ends at the same
    // alternative name.
    ASSERT_TRUE(waitFor([&] { return d.started == 2; }, 5000));
    EXPECT_EQ(resolvedPort(name), server.registeredPort());
}

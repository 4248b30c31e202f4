// Instances of the program started at the same moment on one machine's loopback discovery:
// each link runs in a process of its own, all of them advertise at the same instant under the
// same (host) name, and every one must come out under a name of its own that a companion links
// to; an instance that quits takes only its own announcement with it.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <poll.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "support/peers/CompanionPeer.h"
#include "support/files/TempDataDir.h"
#include "link/StreamComm.h"
#include "platform/Log.h"
#include "platform/net/ServiceDiscovery.h"
#include "support/WaitFor.h"

namespace {

constexpr int kInstances = 6;

// The value after "KEY=" on a line of out, or empty.
QString field(const QByteArray& out, const QByteArray& key) {
    for (const QByteArray& line : out.split('\n'))
        if (line.startsWith(key + "=")) return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
    return {};
}

}  // namespace

// Run by the test below in child processes.
TEST(LoopbackInstancesProcess, Child) {
    if (!qEnvironmentVariableIsSet("QUORVEX_INSTANCE_CHILD")) GTEST_SKIP() << "runs only as a child process";
    platform::setLogEcho(false);
    TempDataDir data;
    platform::ServiceDiscovery::setShared(
        platform::ServiceDiscovery::makeLoopback(qEnvironmentVariable("QUORVEX_INSTANCE_SERVICES")));
    StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) { answer(true); });
    auto link = std::make_unique<StreamComm>();
    // All instances advertise at the same moment.
    const qint64 startAt = qEnvironmentVariable("QUORVEX_INSTANCE_START_AT").toLongLong();
    ASSERT_TRUE(waitFor([&] { return QDateTime::currentMSecsSinceEpoch() >= startAt; }, 30000));
    link->setup(nullptr, nullptr);
    ASSERT_TRUE(waitFor([&] { return !link->server()->registeredName().isEmpty(); }, 30000));
    std::printf("NAME=%s\nPORT=%u\n", qPrintable(link->server()->registeredName()),
                unsigned(link->server()->registeredPort()));
    std::fflush(stdout);
    ASSERT_TRUE(waitFor([] { return StreamComm::streamIsActive(); }, 60000));
    std::printf("LINKED\n");
    std::fflush(stdout);
    // Unlinked it advertises again, until it is told to quit.
    ASSERT_TRUE(waitFor([&] { return !StreamComm::streamIsActive() && !link->server()->isDeregistered(); }, 60000));
    std::printf("UNLINKED\n");
    std::fflush(stdout);
    ASSERT_TRUE(waitFor(
        [] {
            pollfd p{0, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        },
        60000));
    link.reset();  // its announcement goes with it
    platform::ServiceDiscovery::setShared(nullptr);
}

TEST(LoopbackInstancesProcess, InstancesStartedTogetherAllAppearUnderNamesOfTheirOwnAndLink) {
    QTemporaryDir services;
    ASSERT_TRUE(services.isValid());
    const qint64 startAt = QDateTime::currentMSecsSinceEpoch() + 1500;
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<QByteArray> out(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVEX_INSTANCE_CHILD", "1");
        env.insert("QUORVEX_INSTANCE_SERVICES", services.path());
        env.insert("QUORVEX_INSTANCE_START_AT", QString::number(startAt));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        child->setProcessEnvironment(env);
        child->start(QCoreApplication::applicationFilePath(), {"--gtest_filter=LoopbackInstancesProcess.Child"});
        ASSERT_TRUE(child->waitForStarted(10000));
        children.push_back(std::move(child));
    }
    const auto readAll = [&] {
        for (int i = 0; i < kInstances; ++i) out[size_t(i)] += children[size_t(i)]->readAllStandardOutput();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            readAll();
            for (const QByteArray& o : out)
                if (field(o, "PORT").isEmpty()) return false;
            return true;
        },
        60000));
    std::set<QString> names;
    for (const QByteArray& o : out) names.insert(field(o, "NAME"));
    EXPECT_EQ(int(names.size()), kInstances) << "two instances took the same name";

    // A companion finds each by its name, as a picker would, and links to it.
    auto discovery = platform::ServiceDiscovery::makeLoopback(services.path());
    auto browser = discovery->browse(kLinkServiceType, kLinkServiceDomain);
    std::set<QString> found;
    QObject::connect(browser.get(), &platform::ServiceBrowser::found,
                     [&](const platform::ServiceInfo& s) { found.insert(s.name); });
    ASSERT_TRUE(waitFor([&] { return found == names; })) << found.size() << " found";
    std::vector<std::unique_ptr<CompanionPeer>> peers;
    for (int i = 0; i < kInstances; ++i) {
        const QString name = field(out[size_t(i)], "NAME");
        auto resolver = discovery->resolve({name, kLinkServiceType, kLinkServiceDomain});
        quint16 port = 0;
        QObject::connect(resolver.get(), &platform::ServiceResolver::resolved,
                         [&](const platform::ResolvedService& r) { port = r.port; });
        ASSERT_TRUE(waitFor([&] { return port != 0; })) << qPrintable(name);
        EXPECT_EQ(QString::number(port), field(out[size_t(i)], "PORT")) << qPrintable(name);
        peers.push_back(std::make_unique<CompanionPeer>());
        ASSERT_TRUE(peers.back()->connectTo(port));
        ASSERT_TRUE(waitFor([&] {
            readAll();
            return out[size_t(i)].contains("LINKED");
        })) << qPrintable(name);
    }
    // Unlinked, they advertise again; the first quits, and the others are still announced.
    for (int i = 0; i < kInstances; ++i) {
        peers[size_t(i)]->close();
        ASSERT_TRUE(waitFor([&] {
            readAll();
            return out[size_t(i)].contains("UNLINKED");
        }));
    }
    children.front()->write("quit\n");
    ASSERT_TRUE(children.front()->waitForFinished(30000));
    EXPECT_EQ(children.front()->exitCode(), 0) << children.front()->readAllStandardError().toStdString();
    // Each of the others is still announced, under a name of its own (the names are chosen
    // again when they advertise again).
    std::set<QString> ports;
    for (int i = 1; i < kInstances; ++i) ports.insert(field(out[size_t(i)], "PORT"));
    std::set<QString> left;
    auto again = discovery->browse(kLinkServiceType, kLinkServiceDomain);
    QObject::connect(again.get(), &platform::ServiceBrowser::found,
                     [&](const platform::ServiceInfo& s) { left.insert(s.name); });
    ASSERT_TRUE(waitFor([&] { return int(left.size()) == kInstances - 1; })) << left.size() << " left";
    std::set<QString> leftPorts;
    for (const QString& name : left) {
        auto resolver = discovery->resolve({name, kLinkServiceType, kLinkServiceDomain});
        quint16 port = 0;
        QObject::connect(resolver.get(), &platform::ServiceResolver::resolved,
                         [&](const platform::ResolvedService& r) { port = r.port; });
        ASSERT_TRUE(waitFor([&] { return port != 0; })) << qPrintable(name);
        leftPorts.insert(QString::number(port));
    }
    EXPECT_EQ(leftPorts, ports);
    for (int i = 1; i < kInstances; ++i) {
        QProcess* c = children[size_t(i)].get();
        c->write("quit\n");
        EXPECT_TRUE(c->waitForFinished(30000));
        EXPECT_EQ(c->exitCode(), 0);
    }
}

// Service discovery through Avahi as on a LAN: two hosts, each with its own avahi-daemon and
// system bus, joined by a link that multicast DNS crosses, and a program on each (this test
// program again, as a child run on the host). What one host publishes the other finds,
// resolves to the publisher's address and port, reaches, and sees go; a name already taken on
// the link is renamed; the program's own link service is found and reached from the other host.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <list>

#include <QCoreApplication>
#include <QProcess>
#include <QSet>
#include <QSocketNotifier>
#include <QTcpSocket>

#include "support/peers/AvahiTestNetwork.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "link/StreamComm.h"
#include "link/wireless/QServer.h"
#include "platform/Log.h"
#include "platform/net/ServiceDiscovery.h"

using platform::ServiceDiscovery;
using platform::ServiceInfo;

namespace {

const QString kType = "_generator._tcp.";
const QString kDomain = "local.";
constexpr int kA = 0, kB = 1;
constexpr const char* kRole = "QUORVEX_AVAHI_ROLE";

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// What the parent asked the child to be, from its environment.
QString arg(const char* name) { return qEnvironmentVariable(name); }

}  // namespace

// Run by the tests below on one host, told what to do by its environment; it reports on
// standard output, one tab-separated line per event, and ends when its standard input does.
TEST(AvahiDaemonChild, Run) {
    const QString role = arg(kRole);
    if (role.isEmpty()) GTEST_SKIP() << "runs only as a child process of the tests below";
    platform::setLogEcho(false);
    TempDataDir data;
    bool done = false;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0)
            done = true;
        else
            say("PONG");  // it has had its turn at everything that came before
    });
    std::unique_ptr<ServiceDiscovery> own = ServiceDiscovery::makeAvahi();
    ASSERT_NE(own, nullptr) << "no Avahi daemon answers on " << qgetenv("DBUS_SYSTEM_BUS_ADDRESS").constData();

    std::unique_ptr<platform::ServicePublication> publication;
    std::unique_ptr<StreamComm> link;
    std::unique_ptr<platform::ServiceBrowser> browser;
    std::list<std::unique_ptr<platform::ServiceResolver>> resolvers;
    std::list<std::unique_ptr<QTcpSocket>> sockets;
    if (role == "publish") {
        publication = own->publish(arg("QUORVEX_AVAHI_NAME"), kType, kDomain,
                                   quint16(arg("QUORVEX_AVAHI_PORT").toUInt()));
        QObject::connect(publication.get(), &platform::ServicePublication::published,
                         [](const QString& n) { say("PUBLISHED\t" + n); });
        QObject::connect(publication.get(), &platform::ServicePublication::renamed,
                         [](const QString& n) { say("RENAMED\t" + n); });
        QObject::connect(publication.get(), &platform::ServicePublication::failed,
                         [](int code, const QString& m) { say(QString("FAILED\t%1\t%2").arg(code).arg(m)); });
    } else if (role == "link") {
        // The program's wireless link, published as the program publishes it.
        ServiceDiscovery::setShared(std::move(own));
        link = std::make_unique<StreamComm>();
        StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) {
            answer(false);
        });
        link->setup(nullptr, nullptr);
        ASSERT_TRUE(waitFor([&] { return !link->server()->registeredName().isEmpty(); }, 20000));
        say(QString("PUBLISHED\t%1\t%2").arg(link->server()->registeredName()).arg(link->server()->registeredPort()));
    } else if (role == "browse") {
        const bool reach = arg("QUORVEX_AVAHI_CONNECT") == "1";
        browser = own->browse(arg("QUORVEX_AVAHI_TYPE"), kDomain);
        QObject::connect(browser.get(), &platform::ServiceBrowser::removed,
                         [](const ServiceInfo& s) { say("REMOVED\t" + s.name); });
        QObject::connect(browser.get(), &platform::ServiceBrowser::found, [&, reach](const ServiceInfo& s) {
            say(QString("FOUND\t%1\t%2\t%3").arg(s.name).arg(s.interfaceIndex).arg(s.protocol));
            resolvers.push_back(own->resolve(s));
            QObject::connect(resolvers.back().get(), &platform::ServiceResolver::failed,
                             [s](int, const QString& m) { say("UNRESOLVED\t" + s.name + "\t" + m); });
            QObject::connect(
                resolvers.back().get(), &platform::ServiceResolver::resolved,
                [&, s, reach](const platform::ResolvedService& r) {
                    const QHostAddress a = r.addresses.value(0);
                    say(QString("RESOLVED\t%1\t%2\t%3\t%4").arg(s.name, r.hostName).arg(r.port).arg(a.toString()));
                    if (!reach) return;
                    // As the link does with what it resolved.
                    sockets.push_back(std::make_unique<QTcpSocket>());
                    QTcpSocket* socket = sockets.back().get();
                    QObject::connect(socket, &QTcpSocket::connected, [socket, a] {
                        socket->disconnect();  // what the refused peer's close does next is not the question
                        say("CONNECTED\t" + a.toString());
                    });
                    QObject::connect(socket, &QTcpSocket::errorOccurred, [socket, a] {
                        say("UNREACHABLE\t" + a.toString() + "\t" + socket->errorString());
                    });
                    socket->connectToHost(a, r.port);
                });
        });
    }
    say("READY");
    ASSERT_TRUE(waitFor([&] { return done; }, 120000));
    sockets.clear();
    resolvers.clear();
    browser.reset();
    link.reset();
    publication.reset();
    ServiceDiscovery::setShared(nullptr);
}

namespace {

// One child on a host and every line it has said.
class Child {
public:
    Child(const AvahiTestNetwork& net, int host, const QProcessEnvironment& env)
        : process_(net.startOnHost(host, QCoreApplication::applicationFilePath(),
                                   {"--gtest_filter=AvahiDaemonChild.Run"}, env)) {}
    ~Child() { stop(); }
    // Ends the child as its user would: it closes what it holds and goes.
    void stop() {
        if (process_->state() == QProcess::NotRunning) {
            read();
            return;
        }
        process_->closeWriteChannel();
        if (!process_->waitForFinished(waitBound(10000))) process_->kill();
        process_->waitForFinished(3000);
    }
    // Asks the child to answer once it has handled everything before; whether it did.
    bool ping() {
        const size_t before = linesOf("PONG").size();
        process_->write("ping\n");
        return waitFor([&] { return linesOf("PONG").size() > before; }, 20000);
    }
    bool running() const { return process_->state() == QProcess::Running; }
    // Whether it ended by itself, and well, once asked to.
    bool endsWell() {
        stop();
        return process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0;
    }
    // Waits for a line with these tab-separated fields at its start; the line.
    QStringList waitForLine(const QStringList& start, int ms = 20000) {
        QStringList found;
        waitFor(
            [&] {
                read();
                for (const QString& line : lines_) {
                    const QStringList fields = line.split('\t');
                    if (fields.mid(0, start.size()) == start) {
                        found = fields;
                        return true;
                    }
                }
                return process_->state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    // Every line so far that starts with this word, split into its fields.
    std::vector<QStringList> linesOf(const QString& word) {
        read();
        std::vector<QStringList> out;
        for (const QString& line : lines_)
            if (line == word || line.startsWith(word + '\t')) out.push_back(line.split('\t'));
        return out;
    }
    QString said() {
        read();
        return lines_.join('\n');
    }

private:
    void read() {
        buffer_ += process_->readAllStandardOutput();
        for (qsizetype nl; (nl = buffer_.indexOf('\n')) >= 0; buffer_.remove(0, nl + 1))
            lines_ << QString::fromUtf8(buffer_.left(nl));
    }
    std::unique_ptr<QProcess> process_;
    QByteArray buffer_;
    QStringList lines_;
};

QProcessEnvironment roleEnv(const QString& role, std::initializer_list<std::pair<const char*, QString>> values = {}) {
    QProcessEnvironment env;
    env.insert(kRole, role);
    for (const auto& [key, value] : values) env.insert(key, value);
    return env;
}

class AvahiDaemonTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet(kRole)) GTEST_SKIP() << "a child runs only its own part";
        net = std::make_unique<AvahiTestNetwork>();
        if (!net->skipReason().isEmpty()) GTEST_SKIP() << net->skipReason().toStdString();
        ASSERT_TRUE(net->error().isEmpty()) << net->error().toStdString();
    }
    void TearDown() override {
        children.clear();
        net.reset();
    }
    Child& start(int host, const QProcessEnvironment& env) {
        children.push_back(std::make_unique<Child>(*net, host, env));
        return *children.back();
    }

    // Each resolution of the service names the publisher and its port, and at least one has
    // the publisher's address on the link; when asked, each was reached.
    void expectResolvedToPublisher(Child& browser, const QString& name, quint16 port, bool reached) {
        ASSERT_FALSE(browser.waitForLine({"RESOLVED", name}).isEmpty()) << browser.said().toStdString();
        const std::vector<QStringList> seen = browser.linesOf("FOUND");
        const size_t found = size_t(std::count_if(seen.begin(), seen.end(),
                                                  [&](const QStringList& f) { return f.value(1) == name; }));
        // Every way it was seen is resolved (and reached) before judging.
        waitFor(
            [&] {
                size_t n = 0;
                for (const QStringList& f : browser.linesOf("RESOLVED"))
                    if (f.value(1) == name) ++n;
                return n >= found &&
                       (!reached || browser.linesOf("CONNECTED").size() + browser.linesOf("UNREACHABLE").size() >= n);
            },
            20000);
        bool onTheLink = false;
        for (const QStringList& f : browser.linesOf("RESOLVED")) {
            if (f.value(1) != name) continue;
            EXPECT_EQ(f.value(2), net->hostName(kA));
            EXPECT_EQ(f.value(3), QString::number(port));
            // The publisher's IPv4 address on the link, or its IPv6 link-local one (which of the
            // two the daemon hands out first is its own choice).
            const QHostAddress address(f.value(4));
            onTheLink |= address == net->address(kA) || (address.protocol() == QAbstractSocket::IPv6Protocol &&
                                                         address.isLinkLocal() && !address.scopeId().isEmpty());
        }
        EXPECT_TRUE(onTheLink) << browser.said().toStdString();
        if (reached) {
            EXPECT_TRUE(browser.linesOf("UNREACHABLE").empty()) << browser.said().toStdString();
            EXPECT_FALSE(browser.linesOf("CONNECTED").empty());
        }
        EXPECT_TRUE(browser.linesOf("UNRESOLVED").empty()) << browser.said().toStdString();
    }

    std::unique_ptr<AvahiTestNetwork> net;
    std::vector<std::unique_ptr<Child>> children;
};

}  // namespace

TEST_F(AvahiDaemonTest, ServicePublishedOnOneHostIsFoundResolvedAndGoesOnTheOther) {
    Child& browser = start(kB, roleEnv("browse", {{"QUORVEX_AVAHI_TYPE", kType}}));
    Child& publisher = start(kA, roleEnv("publish", {{"QUORVEX_AVAHI_NAME", "Bench"}, {"QUORVEX_AVAHI_PORT", "4321"}}));
    ASSERT_FALSE(publisher.waitForLine({"PUBLISHED", "Bench"}).isEmpty()) << publisher.said().toStdString();
    const QStringList found = browser.waitForLine({"FOUND", "Bench"});
    ASSERT_FALSE(found.isEmpty()) << browser.said().toStdString();
    EXPECT_GT(found.value(2).toInt(), 0);  // seen on the link's interface
    expectResolvedToPublisher(browser, "Bench", 4321, false);

    // The publishing program ends: the other host is told.
    publisher.stop();
    EXPECT_FALSE(browser.waitForLine({"REMOVED", "Bench"}).isEmpty()) << browser.said().toStdString();
}

TEST_F(AvahiDaemonTest, NameTakenOnTheLinkIsRenamedAndBothAreSeen) {
    Child& first = start(kA, roleEnv("publish", {{"QUORVEX_AVAHI_NAME", "Bench"}, {"QUORVEX_AVAHI_PORT", "1000"}}));
    ASSERT_FALSE(first.waitForLine({"PUBLISHED", "Bench"}).isEmpty()) << first.said().toStdString();
    Child& browser = start(kA, roleEnv("browse", {{"QUORVEX_AVAHI_TYPE", kType}}));
    ASSERT_FALSE(browser.waitForLine({"FOUND", "Bench"}).isEmpty()) << browser.said().toStdString();
    // The other host's daemon hears the first over the link before it is asked for the same
    // name: a daemon that probed before its link carried anything would keep the name unseen.
    Child& otherBrowser = start(kB, roleEnv("browse", {{"QUORVEX_AVAHI_TYPE", kType}}));
    ASSERT_FALSE(otherBrowser.waitForLine({"FOUND", "Bench"}).isEmpty()) << otherBrowser.said().toStdString();
    // The other host asks for the same name: one of the two (the newcomer, unless the first
    // hears of it only once both are announced) is renamed, and both are seen.
    Child& second = start(kB, roleEnv("publish", {{"QUORVEX_AVAHI_NAME", "Bench"}, {"QUORVEX_AVAHI_PORT", "1001"}}));
    auto lastName = [](Child& c) {
        const std::vector<QStringList> named = c.linesOf("PUBLISHED");
        return named.empty() ? QString() : named.back().value(1);
    };
    const QSet<QString> both{"Bench", "Bench #2"};
    ASSERT_TRUE(waitFor(
        [&] {
            return QSet<QString>{lastName(first), lastName(second)} == both;
        },
        20000))
        << first.said().toStdString() << "\n"
        << second.said().toStdString();
    const std::vector<QStringList> renamed = first.linesOf("RENAMED").empty() ? second.linesOf("RENAMED")
                                                                              : first.linesOf("RENAMED");
    ASSERT_EQ(first.linesOf("RENAMED").size() + second.linesOf("RENAMED").size(), 1u);
    EXPECT_EQ(renamed[0].value(1), "Bench #2");
    EXPECT_TRUE(first.linesOf("FAILED").empty() && second.linesOf("FAILED").empty());
    EXPECT_FALSE(browser.waitForLine({"FOUND", "Bench #2"}).isEmpty()) << browser.said().toStdString();
}

TEST_F(AvahiDaemonTest, TheProgramsLinkServiceIsFoundResolvedAndReachedFromTheOtherHost) {
    Child& program = start(kA, roleEnv("link"));
    const QStringList published = program.waitForLine({"PUBLISHED"});
    ASSERT_FALSE(published.isEmpty()) << program.said().toStdString();
    const QString name = published.value(1);
    const quint16 port = quint16(published.value(2).toUInt());
    ASSERT_GT(port, 0);
    Child& browser = start(kB, roleEnv("browse",
                                       {{"QUORVEX_AVAHI_TYPE", kLinkServiceType}, {"QUORVEX_AVAHI_CONNECT", "1"}}));
    ASSERT_FALSE(browser.waitForLine({"FOUND", name}).isEmpty()) << browser.said().toStdString();
    expectResolvedToPublisher(browser, name, port, true);
    program.stop();
    EXPECT_FALSE(browser.waitForLine({"REMOVED", name}).isEmpty()) << browser.said().toStdString();
}

TEST_F(AvahiDaemonTest, ASystemBusThatGoesDoesNotTakeTheProgramWithIt) {
    Child& program = start(kA, roleEnv("link"));
    ASSERT_FALSE(program.waitForLine({"PUBLISHED"}).isEmpty()) << program.said().toStdString();
    // The bus goes under the client, as when the desktop's bus restarts.
    net->stopBus(kA);
    ASSERT_TRUE(program.ping()) << program.said().toStdString();
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(program.endsWell()) << program.said().toStdString();
}

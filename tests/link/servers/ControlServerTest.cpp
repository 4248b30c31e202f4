// The UDP control server against real sockets on loopback, with the reply delays on a fake
// clock.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "link/servers/ControlServer.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "support/WaitFor.h"

namespace {

struct RecordingDelegate : ControlServerDelegate {
    std::vector<QStringList> commands;
    void controlCommandReceived(const QStringList& fields) override { commands.push_back(fields); }
};

// A source address other than 127.0.0.1 stands for another machine.
struct Client {
    QUdpSocket socket;
    explicit Client(const QString& from = QStringLiteral("127.0.0.1")) { socket.bind(QHostAddress(from), 0); }
    void send(const QByteArray& bytes, quint16 port) { socket.writeDatagram(bytes, QHostAddress::LocalHost, port); }
    QByteArray take(int ms) {
        if (!waitFor([&] { return socket.hasPendingDatagrams(); }, ms)) return {};
        return socket.receiveDatagram().data();
    }
};

class ControlServerTest : public ::testing::Test {
protected:
    FakeTimerQueue clock;
    ControlServer server{0};
    RecordingDelegate delegate;
    Client a;

    void SetUp() override {
        ASSERT_TRUE(server.isRunning()) << server.errorString().toStdString();
        server.setDelegate(&delegate);
    }
    // Sends bytes, then a probe that reaches the delegate, so everything before it was handled.
    void sendAndSettle(Client& c, const QByteArray& bytes) {
        c.send(bytes, server.port());
        const size_t before = delegate.commands.size();
        c.send("probe,x", server.port());
        ASSERT_TRUE(waitFor([&] {
            for (size_t i = before; i < delegate.commands.size(); ++i)
                if (delegate.commands[i].value(0) == "probe") return true;
            return false;
        }));
        std::erase_if(delegate.commands, [](const QStringList& f) { return f.value(0) == "probe"; });
    }
};

TEST_F(ControlServerTest, DatagramTable) {
    struct Row {
        QByteArray datagram;
        double replyAfter;  // seconds; 0 for none
        QStringList toDelegate;
    };
    const std::vector<Row> rows = {
        {"CMD,SPL,3", 5, {}},
        {"CMD,XYZ,1", 3, {}},
        {"CMD,SPL,2\r\n", 4, {}},
        {"CMD,SPL, 7", 9, {}},
        {"CMD,SPL,+1", 3, {}},
        {"CMD,SPL,0", 0, {}},
        {"CMD,SPL,-4", 0, {}},
        {"CMD,SPL,abc", 0, {}},
        {"CMD,SPL", 0, {}},
        {"CMD", 0, {}},
        {"CMD,SPL,99999999999999999999", 0, {}},
        {"CMD,SPL,3601", 0, {}},
        {"cmd,SPL,2", 0, {"cmd", "SPL", "2"}},
        {" CMD,SPL,2", 0, {" CMD", "SPL", "2"}},
        {"go,,", 0, {"go", "", ""}},
        {QByteArray("\xFF\xFE", 2), 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.datagram.toStdString());
        delegate.commands.clear();
        sendAndSettle(a, row.datagram);
        if (row.toDelegate.isEmpty())
            EXPECT_TRUE(delegate.commands.empty());
        else
            EXPECT_EQ(delegate.commands, std::vector<QStringList>{row.toDelegate});
        if (row.replyAfter == 0) {
            EXPECT_EQ(server.pendingReplies(), 0);
            continue;
        }
        clock.advance(row.replyAfter - 0.01);
        EXPECT_TRUE(a.take(50).isEmpty());
        clock.advance(0.02);
        EXPECT_EQ(a.take(2000), QByteArray("\x4F\x4B\x0A\x0D", 4));
    }
}

TEST_F(ControlServerTest, EachReplyGoesToItsOwnSenderAndOnlyWithADelegate) {
    Client b;
    sendAndSettle(a, "CMD,SPL,3");
    clock.advance(1);
    sendAndSettle(b, "CMD,SPL,10");
    clock.advance(4);  // +5 s for A
    EXPECT_EQ(a.take(2000), QByteArray("OK\n\r"));
    EXPECT_TRUE(b.take(50).isEmpty());
    clock.advance(8);  // +13 s for B
    EXPECT_EQ(b.take(2000), QByteArray("OK\n\r"));
    EXPECT_TRUE(a.take(50).isEmpty());

    // Without a delegate the reply is not sent.
    sendAndSettle(a, "CMD,SPL,1");
    server.setDelegate(nullptr);
    clock.advance(3);
    EXPECT_TRUE(a.take(100).isEmpty());
}

TEST_F(ControlServerTest, PendingRepliesAreBoundedPerSenderPerAddressAndInAll) {
    sendAndSettle(a, "CMD,SPL,5");
    sendAndSettle(a, "CMD,SPL,1");  // A already waits for one
    EXPECT_EQ(server.pendingReplies(), 1);
    // More ports of A's address get a few slots, not the table.
    std::vector<std::unique_ptr<Client>> ports;
    for (int i = 0; i < ControlServer::kMaxPendingReplies; ++i) {
        ports.push_back(std::make_unique<Client>());
        ports.back()->send("CMD,SPL,5", server.port());
    }
    sendAndSettle(a, "x,y");
    EXPECT_EQ(server.pendingReplies(), ControlServer::kRepliesPerAddress);
    // Other machines fill the rest of the table and no more.
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < ControlServer::kMaxPendingReplies - ControlServer::kRepliesPerAddress; ++i) {
        others.push_back(std::make_unique<Client>(QStringLiteral("127.0.1.%1").arg(i + 1)));
        others.back()->send("CMD,SPL,5", server.port());
    }
    sendAndSettle(a, "x,y");
    EXPECT_EQ(server.pendingReplies(), ControlServer::kMaxPendingReplies);
    clock.advance(7);
    EXPECT_EQ(a.take(2000), QByteArray("OK\n\r"));
    EXPECT_EQ(others.back()->take(2000), QByteArray("OK\n\r"));
    EXPECT_EQ(server.pendingReplies(), 0);
    // Forged addresses and ports that fill the table for an hour lock no new machine out: it
    // takes the oldest slot of an address that holds the most.
    std::vector<std::unique_ptr<Client>> forged;
    for (int i = 0; i < ControlServer::kMaxPendingReplies; ++i) {
        forged.push_back(std::make_unique<Client>(QStringLiteral("127.0.2.%1")
                                                      .arg(i / ControlServer::kRepliesPerAddress + 1)));
        forged.back()->send("CMD,SPL,3600", server.port());
    }
    sendAndSettle(a, "x,y");
    EXPECT_EQ(server.pendingReplies(), ControlServer::kMaxPendingReplies);
    Client fresh(QStringLiteral("127.0.3.1"));
    sendAndSettle(fresh, "CMD,SPL,1");
    EXPECT_EQ(server.pendingReplies(), ControlServer::kMaxPendingReplies);
    clock.advance(3.5);
    EXPECT_EQ(fresh.take(2000), QByteArray("OK\n\r"));
    EXPECT_TRUE(forged.front()->take(100).isEmpty());  // its slot was the one taken
    clock.advance(3600);
    EXPECT_EQ(server.pendingReplies(), 0);
    // A stopped server cancels what it had scheduled.
    sendAndSettle(a, "CMD,SPL,1");
    server.stopControlServer();
    EXPECT_EQ(server.pendingReplies(), 0);
}

// A flood from one machine is dropped past its rate: the log stays short, each datagram that is
// let in is logged once as an escaped prefix, and another machine is still heard.
TEST_F(ControlServerTest, AFloodWritesABoundedLogAndOthersAreStillHeard) {
    platform::LogCapture log;
    QElapsedTimer elapsed;  // the rate refills with real time, however slow the machine is
    elapsed.start();
    Client flooder(QStringLiteral("127.0.0.2"));
    const QByteArray payload = "CMD,SPL,1,\x01\n" + QByteArray(1000, 'A');
    for (int i = 0; i < 100000; ++i) {
        flooder.send(payload, server.port());
        if (i % 2000 == 0) QCoreApplication::processEvents();
    }
    Client other(QStringLiteral("127.0.0.3"));
    bool heard = false;
    for (int i = 0; i < 50 && !heard; ++i) {
        other.send("probe,x", server.port());
        heard = waitFor([&] { return !delegate.commands.empty() && delegate.commands.back().value(0) == "probe"; },
                        200);
    }
    EXPECT_TRUE(heard);
    // Short lines, and few for each datagram let in (those are bounded below).
    qsizetype bytes = 0, longest = 0;
    for (const std::string& line : log.lines()) {
        bytes += qsizetype(line.size());
        longest = std::max(longest, qsizetype(line.size()));
    }
    EXPECT_LT(longest, 300);
    EXPECT_LT(bytes, 400 * (log.count("from 127.0.0.2") + 50)) << log.lines().size() << " lines";
    const double seconds = double(elapsed.elapsed()) / 1000.0;
    EXPECT_LE(log.count("from 127.0.0.2"),
              int(ControlServer::kBurstDatagrams + ControlServer::kDatagramsPerSecond * (seconds + 1.0)))
        << seconds << " s";
    EXPECT_TRUE(log.contains("CMD,SPL,1,\\u0001\\nAAAA"));
    EXPECT_TRUE(log.contains("... (1012 characters) from 127.0.0.2"));
    EXPECT_TRUE(log.contains("datagrams dropped (rate limit)"));
    EXPECT_LE(server.pendingReplies(), ControlServer::kRepliesPerAddress);
}

TEST(ControlServerSwitch, ATakenPortIsReportedAndSwitchingOnTwiceMakesOneServer) {
    QUdpSocket squatter;
    ASSERT_TRUE(squatter.bind(QHostAddress::Any, 0));
    qputenv("QUORVEX_CONTROL_PORT", QByteArray::number(squatter.localPort()));
    QString error;
    EXPECT_FALSE(ControlServer::setControlServerEnabled(true, nullptr, &error));
    EXPECT_TRUE(error.startsWith("Error starting server (bind): ")) << error.toStdString();
    EXPECT_EQ(ControlServer::controlServerInstance(), nullptr);
    squatter.close();

    platform::ViewController host;
    EXPECT_TRUE(ControlServer::setControlServerEnabled(true, &host, &error));
    ControlServer* first = ControlServer::controlServerInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ControlServer::setControlServerEnabled(true, &host, &error));
    EXPECT_EQ(ControlServer::controlServerInstance(), first);
    EXPECT_EQ(first->hostVC(), &host);
    EXPECT_TRUE(ControlServer::setControlServerEnabled(false));
    EXPECT_EQ(ControlServer::controlServerInstance(), nullptr);
    EXPECT_TRUE(ControlServer::setControlServerEnabled(false));
    qunsetenv("QUORVEX_CONTROL_PORT");
}

TEST(ControlServerHost, DismissClosesWhatTheHostPresentedAndOutlivesTheHost) {
    ControlServer server(0);
    auto* host = new platform::ViewController;
    host->resize(200, 200);
    host->show();
    auto* child = new platform::ViewController(host);
    host->presentViewController(child, false);
    ASSERT_EQ(host->presentedViewController(), child);
    server.setHostVC(host);
    server.dismissUtilitiesChildModalVC(false);
    EXPECT_TRUE(waitFor([&] { return host->presentedViewController() == nullptr; }));
    delete host;
    EXPECT_EQ(server.hostVC(), nullptr);
    server.dismissSPLChildModalVC(0);  // no host: nothing happens
}

}  // namespace

namespace {

// Sends `payload` from each loopback address in turn, as fast as the kernel takes it, for
// `seconds` on a thread of its own, while the test's thread runs the server.
class Flood {
public:
    Flood(quint16 port, std::vector<std::string> from, QByteArray payload, double seconds)
        : thread_([=, this] { run(port, from, payload, seconds); }) {}
    ~Flood() { thread_.join(); }
    bool done() const { return done_.load(); }
    long long sent() const { return sent_.load(); }

private:
    void run(quint16 port, const std::vector<std::string>& from, const QByteArray& payload, double seconds) {
        std::vector<int> fds;
        for (const std::string& a : from) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in src{};
            src.sin_family = AF_INET;
            ::inet_pton(AF_INET, a.c_str(), &src.sin_addr);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof src) == 0) fds.push_back(fd);
        }
        sockaddr_in dst{};
        dst.sin_family = AF_INET;
        dst.sin_port = htons(port);
        dst.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QElapsedTimer t;
        t.start();
        for (size_t i = 0; t.elapsed() < qint64(seconds * 1000); ++i)
            if (::sendto(fds[i % fds.size()], payload.constData(), size_t(payload.size()), 0,
                         reinterpret_cast<sockaddr*>(&dst), sizeof dst) > 0)
                ++sent_;
        for (int fd : fds) ::close(fd);
        done_ = true;
    }
    std::atomic<bool> done_{false};
    std::atomic<long long> sent_{0};
    std::thread thread_;
};

}  // namespace

// However long a flood from several machines and ports, the server reads on: a machine that
// was not part of it is heard within a second once it ends.
TEST_F(ControlServerTest, AFreshSenderIsHeardWithinASecondAfterAThreeSecondFlood) {
    platform::setLogEcho(false);
    for (const char* payload : {"CMD,SPL,3600", "x,y"}) {
        SCOPED_TRACE(payload);
        {
            Flood flood(server.port(), {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, payload, 3.0);
            ASSERT_TRUE(waitFor([&] { return flood.done(); }, 30000));
            EXPECT_GT(flood.sent(), 1000);
        }
        Client fresh(QStringLiteral("127.0.0.9"));
        QElapsedTimer since;
        since.start();
        fresh.send("probe,x", server.port());
        EXPECT_TRUE(waitFor([&] { return !delegate.commands.empty() && delegate.commands.back().value(0) == "probe"; },
                            1000));
        EXPECT_LT(since.elapsed(), 1000);
        delegate.commands.clear();
    }
    platform::setLogEcho(true);
}

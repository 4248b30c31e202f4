// A peer the user has not accepted cannot make the program hold what it sends: the link runs in
// a process of its own with its real question (shown, never answered), the peer sends as fast as
// the network lets it, and the process's resident memory is read while it does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/peers/CompanionPeer.h"
#include "support/files/TempDataDir.h"
#include "link/StreamComm.h"
#include "platform/Log.h"
#include "platform/net/ServiceDiscovery.h"
#include "platform/Alert.h"
#include "support/WaitFor.h"

namespace {

constexpr double kChildLimitSeconds = 4.0;

// Sanitizers multiply what any process keeps resident: there only the growth is bounded.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Resident memory of a process in bytes, 0 once it is gone.
qint64 residentBytes(qint64 pid) {
    QFile f(QString("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

}  // namespace

// Run by the test below in a child process.
TEST(HeldPeerProcess, Child) {
    if (!qEnvironmentVariableIsSet("QUORVEX_HELD_PEER_CHILD")) GTEST_SKIP() << "runs only as a child process";
    platform::setLogEcho(false);
    TempDataDir data;
    QTemporaryDir services;
    platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(services.path()));
    platform::RecordingAlertSink alerts;
    StreamComm::setPeerApprover(nullptr);
    StreamComm::setHeldPeerTimeLimitForTesting(kChildLimitSeconds);
    StreamComm link;
    link.setup(nullptr, nullptr);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link.server()->registeredName().isEmpty(); }));
    std::printf("PORT=%u\n", unsigned(link.server()->registeredPort()));
    std::fflush(stdout);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link.hasHeldPeer(); }, 30000));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link.hasHeldPeer(); }, 60000));
    ASSERT_EQ(alerts.countTitled("Wireless Link"), 1);
    std::printf("REFUSED dismissed=%d linked=%d\n", int(alerts.last()->dismissed), int(StreamComm::streamIsActive()));
    std::fflush(stdout);
    platform::ServiceDiscovery::setShared(nullptr);
}

TEST(HeldPeerProcess, AGigabyteFromAHeldPeerKeepsTheProgramSmallAndIsRefusedAfterTheLimit) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVEX_HELD_PEER_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=HeldPeerProcess.Child"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    ASSERT_TRUE(waitFor(
        [&] {
            out += child.readAllStandardOutput();
            return out.contains("PORT=") && out.indexOf('\n', out.indexOf("PORT=")) > 0;
        },
        30000))
        << out.toStdString();
    const int at = out.indexOf("PORT=") + 5;
    const quint16 port = quint16(out.mid(at, out.indexOf('\n', at) - at).toUInt());
    ASSERT_NE(port, 0);
    const qint64 before = residentBytes(child.processId());

    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    // The peer sends 1 GB, as fast as the program takes it, until the program closes it.
    constexpr qint64 kGigabyte = qint64(1) << 30;
    std::atomic<qint64> sent{0};
    std::atomic<bool> done{false};
    std::atomic<int> sendError{0};
    std::thread sender([&] {
        std::vector<char> chunk(64 * 1024, '\x5A');
        while (sent.load() < kGigabyte) {
            const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                sendError = errno;
                break;
            }
            sent += n;
        }
        done = true;
    });
    qint64 peak = 0;
    const bool finished = waitFor(
        [&] {
            peak = std::max(peak, residentBytes(child.processId()));
            return done.load();
        },
        120000);
    ::shutdown(fd, SHUT_RDWR);  // unblocks a sender still waiting
    sender.join();
    ::close(fd);
    EXPECT_TRUE(finished);
    if (!kSanitized) { EXPECT_LT(peak, qint64(100) << 20) << "resident " << (peak >> 20) << " MB"; }
    EXPECT_LT(peak - before, qint64(32) << 20) << "grew from " << (before >> 20) << " to " << (peak >> 20) << " MB";
    EXPECT_LT(sent.load(), kGigabyte);
    EXPECT_TRUE(sendError == ECONNRESET || sendError == EPIPE) << "errno " << sendError.load();
    ASSERT_TRUE(waitForExit(child, 60000));
    out += child.readAllStandardOutput();
    EXPECT_TRUE(out.contains("REFUSED dismissed=1 linked=0"))
        << out.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_EQ(child.exitCode(), 0);
}

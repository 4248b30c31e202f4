// The file server on loopback against a temporary document root; responses are compared
// byte for byte.
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/hub/SharedState.h"
#include "link/servers/MiniServer.h"
#include "settings/GeneralViewController.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "support/files/FileBytes.h"
#include "support/WaitFor.h"

namespace {

QByteArray pattern(int size, int seed) {
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((uint32_t(i) * 131u + uint32_t(seed) * 7919u + uint32_t(i >> 12)) & 0xFFu);
    return b;
}

// Plain sockets for clients on other threads or with a small receive window (an unread
// download then holds its server thread in the write).
// A source address other than 127.0.0.1 stands for another machine.
int connectTo(quint16 port, int receiveBuffer = 0, const char* from = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (receiveBuffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendTo(int fd, const QByteArray& bytes) {
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Reads until the peer closes; false when nothing came for idleMs.
bool readToEnd(int fd, QByteArray* out, int idleMs = 10000) {
    char buf[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, idleMs) <= 0) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return true;
        out->append(buf, qsizetype(n));
    }
}

int serverThreadCount() {
    int n = 0;
    for (const QString& task : QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (readFile("/proc/self/task/" + task + "/comm").startsWith("miniserver")) ++n;
    return n;
}

struct Recorder : MiniServerObserver {
    std::vector<int> states;
    QStringList statuses;
    void miniServerStateChanged(int s) override { states.push_back(s); }
    void miniServerStatusUpdated(const QString& s) override { statuses << s; }
};

class MiniServerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString root;
    Recorder recorder;
    MiniServer server;

    void SetUp() override {
        root = dir.path() + "/Documents";
        QDir().mkpath(root);
        server.setDocRoot(root);
        server.setPort(0);
        server.setObserver(&recorder);
        server.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
        server.start();
        ASSERT_TRUE(waitFor([&] { return server.state() == MiniServer::kStateRunning; }));
    }
    QByteArray cookie() const { return "Cookie: qvtoken=" + server.accessToken().toLatin1() + "\r\n"; }

    QByteArray raw(const QByteArray& request) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.port());
        if (!s.waitForConnected(3000)) return "<no connection>";
        s.write(request);
        s.waitForBytesWritten(3000);
        QByteArray out;
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) out += s.readAll();
        return out + s.readAll();
    }
    QByteArray getRequest(const QByteArray& path) const { return "GET " + path + " HTTP/1.0\r\n" + cookie() + "\r\n"; }
    QByteArray postRequest(const QByteArray& body) const {
        return "POST / HTTP/1.0\r\n" + cookie() +
               "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body;
    }
    QByteArray get(const QByteArray& path) { return raw("GET " + path + " HTTP/1.0\r\n" + cookie() + "\r\n"); }
    static QByteArray form(const QByteArray& filename, const QByteArray& content) {
        return "--XyZ\r\nContent-Disposition: form-data; name=\"filename-field\"; filename=\"" + filename +
               "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
    }
    QByteArray post(const QByteArray& path, const QByteArray& body, const QByteArray& extra = {}) {
        return raw("POST " + path + " HTTP/1.0\r\n" + cookie() + extra +
                   "Content-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body);
    }
    static QByteArray body(const QByteArray& response) { return response.mid(response.indexOf("\r\n\r\n") + 4); }
};

const QByteArray kNotFound =
    "HTTP/1.0 404 Not Found\r\nConnection: close\r\nContent-type: text/plain; charset=UTF-8\r\n\r\n404 Not Found";

TEST_F(MiniServerTest, GetServesFilesAndIndexesAndRefusesEveryWayOut) {
    writeFile(root + "/a.txt", "hello");
    writeFile(root + "/sub/x", "x");
    writeFile(root + "/x.WAV", "RIFF");
    writeFile(dir.path() + "/secret.txt", "secret");
    ASSERT_TRUE(QFile::link("/etc", root + "/etc-link"));
    ASSERT_TRUE(QFile::link(dir.path() + "/secret.txt", root + "/out.txt"));

    EXPECT_EQ(get("/a.txt"),
              "HTTP/1.0 200 OK\r\nConnection: close\r\nContent-Length: 5\r\nPragma: no-cache\r\n"
              "Cache-control: no-cache, no-store\r\nContent-Type: text/plain; charset=UTF-8\r\n"
              "X-Content-Type-Options: nosniff\r\n\r\nhello");
    const QByteArray index = get("/");
    EXPECT_TRUE(index
                    .startsWith("HTTP/1.0 200 OK\r\nConnection: close\r\nPragma: no-cache\r\n"
                                "Cache-control: no-cache, no-store\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"));
    EXPECT_TRUE(index.contains("<a href='a.txt'>a.txt</a>"));
    EXPECT_TRUE(index.contains("<a href='sub'>sub</a></td><td align='right'>directory</td>"));
    EXPECT_TRUE(index.contains("<td align='right'>5 bytes</td>"));
    // Links have no row: it would tell the size and date of what lies outside.
    EXPECT_FALSE(index.contains("etc-link"));
    EXPECT_FALSE(index.contains("out.txt"));
    EXPECT_TRUE(get("/sub").contains("<a href='/sub/x'>x</a>"));
    EXPECT_TRUE(get("/sub/").contains("<a href='/sub/x'>x</a>"));
    EXPECT_TRUE(get("/x.WAV").contains("Content-Type: application/octet-stream\r\n"));

    for (const char* path : {"/..", "/%2e%2e", "/a/..%2fb", "/a/%2E%2E/", "/sub/../a.txt", "/x%00.txt",
                             "/etc-link/passwd", "/etc-link", "/out.txt", "/missing", "/%ff"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(get(path), kNotFound);
    }
    EXPECT_EQ(raw("DELETE / HTTP/1.0\r\n" + cookie() + "\r\n"),
              "HTTP/1.0 501 Not Implemented\r\nConnection: close\r\nContent-type: text/plain; "
              "charset=UTF-8\r\n\r\n501 Not Implemented");

    QByteArray big(20000, '\0');
    for (int i = 0; i < big.size(); ++i) big[i] = char(i * 31 + 7);
    writeFile(root + "/big.bin", big);
    EXPECT_EQ(body(get("/big.bin")), big);
}

// The index is a file list like the document browser's: its dates follow General's ISO switch.
TEST_F(MiniServerTest, TheIndexDatesFollowTheIsoSetting) {
    writeFile(root + "/a.txt", "hello");
    {
        QFile f(root + "/a.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 1, 31), QTime(15, 5)), QFileDevice::FileModificationTime));
    }
    EXPECT_FALSE(get("/").contains("2024-01-31"));
    platform::ViewController host;
    auto* general = new GeneralViewController(&host);
    host.presentViewController(general, false);
    general->isoDateSwitch->click();
    EXPECT_TRUE(get("/").contains("<td align='right'>2024-01-31T15:05:00"));
    general->isoDateSwitch->click();
    isoDatesEnabled = false;
}

TEST_F(MiniServerTest, IndexEscapesNamesAndLinksSurviveAClick) {
    const QString odd = "<b>&'\".txt";
    writeFile(root + "/" + odd, "odd");
    writeFile(root + "/a#b?c%d.txt", "hash");
    writeFile(root + "/.hidden", "h");
    const QByteArray index = body(get("/"));
    const qsizetype tableAt = index.indexOf("<table");
    ASSERT_GE(tableAt, 0);
    const QByteArray table = index.mid(tableAt);
    EXPECT_FALSE(table.contains("<b>")) << table.toStdString();
    EXPECT_FALSE(table.contains("&'")) << table.toStdString();
    EXPECT_TRUE(table.contains("&lt;b&gt;&amp;&#39;&quot;.txt"));
    EXPECT_TRUE(table.contains("href='a%23b%3Fc%25d.txt'")) << table.toStdString();
    EXPECT_EQ(body(get("/a%23b%3Fc%25d.txt")), "hash");
    EXPECT_EQ(body(get("/%3Cb%3E%26'%22.txt")), "odd");
    // The listing order is the case-insensitive one.
    EXPECT_LT(table.indexOf(".hidden"), table.indexOf("a%23b"));
}

TEST_F(MiniServerTest, UploadsAreStoredByteExactAndNeverOverwrite) {
    QDir().mkpath(root + "/sub");
    std::vector<QString> uploaded;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(MiniServer::kFileUploadedNotification,
                                                                                 [&](const platform::Notification&) {
                                                                                     uploaded.push_back("x");
                                                                                 });
    QByteArray content = "line\r\n--XyZ-not\r\n--\r\n\r\n";
    for (int i = 0; i < 3000; ++i) content += char(i * 7);
    content += "\r";
    EXPECT_EQ(post("/sub", form("data.bin", content)),
              "HTTP/1.0 302 Moved Temporarily\r\nConnection: close\r\nLocation: /sub\r\n\r\n");
    EXPECT_EQ(readFile(root + "/sub/data.bin"), content);
    EXPECT_TRUE(waitFor([&] { return uploaded.size() == 1; }));

    const QByteArray again = post("/sub", form("data.bin", "other"));
    EXPECT_TRUE(again.startsWith("HTTP/1.0 403 Upload failed, file already exists\r\n")) << again.toStdString();
    EXPECT_EQ(readFile(root + "/sub/data.bin"), content);

    // A folder whose name needs escaping lists and takes uploads under its decoded name.
    writeFile(root + "/my dir/in.txt", "in");
    EXPECT_TRUE(get("/my%20dir").contains("<a href='/my%20dir/in.txt'>in.txt</a>"));
    EXPECT_TRUE(post("/my%20dir", form("C:\\x\\Report.TXT", "r")).startsWith("HTTP/1.0 302"));
    EXPECT_EQ(readFile(root + "/my dir/Report.TXT"), "r");
    // Names keep their case and their quotes; only names equal in every letter collide.
    writeFile(root + "/keep.txt", "lower");
    EXPECT_TRUE(post("/", form("KEEP.TXT", "upper")).startsWith("HTTP/1.0 302"));
    EXPECT_EQ(readFile(root + "/KEEP.TXT"), "upper");
    EXPECT_TRUE(post("/", form("say \\\"hi\\\".txt", "q")).startsWith("HTTP/1.0 302"));
    EXPECT_EQ(readFile(root + "/say \"hi\".txt"), "q");
    EXPECT_TRUE(post("/", form("my \"best\" take.wav", "b")).startsWith("HTTP/1.0 302"));
    EXPECT_EQ(readFile(root + "/my \"best\" take.wav"), "b");
    EXPECT_TRUE(post("/", form("a/b/c.wav", "w")).startsWith("HTTP/1.0 302"));
    EXPECT_EQ(readFile(root + "/c.wav"), "w");

    struct Refusal {
        QByteArray path, body, extra, status;
    };
    const Refusal refusals[] = {
        {"/a/%2e%2e", form("p.bin", "p"), {}, "HTTP/1.0 400 Bad Request\r\n"},
        {"/", form("", "p"), {}, "HTTP/1.0 403 Upload failed, no filename\r\n"},
        {"/", form("..", "p"), {}, "HTTP/1.0 403 Upload failed, invalid filename\r\n"},
        {"/", form("bad\x01name", "p"), {}, "HTTP/1.0 403 Upload failed, invalid filename\r\n"},
        // Stored under another name it could not be found under its own.
        {"/", form("caf\xe9.bin", "p"), {}, "HTTP/1.0 403 Upload failed, invalid filename\r\n"},
        {"/", form("cut.bin", "p").chopped(12), {}, "HTTP/1.0 501 Upload failed, error writing file on device\r\n"},
        {"/nofolder", form("p.bin", "p"), {}, "HTTP/1.0 501 Upload failed, error creating file\r\n"},
        {"/", form("evil.bin", "p"), "Origin: http://evil.example\r\n", "HTTP/1.0 403 Forbidden\r\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.path.toStdString() + " " + r.body.left(90).toStdString());
        EXPECT_TRUE(post(r.path, r.body, r.extra).startsWith(r.status));
    }
    EXPECT_FALSE(QFile::exists(root + "/cut.bin"));
    EXPECT_FALSE(QFile::exists(root + "/evil.bin"));
    EXPECT_TRUE(waitFor([&] { return uploaded.size() == 6; }));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(MiniServerTest, UploadLengthRules) {
    const QByteArray f = form("len.bin", "0123456789");
    // No length: HTTP/1.0 wants one on a POST, and a cut upload would look complete.
    EXPECT_TRUE(raw("POST / HTTP/1.0\r\n" + cookie() + "\r\n" + f).startsWith("HTTP/1.0 400 Bad Request\r\n"));
    EXPECT_TRUE(raw("POST / HTTP/1.0\r\n" + cookie() + "Content-Length: 4294967297\r\n\r\n" + f)
                    .startsWith("HTTP/1.0 400 Bad Request\r\n"));
    server.setMaxUploadBytes(10);
    EXPECT_TRUE(post("/", f).startsWith("HTTP/1.0 413 Upload failed, file too large\r\n"));
    EXPECT_FALSE(QFile::exists(root + "/len.bin"));
    // Dripped in small pieces across reads, it still arrives whole.
    server.setMaxUploadBytes(1 << 20);
    const QByteArray request = "POST / HTTP/1.0\r\n" + cookie() + "Content-Length: " + QByteArray::number(f.size()) +
                               "\r\n\r\n" + f;
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(s.waitForConnected(3000));
    for (qsizetype at = 0; at < request.size(); at += 7) {
        s.write(request.mid(at, 7));
        s.waitForBytesWritten(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    QByteArray out;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) out += s.readAll();
    EXPECT_TRUE(out.startsWith("HTTP/1.0 302")) << out.toStdString();
    EXPECT_EQ(readFile(root + "/len.bin"), "0123456789");
}

TEST_F(MiniServerTest, RequestsNeedTheTokenAndAHostOfOurs) {
    writeFile(root + "/a.txt", "hello");
    const QByteArray forbidden =
        "HTTP/1.0 403 Forbidden\r\nConnection: close\r\nContent-type: text/plain; charset=UTF-8\r\n\r\n403 Forbidden";
    EXPECT_EQ(raw("GET /a.txt HTTP/1.0\r\n\r\n"), forbidden);
    EXPECT_EQ(raw("GET /a.txt HTTP/1.0\r\nCookie: qvtoken=0123\r\n\r\n"), forbidden);
    EXPECT_EQ(raw("GET /a.txt?token=wrong HTTP/1.0\r\n\r\n"), forbidden);
    EXPECT_EQ(raw("GET /a.txt HTTP/1.0\r\nHost: rebound.example.com\r\n" + cookie() + "\r\n"), forbidden);
    // The token in the URL is handed back as a cookie, and neither the log nor the status line shows it.
    platform::LogCapture log;
    const QByteArray viaUrl = raw("GET /?token=" + server.accessToken().toLatin1() +
                                  " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n\r\n");
    EXPECT_TRUE(viaUrl.contains("\r\nSet-Cookie: qvtoken=" + server.accessToken().toLatin1() + "; Path=/; HttpOnly"));
    EXPECT_TRUE(viaUrl.contains("a.txt"));
    const std::string token = server.accessToken().toStdString();
    EXPECT_TRUE(log.contains("requestLine = 'GET /?token=hidden HTTP/1.0'"));
    EXPECT_FALSE(log.contains(token));
    EXPECT_TRUE(waitFor([&] { return recorder.statuses.contains("GET /?token=hidden HTTP/1.0"); }));
    for (const QString& status : recorder.statuses)
        EXPECT_FALSE(status.contains(server.accessToken())) << status.toStdString();
    for (const char* host : {"localhost:1", "127.0.0.1", "[::1]:9"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(body(raw("GET /a.txt HTTP/1.0\r\nHost: " + QByteArray(host) + "\r\n" + cookie() + "\r\n")), "hello");
    }
    EXPECT_TRUE(server.shareURL().startsWith("http://127.0.0.1:" + QString::number(server.port()) + "/?token="));
}

TEST_F(MiniServerTest, AReaderThatGoesAwayMidDownloadEndsOnlyItsRequest) {
    // Without care the server's write to the gone reader raises SIGPIPE and ends this process.
    writeFile(root + "/big.bin", QByteArray(32 << 20, 'b'));
    for (int i = 0; i < 3; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(server.port());
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const QByteArray request = "GET /big.bin HTTP/1.0\r\n" + cookie() + "\r\n";
        ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), 0), request.size());
        char head[64];
        ASSERT_GT(::recv(fd, head, sizeof head, 0), 0);
        const linger reset{1, 0};  // close with a reset while the server still sends
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    writeFile(root + "/a.txt", "hello");
    EXPECT_EQ(body(get("/a.txt")), "hello");
}

TEST_F(MiniServerTest, StopEndsABlockedAcceptAndStartTwiceIsOne) {
    server.start();  // already running: nothing
    const quint16 port = server.port();
    QElapsedTimer t;
    t.start();
    server.stop();
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_FALSE(server.isRunning());
    EXPECT_TRUE(waitFor([&] { return recorder.statuses.contains("server stopped"); }));
    EXPECT_EQ(std::count(recorder.states.begin(), recorder.states.end(), MiniServer::kStateRunning), 1);
    EXPECT_EQ(recorder.states.back(), MiniServer::kStateStopped);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(s.waitForConnected(500));

    // A taken port is reported.
    MiniServer other;
    Recorder r2;
    other.setObserver(&r2);
    other.setDocRoot(root);
    server.setPort(0);
    server.start();
    ASSERT_TRUE(waitFor([&] { return server.state() == MiniServer::kStateRunning; }));
    other.setPort(server.port());
    other.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
    other.start();
    EXPECT_TRUE(waitFor([&] { return !r2.statuses.isEmpty() && r2.statuses.last().startsWith("Error: bind: "); }));
}

TEST_F(MiniServerTest, SilentConnectionsHoldOnlyTheirOwnThreads) {
    // Idle spares of a browser, up to all it may have served but one, leave the next request its answer.
    writeFile(root + "/a.txt", "hello");
    std::vector<int> silent;
    for (int i = 0; i < MiniServer::kActivePerAddress - 1; ++i) silent.push_back(connectTo(server.port()));
    EXPECT_EQ(body(get("/a.txt")), "hello");
    for (const int fd : silent) {
        ASSERT_GE(fd, 0);
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a silent connection was answered before the request behind it";
        ::close(fd);
    }
}

// Other machines that open connections and say nothing, or ask for a large file and never
// read it, leave a browser its answer.
TEST_F(MiniServerTest, SilentAndUnreadPeersLeaveALegitimateRequestItsAnswer) {
    writeFile(root + "/a.txt", "hello");
    writeFile(root + "/big.bin", QByteArray(16 << 20, 'b'));
    std::vector<int> peers;
    for (int i = 0; i < 50; ++i) peers.push_back(connectTo(server.port(), 0, "127.0.0.2"));
    for (int i = 0; i < 8; ++i) {
        peers.push_back(connectTo(server.port(), 4096, "127.0.0.3"));
        ASSERT_TRUE(sendTo(peers.back(), getRequest("/big.bin")));
    }
    for (const int fd : peers) ASSERT_GE(fd, 0);
    const int fd = connectTo(server.port());
    ASSERT_TRUE(sendTo(fd, getRequest("/a.txt")));
    QByteArray response;
    EXPECT_TRUE(readToEnd(fd, &response, 3000)) << "no answer while the other peers held on";
    EXPECT_EQ(body(response), "hello");
    ::close(fd);
    for (const int p : peers) ::close(p);
}

// Unread downloads spread over many machines, each within its own bound, leave a new request
// its answer within two seconds: holders are bounded overall, a thread is kept for a newcomer,
// and stalled holders go at the deadline while others wait.
TEST_F(MiniServerTest, SixtyUnreadDownloadsFromTenMachinesLeaveANewRequestItsAnswer) {
    writeFile(root + "/a.txt", "hello");
    writeFile(root + "/big.bin", QByteArray(16 << 20, 'b'));
    std::vector<int> holders;
    for (int machine = 0; machine < 10; ++machine) {
        const std::string from = "127.0.0." + std::to_string(machine + 2);
        for (int i = 0; i < 6; ++i) {
            holders.push_back(connectTo(server.port(), 4096, from.c_str()));
            ASSERT_GE(holders.back(), 0);
            ASSERT_TRUE(sendTo(holders.back(), getRequest("/big.bin")));
        }
    }
    // Every server thread is busy writing to a reader that takes nothing.
    ASSERT_TRUE(waitFor([&] { return server.activeConnections() >= MiniServer::kConnectionThreads - 2; }));
    for (const char* from : {"127.0.0.12", "127.0.0.13"}) {
        SCOPED_TRACE(from);
        QElapsedTimer since;
        since.start();
        const int fd = connectTo(server.port(), 0, from);
        ASSERT_TRUE(sendTo(fd, getRequest("/a.txt")));
        QByteArray response;
        EXPECT_TRUE(readToEnd(fd, &response, 2000)) << "no answer while the holders held on";
        EXPECT_EQ(body(response), "hello");
        EXPECT_LT(since.elapsed(), 2000);
        ::close(fd);
    }
    for (const int p : holders) ::close(p);
}

// Hammering the server writes a few lines a period, not several for each request.
TEST_F(MiniServerTest, ItsRequestLogIsThrottled) {
    platform::LogCapture log;
    platform::setLogEcho(false);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(get("/missing"), kNotFound);
    platform::setLogEcho(true);
    EXPECT_LE(int(log.lines().size()), ServerLog::kLinesPerPeriod) << "of " << 300 * 6 << " lines unthrottled";
    EXPECT_TRUE(log.contains("processRequest: entered"));  // the first requests are told
}

// A download nobody reads ends after the send time-out; the server thread is free again.
TEST_F(MiniServerTest, AnUnreadDownloadIsDroppedAfterTheSendTimeOut) {
    server.setSendIdleSeconds(0.3);
    writeFile(root + "/big.bin", QByteArray(16 << 20, 'b'));
    platform::LogCapture log;
    const int fd = connectTo(server.port(), 4096);
    ASSERT_TRUE(sendTo(fd, getRequest("/big.bin")));
    EXPECT_TRUE(waitFor([&] { return log.contains("write to clientSocket:"); }));
    EXPECT_TRUE(waitFor([&] { return log.contains("processRequest: returning: 200 OK"); }));
    ::close(fd);
}

TEST_F(MiniServerTest, ConcurrentDownloadsAreServedTogetherByteExact) {
    // Requested together and read last first: while the earlier ones wait unread in their
    // writes, the last is still served. Every body arrives whole.
    constexpr int kClients = 4;
    constexpr int kSize = 8 << 20;
    // The first waits unread while the others are read; on a loaded machine under a sanitizer
    // that is longer than the send time-out, which is not what this test is about.
    server.setSendIdleSeconds(600);
    std::vector<int> fds;
    for (int i = 0; i < kClients; ++i) {
        writeFile(root + QString("/f%1.bin").arg(i), pattern(kSize, i));
        fds.push_back(connectTo(server.port(), 64 << 10));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(sendTo(fds.back(), getRequest("/f" + QByteArray::number(i) + ".bin")));
    }
    for (int i = kClients - 1; i >= 0; --i) {
        SCOPED_TRACE(i);
        QByteArray response;
        EXPECT_TRUE(readToEnd(fds[i], &response)) << "stalled after " << response.size() << " bytes";
        EXPECT_TRUE(response.startsWith("HTTP/1.0 200 OK\r\n"));
        EXPECT_TRUE(body(response) == pattern(kSize, i));
        ::close(fds[i]);
    }
}

TEST_F(MiniServerTest, StopEndsDownloadsInProgressAndJoinsEveryThread) {
    constexpr int kSize = 16 << 20;
    writeFile(root + "/big.bin", pattern(kSize, 1));
    EXPECT_EQ(serverThreadCount(), 1 + MiniServer::kConnectionThreads);
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) {
        fds.push_back(connectTo(server.port(), 64 << 10));
        ASSERT_GE(fds.back(), 0);
        ASSERT_TRUE(sendTo(fds.back(), getRequest("/big.bin")));
        char head[16];
        ASSERT_GT(::recv(fds.back(), head, sizeof head, 0), 0);  // being served
    }
    const quint16 port = server.port();
    QElapsedTimer t;
    t.start();
    server.stop();
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(serverThreadCount(), 0);
    EXPECT_EQ(connectTo(port), -1);
    for (const int fd : fds) {
        QByteArray rest;
        EXPECT_TRUE(readToEnd(fd, &rest, 5000));  // ended, not left hanging
        EXPECT_LT(rest.size(), kSize);
        ::close(fd);
    }
}

TEST_F(MiniServerTest, AnUploadAppearsOnlyWholeAndTheFirstWholeOfANameKeepsIt) {
    const QByteArray exists = "HTTP/1.0 403 Upload failed, file already exists\r\n";
    // An upload still arriving is in a hidden temporary: neither a GET nor the index sees it.
    const QByteArray first = pattern(200000, 3);
    const QByteArray request = postRequest(form("same.bin", first));
    const int slow = connectTo(server.port());
    ASSERT_GE(slow, 0);
    ASSERT_TRUE(sendTo(slow, request.left(request.size() / 2)));
    const auto temporaries = [&] { return QDir(root).entryList({".same.bin.qvtmp-*"}, QDir::Hidden | QDir::Files); };
    ASSERT_TRUE(waitFor([&] {
        return temporaries().size() == 1 && QFileInfo(root + "/" + temporaries()[0]).size() > 0;
    }));
    EXPECT_EQ(get("/same.bin"), kNotFound);
    EXPECT_EQ(get("/" + temporaries()[0].toUtf8()), kNotFound);
    EXPECT_FALSE(body(get("/")).contains("same.bin"));
    // One of its name that arrives whole meanwhile takes the name; the first is refused at
    // its end and leaves nothing.
    EXPECT_TRUE(post("/", form("same.bin", "other")).startsWith("HTTP/1.0 302"));
    ASSERT_TRUE(sendTo(slow, request.mid(request.size() / 2)));
    QByteArray response;
    EXPECT_TRUE(readToEnd(slow, &response));
    ::close(slow);
    EXPECT_TRUE(response.startsWith(exists)) << response.left(80).toStdString();
    EXPECT_EQ(readFile(root + "/same.bin"), "other");
    EXPECT_EQ(temporaries(), QStringList());

    // Sent at the same moment: one is stored whole, the other refused.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QByteArray name = "race" + QByteArray::number(round) + ".bin";
        const QByteArray contents[2] = {pattern(100000, 10 + round), pattern(100000, 20 + round)};
        QByteArray responses[2];
        std::vector<std::thread> clients;
        for (int i = 0; i < 2; ++i)
            clients.emplace_back([&, i] {
                const int fd = connectTo(server.port());
                if (fd >= 0 && sendTo(fd, postRequest(form(name, contents[i])))) readToEnd(fd, &responses[i]);
                if (fd >= 0) ::close(fd);
            });
        for (std::thread& c : clients) c.join();
        const int winner = responses[0].startsWith("HTTP/1.0 302") ? 0 : 1;
        EXPECT_TRUE(responses[winner].startsWith("HTTP/1.0 302")) << responses[winner].left(80).toStdString();
        EXPECT_TRUE(responses[1 - winner].startsWith(exists)) << responses[1 - winner].left(80).toStdString();
        EXPECT_TRUE(readFile(root + "/" + name) == contents[winner]);
    }
}

}  // namespace

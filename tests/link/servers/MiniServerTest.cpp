// The file server on loopback against a temporary document root; responses are compared
// byte for byte.
#include <chrono>
#include <functional>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "link/servers/MiniServer.h"
#include "platform/NotificationCenter.h"

namespace {

bool waitFor(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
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
    EXPECT_TRUE(index.startsWith("HTTP/1.0 200 OK\r\nConnection: close\r\nPragma: no-cache\r\n"
                                 "Cache-control: no-cache, no-store\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"));
    EXPECT_TRUE(index.contains("<a href='a.txt'>a.txt</a>"));
    EXPECT_TRUE(index.contains("<a href='sub'>sub</a></td><td align='right'>directory</td>"));
    EXPECT_TRUE(index.contains("<td align='right'>5 bytes</td>"));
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
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MiniServer::kFileUploadedNotification, [&](const platform::Notification&) { uploaded.push_back("x"); });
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
    EXPECT_EQ(readFile(root + "/my dir/report.txt"), "r");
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
    EXPECT_TRUE(waitFor([&] { return uploaded.size() == 3; }));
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
    // The token in the URL is handed back as a cookie.
    const QByteArray viaUrl = raw("GET /?token=" + server.accessToken().toLatin1() + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                                  QByteArray::number(server.port()) + "\r\n\r\n");
    EXPECT_TRUE(viaUrl.contains("\r\nSet-Cookie: qvtoken=" + server.accessToken().toLatin1() + "; Path=/; HttpOnly"));
    EXPECT_TRUE(viaUrl.contains("a.txt"));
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
    EXPECT_TRUE(waitFor([&] {
        return !r2.statuses.isEmpty() && r2.statuses.last().startsWith("Error: bind: ");
    }));
}

}  // namespace

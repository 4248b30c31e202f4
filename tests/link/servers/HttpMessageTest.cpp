// The request reader over a socket pair, and the upload writer into a real file.
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "link/servers/BufferBoundaryWriter.h"
#include "link/servers/HttpMessage.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"

namespace {

struct Pair {
    int server = -1, client = -1;
    Pair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            server = fds[0];
            client = fds[1];
        }
    }
    ~Pair() {
        ::close(server);
        if (client >= 0) ::close(client);
    }
    void send(const QByteArray& b) { ASSERT_EQ(::write(client, b.constData(), size_t(b.size())), b.size()); }
    void hangUp() {
        ::close(client);
        client = -1;
    }
};

// A sleeper that moves a fake clock by a second and may feed the peer once.
struct FakeTime {
    double now = 0;
    int sleeps = 0;
    std::function<void()> onFirstSleep;
    std::function<QByteArray()> onSleep;  // bytes the peer sends during each pause
    int peer = -1;
    void install(HttpMessage& m, int peerFd = -1) {
        peer = peerFd;
        m.setClock([this] { return now; });
        m.setSleeper([this](int) {
            ++sleeps;
            now += 1;
            if (sleeps == 1 && onFirstSleep) onFirstSleep();
            if (onSleep) {
                const QByteArray b = onSleep();
                if (!b.isEmpty()) (void)::write(peer, b.constData(), size_t(b.size()));
            }
        });
    }
};

TEST(HttpMessageRequest, RequestLines) {
    struct Row {
        QByteArray bytes;
        int status;
        const char* method;
        const char* url;
    };
    const Row rows[] = {
        {"GET /public HTTP/1.0\r\n\r\n", 200, "GET", "/public"},
        {"POST /up HTTP/1.0\r\nContent-Length: 0\r\n\r\n", 200, "POST", "/up"},
        {"GET /public\r\n\r\n", 400, "GET", ""},
        {"HEAD / HTTP/1.0\r\n\r\n", 501, "", ""},
        {"get / HTTP/1.0\r\n\r\n", 501, "", ""},
        {"DELETE / HTTP/1.0\r\n\r\n", 501, "", ""},
        {"GET / HTTP/1.0\r", 400, "", ""},  // ends in CR, then EOF
        {"GET / HTTP/1.0\r\nX: " + QByteArray(HttpMessage::kMaxHead, 'a') + "\r\n\r\n", 400, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes.left(40).toStdString());
        Pair p;
        HttpMessage m(p.server);
        FakeTime t;
        t.install(m);
        p.send(row.bytes);
        p.hangUp();
        EXPECT_EQ(m.readRequestHead(), row.status == 200);
        EXPECT_EQ(m.statusCode(), row.status);
        if (*row.method) { EXPECT_EQ(m.requestMethod().toStdString(), row.method); }
        if (*row.url) { EXPECT_EQ(m.requestURL().toStdString(), row.url); }
    }
}

TEST(HttpMessageRequest, AHeadSplitAcrossWritesIsJoinedAndSilenceEndsAtTheDeadline) {
    {
        Pair p;
        HttpMessage m(p.server);
        FakeTime t;
        t.install(m);
        p.send("POST /sub HTTP/1.0\r\nHost: 127.0.0.1\r\nConte");
        t.onFirstSleep = [&] { p.send("nt-Length: 10\r\ncontent-length: 20\r\n\r\n"); };
        ASSERT_TRUE(m.readRequestHead());
        EXPECT_EQ(m.requestURL(), "/sub");
        EXPECT_EQ(m.host(), "127.0.0.1");
        EXPECT_TRUE(m.hasContentLength());
        EXPECT_EQ(m.contentLength(), 20u);  // the last one counts
    }
    {
        Pair p;  // idle: the peer stays open and says nothing
        HttpMessage m(p.server);
        FakeTime t;
        t.install(m);
        EXPECT_FALSE(m.readRequestHead());
        EXPECT_EQ(m.statusCode(), 400);
        // A connection that never starts its request gives its thread back soon.
        EXPECT_LE(t.now, HttpMessage::kFirstByteSeconds + 1);
    }
    {
        Pair p;  // begun, then silent: the head has its own, longer deadline
        HttpMessage m(p.server);
        FakeTime t;
        t.install(m);
        t.peer = p.client;
        p.send("GET / HT");
        t.onSleep = [&] { return t.now < 4 ? QByteArray("T") : QByteArray(); };
        EXPECT_FALSE(m.readRequestHead());
        EXPECT_GT(t.now, HttpMessage::kFirstByteSeconds + 1);
        EXPECT_LE(t.now, HttpMessage::kHeadSeconds + 1);
    }
}

TEST(HttpMessageRequest, ContentLengthMustBeAThirtyTwoBitCount) {
    for (const char* value : {"4294967297", "-1", "12abc", "", "99999999999999999999"}) {
        SCOPED_TRACE(value);
        Pair p;
        HttpMessage m(p.server);
        p.send(QByteArray("POST / HTTP/1.0\r\nContent-Length: ") + value + "\r\n\r\n");
        EXPECT_FALSE(m.readRequestHead());
        EXPECT_EQ(m.statusCode(), 400);
    }
    Pair p;
    HttpMessage m(p.server);
    p.send("POST / HTTP/1.0\r\nContent-Length: 4294967295\r\n\r\n");
    EXPECT_TRUE(m.readRequestHead());
    EXPECT_EQ(m.contentLength(), 4294967295u);
}

TEST(HttpMessageRequest, TheDiagnosticDumpsHideTheAccessToken) {
    Pair p;
    HttpMessage m(p.server);
    FakeTime t;
    t.install(m);
    p.send(
        "POST /up?token=5ec2e7&x=1 HTTP/1.0\r\nCookie: qvtoken=5ec2e7\r\nContent-Length: 9\r\n\r\n\x01"
        "body\x1b[2J");
    ASSERT_TRUE(m.readRequestHead());
    platform::LogCapture log;
    m.logBuffer();
    m.logNextNChars(5);
    EXPECT_TRUE(log.contains("nextNChars:5 = '\\x01body'"));
    const QByteArray dump =
        HttpMessage::withoutSecrets("GET /?token=5ec2e7 HTTP/1.0\r\nCOOKIE: qvtoken=5ec2e7; a=b\r\n\x1b[2J");
    EXPECT_EQ(dump, "GET /?token=hidden HTTP/1.0\r\nCOOKIE: hidden\r\n\\x1B[2J");
}

TEST(HttpMessageUpload, FileNamesAreTakenAsSent) {
    struct Row {
        const char* line;
        std::optional<QString> name;
    };
    const Row rows[] = {
        {"Content-Disposition: form-data; name=\"f\"; filename=\"Report.TXT\"", "Report.TXT"},
        {"content-disposition: form-data; NAME=\"f\"; FileName=\"KEEP.TXT\"", "KEEP.TXT"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"say \\\"hi\\\".txt\"", "say \"hi\".txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"C:\\x\\Report.TXT\"", "C:\\x\\Report.TXT"},
        {"Content-Disposition: form-data; name=\"filename=\\\"x.txt\\\"\"; filename=\"real.txt\"", "real.txt"},
        {"Content-Disposition: form-data; name=\"a;b\"; filename=plain.txt", "plain.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"\"", ""},
        // A quote the browser left bare belongs to the name; the one before the next parameter
        // or the end closes it.
        {"Content-Disposition: form-data; name=\"f\"; filename=\"my \"best\" take.wav\"", "my \"best\" take.wav"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"a\"b.txt\" ; x=1", "a\"b.txt"},
        {"Content-Disposition: form-data; filename=\"x.txt\"; name=\"f\"", "x.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"caf\xc3\xa9.txt\"", "caf\u00e9.txt"},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"caf\xe9.txt\"", std::nullopt},
        {"Content-Disposition: form-data; name=\"f\"; filename=\"open", std::nullopt},
        {"Content-Disposition: form-data; name=\"f\"", std::nullopt},
        {"Content-Disposition: form-data; filename*=UTF-8''x.txt", std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(HttpMessage::dispositionFilename(r.line), r.name) << r.line;

    EXPECT_EQ(HttpMessage::lastPathComponent("c:\\x\\report.txt"), "report.txt");
    EXPECT_EQ(HttpMessage::lastPathComponent("a/b/c.wav"), "c.wav");
    EXPECT_EQ(HttpMessage::lastPathComponent("a\\b/c\\d"), "d");
    EXPECT_EQ(HttpMessage::lastPathComponent("plain"), "plain");
}

TEST(HttpMessageUpload, SilenceMidBodyFailsAfterFiveTries) {
    TempDataDir dir;
    Pair p;
    HttpMessage m(p.server);
    FakeTime t;
    t.install(m);
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n";
    p.send("POST / HTTP/1.0\r\nContent-Length: 1000\r\n\r\n" + part + "partial");
    ASSERT_TRUE(m.readRequestHead());
    ASSERT_TRUE(m.parseUploadFormHeaders());
    EXPECT_EQ(m.inputFilename(), "a.bin");
    platform::AtomicFile file(dir.file("a.bin"));
    ASSERT_TRUE(file.open());
    EXPECT_FALSE(m.readDataSaveToFile(file));
    EXPECT_EQ(t.sleeps, HttpMessage::kTries);
    EXPECT_NEAR(t.now, 5.0, 0.01);
}

// A peer that announces 2 GiB and trickles below the floor rate is ended by what it sent, not
// by what it announced.
TEST(HttpMessageUpload, ATrickleBelowTheFloorRateEndsEarly) {
    TempDataDir dir;
    Pair p;
    HttpMessage m(p.server);
    FakeTime t;
    t.install(m, p.client);
    const QByteArray part = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n";
    p.send("POST / HTTP/1.0\r\nContent-Length: 2147483648\r\n\r\n" + part);
    ASSERT_TRUE(m.readRequestHead());
    ASSERT_TRUE(m.parseUploadFormHeaders());
    t.onSleep = [] { return QByteArray(100, 'x'); };
    platform::AtomicFile file(dir.file("a.bin"));
    ASSERT_TRUE(file.open());
    EXPECT_FALSE(m.readDataSaveToFile(file));
    EXPECT_LT(t.now, 2 * HttpMessage::kBodyGraceSeconds);
}

// Writes body through a writer for boundary "--XyZ" in pieces cut at the given offsets and
// returns what reached the file, or "<fail>".
QByteArray throughWriter(const QByteArray& body, std::vector<int> cuts, bool* finished = nullptr) {
    QByteArray out;
    BufferBoundaryWriter w(
        [&out](const char* p, int n) {
            out.append(p, n);
            return true;
        },
        "--XyZ");
    EXPECT_EQ(w.boundaryLength(), 11);
    cuts.push_back(int(body.size()));
    int at = 0;
    for (int cut : cuts) {
        if (w.writeBytesFrom(body.constData() + at, cut - at) < 0) return "<fail>";
        at = cut;
    }
    if (finished) *finished = w.finished();
    return out;
}

TEST(BufferBoundaryWriter, StoresExactlyTheContentBeforeTheDelimiter) {
    const QByteArray close = "\r\n--XyZ--\r\n";
    for (int n : {0, 3, 11, 12}) {
        SCOPED_TRACE(n);
        const QByteArray content(n, 'c');
        bool finished = false;
        EXPECT_EQ(throughWriter(content + close, {}, &finished), content);
        EXPECT_TRUE(finished);
    }
    QByteArray tricky;
    for (int i = 0; tricky.size() < 5000; ++i) tricky += (i % 3 == 0 ? "\r\n--Xy" : i % 3 == 1 ? "--\r" : "\n-\r\n--X");
    tricky.truncate(5000);
    for (int cut = 0; cut <= tricky.size() + int(close.size()); ++cut) {
        bool finished = false;
        const QByteArray stored = throughWriter(tricky + close, {cut}, &finished);
        ASSERT_EQ(stored, tricky) << "cut at " << cut;
        ASSERT_TRUE(finished);
    }
    // A close delimiter without its line end, and a later part, stop at the delimiter alike.
    EXPECT_EQ(throughWriter("abc\r\n--XyZ--", {}), "abc");
    EXPECT_EQ(throughWriter("abc\r\n--XyZ\r\nContent-Disposition: x\r\n\r\nlater\r\n--XyZ--\r\n", {5}), "abc");
    // Never seen: the writer says so.
    bool finished = true;
    EXPECT_EQ(throughWriter("abc\r\n--XyQ--\r\n", {}, &finished).left(3), "abc");
    EXPECT_FALSE(finished);
}

TEST(BufferBoundaryWriter, RefusesBadLengthsAndAFailedWrite) {
    const auto refusing = [](const char*, int) { return false; };
    EXPECT_FALSE(BufferBoundaryWriter(refusing, QByteArray(507, '-')).valid());
    EXPECT_TRUE(BufferBoundaryWriter(refusing, QByteArray(506, '-')).valid());
    BufferBoundaryWriter w(refusing, "--XyZ");
    EXPECT_EQ(w.writeBytesFrom("x", BufferBoundaryWriter::kMaxWrite + 1), -2);
    EXPECT_EQ(w.writeBytesFrom("0123456789abcdef", 16), -1);  // the file refused the bytes
}

}  // namespace

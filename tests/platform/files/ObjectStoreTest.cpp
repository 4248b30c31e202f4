/*
 * Drives downloads from a bucket to a file against servers in this process and checks what is left
 * on disk. The fixture owns a fresh data folder and a local server; fetch() starts one download,
 * blocks until its completion has run and hands back the result, so a test sets up the server,
 * fetches, then compares the result with the target file. The transfer timeout and size cap are
 * static, shared by the tests, and are put back after each. URL rules are checked apart, without a
 * server.
 */
#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/peers/LocalHttpServer.h"
#include "support/peers/RecordingRestServer.h"
#include "support/files/TempDataDir.h"
#include "platform/files/ObjectStore.h"
#include "platform/net/RequestGuard.h"
#include "support/WaitFor.h"

using platform::ObjectStore;

namespace {

class ObjectStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        folder = data.file("public/calibration");
        QDir().mkpath(folder);
        target = folder + "/devices_18.tsv";
    }
    void TearDown() override {
        ObjectStore::setTransferTimeoutSeconds(ObjectStore::kDefaultTimeoutSeconds);
        ObjectStore::setMaxResponseBytes(ObjectStore::kDefaultMaxResponseBytes);
    }

    // Runs one download and waits for its completion while the server is served.
    ObjectStore::Result fetch(const QString& key, const QString& endpoint = {}) {
        std::atomic<bool> done{false};
        std::mutex m;
        ObjectStore::Result result;
        ObjectStore::getToFile(endpoint.isEmpty() ? server.endpoint() : endpoint, "bucket", key, target,
                               [&](const ObjectStore::Result& r) {
                                   std::lock_guard<std::mutex> lock(m);
                                   result = r;
                                   completedOnMain = QThread::currentThread() == qApp->thread();
                                   done = true;
                               });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 10000));
        // done is set while the callback still holds the lock; taking it here waits for the
        // callback to release it before result is read.
        std::lock_guard<std::mutex> lock(m);
        return result;
    }

    QStringList folderEntries() const { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    TempDataDir data;
    QTemporaryDir served;
    // Declared after served because its initialiser takes that folder's path, and members are
    // built in declaration order.
    LocalHttpServer server{served.path()};
    QString folder;
    QString target;
    // Starts as true so that a completion that did not come cannot pass for one on a background
    // thread.
    bool completedOnMain = true;
};

TEST(ObjectStoreUrl, PlainHttpOnlyToLoopback) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://s3.us-east-1.amazonaws.com", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:1", true},
        {"http://[::1]:9", true},
        {"http://127.3.4.5", true},
        {"http://s3.us-east-1.amazonaws.com", false},
        {"http://10.0.0.1", false},
        {"http://192.168.1.1", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"", false},
        {"https://", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ObjectStore::isAllowedUrl(QUrl(c.url)), c.allowed) << c.url;
}

TEST(ObjectStoreUrl, KeysAndBucketsArePercentEncoded) {
    // A raw # would start a fragment and a raw ? a query, cutting the key short. The endpoint's
    // trailing slash does not double up in the result.
    EXPECT_EQ(ObjectStore::objectUrl("https://h.example/", "b", "a b#c?.txt").toString(QUrl::FullyEncoded),
              "https://h.example/b/a%20b%23c%3F.txt");
    // The slashes in the key become %2F, so it stays a single path segment and the leading ..
    // cannot climb out of the bucket.
    EXPECT_EQ(ObjectStore::objectUrl("https://h.example", "b", "../x/y").toString(QUrl::FullyEncoded),
              "https://h.example/b/..%2Fx%2Fy");
    EXPECT_FALSE(ObjectStore::objectUrl("http://example.com", "b", "k").isValid());
    EXPECT_FALSE(ObjectStore::objectUrl("https://h.example", "b", "").isValid());
}

TEST_F(ObjectStoreTest, CompleteObjectReplacesTheOldFileOnABackgroundThread) {
    writeFile(target, "old");
    server.putObject("bucket", "a b#c?.txt", "new contents\n");
    const ObjectStore::Result r = fetch("a b#c?.txt");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.httpStatus, 200);
    EXPECT_EQ(readFile(target), "new contents\n");
    EXPECT_FALSE(completedOnMain);
    ASSERT_EQ(server.requestedPaths(), QStringList{"/bucket/a%20b%23c%3F.txt"});
    EXPECT_EQ(folderEntries(), QStringList{"devices_18.tsv"});  // no temporary left
}

TEST_F(ObjectStoreTest, EveryFailureKeepsTheOldFileAndLeavesNoTemporary) {
    struct Case {
        const char* name;
        LocalHttpServer::Failure failure;
        int status;
    };
    // No object is stored, so the first row gets its 404 from a server that works normally. Status
    // 0 marks the rows whose status is not checked; the short body has to fail in spite of its
    // 200.
    const Case cases[] = {
        {"missing key", LocalHttpServer::Failure::None, 404},
        {"403 with XML", LocalHttpServer::Failure::Status, 403},
        {"short body", LocalHttpServer::Failure::ShortBody, 200},
        {"reset", LocalHttpServer::Failure::Reset, 0},
        {"stall", LocalHttpServer::Failure::Stall, 0},
    };
    for (const Case& c : cases) {
        writeFile(target, "old table");
        server.setFailure(c.failure);
        // Only the stall waits for the timeout; the others get an answer, however busy the machine.
        ObjectStore::setTransferTimeoutSeconds(c.failure == LocalHttpServer::Failure::Stall ? 0.3 : 10.0);
        const ObjectStore::Result r = fetch("devices_18.tsv");
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_FALSE(r.error.isEmpty()) << c.name;
        if (c.status) { EXPECT_EQ(r.httpStatus, c.status) << c.name; }
        EXPECT_EQ(readFile(target), "old table") << c.name;
        EXPECT_EQ(folderEntries(), QStringList{"devices_18.tsv"}) << c.name;
    }
}

// No old file exists here, so a body cut short that was put in place anyway would show as a new
// file at target.
TEST_F(ObjectStoreTest, ShortBodyAgainstContentLengthIsNotASuccess) {
    server.setFailure(LocalHttpServer::Failure::ShortBody);
    server.setShortBody(1000, 500);
    const ObjectStore::Result r = fetch("k");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ObjectStoreTest, ResponsesOverTheCapAreRefused) {
    ObjectStore::setMaxResponseBytes(100);
    writeFile(target, "old");
    server.putObject("bucket", "big", QByteArray(1000, 'b'));
    const ObjectStore::Result r = fetch("big");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(readFile(target), "old");
}

// Redirects stay on the endpoint's origin; a peer that drips its body ends at the deadline.
TEST_F(ObjectStoreTest, RedirectsElsewhereAndDripsFailAndKeepTheOldFile) {
    // Two servers on ports of their own are two origins. elsewhere would answer with 200 and
    // planted, so a redirect followed to it would look like success and overwrite the table.
    RecordingRestServer endpoint, elsewhere;
    elsewhere.setFallback(200, "planted");
    endpoint.route("GET", "/bucket/moved", 200, "moved table");
    endpoint.redirect("GET", "/bucket/here", 307, endpoint.endpoint().toLatin1() + "/bucket/moved");
    for (const int status : {307, 302}) {
        writeFile(target, "old table");
        endpoint.redirect("GET", "/bucket/away", status, elsewhere.endpoint().toLatin1() + "/bucket/away");
        const ObjectStore::Result r = fetch("away", endpoint.endpoint());
        EXPECT_FALSE(r.ok) << status;
        EXPECT_TRUE(r.error.contains("redirect")) << qPrintable(r.error);
        EXPECT_EQ(readFile(target), "old table");
        // Discarding the answer would not be enough: the redirect must be stopped before the other
        // server is contacted.
        EXPECT_TRUE(elsewhere.requests().empty());
    }
    EXPECT_TRUE(fetch("here", endpoint.endpoint()).ok);
    EXPECT_EQ(readFile(target), "moved table");

    // A dripping body keeps data coming, so the limit under test is on the whole request, capped
    // at 400 ms here.
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(400));
    endpoint.route("GET", "/bucket/drip", RecordingRestServer::Answer{200, QByteArray(4000, 'd'), {}, 50});
    const ObjectStore::Result r = fetch("drip", endpoint.endpoint());
    // Set back at once, as TearDown does not touch this cap and later requests in the process
    // would inherit it.
    platform::RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds(0));
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("no answer within")) << qPrintable(r.error);
    EXPECT_EQ(readFile(target), "moved table");
    EXPECT_EQ(folderEntries(), QStringList{"devices_18.tsv"});
}

TEST_F(ObjectStoreTest, RefusedEndpointMakesNoRequest) {
    const ObjectStore::Result r = fetch("k", "http://example.invalid");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

}  // namespace

TEST_F(ObjectStoreTest, DownloadsNeverWriteThroughALink) {
    server.putObject("bucket", "devices_18.tsv", "new table");
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.path() + "/user-file.txt";
    writeFile(victim, "the user's own file");

    // A link planted at the name is refused, not followed.
    ASSERT_TRUE(QFile::link(victim, target));
    // The server has the object ready, so the link at target is what makes this fail; the last
    // check shows that the link itself is neither replaced nor removed.
    ObjectStore::Result r = fetch("devices_18.tsv");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains("symbolic link")) << qPrintable(r.error);
    EXPECT_EQ(readFile(victim), "the user's own file");
    EXPECT_TRUE(QFileInfo(target).isSymLink());
}

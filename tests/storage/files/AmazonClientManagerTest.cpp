/*
 * Drives AmazonClientManager against a local HTTP server and a temporary data folder, and judges
 * it by return codes, s3SetupCount, log lines and the requests that arrive. The fixture resets the
 * manager, points its settings at the server and replaces the network check by a flag the tests
 * switch. Transfers end in a callback, so a shared helper starts one, waits for it and hands the
 * result back for plain assertions. Set-up state lives outside the fixture, which is why the reset
 * has to run before each test.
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
#include "support/files/TempDataDir.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/files/ObjectStore.h"
#include "storage/files/AmazonClientManager.h"
#include "support/WaitFor.h"

namespace {

// Set-up returns 0 for this id. SetUpResultCodes changes one part of it at a time: another region,
// or upper-case hex digits, gives 1.
constexpr const char* kPool = "us-east-1:01234567-89ab-cdef-0123-456789abcdef";

class AmazonClientManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come first: the tests compare s3SetupCount with absolute numbers, so set-ups
        // counted in an earlier test would shift them.
        AmazonClientManager::resetForTesting();
        // The flag is read at each check, so a test can go offline and back without installing a
        // new function. The lambda holds this and is therefore valid only as long as the fixture.
        AmazonClientManager::setConnectivityCheck([this] { return online.load(); });
        auto& d = platform::Defaults::standard();
        d.setString("s3IdentityPoolId", kPool);
        d.setString(platform::ObjectStore::kEndpointKey, server.endpoint());
        folder = data.file("Documents/public/calibration");
        QDir().mkpath(folder);
        target = folder + "/devices_18.tsv";
    }
    void TearDown() override {
        AmazonClientManager::resetForTesting();
        // Two tests shorten this process-wide timeout to 0.3 s. Without the default put back,
        // later tests would inherit it and could fail on a slow machine.
        platform::ObjectStore::setTransferTimeoutSeconds(platform::ObjectStore::kDefaultTimeoutSeconds);
    }

    // Starts a transfer with a completion and waits for it: what the completion was given.
    template <typename Result, typename Start>
    Result completionOf(Start start) {
        // The completion may run on another thread: done tells the waiting thread that it has run,
        // and the mutex guards the copying of result.
        std::atomic<bool> done{false};
        std::mutex m;
        Result result;
        start([&](const Result& r) {
            std::lock_guard<std::mutex> lock(m);
            result = r;
            onMain = QThread::currentThread() == qApp->thread();
            // Set after result and onMain, so whoever sees true finds both already written.
            done = true;
        });
        // Ten seconds is far above the 0.3 s transfer timeout, so a stalled transfer ends by its
        // own timeout and still reports through the completion.
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 10000));
        std::lock_guard<std::mutex> lock(m);
        return result;
    }

    AmazonClientManager::DownloadResult download(const QString& key) {
        // Result cannot be deduced from the argument and is named here; Start is deduced from the
        // lambda. The file goes to target whatever the key is, so a test can ask for a missing key
        // and see whether the file already there survives.
        return completionOf<AmazonClientManager::DownloadResult>([&](auto completion) {
            AmazonClientManager::downloadFile(target, AmazonClientManager::calibrationBucket(), key, completion);
        });
    }

    AmazonClientManager::UploadResult upload(const QString& text, const QString& key) {
        return completionOf<AmazonClientManager::UploadResult>([&](auto completion) {
            AmazonClientManager::uploadStringToS3(text, key, "merrowind-news", completion);
        });
    }

    // Returns void because ASSERT_TRUE leaves a function with a bare return. A failure ends this
    // helper, not the test that called it.
    void writeOld() {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old table");
    }

    TempDataDir data;
    // Has to stand before server, whose initialiser reads served.path(). Members are destroyed in
    // reverse order, so the server also goes before its folder.
    QTemporaryDir served;
    LocalHttpServer server{served.path()};
    std::atomic<bool> online{true};
    QString folder;
    QString target;
    // Starts true, so EXPECT_FALSE(onMain) passes only after a completion has really run off the
    // main thread.
    bool onMain = true;
};

TEST_F(AmazonClientManagerTest, OfflineAtStartUpThenTheFirstDownloadSetsUp) {
    online = false;
    // Being offline at start-up must not use up the one automatic attempt: the count stays 0,
    // which lets the next call try.
    AmazonClientManager::initialAmazonS3Setup();
    EXPECT_EQ(s3SetupCount.load(), 0);
    EXPECT_FALSE(AmazonClientManager::isConfigured());

    online = true;
    AmazonClientManager::initialAmazonS3Setup();  // what the download starter does
    EXPECT_EQ(s3SetupCount.load(), 1);
    EXPECT_TRUE(AmazonClientManager::isConfigured());
    // With the count already at 1 this call does nothing.
    AmazonClientManager::initialAmazonS3Setup();
    EXPECT_EQ(s3SetupCount.load(), 1);

    server.putObject("merrowind-calibration-files", "devices_18.tsv", "table\n");
    const auto r = download("devices_18.tsv");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.localPath, target);
    EXPECT_EQ(readFile(target), "table\n");
    EXPECT_FALSE(onMain);
}

TEST_F(AmazonClientManagerTest, NoNetworkAnswersMinusOneButCounts) {
    online = false;
    // Called directly, set-up counts the attempt even without a network, unlike
    // initialAmazonS3Setup, which leaves the counter at 0.
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), -1);
    EXPECT_EQ(s3SetupCount.load(), 1);
}

TEST_F(AmazonClientManagerTest, AFailedAttemptIsNotRetriedInTheRun) {
    // Counts the identity requests apart from s3SetupCount. Both stay at 1 over three calls, so
    // the later two end before any lookup.
    int lookups = 0;
    AmazonClientManager::setIdentityLookup([&](const QString&, const QString&) {
        ++lookups;
        return QString();  // the identity service does not answer
    });
    platform::LogCapture log;
    AmazonClientManager::initialAmazonS3Setup();
    EXPECT_EQ(s3SetupCount.load(), 1);
    EXPECT_TRUE(log.contains(" -no identity obtained"));
    AmazonClientManager::initialAmazonS3Setup();
    AmazonClientManager::initialAmazonS3Setup();
    EXPECT_EQ(s3SetupCount.load(), 1);
    EXPECT_EQ(lookups, 1);

    // A download after the failed set-up reports an error and makes no request.
    server.putObject("merrowind-calibration-files", "devices_18.tsv", "table\n");
    const auto r = download("devices_18.tsv");
    EXPECT_FALSE(r.ok);
    // The object is there to be fetched, so zero requests means the download stopped before the
    // network and not on a 404.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(AmazonClientManagerTest, SetUpResultCodes) {
    auto& d = platform::Defaults::standard();
    d.setString("s3IdentityPoolId", "");
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID(AmazonClientManager::identityPoolId()), 1);
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID("eu-west-1:01234567-89ab-cdef-0123-456789abcdef"), 1);
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID("us-east-1:01234567-89AB-CDEF-0123-456789ABCDEF"), 1);
    d.setString(platform::ObjectStore::kEndpointKey, "http://s3.example.com");
    // A good id with an endpoint that is not accepted gives 3. The same id gives 0 once the
    // endpoint is back, so a failure does not block a direct retry.
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), 3);
    EXPECT_FALSE(AmazonClientManager::isConfigured());
    d.setString(platform::ObjectStore::kEndpointKey, server.endpoint());
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), 0);
    // Five direct calls, five counts, whatever each returned: 1, 1, 1, 3 and 0.
    EXPECT_EQ(s3SetupCount.load(), 5);
}

TEST_F(AmazonClientManagerTest, TheIdentityNeverReachesTheLog) {
    AmazonClientManager::setIdentityLookup([](const QString& region, const QString&) {
        // A marker that can be searched for in the log. The success lines must appear while
        // neither this nor the start of the pool id does.
        return region + ":private-identity-4711";
    });
    platform::LogCapture log;
    EXPECT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), 0);
    EXPECT_TRUE(log.contains("setupAmazonS3WithID is connected"));
    EXPECT_TRUE(log.contains(" got MAIN cognitoID"));
    EXPECT_FALSE(log.contains("private-identity-4711"));
    EXPECT_FALSE(log.contains("01234567-89ab"));
}

TEST_F(AmazonClientManagerTest, FailedDownloadsKeepTheFileInUse) {
    // Lets the Stall case end after 0.3 s.
    platform::ObjectStore::setTransferTimeoutSeconds(0.3);
    ASSERT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), 0);
    server.putObject("merrowind-calibration-files", "devices_18.tsv", "new table\n");

    writeOld();
    auto r = download("missing.tsv");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.httpStatus, 404);
    EXPECT_EQ(readFile(target), "old table");

    // Status: 403 with an XML body.
    for (const auto failure :
         {LocalHttpServer::Failure::Stall, LocalHttpServer::Failure::Status, LocalHttpServer::Failure::ShortBody}) {
        SCOPED_TRACE(int(failure));
        server.setFailure(failure);
        r = download("devices_18.tsv");
        EXPECT_FALSE(r.ok);
        if (failure == LocalHttpServer::Failure::Status) { EXPECT_EQ(r.httpStatus, 403); }
        EXPECT_EQ(readFile(target), "old table");
    }

    server.setFailure(LocalHttpServer::Failure::None);
    r = download("devices_18.tsv");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(readFile(target), "new table\n");
    // Hidden files are listed too, so a partial or temporary file left by one of the transfers
    // would show up here.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{"devices_18.tsv"});
}

TEST_F(AmazonClientManagerTest, KeysArePercentEncodedOnTheWire) {
    ASSERT_EQ(AmazonClientManager::setupAmazonS3WithID(kPool), 0);
    server.putObject("merrowind-calibration-files", "a b#c?.txt", "curve");
    const auto r = download("a b#c?.txt");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    // The space becomes %20, # becomes %23 and ? becomes %3F. Sent raw, ? would begin a query and
    // # a fragment, cutting the key short.
    EXPECT_EQ(server.requestedPaths(), QStringList{"/merrowind-calibration-files/a%20b%23c%3F.txt"});
}

TEST_F(AmazonClientManagerTest, AnUploadPutsTheTextAndReportsEveryEnding) {
    platform::ObjectStore::setTransferTimeoutSeconds(0.3);
    platform::LogCapture log;
    auto r = upload("Grüße, 94 dB", "notes/run 1.txt");
    EXPECT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_FALSE(onMain);
    ASSERT_EQ(server.uploads().size(), 1);
    // The slash inside the key is encoded as well, so notes/run 1.txt travels as the single
    // segment notes%2Frun%201.txt.
    EXPECT_EQ(server.uploads()[0].target, "/merrowind-news/notes%2Frun%201.txt");
    EXPECT_EQ(server.uploads()[0].contentType, "text/plain");
    EXPECT_EQ(server.uploads()[0].body, QString("Grüße, 94 dB").toUtf8());
    EXPECT_TRUE(log.contains("88 begin upload of notes/run 1.txt"));
    EXPECT_TRUE(log.contains(" Upload Done!"));
    EXPECT_EQ(s3SetupCount.load(), 1);  // set up for every upload

    // A status exists only when the server answered: 403 is passed on, while a reset or stalled
    // connection reports 0.
    struct Failing {
        LocalHttpServer::Failure failure;
        int status;
    };
    for (const Failing& f :
         {Failing{LocalHttpServer::Failure::Status, 403}, Failing{LocalHttpServer::Failure::Reset, 0},
          Failing{LocalHttpServer::Failure::Stall, 0}}) {
        server.setFailure(f.failure);
        r = upload("x", "k.txt");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.httpStatus, f.status);
    }
    EXPECT_TRUE(log.contains(" Upload error: "));

    // A set-up that fails sends nothing; so does an endpoint the store may not be reached at.
    server.setFailure(LocalHttpServer::Failure::None);
    const int requests = server.requestCount();
    online = false;
    EXPECT_FALSE(upload("x", "k.txt").ok);
    online = true;
    platform::Defaults::standard().setString(platform::ObjectStore::kEndpointKey, "http://s3.example.com");
    EXPECT_FALSE(upload("x", "k.txt").ok);
    EXPECT_EQ(server.requestCount(), requests);
    // One good upload, three that fail on the wire and two stopped earlier: 1 + 3 + 2 = 6.
    // Attempts that send nothing count too.
    EXPECT_EQ(s3SetupCount.load(), 6);
}

TEST(AmazonClientManagerSettings, BucketsAreSettingsWithTheirValues) {
    // Runs without the fixture, whose SetUp stores settings, so the values read first are the
    // built-in ones.
    TempDataDir data;
    EXPECT_EQ(AmazonClientManager::calibrationBucket(), "merrowind-calibration-files");
    EXPECT_EQ(AmazonClientManager::surroundBucket(), "quorvex-surround");
    EXPECT_EQ(AmazonClientManager::newsBucket(), "merrowind-news");
    EXPECT_EQ(AmazonClientManager::audioBucket(), "quorvex-audio");
    EXPECT_EQ(AmazonClientManager::identityPoolId(), "");
    platform::Defaults::standard().setString("s3CalibrationBucket", "other-bucket");
    EXPECT_EQ(AmazonClientManager::calibrationBucket(), "other-bucket");
}

}  // namespace

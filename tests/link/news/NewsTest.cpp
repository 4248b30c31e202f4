// News notices and sign-on messages: the parser over small files, the showing counter and
// its limit, the details button, the settings the identifier may not reach, the download from
// the object store, and the sign-on sequence with the cloud-copy bits.
#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "support/peers/LocalHttpServer.h"
#include "support/files/TempDataDir.h"
#include "link/news/GeneratorPanelNews.h"
#include "core/hub/SharedState.h"
#include "link/news/NewsFile.h"
#include "platform/Alert.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/files/ObjectStore.h"
#include "storage/files/AmazonClientManager.h"
#include "support/WaitFor.h"

namespace {

// Bad fields fall back one by one. A limit of 10 is kept, while 0, 11 and "x" become 1; an empty
// country becomes All and an empty title the welcome text. "a/b" loses its identifier but keeps
// its limit of 2, and 65 characters are too long for an identifier. Bytes that are not UTF-8
// reject the whole file, so there even the limit of 2 is lost.
TEST(NewsFileTest, FieldsAndTheirFallbacks) {
    struct Row {
        QByteArray file;
        const char* id;
        int limit;
        const char* country;
        const char* title;
    } rows[] = {
        {"n1\n10\nUS\nHello\nBody\nhttps://x.example/a\n", "n1", 10, "US", "Hello"},
        {"n1\n0\n", "n1", 1, "All", "Welcome to Quorvex"},
        {"n1\n11\n\n\n", "n1", 1, "All", "Welcome to Quorvex"},
        {"n1\nx\nAll\nT\n", "n1", 1, "All", "T"},
        {"n1", "n1", 1, "All", "Welcome to Quorvex"},
        {"", "", 1, "All", "Welcome to Quorvex"},
        {"\n2\nAll\n", "", 2, "All", "Welcome to Quorvex"},
        {"caf\xe9\n2\n", "", 1, "All", "Welcome to Quorvex"},  // Latin-1: no lines at all
        {"a/b\n2\n", "", 2, "All", "Welcome to Quorvex"},
        {QByteArray(65, 'a') + "\n", "", 1, "All", "Welcome to Quorvex"},
    };
    for (const Row& r : rows) {
        const NewsFile n = parseNewsFile(r.file);
        EXPECT_EQ(n.identifier, r.id) << r.file.constData();
        EXPECT_EQ(n.limit, r.limit) << r.file.constData();
        EXPECT_EQ(n.country, r.country) << r.file.constData();
        EXPECT_EQ(n.title, r.title) << r.file.constData();
    }
    EXPECT_TRUE(parseNewsFile("caf\xe9\n2\n").lines.isEmpty());
}

TEST(NewsFileTest, CrlfGivesTheSameFields) {
    const NewsFile lf = parseNewsFile("n7\n3\nAll\nTitle\nMessage\nhttps://x.example/n7\nextra\n");
    const NewsFile crlf = parseNewsFile("n7\r\n3\r\nAll\r\nTitle\r\nMessage\r\nhttps://x.example/n7\r\nextra\r\n");
    EXPECT_EQ(crlf.lines, lf.lines);
    // The newline at the end of the text does not add an eighth, empty line.
    EXPECT_EQ(lf.lines.size(), 7);
    EXPECT_EQ(crlf.country, "All");
    EXPECT_EQ(crlf.limit, 3);
    // A carriage return left on the line would spoil the address, as it would the country and the
    // number above.
    EXPECT_EQ(crlf.detailsUrl, QUrl("https://x.example/n7"));
}

TEST(NewsFileTest, DetailsOnlyOverHttps) {
    EXPECT_EQ(newsDetailsUrl("https://www.example.com/news?id=1"), QUrl("https://www.example.com/news?id=1"));
    for (const char* bad : {"file:///etc/passwd", "javascript:x", "http://www.example.com/", "https://", "", "x"})
        EXPECT_TRUE(newsDetailsUrl(bad).isEmpty()) << bad;
}

class NewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hooks are reached through a static function and outlive the test, and openUrl below
        // captures the fixture. TearDown() has to clear them, or a later call would use a
        // destroyed object.
        GeneratorPanelNews::newsHooks().countryCode = [] { return QStringLiteral("US"); };
        GeneratorPanelNews::newsHooks().openUrl = [this](const QUrl& u) { opened.push_back(u); };
        QDir().mkpath(dir.documents());
    }
    void TearDown() override {
        GeneratorPanelNews::newsHooks().countryCode = nullptr;
        GeneratorPanelNews::newsHooks().openUrl = nullptr;
        // These globals are changed by the sign-on tests and would carry over into the next test.
        iCloudStorageMode = 0;
        dropboxModeBits = 0;
    }
    void writeNews(const QByteArray& text) {
        QFile f(hub.newsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // Runs one processing and answers whether it showed an alert.
    bool processShows() {
        const size_t before = alerts.alerts.size();
        hub.processNewsNotification();
        return alerts.alerts.size() > before;
    }
    platform::Defaults& d() { return platform::Defaults::standard(); }

    // Members are built in this order and destroyed in reverse, so the data folder exists before
    // hub is made and until after it is gone.
    TempDataDir dir;
    GeneratorPanelNews hub;
    platform::RecordingAlertSink alerts;
    platform::LogCapture log;
    std::vector<QUrl> opened;
};

TEST_F(NewsTest, ShownUpToTheLimitAndNeverAfterSeeDetails) {
    writeNews("spring\n2\nAll\nSpring news\nNew modules.\nhttps://www.example.com/spring\n");
    ASSERT_TRUE(processShows());
    auto first = alerts.last();
    EXPECT_EQ(first->title, "Spring news");
    EXPECT_EQ(first->message, "New modules.");
    EXPECT_TRUE(log.contains(" ## all countries"));
    EXPECT_EQ(d().integerForKey("news/spring"), 1);
    EXPECT_TRUE(processShows());
    // The count goes up before it is compared: calls one and two give 1 and 2, within the limit of
    // 2, and the third gives 3, which is logged and not shown.
    EXPECT_FALSE(processShows());
    EXPECT_TRUE(log.contains("  ERR idShown 3 > limit 2"));

    writeNews("summer\n3\nUS\nSummer\n\nhttps://www.example.com/summer\n");
    ASSERT_TRUE(processShows());
    EXPECT_TRUE(log.contains(" ## country match"));
    ASSERT_TRUE(alerts.last()->tap("See Details"));
    // Tapping See Details raises the count from 1 straight to the limit of 3. The next processing
    // makes it 4, so the notice does not come back.
    EXPECT_EQ(d().integerForKey("news/summer"), 3);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://www.example.com/summer"));
    EXPECT_FALSE(processShows());
}

TEST_F(NewsTest, ACountryMismatchCountsButShowsNothing) {
    writeNews("de-only\n2\nDE\nHallo\n");
    EXPECT_FALSE(processShows());
    EXPECT_TRUE(log.contains(" ## ERR country mismatch DE NE US"));
    // The showing is counted before the country is compared, so a notice for another country uses
    // up its limit as well.
    EXPECT_EQ(d().integerForKey("news/de-only"), 1);
}

TEST_F(NewsTest, OutsideTextReachesNothingElse) {
    // The news identifier below is deliberately the name of this setting. The count goes under
    // "news/rangeIndex", so the setting must still be 4 at the end.
    d().setInteger("rangeIndex", 4);
    for (const char* details : {"file:///etc/passwd", "javascript:x"}) {
        writeNews(QByteArray("rangeIndex\n10\nAll\nT\nM\n") + details + "\nline seven\n");
        ASSERT_TRUE(processShows()) << details;
        const auto& actions = alerts.last()->actions;
        // A details line that is not https leaves the alert with its Cancel button alone, so there
        // is nothing to tap that could open it.
        ASSERT_EQ(actions.size(), 1u) << details;
        EXPECT_EQ(actions[0].style, platform::AlertAction::Style::Cancel);
    }
    EXPECT_EQ(d().integerForKey("rangeIndex"), 4);
    // Both rounds of the loop use the same identifier, so their showings add up to 2.
    EXPECT_EQ(d().integerForKey("news/rangeIndex"), 2);
    EXPECT_TRUE(log.contains("  ERR: extra line 7:line seven"));

    writeNews("caf\xe9\n2\nAll\n");
    EXPECT_FALSE(processShows());
    EXPECT_TRUE(log.contains("  ERR no news ID"));

    // One byte over the size limit is enough for the file to be refused.
    writeNews(QByteArray(kMaxNewsFileBytes + 1, 'a'));
    EXPECT_FALSE(processShows());
}

TEST_F(NewsTest, AMissingFileIsLoggedAndMakesTheCalibrationFolder) {
    EXPECT_FALSE(processShows());
    EXPECT_TRUE(log.contains(" ERR: news file quorvexNews.txt doesn't exist:"));
    EXPECT_TRUE(QDir(dir.documents() + "/public/calibration").exists());
}

TEST_F(NewsTest, DownloadedFromTheNewsBucketThenShown) {
    constexpr const char* kPool = "us-east-1:01234567-89ab-cdef-0123-456789abcdef";
    AmazonClientManager::resetForTesting();
    // Replaces the connectivity check, so the download does not depend on the machine being
    // online.
    AmazonClientManager::setConnectivityCheck([] { return true; });
    LocalHttpServer server(dir.file("served"));
    d().setString("s3IdentityPoolId", kPool);
    // Sends the object store to the local server. This has to be set before getNewsFile() is
    // called.
    d().setString(platform::ObjectStore::kEndpointKey, server.endpoint());
    d().setString("s3NewsBucket", "test-news");
    server.putObject("test-news", "quorvexNews.txt", "dl1\n1\nAll\nDownloaded\n");
    // An older notice lies in place. Were it processed before the download arrived, an alert
    // titled "Old" would give that away.
    writeNews("old\n1\nAll\nOld\n");

    hub.getNewsFile();
    EXPECT_TRUE(waitFor([&] { return alerts.countTitled("Downloaded") == 1; }, 10000));
    EXPECT_EQ(alerts.countTitled("Old"), 0);
    EXPECT_TRUE(log.contains(" ##got newsFileWasDownloaded from s3 quorvexNews.txt"));

    // A failed download leaves no file behind and shows nothing.
    server.setFailure(LocalHttpServer::Failure::Status);
    hub.getNewsFile();
    EXPECT_TRUE(waitFor([&] { return log.contains(" ##Error: getNewsFile"); }, 10000));
    // The copy from the first, successful download was here. It has to go too, or an outdated
    // notice could be shown after a failure.
    EXPECT_FALSE(QFile::exists(hub.newsFilePath()));
    EXPECT_EQ(alerts.alerts.size(), 1u);
    AmazonClientManager::resetForTesting();
}

TEST_F(NewsTest, SignOnsInviteThreeTimesThenShowWhatsNewOnce) {
    const QString title = "Welcome to " + GeneratorPanel::appVersion();
    for (int n = 1; n <= 3; ++n) {
        hub.showSignOnMessage(nullptr);
        ASSERT_EQ(alerts.alerts.size(), size_t(n));
        EXPECT_EQ(alerts.last()->title, title);
        EXPECT_TRUE(alerts.last()->message.startsWith("Please join our mailing list")) << n;
        EXPECT_EQ(d().integerForKey("newInstall"), n);
    }
    // The three invitations are used up, so the fourth sign-on shows the update text and stores
    // the current version. The fifth finds that version stored and shows nothing.
    hub.showSignOnMessage(nullptr);
    ASSERT_EQ(alerts.alerts.size(), 4u);
    EXPECT_TRUE(alerts.last()->message.startsWith("This update includes both bug fixes"));
    EXPECT_EQ(d().stringForKey("lastInstall"), platform::Bundle::bundleVersion());
    EXPECT_TRUE(alerts.last()->tap("What's New"));  // without a presenting screen: nothing
    hub.showSignOnMessage(nullptr);
    EXPECT_EQ(alerts.alerts.size(), 4u);
}

TEST_F(NewsTest, SignOnAddsTheCloudCopyFlagAsABit) {
    iCloudStorageMode = 1;
    d().setInteger("iCloudMode", 1);
    for (int stored : {3, 5}) {
        d().setInteger("dropboxMode", stored);
        // The flag is set with OR, not added: 3 has the bit already and stays 3, while 5 becomes
        // 7. Adding would turn 3 into 5, and would change the value again at the second sign-on.
        const int expected = stored | 2;
        for (int signOn = 0; signOn < 2; ++signOn) {
            hub.showSignOnMessage(nullptr);
            EXPECT_EQ(d().integerForKey("dropboxMode"), expected) << stored;
            EXPECT_EQ(dropboxModeBits, expected) << stored;
        }
    }
    iCloudStorageMode = 0;
    hub.showSignOnMessage(nullptr);
    EXPECT_EQ(dropboxModeBits, 0);
    // Turning cloud storage off clears the bits in use, but the stored value stays at the 7 left
    // by the last round.
    EXPECT_EQ(d().integerForKey("dropboxMode"), 7);
}

}  // namespace

// The settings' information pages: ruled lines, the video opener (always the browser, with
// the id encoded, after a warning when offline) and the text page's Video button.
#include <QImage>
#include <QPushButton>
#include <QTextEdit>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include "support/desktop/OpenedUrls.h"
#include "support/files/TempDataDir.h"
#include "core/hub/SharedState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/net/NetworkMonitor.h"
#include "settings/info/GeneralInfoVC.h"
#include "settings/info/InfoGeneralVC.h"
#include "settings/info/LinesView.h"
#include "settings/info/YouTubeVC.h"

namespace {

// The network state is a global monitor that each test can replace, and URLs the pages open are
// collected in urls, so a test can compare them. Alerts are recorded and not shown.
class SettingsInfoPagesTest : public ::testing::Test {
protected:
    // Online is the starting state, so a warning appears only where a test asks for the offline
    // case.
    void SetUp() override { setOnline(true); }
    void TearDown() override {
        networkMonitorInstance.store(nullptr);
        internalVideoPlayer = 0;
    }
    // A new monitor is installed each time instead of changing the shared one, so code that still
    // holds the old monitor sees no change.
    void setOnline(bool online) {
        auto monitor = std::make_shared<platform::NetworkMonitor>();
        monitor->networkState = online ? 1 : 0;
        networkMonitorInstance.store(monitor);
    }
    TempDataDir dir;
    // Plain http is collected too, so an opening with the wrong scheme would be noticed.
    OpenedUrls urls{"https", "http"};
    platform::RecordingAlertSink alerts;
};

TEST_F(SettingsInfoPagesTest, LinesEvery22PointsFrom34InHalfGrey) {
    // Lines start at 34 and step by 22 while they stay below the height: 34, 56, 78. The next
    // would be 100, which is no longer inside; in the same way a height of 78 loses the line at
    // 78.
    EXPECT_EQ(LinesView::lineYs(100), (QList<int>{34, 56, 78}));
    EXPECT_EQ(LinesView::lineYs(78), (QList<int>{34, 56}));
    EXPECT_TRUE(LinesView::lineYs(34).isEmpty());

    LinesView view;
    view.resize(50, 100);
    QImage image(50, 100, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Empty render flags leave out the window background, so the transparent image receives only
    // the lines and their alpha can be measured.
    view.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor line = image.pixelColor(25, 56);
    EXPECT_NEAR(line.red(), 166, 1);  // alpha blending rounds
    EXPECT_EQ(line.alpha(), 128);
    EXPECT_EQ(image.pixelColor(25, 55).alpha(), 0);  // one point wide
    EXPECT_EQ(image.pixelColor(25, 57).alpha(), 0);
}

TEST_F(SettingsInfoPagesTest, VideoOpenerMatrix) {
    struct Case {
        const char* name;
        QString id;
        bool online;
        int player;
        bool opens;
        bool alert;
    } cases[] = {
        {"empty id", "", true, 0, false, false},
        {"online", "a&b=c#d", true, 0, true, false},
        {"offline", "abc", false, 0, true, true},
        {"in-program player set", "abc", true, 1, true, false},
    };
    for (const Case& c : cases) {
        // Both records belong to the fixture, so they are emptied for each case; otherwise the
        // counts would add up.
        urls.opened.clear();
        alerts.alerts.clear();
        setOnline(c.online);
        internalVideoPlayer = c.player;
        YouTubeVC page;
        page.embedYouTube(c.id, QRect());
        // Fatal, because front() below needs an entry in the list.
        ASSERT_EQ(urls.opened.size(), c.opens ? 1 : 0) << c.name;
        // Being offline warns but does not stop the opening: that case expects both an alert and a
        // URL.
        EXPECT_EQ(alerts.countTitled("No Internet Access"), c.alert ? 1 : 0) << c.name;
        if (!c.opens) continue;
        const QUrl url = urls.opened.front();
        EXPECT_EQ(url.scheme(), "https") << c.name;
        const QUrlQuery query(url);
        // Unencoded, the id "a&b=c#d" would split at & into two query items and lose "d" to the
        // fragment. One item, equal to the id once decoded, shows that it was encoded.
        EXPECT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1) << c.name;
        EXPECT_EQ(query.queryItemValue("v", QUrl::FullyDecoded), c.id) << c.name;
    }
}

TEST_F(SettingsInfoPagesTest, WatchPageOnlyFromAnHttpsBase) {
    auto& d = platform::Defaults::standard();
    d.setString(YouTubeVC::kWatchPageKey, "http://videos.example/watch");
    // An http base gives an empty URL, and the page then opens nothing at all.
    EXPECT_TRUE(YouTubeVC::watchUrl("abc").isEmpty());
    YouTubeVC page;
    page.embedYouTube("abc", QRect());
    EXPECT_TRUE(urls.opened.isEmpty());
    d.setString(YouTubeVC::kWatchPageKey, "https://videos.example/watch");
    EXPECT_EQ(YouTubeVC::watchUrl("abc").toString(), "https://videos.example/watch?v=abc");
}

TEST_F(SettingsInfoPagesTest, VideoButtonOnlyWithAVideo) {
    platform::ViewController host;
    host.loadViewIfNeeded();
    // A null video id is what leaves the button out.
    auto* plain = new InfoGeneralVC("Some help", QString());
    host.presentViewController(plain, false);
    EXPECT_EQ(plain->videoButton, nullptr);
    EXPECT_EQ(plain->infoText->toPlainText(), "Some help");
    plain->doneButtonPressed();

    auto* withVideo = new InfoGeneralVC("Some help", "xyz");
    host.presentViewController(withVideo, false);
    ASSERT_NE(withVideo->videoButton, nullptr);
    withVideo->videoButton->click();
    ASSERT_TRUE(withVideo->youTubeVC);
    EXPECT_EQ(withVideo->presentedViewController(), withVideo->youTubeVC.data());
    // The browser is opened as soon as the video page appears, without a further tap.
    EXPECT_EQ(urls.opened.size(), 1);
    withVideo->youTubeVC->doneButton->click();
    EXPECT_EQ(withVideo->presentedViewController(), nullptr);
    // Done closes only the video page; the help page below it stays presented.
    EXPECT_EQ(host.presentedViewController(), withVideo);
}

TEST_F(SettingsInfoPagesTest, GeneralHelpHasNoSectionForControlsThatDoNotExist) {
    GeneralInfoVC page;
    // The text is filled in when the view loads, so the page need not be presented.
    page.loadViewIfNeeded();
    const QString text = page.textView->toPlainText();
    EXPECT_TRUE(text.startsWith("*** Cloud File Storage"));
    EXPECT_TRUE(text.contains("*** Use ISO 8601 Date Format"));
    EXPECT_FALSE(text.contains("Background Server"));
    EXPECT_FALSE(text.contains("YouTube"));
}

}  // namespace

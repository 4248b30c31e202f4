// The information pages: lookup of a page as .html then .htm inside the help folder only,
// every page the screens name present among the resources, Top/Back over linked pages, the
// device-input report, and addresses handed to the system browser (https only).
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/desktop/OpenedUrls.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "core/ui/CalInfo.h"
#include "core/ui/HelpBrowser.h"
#include "core/ui/Merrowind.h"
#include "core/hub/SharedState.h"
#include "core/ui/XfrInfoVC.h"

namespace {

// Runs the help lookup and the screens built on it, mostly against a throwaway help folder into
// which a test writes the pages it needs. A test builds a screen, calls loadViewIfNeeded, then
// drives its public widgets and reads them back. The help root and isIPad outlive a single test,
// so the fixture sets both beforehand and resets them afterwards. stub_ collects addresses handed
// to the desktop, so fixture tests can count them. Two tests stand outside the fixture: one goes
// through the desktop's real opener with a scripted browser, the other reads the bundled
// resources.
class InfoPagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = data_.path() + "/help";
        QDir().mkpath(root_);
        HelpBrowser::setHelpRootForTesting(root_);
        isIPad = 1;
    }
    void TearDown() override {
        // An empty root puts lookup back on the bundled resources, where paths begin with
        // ":/help/".
        HelpBrowser::setHelpRootForTesting({});
        isIPad = 0;
    }
    // The file is flushed and closed when f goes out of scope, so the page is complete on disk
    // once this returns. A failed open ends only this helper, not the calling test.
    void write(const QString& name, const QString& body) {
        QFile f(root_ + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("<html><body>" + body + "</body></html>").toUtf8());
    }
    TempDataDir data_;
    QString root_;
    // Schemes the screens must refuse are listed too, so one that slipped through would show up in
    // the recorded addresses.
    OpenedUrls stub_{"https", "http", "file", "mailto"};
};

TEST_F(InfoPagesTest, LookupPrefersHtmlThenHtmAndNothingElse) {
    write("onlyHtm.htm", "<p>htm page</p>");
    write("both.html", "<p>html page</p>");
    write("both.htm", "<p>htm page</p>");
    EXPECT_EQ(HelpBrowser::pathForPage("onlyHtm"), root_ + "/onlyHtm.htm");
    EXPECT_EQ(HelpBrowser::pathForPage("both"), root_ + "/both.html");
    EXPECT_TRUE(HelpBrowser::pathForPage("missing").isEmpty());
    // Names that leave the help folder are not page names.
    write("inner.html", "<p>x</p>");
    // Puts a real page one level above the help folder. "../outside" then names an existing file,
    // and an empty result can only come from refusing the name.
    QFile::copy(root_ + "/inner.html", data_.path() + "/outside.html");
    for (const char* bad : {"../outside", "sub/inner", "..", "", "/etc/passwd"})
        EXPECT_TRUE(HelpBrowser::pathForPage(bad).isEmpty()) << bad;
}

TEST_F(InfoPagesTest, CalInfoShowsPageOrStaysEmpty) {
    write("calInfoPre.htm", "<p>Calibrate here</p>");
    CalInfo info("calInfoPre");
    info.loadViewIfNeeded();
    EXPECT_TRUE(info.webview->toPlainText().contains("Calibrate here"));
    EXPECT_EQ(info.navTitle->text(), CalInfo::kDefaultTitle);
    // The screen is never shown, so isVisible() would be false regardless; isVisibleTo() tells
    // whether the widget itself is hidden within the screen.
    EXPECT_FALSE(info.deviceInfoTextView->isVisibleTo(&info));
    EXPECT_FALSE(info.webview->textEnlarged());  // tablet: no enlarged text

    CalInfo titled("nothingHere", "Reference Curves");
    titled.loadViewIfNeeded();
    EXPECT_EQ(titled.navTitle->text(), "Reference Curves");
    EXPECT_TRUE(titled.webview->toPlainText().isEmpty());
}

TEST_F(InfoPagesTest, PhoneEnlargesTheText) {
    isIPad = 0;
    write("p.html", "<p>text</p>");
    CalInfo info("p");
    // Read before loading, because loading is what enlarges the font: a 9 pt default must become
    // 27 pt.
    const qreal before = info.webview->document()->defaultFont().pointSizeF();
    info.loadViewIfNeeded();
    EXPECT_TRUE(info.webview->textEnlarged());
    EXPECT_DOUBLE_EQ(info.webview->document()->defaultFont().pointSizeF(), before * 3);
}

TEST_F(InfoPagesTest, DeviceReportTogglesOverThePage) {
    write("p.html", "<p>text</p>");
    CalInfo info("p");
    info.loadViewIfNeeded();
    info.rtButton->click();
    EXPECT_TRUE(info.deviceInfoShowing);
    EXPECT_TRUE(info.deviceInfoTextView->isVisibleTo(&info));
    EXPECT_TRUE(info.deviceInfoTextView->isReadOnly());
    EXPECT_FALSE(info.deviceInfoTextView->toPlainText().isEmpty());
    info.rtButton->click();
    EXPECT_FALSE(info.deviceInfoShowing);
    EXPECT_FALSE(info.deviceInfoTextView->isVisibleTo(&info));
}

TEST_F(InfoPagesTest, TopBackFollowsTheHistory) {
    write("first.html", "<p>first</p><a href=\"second.html\">next</a>");
    write("second.html",
          "<p>second</p><a href=\"https://example.org/x\">web</a> <a href=\"file:///etc/passwd\">f</a>"
          " <a href=\"../outside.html\">out</a>");
    // The target of "../outside.html" exists and holds the first page's text. Had the link been
    // followed, the later check for "second" would fail.
    QFile::copy(root_ + "/first.html", data_.path() + "/outside.html");
    XfrInfoVC vc("first");
    vc.loadViewIfNeeded();
    EXPECT_EQ(vc.topBackButton->text(), "Top");
    EXPECT_FALSE(vc.atcInd->isVisibleTo(&vc));
    // A relative link resolves against the folder of the page on show, and following it adds a
    // step to the history, which turns Top into Back.
    vc.webview->followLink(QUrl("second.html"));
    EXPECT_TRUE(vc.webview->toPlainText().contains("second"));
    EXPECT_EQ(vc.topBackButton->text(), "Back");

    // From the second page: https goes to the browser; file: and a way out are refused.
    vc.webview->followLink(QUrl("https://example.org/x"));
    vc.webview->followLink(QUrl("file:///etc/passwd"));
    vc.webview->followLink(QUrl("../outside.html"));
    // Three links were followed but only the https one may be recorded. This must be an ASSERT,
    // since the next line indexes the list.
    ASSERT_EQ(stub_.opened.size(), 1);
    EXPECT_EQ(stub_.opened[0], QUrl("https://example.org/x"));
    EXPECT_TRUE(vc.webview->toPlainText().contains("second"));

    // Going back empties the history, so the button reads Top again and its next click has no
    // earlier page to return to.
    vc.topBackButton->click();
    EXPECT_TRUE(vc.webview->toPlainText().contains("first"));
    EXPECT_EQ(vc.topBackButton->text(), "Top");
    vc.topBackButton->click();  // reloads the first page
    EXPECT_TRUE(vc.webview->toPlainText().contains("first"));
    EXPECT_EQ(vc.topBackButton->text(), "Top");
}

TEST_F(InfoPagesTest, MissingPageStopsTheIndicator) {
    XfrInfoVC vc("absent");
    vc.loadViewIfNeeded();
    // With no page to load, the busy indicator must not be left showing.
    EXPECT_FALSE(vc.atcInd->isVisibleTo(&vc));
    EXPECT_TRUE(vc.webview->toPlainText().isEmpty());
    EXPECT_EQ(vc.topBackButton->text(), "Top");
}

TEST_F(InfoPagesTest, WebPagesGoToTheBrowserHttpsOnly) {
    struct Case {
        Merrowind* page;
        QString url;
        QString title;
    };
    // The cases below hold plain pointers to these pages, so the pages have to outlive the loop.
    Merrowind m0(Merrowind::ModulesPage), m1(Merrowind::FaqPage), m2(Merrowind::ReleaseNotesPage);
    Merrowind m3("https://example.org/signup", "Email Signup");
    for (const Case& c : {Case{&m0, Merrowind::modulesPageUrl, Merrowind::kDefaultTitle},
                          Case{&m1, Merrowind::faqPageUrl, Merrowind::kDefaultTitle},
                          Case{&m2, Merrowind::releaseNotesPageUrl, Merrowind::kDefaultTitle},
                          Case{&m3, "https://example.org/signup", "Email Signup"}}) {
        // Cleared for each case, so that a count of one belongs to this page alone.
        stub_.opened.clear();
        c.page->loadViewIfNeeded();
        c.page->viewDidAppear(false);
        ASSERT_EQ(stub_.opened.size(), 1) << c.url.toStdString();
        EXPECT_EQ(stub_.opened[0], QUrl(c.url));
        EXPECT_EQ(c.page->navItem->text(), c.title);
        EXPECT_TRUE(c.page->opened);
    }
    stub_.opened.clear();
    // The stub accepts http, file and mailto, so for those the refusal has to come from the page
    // itself.
    for (const char* bad : {"file:///etc/passwd", "http://example.org/", "mailto:a@b.c", "javascript:alert(1)"}) {
        Merrowind m(bad, "x");
        m.viewDidAppear(false);
        EXPECT_FALSE(m.opened) << bad;
    }
    EXPECT_TRUE(stub_.opened.isEmpty());
    Merrowind plain("https://example.org/");
    EXPECT_EQ(plain.theTitle, "Merrowind");
    EXPECT_EQ(plain.urlType, Merrowind::CustomPage);
}

// The desktop's own xdg-open, with the browser it would start named by $BROWSER: the page is
// said to be open only when a browser took it.
TEST(WebPageViewerTest, ThePageIsSaidOpenOnlyWhenABrowserTookIt) {
    TempDataDir dir;
    const QString browser = dir.path() + "/browser";
    const QString seen = dir.path() + "/seen";
    {
        QFile f(browser);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The script writes its first argument to the seen file, so that file's existence proves
        // the browser was started. The quotes keep a path with spaces in one piece.
        f.write(QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n").arg(seen).toUtf8());
        // Closed before it is run: the text must be on disk, and Linux refuses to execute a file
        // still open for writing.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray before = qgetenv("BROWSER");
    struct Case {
        const char* name;
        QByteArray browser;
        bool opened;
    };
    for (const Case& c :
         {Case{"no browser", "quorvex-no-such-browser", false}, Case{"a browser", browser.toUtf8(), true}}) {
        SCOPED_TRACE(c.name);
        qputenv("BROWSER", c.browser);
        // Removes any trace of an earlier case, which would otherwise pass for a browser start in
        // this one.
        QFile::remove(seen);
        Merrowind page(Merrowind::ModulesPage);
        page.loadViewIfNeeded();
        page.viewDidAppear(false);
        EXPECT_FALSE(page.webview->text() == QString::fromLatin1(Merrowind::modulesPageUrl))
            << "said open before the desktop answered";
        // The answer arrives later than viewDidAppear returns, so the flag, the message and the
        // seen file are compared only once the "Opening" text has gone.
        ASSERT_TRUE(waitFor([&] { return !page.webview->text().startsWith("Opening"); }, 10000))
            << page.webview->text().toStdString();
        EXPECT_EQ(page.opened, c.opened);
        EXPECT_EQ(page.webview->text().contains("No web browser opened"), !c.opened)
            << page.webview->text().toStdString();
        EXPECT_EQ(QFile::exists(seen), c.opened);
    }
    // Null means the variable was not set at all; writing an empty value back would leave it
    // defined for later tests.
    if (before.isNull())
        qunsetenv("BROWSER");
    else
        qputenv("BROWSER", before);
}

TEST(InfoPagesResourcesTest, EveryNamedPageIsAmongTheResources) {
    HelpBrowser::setHelpRootForTesting({});
    for (const char* page :
         {"calInfoPre", "Ploverbox2 Mic Calibration", "saveRecall", "autosave", "projects", "dropbox",
          "quorvexWireless", "referenceCurves", "remoteLogging", "LevelControl", "AudioFileInfo"}) {
        const QString path = HelpBrowser::pathForPage(page);
        // The exact path also pins the extension: "autosave" must give ":/help/autosave.html", not
        // an .htm file.
        EXPECT_EQ(path, QString(":/help/") + page + ".html") << page;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << page;
        EXPECT_TRUE(f.readAll().contains("<body>")) << page;
    }
    // A resource page shows and links to its neighbour inside the resources.
    XfrInfoVC vc("calInfoPre");
    vc.loadViewIfNeeded();
    EXPECT_TRUE(vc.webview->toPlainText().contains("calibrator"));
    // The link is percent-encoded while the resource name has plain spaces, so this works only if
    // %20 is decoded before the lookup.
    vc.webview->followLink(QUrl("Ploverbox2%20Mic%20Calibration.html"));
    EXPECT_TRUE(vc.webview->toPlainText().contains("Ploverbox2"));
    EXPECT_EQ(vc.topBackButton->text(), "Back");
}

}  // namespace

// Sign-on messages, the review request and the news notices: the link's part of the hub.
#include <QFile>
#include <QFileInfo>

#include "link/news/GeneratorPanelNews.h"
#include "core/hub/SharedState.h"
#include "link/news/NewsFile.h"
#include "core/ui/Merrowind.h"
#include "link/accounts/UserRegistrationVC.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Bundle.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "storage/files/AmazonClientManager.h"
#include "core/CoreSettingKeys.h"

using platform::logf;

namespace {
platform::Defaults& store() { return platform::Defaults::standard(); }

// A set hook wins; otherwise the system locale's territory becomes its code, such as "US". The
// result is compared as it is with the news file's country.
QString currentCountryCode() {
    if (GeneratorPanelNews::newsHooks().countryCode) return GeneratorPanelNews::newsHooks().countryCode();
    return QLocale::territoryToCode(QLocale::system().territory());
}

// A set hook takes the place of the browser entirely.
void openDetails(const QUrl& url) {
    if (GeneratorPanelNews::newsHooks().openUrl) {
        GeneratorPanelNews::newsHooks().openUrl(url);
        return;
    }
    platform::Application::shared().openURL(url.toString());
}
}  // namespace

// Built on first use and returned by reference, so a hook assigned through it stays until it is
// replaced. An unset hook tests false, which selects the default in the helpers above.
GeneratorPanelNews::NewsHooks& GeneratorPanelNews::newsHooks() {
    static NewsHooks h;
    return h;
}

GeneratorPanelNews* GeneratorPanelNews::shared() { return dynamic_cast<GeneratorPanelNews*>(sharedGeneratorPanel); }

// ---------------------------------------------------------------------------------------
// Sign-on

void GeneratorPanelNews::showSignOnMessage(platform::ViewController* vc) {
    // Kept for registerUser() and mailComposeController(), which run later. As a QPointer it turns
    // null once the screen is destroyed, and both test for that.
    signOnVC = vc;
    auto& d = store();
    newInstall = int32_t(d.integerForKey("newInstall"));
    ver = QStringLiteral("Welcome to %1").arg(appVersion());

    // The cloud-copy bits as start-up derives them.
    dropboxModeBits = int32_t(d.integerForKey(corekeys::kDropboxMode));
    // The stored bits count only while iCloudStorageMode is nonzero; at zero the value just read
    // is dropped.
    if (iCloudStorageMode != 0)
        addICloudCopyFlag();
    else
        dropboxModeBits = 0;

    // Stored counts 0, 1 and 2 show the invitation and become 1, 2 and 3; from 3 on, control
    // reaches the build check below. The return in this branch leaves "lastInstall" untouched, so
    // the what's-new notice for the current build can still follow on the fourth sign-on.
    if (newInstall <= 2) {
        auto alert = platform::Alert::make(
            ver, "Please join our mailing list to get all latest updates, tips, and notification of sales.");
        alert->addAction("Mailing List", platform::AlertAction::Style::Default,
                         [this](platform::Alert&) { platform::runOnMain([this] { registerUser(); }); });
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        show(alert);
        newInstall = newInstall + 1;
        d.setInteger("newInstall", newInstall);
        return;
    }

    const QString build = platform::Bundle::bundleVersion();
    if (build == d.stringForKey("lastInstall")) return;
    auto alert = platform::Alert::make(
        ver, "This update includes both bug fixes and new features. \n\rSee our What's New page for all the details.");
    // The action captures its own guarded pointer: it stays with this screen even if signOnVC
    // changes, and does nothing if the screen is gone when the button is pressed.
    QPointer<platform::ViewController> presenter = signOnVC;
    alert->addAction("What's New", platform::AlertAction::Style::Default, [presenter](platform::Alert&) {
        if (!presenter) return;
        auto* page = new Merrowind(Merrowind::ReleaseNotesPage, presenter);
        page->hide();
        page->deleteOnDismiss = true;
        page->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        presenter->presentViewController(page);
    });
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
    show(alert);
    // Recorded on showing, whichever button is chosen, so the notice returns only when the build
    // string differs.
    d.setString("lastInstall", build);
}

void GeneratorPanelNews::registerUser() {
    if (!signOnVC) return;
    auto* screen = new UserRegistrationVC(signOnVC);
    screen->hide();
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    signOnVC->presentViewController(screen, true);
}

void GeneratorPanelNews::mailComposeController() {
    // The mail program owns its draft: there is no composer here to close.
    if (signOnVC && signOnVC->presentedViewController()) signOnVC->dismissViewController(true);
}

void GeneratorPanelNews::askToRateApp() {}

// ---------------------------------------------------------------------------------------
// News

QString GeneratorPanelNews::newsFileName() const { return QStringLiteral("quorvexNews.txt"); }
// getNewsFile() downloads to this path and processNewsNotification() reads from it, so the two
// must keep sharing it.
QString GeneratorPanelNews::newsFilePath() const { return platform::documentsDir() + "/" + newsFileName(); }

void GeneratorPanelNews::getNewsFile() {
    const QString path = newsFilePath();
    // With the previous copy removed first, a failed download leaves no old notice to be processed
    // as new.
    if (QFileInfo::exists(path)) QFile::remove(path);
    AmazonClientManager::initialAmazonS3Setup();
    const QString name = newsFileName();
    // The completion runs on a background thread; the hub lives as long as the process.
    AmazonClientManager::downloadFile(path, AmazonClientManager::newsBucket(), name,
                                      [this, name](const AmazonClientManager::DownloadResult& r) {
                                          // The result and name are captured by value, because the
                                          // reference r need not outlive the completion, while
                                          // this block runs later on the main thread.
                                          platform::runOnMain([this, name, r] {
                                              if (!r.ok) {
                                                  logf("Error: %s", qPrintable(r.error));
                                                  logf(" ##Error: getNewsFile %s", qPrintable(r.error));
                                                  return;
                                              }
                                              logf(" ##got newsFileWasDownloaded from s3 %s", qPrintable(name));
                                              processNewsNotification();
                                          });
                                      });
}

void GeneratorPanelNews::processNewsNotification() {
    const QString path = newsFilePath();
    QFile file(path);
    if (!file.exists()) {
        createDocumentsDir("public/calibration");
        logf(" ERR: news file %s doesn't exist:%s", qPrintable(newsFileName()), qPrintable(path));
        return;
    }
    // A file of exactly the maximum size is accepted. The read below has the same bound, so growth
    // after this test can't exceed it.
    if (file.size() > kMaxNewsFileBytes || !file.open(QIODevice::ReadOnly)) {
        logf(" ERR: news file %s is not readable or larger than %lld bytes", qPrintable(newsFileName()),
             (long long)kMaxNewsFileBytes);
        return;
    }
    const NewsFile news = parseNewsFile(file.read(kMaxNewsFileBytes));
    logf("  ##Got %d news lines", int(news.lines.size()));
    for (const QString& line : news.lines) logf(" :%s", qPrintable(line));
    // Lines from the seventh on are only logged, numbered from 1; processing goes on.
    for (int i = 6; i < news.lines.size(); ++i) logf("  ERR: extra line %d:%s", i + 1, qPrintable(news.lines[i]));
    // The identifier forms the counter's key, so without one the showings could not be limited.
    if (news.identifier.isEmpty()) {
        logf("  ERR no news ID");
        return;
    }

    auto& d = store();
    const QString key = newsCounterKey(news.identifier);
    const int shown = int(d.integerForKey(key));
    // With a limit of 3, stored counts 0, 1 and 2 pass and become 1, 2 and 3, and the next call
    // stops here. A limit of 0 or less never shows the notice.
    if (shown >= news.limit) {
        logf("  ERR idShown %d > limit %d", shown + 1, news.limit);
        return;
    }
    d.setInteger(key, shown + 1);

    // Both comparisons are exact and case-sensitive: "all" would be taken as a country code, and
    // "us" does not match "US".
    if (news.country != QLatin1String("All")) {
        const QString here = currentCountryCode();
        if (news.country != here) {
            logf(" ## ERR country mismatch %s NE %s", qPrintable(news.country), qPrintable(here));
            return;
        }
        logf(" ## country match");
    } else {
        logf(" ## all countries");
    }

    auto alert = platform::Alert::make(news.title, news.message);
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
    // Without a details address the notice has only its dismiss button.
    if (!news.detailsUrl.isEmpty()) {
        const QUrl url = news.detailsUrl;
        const int limit = news.limit;
        // Key, limit and address are copied because news is gone when the button is pressed.
        // Opening the details raises the counter to the limit: at limit 5 a count of 2 becomes 5,
        // and this identifier is not shown again under that limit. Dismissing leaves the count
        // alone.
        alert->addAction("See Details", platform::AlertAction::Style::Default, [key, limit, url](platform::Alert&) {
            store().setInteger(key, limit);
            openDetails(url);
        });
    }
    show(alert);
}

void GeneratorPanelNews::showFileNotFoundAlert() {
    auto alert = platform::Alert::make(platform::localized("FileNotFoundKey"), platform::localized("FileNoDataKey"));
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Default);
    show(alert);
}

/*
 * Hands a web address to the system browser and tells the user how that went. The constructors
 * store what to open and share build() for the widgets. Each appearance resolves the address,
 * shows the busy bar and passes the address to HelpBrowser, whose callback records the outcome in
 * opened and hides the bar again. Done dismisses the screen.
 */
#include "core/ui/Merrowind.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpBrowser.h"
#include "core/ui/NavController.h"
#include "platform/ui/Appearance.h"
#include "platform/Log.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

Merrowind::Merrowind(int32_t type, QWidget* parent)
    : platform::ViewController(parent), urlType(type), theTitle(QStringLiteral("Merrowind")) {
    build();
}

Merrowind::Merrowind(const QString& url, const QString& title, QWidget* parent)
    : platform::ViewController(parent), urlType(CustomPage), urlCustom(url), theTitle(title) {
    build();
}

Merrowind::Merrowind(const QString& url, QWidget* parent) : Merrowind(url, QStringLiteral("Merrowind"), parent) {}

// Uses no address or custom title: both are read in viewDidAppear, so the widgets start out with
// the default title.
void Merrowind::build() {
    setTitle(QString::fromLatin1(kDefaultTitle));
    auto* bar = new QWidget(this);
    doneButton = new QPushButton(platform::localized("Done"), bar);
    navItem = new QLabel(QString::fromLatin1(kDefaultTitle), bar);
    navItem->setTextFormat(Qt::PlainText);
    navItem->setAlignment(Qt::AlignCenter);
    auto* h = new QHBoxLayout(bar);
    h->addWidget(doneButton);
    h->addWidget(navItem, 1);
    webview = new QLabel(this);
    webview->setTextFormat(Qt::PlainText);
    webview->setWordWrap(true);
    webview->setAlignment(Qt::AlignCenter);
    activityIndicator = screenparts::makeBusyIndicator(this);
    auto* v = new QVBoxLayout(this);
    v->addWidget(bar);
    v->addWidget(activityIndicator);
    v->addWidget(webview, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { MerrowindDoneButtonPressed(); });
}

void Merrowind::presentModulesPage(platform::ViewController* from, QPointer<platform::ViewController>& kept) {
    // Only a page that nobody presents any more is deleted. deleteLater waits for the event loop,
    // so a page still inside one of its own handlers is not destroyed under it.
    if (kept && !kept->presentingViewController()) kept->deleteLater();
    auto* page = new Merrowind(ModulesPage, from);
    page->hide();
    page->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    kept = page;
    from->presentViewController(page, true);
}

void Merrowind::viewDidLoad() { GeneratorPanel::hideStatusBarFor(this); }

QString Merrowind::address() const {
    switch (urlType) {
    case ModulesPage:
        return QString::fromLatin1(modulesPageUrl);
    case FaqPage:
        return QString::fromLatin1(faqPageUrl);
    case ReleaseNotesPage:
        return QString::fromLatin1(releaseNotesPageUrl);
    default:
        // CustomPage and unknown types end here; urlCustom is empty when the screen was made from
        // a type alone.
        return urlCustom;
    }
}

void Merrowind::viewDidAppear(bool) {
    const QString url = address();
    // The fixed pages keep the title "Web" from build(), although theTitle holds "Merrowind" for
    // them.
    if (urlType == CustomPage) {
        navItem->setText(theTitle);
        setTitle(theTitle);
    }
    platform::logf("Loading:%s", qPrintable(url));
    activityIndicator->show();
    // The system browser keeps its own cache; only https addresses are handed to it. The page
    // is said to be open only once a browser has taken it.
    opened = false;
    webview->setText(platform::localized("Opening %1 in the web browser…").arg(url));
    // The callback can come after the screen has been deleted. The guarded pointer is then null
    // and the callback returns without touching a member; url is captured by value for the same
    // reason.
    QPointer<Merrowind> self(this);
    const bool handed = HelpBrowser::openExternal(QUrl(url), [self, url](bool ok) {
        if (!self) return;
        self->opened = ok;
        self->webview->setText(ok ? url : platform::localized("No web browser opened %1.").arg(url));
        // Runs for both outcomes, so the busy bar also stops when no browser took the address.
        self->webViewDidFinishNavigation();
    });
    if (!handed) webview->setText(platform::localized("This address cannot be opened: %1").arg(url));
}

void Merrowind::viewWillDisappear(bool) { activityIndicator->hide(); }

void Merrowind::webViewDidFinishNavigation() { activityIndicator->hide(); }

void Merrowind::MerrowindDoneButtonPressed() {
    dismissViewController(true, [this] {
        // The flag is read in the dismissal's callback, not at the click. A presenter that keeps
        // the page must leave it false, or its page is deleted here.
        if (deleteOnDismiss) deleteLater();
    });
}

unsigned Merrowind::supportedInterfaceOrientations() const {
    return NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
           NavController::LandscapeRight;
}

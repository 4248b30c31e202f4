/*
 * Shows a help page below a bar of buttons, with a text view laid over the same area for plain
 * text or device information. The constructor builds and connects the widgets; viewDidLoad then
 * sets the title, starts the page and applies any text. When the page finishes loading, a callback
 * makes the browser visible. The device information button switches the text view on and off, with
 * deviceInfoShowing holding its state between presses.
 */
#include "core/ui/CalInfo.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpBrowser.h"
#include "core/ui/Merrowind.h"
#include "core/ui/NavController.h"
#include "core/hub/SharedState.h"
#include "platform/audio/AudioSession.h"
#include "platform/Localized.h"

namespace {
QString deviceInfoText() {
    // With no source installed the result is a null string, which leaves the text view blank.
    const auto& source = CalInfo::deviceInfoSource();
    return source ? source() : QString();
}
}  // namespace

std::function<QString()>& CalInfo::deviceInfoSource() {
    // One source serves every CalInfo, so replacing it changes what each screen shows at its next
    // fill.
    static std::function<QString()> source;
    return source;
}

CalInfo::CalInfo(const QString& file, const QString& title, QWidget* parent)
    : platform::ViewController(parent), webFileName(file), pageTitle(title) {
    setTitle(QString::fromLatin1(kDefaultTitle));

    navBar = new QWidget(this);
    navBar->setObjectName("navBar");
    doneButton = new QPushButton(platform::localized("Done"), navBar);
    navTitle = new QLabel(defaultTitle(), navBar);
    // Left to itself, QLabel guesses the format and would render a title that looks like markup as
    // rich text.
    navTitle->setTextFormat(Qt::PlainText);
    navTitle->setAlignment(Qt::AlignCenter);
    makerButton = new QPushButton(QStringLiteral("Merrowind"), navBar);
    rtButton = new QPushButton(platform::localized("Device Info"), navBar);
    auto* bar = new QHBoxLayout(navBar);
    bar->addWidget(doneButton);
    bar->addWidget(navTitle, 1);
    bar->addWidget(makerButton);
    bar->addWidget(rtButton);

    webview = new HelpBrowser(this);
    webview->setObjectName("webview");
    deviceInfoTextView = new QTextEdit(this);
    deviceInfoTextView->setObjectName("deviceInfoTextView");
    deviceInfoTextView->setAcceptRichText(false);
    deviceInfoTextView->hide();

    auto* body = new QGridLayout;
    // Both views share cell 0,0 and so overlap; which one is seen depends on show, hide and raise.
    body->addWidget(webview, 0, 0);
    body->addWidget(deviceInfoTextView, 0, 0);
    auto* v = new QVBoxLayout(this);
    v->addWidget(navBar);
    v->addLayout(body, 1);

    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(rtButton, &QPushButton::clicked, this, [this] { showDeviceInfo(); });
    connect(makerButton, &QPushButton::clicked, this, [this] { launchSafariMerrowind(); });
}

QString CalInfo::defaultTitle() const { return QString::fromLatin1(kDefaultTitle); }

void CalInfo::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    // Set before the page is requested below, so that the end of the first load cannot be missed.
    webview->onNavigationFinished = [this] { webViewDidFinishNavigation(); };
    // Tests for null, not empty: a null title keeps the default, while an empty one that is not
    // null blanks it.
    if (!pageTitle.isNull()) {
        navTitle->setText(pageTitle);
        setTitle(pageTitle);
    }
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioSessionRouteChanged(n); });
    loadTextWebViewContent();
    showText(textStr);
}

void CalInfo::loadTextWebViewContent() {
    const QString path = HelpBrowser::pathForPage(webFileName);
    if (path.isEmpty()) return;  // the page stays empty
    webview->showPage(HelpBrowser::urlForPath(path));
}

void CalInfo::webViewDidFinishNavigation() {
    // Without a page name, a finished navigation must not bring back the browser that showText may
    // have hidden.
    if (webFileName.isEmpty()) return;
    webview->show();
    if (!isIPad) webview->enlargeText();
}

void CalInfo::styleTextView() {
    // Qt applies a font or palette only when it is set, so each is copied, changed and handed
    // back. The contrast mode is read on every call, which is why both display paths restyle
    // before filling the view.
    QFont f = deviceInfoTextView->font();
    f.setPointSizeF(17);
    deviceInfoTextView->setFont(f);
    QPalette pal = deviceInfoTextView->palette();
    pal.setColor(QPalette::Text, highContrastMode ? Qt::black : Qt::white);
    deviceInfoTextView->setPalette(pal);
}

void CalInfo::showText(const QString& text) {
    // Null means there is no text and leaves the browser alone; an empty string that is not null
    // still shows the view and hides the browser.
    if (text.isNull()) {
        deviceInfoTextView->hide();
        return;
    }
    deviceInfoTextView->show();
    styleTextView();
    deviceInfoTextView->setPlainText(text);
    deviceInfoTextView->setReadOnly(true);
    webview->hide();
}

void CalInfo::showDeviceInfo() {
    // The flag flips before the branch, so both paths leave it correct: the first press turns
    // false into true and shows the text, the second hides it.
    const bool wasShowing = deviceInfoShowing;
    deviceInfoShowing = !deviceInfoShowing;
    if (wasShowing) {
        deviceInfoTextView->hide();
        return;
    }
    deviceInfoTextView->show();
    // The browser is not hidden here as it is in showText, so the text view has to be raised above
    // it.
    deviceInfoTextView->raise();
    styleTextView();
    deviceInfoTextView->setPlainText(deviceInfoText());
    deviceInfoTextView->setReadOnly(true);
}

// Refills the text without changing its visibility or deviceInfoShowing, then returns to the top
// because the old scroll position belongs to the previous text.
void CalInfo::reloadDeviceInfo() {
    deviceInfoTextView->setPlainText(deviceInfoText());
    deviceInfoTextView->verticalScrollBar()->setValue(0);
}

void CalInfo::audioSessionRouteChanged(const platform::Notification&) {}

void CalInfo::launchSafariMerrowind() {
    auto* page = new Merrowind(Merrowind::ModulesPage);
    // Each press makes a new page that is given no parent here, so it is marked for deletion on
    // dismissal instead.
    page->deleteOnDismiss = true;
    page->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(page, true);
}

void CalInfo::doneButtonPressed() {
    // Deletion waits for the dismissal to complete, and deleteLater defers it to the event loop,
    // because this can run inside the button's own click signal. An owner that keeps the screen
    // for reuse must leave deleteOnDismiss false.
    dismissViewController(true, [this] {
        if (deleteOnDismiss) deleteLater();
    });
}

unsigned CalInfo::supportedInterfaceOrientations() const {
    return NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
           NavController::LandscapeRight;
}

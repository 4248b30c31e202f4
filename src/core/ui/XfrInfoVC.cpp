/*
 * Shows one help page in an embedded browser below a bar with Done and Top/Back buttons.
 * viewDidLoad sets the browser's finish callback before it starts the load, and that callback
 * hides the busy indicator and relabels the top button from the browser's history. Done first
 * detaches the callback, then dismisses the controller.
 */
#include "core/ui/XfrInfoVC.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpBrowser.h"
#include "core/ui/NavController.h"
#include "core/hub/SharedState.h"
#include "platform/ui/Appearance.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

XfrInfoVC::XfrInfoVC(const QString& filename, QWidget* parent)
    : platform::ViewController(parent), helpFilename(filename) {
    auto* bar = new QWidget(this);
    doneButton = new QPushButton(platform::localized("Done"), bar);
    topBackButton = new QPushButton(QStringLiteral("Top"), bar);
    auto* h = new QHBoxLayout(bar);
    h->addWidget(doneButton);
    h->addStretch(1);
    h->addWidget(topBackButton);
    atcInd = screenparts::makeBusyIndicator(this);
    webview = new HelpBrowser(this);
    webview->setObjectName("webview");
    auto* v = new QVBoxLayout(this);
    v->addWidget(bar);
    v->addWidget(atcInd);
    v->addWidget(webview, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(topBackButton, &QPushButton::clicked, this, [this] { topButtonPressed(); });
}

void XfrInfoVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    webview->onNavigationFinished = [this] { webViewDidFinishNavigation(); };
    atcInd->show();
    loadTextWebViewContent();
}

void XfrInfoVC::loadTextWebViewContent() {
    const QString path = HelpBrowser::pathForPage(helpFilename);
    // With no path no load starts, so no finish callback would come to hide the indicator.
    if (path.isEmpty()) {
        atcInd->hide();
        return;
    }
    webview->showPage(HelpBrowser::urlForPath(path));
}

void XfrInfoVC::webViewDidFinishNavigation() {
    atcInd->hide();
    if (!isIPad) webview->enlargeText();
    topBackButton->setText(webview->isBackwardAvailable() ? QStringLiteral("Back") : QStringLiteral("Top"));
}

void XfrInfoVC::topButtonPressed() {
    if (webview->isBackwardAvailable())
        webview->backward();
    else
        loadTextWebViewContent();
    // Refreshes the label at once, as going back may have used up the history that made it read
    // "Back".
    webViewDidFinishNavigation();
}

void XfrInfoVC::doneButtonPressed() {
    // Detached first, so a page that finishes loading during the dismissal no longer calls into a
    // controller about to go away.
    webview->onNavigationFinished = nullptr;
    dismissViewController(true, [this] {
        // Deletion waits for the event loop, since this lambda can still be running on the
        // object's behalf.
        if (deleteOnDismiss) deleteLater();
    });
}

unsigned XfrInfoVC::supportedInterfaceOrientations() const {
    return NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
           NavController::LandscapeRight;
}

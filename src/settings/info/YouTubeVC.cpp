/*
 * Turns a video id into a watch-page address, hands it to the system browser and reports progress
 * in a label. The address is checked before the browser is asked, and the browser's answer comes
 * back through a callback. Closing is left to the delegate; without one, Done only logs.
 */
#include "settings/info/YouTubeVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/HelpBrowser.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"

YouTubeVC::YouTubeVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Video");
    auto* v = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    doneButton = new QPushButton("Done", this);
    bar->addWidget(doneButton);
    bar->addStretch();
    v->addLayout(bar);
    statusLabel = new QLabel(this);
    statusLabel->setTextFormat(Qt::PlainText);
    statusLabel->setAlignment(Qt::AlignCenter);
    statusLabel->setWordWrap(true);
    v->addWidget(statusLabel, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
}

void YouTubeVC::viewDidLoad() { platform::logf("YouTubeVC: View did load"); }

QUrl YouTubeVC::watchUrl(const QString& videoId) {
    QString base = platform::Defaults::standard().stringForKey(kWatchPageKey);
    if (base.isEmpty()) base = QString::fromLatin1(kDefaultWatchPage);
    QUrl url(base);
    if (url.scheme().compare("https", Qt::CaseInsensitive) != 0 || url.host().isEmpty()) return {};
    QUrlQuery query;
    // Encoding keeps the id a single value: "a&b" goes in as "a%26b" and cannot begin a second
    // parameter.
    query.addQueryItem("v", QString::fromUtf8(QUrl::toPercentEncoding(videoId)));
    // Replaces a query the configured base already had, so "watch?x=1" ends up with v alone.
    url.setQuery(query);
    return url;
}

void YouTubeVC::embedYouTube(const QString& videoId, const QRect&) {
    if (videoId.isEmpty()) return;
    if (!GeneratorPanel::connectedToNetwork()) {
        auto alert = platform::Alert::make(
            "No Internet Access",
            "Internet connectivity is required for this feature, either by WiFi or the cellular data network. Try "
            "again later when the internet is available.");
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
    }
    // There is no player in the program: the browser always plays the video.
    const QUrl url = watchUrl(videoId);
    if (url.isEmpty()) {
        statusLabel->setText(QString("The video could not be opened."));
        return;
    }
    statusLabel->setText(QString("Opening the video in your web browser…"));
    // The page may be deleted before the browser answers. The guarded pointer is then null, and
    // the callback writes its log line without touching the label.
    QPointer<YouTubeVC> self(this);
    HelpBrowser::openExternal(url, [self, url](bool ok) {
        platform::logf("Open %s: %d", qPrintable(url.toString()), ok ? 1 : 0);
        if (!self) return;
        self->statusLabel->setText(ok ? QString("The video opened in your web browser.")
                                      : QString("No web browser opened the video."));
    });
}

void YouTubeVC::doneButtonPressed() {
    platform::logf("YouTube done pressed");
    if (delegate) delegate->dismissYouTubeVC();
}

/*
 * Shows a help text handed over at construction, with an optional video. The video identifier
 * steers the page: when it is empty there is no Video button and the web button opens the modules
 * page, otherwise both buttons lead to showVideo.
 */
#include "settings/info/InfoGeneralVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "core/hub/SharedState.h"

InfoGeneralVC::InfoGeneralVC(const QString& text, const QString& videoId, QWidget* parent)
    : InfoPageVC(parent), txt(text), videoID(videoId) {
    setTitle("Info");
    navItem = new QLabel("Info", this);
    navItem->setTextFormat(Qt::PlainText);
    navItem->setAlignment(Qt::AlignCenter);
    infoText = buildPage(navItem);
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(webButton, &QPushButton::clicked, this, [this] { merrowindButtonPressed(); });
}

void InfoGeneralVC::viewDidLoad() {
    infoText->setPlainText(txt);
    if (!videoID.isEmpty()) {
        videoButton = new QPushButton("Video", this);
        videoButton->setFlat(true);
        bar_->addWidget(videoButton);
        connect(videoButton, &QPushButton::clicked, this, [this] { showVideo(); });
    }
}

void InfoGeneralVC::showVideo() {
    // Each showing uses a new page; the earlier one is released first, and the guarded pointer
    // copes with one already gone.
    if (youTubeVC) youTubeVC->deleteLater();
    youTubeVC = new YouTubeVC;
    // Set before presenting, so the video page can close itself through dismissYouTubeVC.
    youTubeVC->delegate = this;
    presentViewController(youTubeVC, true);
    const int side = isIPad ? 480 : 100;
    youTubeVC->embedYouTube(videoID, QRect(90, 160, side, side));
}

void InfoGeneralVC::dismissYouTubeVC() {
    if (youTubeVC) youTubeVC->dismissViewController(true);
}

void InfoGeneralVC::merrowindButtonPressed() {
    if (!videoID.isEmpty()) {
        showVideo();
        return;
    }
    presentModulesPage();
}

void InfoGeneralVC::doneButtonPressed() { dismissPage(); }

#include "settings/info/InfoGeneralVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "core/hub/SharedState.h"
#include "settings/info/InfoPageParts.h"

InfoGeneralVC::InfoGeneralVC(const QString& text, const QString& videoId, QWidget* parent)
    : platform::ViewController(parent), txt(text), videoID(videoId) {
    setTitle("Info");
    navItem = new QLabel("Info", this);
    navItem->setTextFormat(Qt::PlainText);
    navItem->setAlignment(Qt::AlignCenter);
    const auto page = infopage::build(this, navItem);
    bar_ = page.bar;
    doneButton = page.done;
    webButton = page.web;
    infoText = page.text;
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
    if (youTubeVC) youTubeVC->deleteLater();
    youTubeVC = new YouTubeVC;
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
    infopage::presentModulesPage(this);
}

void InfoGeneralVC::doneButtonPressed() { infopage::dismiss(this, deleteOnDismiss); }

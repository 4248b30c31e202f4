#include "settings/info/InfoGeneralVC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/hub/SharedState.h"
#include "core/ui/Merrowind.h"

InfoGeneralVC::InfoGeneralVC(const QString& text, const QString& videoId, QWidget* parent)
    : platform::ViewController(parent), txt(text), videoID(videoId) {
    setTitle("Info");
    auto* v = new QVBoxLayout(this);
    bar_ = new QHBoxLayout;
    doneButton = new QPushButton("Done", this);
    navItem = new QLabel("Info", this);
    navItem->setTextFormat(Qt::PlainText);
    navItem->setAlignment(Qt::AlignCenter);
    webButton = new QPushButton("Merrowind", this);
    bar_->addWidget(doneButton);
    bar_->addWidget(navItem, 1);
    bar_->addWidget(webButton);
    v->addLayout(bar_);
    infoText = new QTextEdit(this);
    infoText->setReadOnly(true);
    infoText->setAcceptRichText(false);
    v->addWidget(infoText, 1);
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
    auto* web = new Merrowind(Merrowind::ModulesPage);
    web->deleteOnDismiss = true;
    web->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(web, true);
}

void InfoGeneralVC::doneButtonPressed() {
    dismissViewController(true);
    if (deleteOnDismiss) deleteLater();
}

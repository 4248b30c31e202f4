/*
 * Makes the widgets that several screens share: a top bar, a busy bar and a loading overlay, which
 * contains a busy bar of its own. The widgets made here belong to the parent passed in, but the
 * top bar's layout comes back without one, so the caller must add it to a layout of its own.
 */
#include "core/ui/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Localized.h"
#include "platform/ui/Appearance.h"

namespace screenparts {

TopBar makeTopBar(QWidget* owner, const QString& leftText, QLabel* title, const QString& rightText) {
    TopBar bar;
    bar.layout = new QHBoxLayout;
    bar.left = new QPushButton(leftText, owner);
    bar.title = title;
    bar.right = new QPushButton(rightText, owner);
    bar.layout->addWidget(bar.left);
    bar.layout->addStretch();
    bar.layout->addWidget(bar.title);
    bar.layout->addStretch();
    bar.layout->addWidget(bar.right);
    return bar;
}

QProgressBar* makeBusyIndicator(QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    // An empty range from 0 to 0 makes QProgressBar show movement in place of a percentage.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->hide();
    // UIMods::changeColorOfLabels recognises the bar by this kind and gives it the look's text
    // colour.
    platform::setViewKind(indicator, platform::ViewKind::ActivityIndicator);
    return indicator;
}

QWidget* makeLoadingOverlay(QWidget* screen) {
    auto* overlay = new QWidget(screen);
    overlay->setObjectName("loadingOverlay");
    overlay->setAutoFillBackground(true);
    QPalette pal = overlay->palette();
    // An alpha of 170 out of 255 is about two thirds opaque, so the screen behind stays visible.
    pal.setColor(QPalette::Window, QColor(80, 80, 80, 170));
    overlay->setPalette(pal);
    auto* box = new QVBoxLayout(overlay);
    box->addStretch();
    auto* label = new QLabel(platform::localized("LoadingKey"), overlay);
    label->setAlignment(Qt::AlignCenter);
    auto* spinner = makeBusyIndicator(overlay);
    spinner->setMaximumWidth(240);
    // Undoes the hide() in makeBusyIndicator; a child hidden explicitly would stay hidden when its
    // parent is shown.
    spinner->show();  // shown with the overlay
    box->addWidget(label, 0, Qt::AlignHCenter);
    box->addWidget(spinner, 0, Qt::AlignHCenter);
    box->addStretch();
    overlay->hide();
    return overlay;
}

}  // namespace screenparts

#include "core/ui/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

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
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->hide();
    platform::setViewKind(indicator, platform::ViewKind::ActivityIndicator);
    return indicator;
}

}  // namespace screenparts

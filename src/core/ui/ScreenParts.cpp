#include "core/ui/ScreenParts.h"

#include <QProgressBar>

#include "platform/ui/Appearance.h"

namespace screenparts {

QProgressBar* makeBusyIndicator(QWidget* parent) {
    auto* indicator = new QProgressBar(parent);
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->hide();
    platform::setViewKind(indicator, platform::ViewKind::ActivityIndicator);
    return indicator;
}

}  // namespace screenparts

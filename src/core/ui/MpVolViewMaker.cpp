#include "core/ui/MpVolViewMaker.h"

#include <QWidget>

#include "platform/AudioRoutePicker.h"

platform::AudioRoutePicker* MpVolViewMaker::mpVolView(QWidget* view) {
    auto* picker = new platform::AudioRoutePicker(view);
    picker->setActiveTintColor(Qt::white);
    picker->setGeometry(view->rect());
    picker->show();
    return picker;
}

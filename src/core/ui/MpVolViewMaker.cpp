/*
 * Adds an audio route picker to the layout of the given view, which must not be null.
 */
#include "core/ui/MpVolViewMaker.h"

#include <QHBoxLayout>
#include <QWidget>

#include "platform/ui/AudioRoutePicker.h"

platform::AudioRoutePicker* MpVolViewMaker::mpVolView(QWidget* view) {
    auto* picker = new platform::AudioRoutePicker(view);
    picker->setActiveTintColor(Qt::white);
    picker->setGeometry(view->rect());
    // It keeps filling the view when the view is resized.
    if (!view->layout()) {
        // A widget holds one layout only, so a layout already installed is reused, with its own
        // margins.
        auto* layout = new QHBoxLayout(view);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    view->layout()->addWidget(picker);
    picker->show();
    return picker;
}

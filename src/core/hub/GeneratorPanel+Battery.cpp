// The accessory's battery dot on a screen's label (the driver is the audio library's; the
// label needs the Widgets the audio library does not link).
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "audio/accessory/AccessoryState.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"

void GeneratorPanel::updateBatteryLevel(QLabel* imageView) {
    if (!imageView) return;
    // Called on every display tick: the label is set only when the dot changes, as a label
    // set or cleared again is drawn again.
    if (interface2Present && accessoryDriver) {
        const QImage dot = accessoryDriver->currentBatteryLevelDotImage();
        if (!imageView->pixmap().isNull() && imageView->property("batteryDot").value<QImage>() == dot) return;
        imageView->setProperty("batteryDot", dot);
        imageView->setPixmap(QPixmap::fromImage(dot));
    } else if (!imageView->pixmap().isNull() || !imageView->text().isEmpty()) {
        imageView->clear();
    }
}

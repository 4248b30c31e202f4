// The hub's operations that ask the accessory driver and the calibration store: they lie with
// them in the audio library, below every screen that calls them.
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include "audio/accessory/AccessoryState.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"

void GeneratorPanel::setSpeedFactor() { keepSpeedFactor(Calibrations::speedForThisDevice()); }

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

bool splAutorangeHook(double rms) {
    if (!interfaceAccessoryPresent && !testMicAccessoryPresent) return false;
    int32_t line = 0;
    if (calibrationsStore)
        if (const auto cal = calibrationsStore->currentCalibration()) line = cal->inputType == CalibrationInputLine;
    return Ploverbox::checkAutorange(line, rms);
}

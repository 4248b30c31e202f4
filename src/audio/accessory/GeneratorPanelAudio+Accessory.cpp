// The hub's operations that ask the accessory driver and the calibration store: they lie with
// them in the audio library, below every screen that calls them.
#include "audio/accessory/AccessoryState.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/GeneratorPanelAudio.h"

void GeneratorPanelAudio::setSpeedFactor() { keepSpeedFactor(Calibrations::speedForThisDevice()); }

bool splAutorangeHook(double rms) {
    if (!interfaceAccessoryPresent && !testMicAccessoryPresent) return false;
    int32_t line = 0;
    if (calibrationsStore)
        if (const auto cal = calibrationsStore->currentCalibration()) line = cal->inputType == CalibrationInputLine;
    return Ploverbox::checkAutorange(line, rms);
}

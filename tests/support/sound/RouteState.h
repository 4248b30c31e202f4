#pragma once
// What decides an input route's profile, as a new process has it: the calibration hooks (the
// platform string set to `platform`, so that the device table's row is the test's choice), the
// calibration classes' state, the accessory, the audio state and the active calibration.
#include <QString>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationHooks.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/AudioState.h"

inline void resetRouteState(const QString& platform) {
    CalibrationHooks::shared().reset();
    CalibrationHooks::shared().platformString = [platform] { return platform; };
    Calibrations::resetClassStateForTesting();
    resetAccessoryState();
    resetAudioState();
    resetCalibrationState();
}

#include "audio/calibration/CalibrationState.h"

// The values of the definitions in the header.
void resetCalibrationState() {
    calibrationsStore = nullptr;
    activeCalName.clear();
    for (auto* v : {&activeCalChannel, &activeCalReversePolarity, &activeCalGainCanBeChanged, &activeCalMappedChannel,
                    &micCompensationEnabled})
        *v = 0;
    for (auto* v : {&activeCalLowCal, &activeCalHighCal, &activeCalLowOffset, &activeCalHighOffset, &lineTrimLow,
                    &lineTrimMid, &lineTrimHigh, &lineTrimLeftLow, &lineTrimLeftMid, &lineTrimLeftHigh,
                    &lineTrimRightLow, &lineTrimRightMid, &lineTrimRightHigh, &splCalOffset, &lineExternalCalibration,
                    &iPodTrimLeftDb, &iPodTrimRightDb, &lineOutputCalibrationDb})
        *v = 0.0;
    activeCalHighGainStepDb = std::numeric_limits<double>::quiet_NaN();
    refLevelFactor = 0.8;
}

/*
 * Records the process-wide calibration variables once, while statics are initialised, and puts
 * them back together on request. The list names the store pointer, the active profile, the line
 * trims and the settings; a variable added to the header but not here would keep its value across
 * a reset.
 */
#include "audio/calibration/CalibrationState.h"

#include "platform/InitialValues.h"

namespace {
const platform::InitialValues initial(calibrationsStore, activeCalName, activeCalChannel, activeCalReversePolarity,
                                      activeCalLowCal, activeCalHighCal, activeCalLowOffset, activeCalHighOffset,
                                      activeCalGainCanBeChanged, activeCalRangesAlike, activeCalMappedChannel,
                                      lineTrimLow, lineTrimMid, lineTrimHigh, lineTrimLeftLow, lineTrimLeftMid,
                                      lineTrimLeftHigh, lineTrimRightLow, lineTrimRightMid, lineTrimRightHigh,
                                      splCalOffset, micCompensationEnabled, lineExternalCalibration, iPodTrimLeftDb,
                                      iPodTrimRightDb, lineOutputCalibrationDb, refLevelFactor);
}  // namespace

void resetCalibrationState() { initial.restore(); }

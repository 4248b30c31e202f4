#pragma once
// The level chain as a new process has it, past the start-up mute: the sums, the active
// calibration, the input ranges and the weighting and DC filters' memories.
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"

inline void resetMeterChain() {
    resetInputSums();
    resetCalibrationState();
    resetAccessoryState();
    resetFilterStates();
    inputMuteDone = 1;  // the start-up mute belongs to the first samples of the process
}

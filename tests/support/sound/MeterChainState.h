#pragma once
// The level chain as a new process has it, past the start-up mute: the sums, the active
// calibration, the input ranges and the weighting and DC filters' memories.
#include <memory>

#include <QWidget>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/SharedState.h"
#include "platform/NotificationCenter.h"
#include "platform/PlatformState.h"

inline void resetMeterChain() {
    resetInputSums();
    resetCalibrationState();
    resetAccessoryState();
    resetFilterStates();
    inputMuteDone = 1;  // the start-up mute belongs to the first samples of the process
}

// A meter screen and its host gone, with the audio unit, the observers and the start-up flags.
template <class Screen>
void closeMeter(std::unique_ptr<Screen>& screen, std::unique_ptr<QWidget>& host) {
    screen.reset();
    host.reset();
    AvHelper::resetForTesting();
    platform::NotificationCenter::defaultCenter().removeAll();
    platform::resetPlatformState();
    isIPad = 0;
}

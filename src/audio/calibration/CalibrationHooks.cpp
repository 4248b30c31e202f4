/*
 * Holds the single process-wide set of hooks, built on first use.
 */
#include "audio/calibration/CalibrationHooks.h"

CalibrationHooks& CalibrationHooks::shared() {
    static CalibrationHooks hooks;
    return hooks;
}

void CalibrationHooks::reset() { *this = CalibrationHooks(); }

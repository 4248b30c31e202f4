#pragma once
// Process-wide state of the calibration store: the profile in force, which the store publishes
// and the audio callbacks read per sample, and the calibration settings loaded at start-up.
// Every value the audio thread reads is an atomic.
#include <atomic>
#include <cstdint>
#include <limits>

#include <QString>

class Calibrations;

// CalibrationInputType: 0 microphone, 1 line, 2 line left, 3 line right.
enum CalibrationInputType : int32_t {
    CalibrationInputMic = 0,
    CalibrationInputLine = 1,
    CalibrationInputLineLeft = 2,
    CalibrationInputLineRight = 3,
};

// The store, from start-up until the process ends.
inline Calibrations* calibrationsStore = nullptr;
// Name of the current microphone profile. Main thread only.
inline QString activeCalName;

// The active microphone calibration.
inline std::atomic<int32_t> activeCalChannel{0};
inline std::atomic<int32_t> activeCalReversePolarity{0};
inline std::atomic<double> activeCalLowCal{0.0};
inline std::atomic<double> activeCalHighCal{0.0};
inline std::atomic<double> activeCalLowOffset{0.0};
inline std::atomic<double> activeCalHighOffset{0.0};
inline std::atomic<int32_t> activeCalGainCanBeChanged{0};
// How far, in dB, the input gain of the current non-zero range lies below the low range's, as
// the device applies it: the high offset is then the low offset plus this step, so that one
// sound reads the same in every range. NaN where a range change does more than the gain (an
// accessory's own gain, the precision microphone's second channel) or the device does not say
// what its gain does: the profile's high offset stands.
inline std::atomic<double> activeCalHighGainStepDb{std::numeric_limits<double>::quiet_NaN()};
// Source channel of the current profile on multichannel inputs (the profile's mappedChannel),
// copied on activation so that the sample reader never touches the profile itself.
inline std::atomic<int32_t> activeCalMappedChannel{0};

// Line trims in dB: mono, left and right line input, each for the low, mid and high range.
inline std::atomic<double> lineTrimLow{0.0}, lineTrimMid{0.0}, lineTrimHigh{0.0};
inline std::atomic<double> lineTrimLeftLow{0.0}, lineTrimLeftMid{0.0}, lineTrimLeftHigh{0.0};
inline std::atomic<double> lineTrimRightLow{0.0}, lineTrimRightMid{0.0}, lineTrimRightHigh{0.0};

// Calibration settings (loaded at start-up).
inline std::atomic<double> splCalOffset{0.0};
inline std::atomic<int32_t> micCompensationEnabled{0};
inline std::atomic<double> lineExternalCalibration{0.0};
inline std::atomic<double> iPodTrimLeftDb{0.0};
inline std::atomic<double> iPodTrimRightDb{0.0};
inline std::atomic<double> lineOutputCalibrationDb{0.0};
inline std::atomic<double> refLevelFactor{0.8};

// Every value above back to the one it starts with (the store pointer to null).
void resetCalibrationState();

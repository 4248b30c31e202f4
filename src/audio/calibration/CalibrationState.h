#pragma once
// Process-wide state of the calibration store: the profile in force, which the store publishes
// and the audio callbacks read per sample, and the calibration settings loaded at start-up.
// Every value the audio thread reads is an atomic.
#include <atomic>
#include <cstdint>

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
// 1 when every range of the route is the same signal: a fixed-gain route (a sound-server source,
// the WAV input, the virtual device, a USB microphone) or a gain that was not set. Every range
// then reads with the low range's trim and offset, so one calibration serves the route. 0 where
// a range change does more (an analogue gain, an accessory's own ranges, the precision
// microphone's second channel): each range keeps the profile's own figures.
inline std::atomic<int32_t> activeCalRangesAlike{0};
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

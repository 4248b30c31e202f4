#pragma once
// Conversions between linear values and calibrated decibels used by the meters and the
// generator faders. Main thread; they only read the shared state.
#include <cstdint>

// Returned by every conversion for a value at or below 0.
constexpr double kNoLevelDb = -999.9;
// The quietest rms a 16-bit input resolves (half a step): a smoothed readout that has decayed
// below it after the input fell silent shows no level, not a figure falling for minutes.
constexpr double kInputResolutionRms = 0.5 / 32768.0;

// 20 log10(rms) plus the calibration offset of the current input.
double splDbFromRms(double rms);
// 20 log10(x) + 3.
double levelDbPlus3(double x);
// 20 log10(x) + offsetDb.
double levelDbWithOffset(double x, double offsetDb);
// Line-input levels of the left, right and mono line with their calibrations and trims.
double lineBarDbL(double x);
double lineBarDbR(double x);
double lineBarDb(double x);
// The looped-back output level.
double lineOutBarDb(double x);
// Flag 0: 10^(dB/20). Flag non-zero: a level in dB SPL to a linear output factor.
double dbToLevelFactor(int32_t flag, double db);
// The built-in microphone's correction of an octave band (indexes 3..12), else 0.
float bandCompensationDb(int32_t index);

#pragma once
// Conversions between linear values and calibrated decibels used by the meters and the
// generator faders. Main thread; they only read the shared state.
#include <cstdint>

// Returned by every conversion for a value at or below 0.
constexpr double kNoLevelDb = -999.9;
// The quietest rms an input resolves: half a step of its samples, 16-bit or 8.24.
constexpr double kInputResolutionRms = 0.5 / 32768.0;
constexpr double kInputResolutionRms824 = 0.5 / 16777216.0;
// The resolution of the input the running unit delivers.
double inputResolutionRms();
// Every meter's time-weighted or smoothed level passes through one of these before it is shown:
// after the input fell silent the average only decays towards 0, so below what the input
// resolves it reads as no level (0), not as a figure falling for minutes.
double resolvedRms(double rms);
double resolvedMeanSquare(double meanSquare);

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

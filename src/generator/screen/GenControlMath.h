#pragma once
// The generator's level, phase, burst and sweep rules as plain functions, shared by the
// screen, the pop-up panel and the tests. Values that are not finite numbers are refused
// (none), since every comparison clamp lets NaN through.
#include <optional>

#include <QString>

namespace genctl {

// Fader law: position v (0..1) to the linear level 10^((60 v - 60) / 20).
double faderLevel(double position);
// A level from the peer: limited to 0..1; none when not finite.
std::optional<double> peerLevel(double level);
// Fader position of a level: dB = 20 log10(level) (-90 for 0 or less), at least -60; (dB + 60) / 60.
double faderPositionForLevel(double level);
// A typed phase in degrees: beyond +-360 becomes 0, beyond +-180 is folded by 360.
std::optional<double> typedPhase(double degrees);

// Burst values are limited so that rate x 96 kHz and ms x 96 fit in 32 bits; negative or
// non-finite values are 0 (bursts off).
inline constexpr double kMaxBurstPeriodSeconds = 20000.0;
inline constexpr double kMaxBurstOnMs = 20000000.0;
double burstPeriod(double seconds);
double burstOnMs(double ms);

// Sweep limits: frequencies 5..maxFrequency, durations 0.5..1000 s.
std::optional<double> sweepFrequency(double hz, double maxFrequency);
std::optional<double> sweepSeconds(double seconds);
// "%d-%dHz %ds" of the integer parts.
QString sweepPresetTitle(double lowHz, double highHz, double seconds);

// The output level as the level fields show it: tones in dBFS (full-scale peak), noise as the
// generator's gain in dB, since a noise plays well below full scale at a gain of 0 dB.
QString outputLevelText(double level, int signalType);
// The unit those fields name for the waveform: "dBFS" or "dB gain".
QString outputLevelUnit(int signalType);
QString outputLevelToolTip();
// A typed output level in dB: limited to the fader's -60..0 dB; none when not a number.
std::optional<double> typedOutputLevelDb(const QString& text);

// A number typed into a field; none when the text holds no finite number.
std::optional<double> parseNumber(const QString& text);

}  // namespace genctl

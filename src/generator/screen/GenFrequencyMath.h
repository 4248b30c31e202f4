#pragma once
// The generator's frequency rules as plain functions: the octave and third-octave tables, the
// noise band of a frequency, the landscape slider's law, the ring angles and ring steps. The
// screen's operations of the same names call these; nothing here touches a widget.
#include <optional>

namespace genfreq {

inline constexpr int kOctaveCount = 12;
inline constexpr int kThirdOctaveCount = 38;
// Octave centres, which are also the noise-band centres (band index = octave index + 1).
inline constexpr double kOctaveCentres[kOctaveCount] = {8, 16, 31, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
// Octave k owns the points 3k + 2, 3k + 3 and 3k + 4.
inline constexpr double kThirdOctavePoints[kThirdOctaveCount] = {
    5,   6,   8,   10,  13,   16,   20,   25,   31,   40,   50,   63,   80,   100,  125,   160,   200,   250,   315,
    400, 500, 630, 800, 1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000, 21500};
// Resting angles of the inner ring for the three third-octave steps of an octave.
inline constexpr double kFineRestAngles[3] = {0.0, 2.0943741584421716, 4.188779732810879};
// Where the inner ring's second step begins.
inline constexpr double kThirdStepOneStart = 1.0471870792210858;
// One boundary for both the third step's end and the crossing into the next octave, so an
// octave change and the step chosen after it always agree.
inline constexpr double kThirdOctaveWrap = 5.235778316472749;
inline constexpr double kMinFrequency = 5.0;
inline constexpr double kSliderMaxFrequency = 20000.0;

// The highest index below `numOctaves` (never past the table).
int lastOctaveIndex(int numOctaves);
// angle[k] = -pi/12 + k pi/6 (k limited to the table).
double octaveRingAngle(int k);
// The first k with a below angle[k] + pi/12, limited to lastOctaveIndex(numOctaves).
int pickNearestOctave(double angle, int numOctaves = kOctaveCount);
// The noise-band filter index for f: the first centre i (below numOctaves) with f <= 1.5 c
// gives max(i + 1, 3); none gives `current`.
int noiseBandForFrequency(double f, int numOctaves, int current);
// The first octave centre not below f among the first eleven, else 16000.
double pickNearestOctaveToFrequency(double f);
// The first third-octave point not below f among the first 37, else 21500.
double pickNearestThirdOctaveToFrequency(double f);
// Landscape slider position 0..1 to Hz: 5 x 2^(12 v), v = 1 taken as 0.999999, 5..20000.
double landscapeSliderFrequency(double position);
// Landscape slider position for a frequency (piecewise linear per octave), 0.001..0.99.
double landscapeSliderPosition(double f);
// f limited to 5..maxFrequency; none for a value that is not a finite number.
std::optional<double> clampFrequency(double f, double maxFrequency);
// Angle of (x, y) about (cx, cy): 0 straight up, growing clockwise, in -pi..pi. None for a
// touch closer than minRadius to the centre, which has no usable direction.
std::optional<double> touchAngle(double x, double y, double cx, double cy, double minRadius);
// The turn from angle g to angle h, the short way round: h - g wrapped into (-pi, pi].
double ringStep(double g, double h);
// Third-octave step (0..2) of an inner-ring angle in 0..2 pi.
int thirdStepForAngle(double theta);
// Inner-ring angle of a frequency within its octave centre: ln(f / c) / ln 2 x 2 pi.
double fineAngleForFrequency(double f, double centre);

}  // namespace genfreq

/*
 * Converts frequencies to ring angles, slider positions and table entries, and back. The table
 * searches run upwards from the lowest entry and take the first that fits, so they depend on the
 * tables staying in ascending order. The two slider functions are not exact inverses: 1000 Hz
 * gives position 0.633, and that position gives about 970 Hz.
 */
#include "generator/screen/GenFrequencyMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace genfreq {

namespace {
constexpr double kPi = std::numbers::pi;
}

int lastOctaveIndex(int numOctaves) { return std::clamp(numOctaves, 1, kOctaveCount) - 1; }

double octaveRingAngle(int k) {
    k = std::clamp(k, 0, kOctaveCount - 1);
    return -kPi / 12.0 + k * kPi / 6.0;
}

int pickNearestOctave(double angle, int numOctaves) {
    const int last = lastOctaveIndex(numOctaves);
    // Each octave owns a sector pi/6 wide around its ring angle. The test is strict and octave 0
    // ends at 0, so angle 0 gives k = 1.
    for (int k = 0; k < kOctaveCount; ++k)
        if (angle < octaveRingAngle(k) + kPi / 12.0) return std::min(k, last);
    return last;
}

int noiseBandForFrequency(double f, int numOctaves, int current) {
    const int n = lastOctaveIndex(numOctaves) + 1;
    // 1000 Hz fails 1.5 x 500 = 750 and passes at i = 7, giving 8; 10 Hz passes at i = 0 and is
    // raised to 3.
    for (int i = 0; i < n; ++i)
        if (f <= 1.5 * kOctaveCentres[i]) return std::max(i + 1, 3);
    return current;
}

double pickNearestOctaveToFrequency(double f) {
    for (int i = 0; i < 11; ++i)
        if (kOctaveCentres[i] >= f) return kOctaveCentres[i];
    return 16000.0;
}

double pickNearestThirdOctaveToFrequency(double f) {
    for (int i = 0; i < 37; ++i)
        if (kThirdOctavePoints[i] >= f) return kThirdOctavePoints[i];
    return 21500.0;
}

double landscapeSliderFrequency(double position) {
    if (!std::isfinite(position)) position = 0.0;
    position = std::clamp(position, 0.0, 1.0);
    if (position == 1.0) position = 0.999999;
    return std::clamp(5.0 * std::pow(2.0, 12.0 * position), kMinFrequency, kSliderMaxFrequency);
}

double landscapeSliderPosition(double f) {
    if (!std::isfinite(f)) return 0.001;
    int octave = 0;
    double base = 4.8828125;
    if (f >= 9.765625) {
        // Octave 12 also serves frequencies beyond the last boundary. 20000 Hz has base 20000 and
        // p = 1, limited to 0.99.
        octave = 12;
        for (int o = 1; o <= 12; ++o)
            if (f < 9.765625 * std::pow(2.0, o)) {
                octave = o;
                break;
            }
        base = 9.765625 * std::pow(2.0, octave - 1);
    }
    const double p = octave / 12.0 + (f - base) / base / 12.0;
    return std::clamp(p, 0.001, 0.99);
}

std::optional<double> clampFrequency(double f, double maxFrequency) {
    if (!std::isfinite(f)) return std::nullopt;
    return std::clamp(f, kMinFrequency, std::max(kMinFrequency, maxFrequency));
}

std::optional<double> touchAngle(double x, double y, double cx, double cy, double minRadius) {
    const double d = cy - y;
    const double e = std::hypot(x - cx, y - cy);
    if (!(e > minRadius) || !(e > 0.0)) return std::nullopt;
    // Rounding can push the ratio just past 1, where acos gives NaN. acos covers only 0..pi, so
    // the side of the centre supplies the sign.
    const double a = std::acos(std::clamp(d / e, -1.0, 1.0));
    return x < cx ? -a : a;
}

double ringStep(double g, double h) {
    // From 3 to -3 the difference is -6, which wraps to about 0.283.
    double s = h - g;
    while (s > kPi) s -= 2.0 * kPi;
    while (s <= -kPi) s += 2.0 * kPi;
    return s;
}

int thirdStepForAngle(double theta) {
    // The steps begin at about 60, 180 and 300 degrees; from the last boundary on, the answer is
    // step 0 again.
    if (theta > kThirdStepOneStart && theta < kPi) return 1;
    if (theta >= kPi && theta < kThirdOctaveWrap) return 2;
    return 0;
}

double fineAngleForFrequency(double f, double centre) {
    if (!(f > 0.0) || !(centre > 0.0)) return 0.0;
    // One octave is one full turn, so twice the centre gives 2 pi and a frequency below the centre
    // gives a negative angle.
    return std::log(f / centre) / 0.69314718056 * 2.0 * kPi;
}

}  // namespace genfreq

/*
 * Turns a pseudo-random integer sequence into pink samples, one per call, with separate but
 * identical state for each channel. Initialising derives the high-pass and low-pass coefficients
 * from the sample rate and clears the histories. Each sample then runs from the white source
 * through parallel one-pole filters, whose sum passes two high-pass sections, two optional
 * low-pass sections and a final clamp.
 */
#include "audio/engine/PinkNoise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/engine/AudioState.h"
#include "platform/InitialValues.h"

namespace {

constexpr double kHighPassCornerHz = 10.0;
constexpr double kLowPassCornerHz = 22400.0;

// Bilinear-transform low-pass with k = tan(pi fc / fs) and g = k * k; the numerator sums to 4g /
// d, as does 1 + a1 + a2, so the gain at DC is 1.
void setLowPass(PinkNoiseSection& s, double k, double g, double q) {
    const double d = g + k / q + 1.0;
    s.a1 = 2.0 * (g - 1.0) / d;
    s.a2 = (g - k / q + 1.0) / d;
    s.b0 = g / d;
    s.b1 = 2.0 * g / d;
    s.b2 = g / d;
}

// Poles of the Butterworth high-pass at 10 Hz by e^(sT), a double zero at z = 1, unit gain at
// half the rate.
void setHighPass(PinkNoiseSection& s, double t, double re, double im, double twoRe) {
    s.a1 = -2.0 * std::exp(-re * t) * std::cos(im * t);
    s.a2 = std::exp(-twoRe * t);
    s.b0 = (1.0 - s.a1 + s.a2) / 4.0;
    s.b1 = -2.0 * s.b0;
    s.b2 = s.b0;
}

// Direct form II: z1 and z2 hold past values of u, not of the input, so y must be formed before
// they shift.
double runSection(PinkNoiseSection& s, double x) {
    const double u = x - s.a1 * s.z1 - s.a2 * s.z2;
    const double y = s.b0 * u + s.b1 * s.z1 + s.b2 * s.z2;
    s.z2 = s.z1;
    s.z1 = u;
    return y;
}

}  // namespace

void pinkNoiseInitState(PinkNoiseState& s, double fs) {
    const double t = 2.0 * std::numbers::pi * kHighPassCornerHz / fs;
    setHighPass(s.highPass1, t, 0.3826835, 0.9238795, 0.765367);
    setHighPass(s.highPass2, t, 0.9238795, 0.3826835, 1.847759);

    const double fc = fs / 2.0 < kLowPassCornerHz ? fs / 2.0 : kLowPassCornerHz;
    const double k = std::tan(std::numbers::pi * fc / fs);
    const double g = k * k;
    setLowPass(s.lowPass1, k, g, 1.306563);
    setLowPass(s.lowPass2, k, g, 0.541196);
    // At 44100 Hz half the rate is 22050, so the sections are bypassed; at 48000 Hz they run.
    s.lowPassBypassed = fs / 2.0 <= kLowPassCornerHz;

    for (PinkNoiseSection* sec : {&s.highPass1, &s.highPass2, &s.lowPass1, &s.lowPass2}) sec->z1 = sec->z2 = 0.0;
    s.s1 = s.s2 = s.s3 = s.s4 = s.s5 = 0.0;
    s.pinkDelay = 0.0;
    s.lcgState = 0;
    s.whiteScale = 2.0 / 524287.0;
    s.clipLevel = kPinkClipLevel;
    s.sampleRate = fs;
    s.initialised = true;
}

double pinkNoiseNext(PinkNoiseState& s) {
    // Before initialisation the state stays 0 and the zero section coefficients make the output 0.
    // Afterwards the product may wrap at 32 bits without harm, as only the low 19 bits are kept:
    // state 0 gives 52737, hence w of about -0.799.
    if (s.initialised)
        s.lcgState = (s.lcgState * 91661u + 52737u) & 0x7FFFFu;
    else
        s.lcgState = 0;
    const double w = s.lcgState * s.whiteScale - 1.0;

    s.s1 = 0.9994551 * s.s1 + 0.00198166688621989 * w;
    s.s2 = 0.9969859 * s.s2 + 0.00263702334184061 * w;
    s.s3 = 0.984447 * s.s3 + 0.00643213710202331 * w;
    s.s4 = 0.9161757 * s.s4 + 0.0143895253836282 * w;
    s.s5 = 0.6563399 * s.s5 + 0.0269840854106461 * w;
    double y = s.s1 + s.s2 + s.s3 + s.s4 + s.s5 + s.pinkDelay + 0.0342675832159306 * w;
    // Stored after the sum has used the old value, which makes this term one sample late.
    s.pinkDelay = 0.0088766118009356 * w;

    y = runSection(s.highPass1, y);
    y = runSection(s.highPass2, y);
    if (!s.lowPassBypassed) {
        y = runSection(s.lowPass1, y);
        y = runSection(s.lowPass2, y);
    }
    return std::clamp(y, -s.clipLevel, s.clipLevel);
}

void pinkNoiseInit() { pinkNoiseInitState(pinkNoiseStateL, hwSampleRate.load(std::memory_order_relaxed)); }
double pinkNoiseNextSample() { return pinkNoiseNext(pinkNoiseStateL); }
void pinkNoiseInitRight() { pinkNoiseInitState(pinkNoiseStateR, hwSampleRate.load(std::memory_order_relaxed)); }
double pinkNoiseNextSampleRight() { return pinkNoiseNext(pinkNoiseStateR); }

namespace {
const platform::InitialValues initialPink(pinkNoiseStateL, pinkNoiseStateR);
}  // namespace

void resetPinkNoiseState() { initialPink.restore(); }

#pragma once
// Real-time signal processing shared by every meter: exponential time weighting, the A and C
// frequency weightings with the ten octave bands, and the DC blockers of the two input channels.
// Plain functions over process-wide state; they run on the audio thread only and allocate
// nothing, lock nothing and log nothing.
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// WeightingFilterIndex: 1 A, 2 C, 3..12 octave bands 31.5 Hz .. 16 kHz; anything else passes.
enum WeightingFilterIndex : int32_t {
    WeightingA = 1,
    WeightingC = 2,
    WeightingBandFirst = 3,
    WeightingBandLast = 12,
};

constexpr int kWeightBandCount = 10;
constexpr int kBandMaxSections = 4;
constexpr int kDirectFormHistory = 26;
constexpr int kAPrimeTaps = 7;
// Samples passed unweighted after a change between A and C.
constexpr int kWeightPassThroughSamples = 10000;

// Coefficients of one bank for one sample rate. Every section is {1, a1, a2} over {b0, b1, b2}.
struct WeightingCoeffs {
    double rate = 0.0;  // 0: not yet computed
    double aDen[3][3], aNum[3][3], aGain;
    double cDen[2][3], cNum[2][3], cGain;
    struct Band {
        int sections;
        double den[kBandMaxSections][3], num[kBandMaxSections][3], gain;
    } bands[kWeightBandCount];
};

// The state of one channel's filter bank. One per channel, shared by every user of it.
struct WeightFilterBankState {
    int32_t choice = -1;  // current A/C choice
    int32_t passThrough = 0;
    double aState[3][2] = {};
    double cState[2][2] = {};
    double bandState[kWeightBandCount][kBandMaxSections][2] = {};
    double cPrimeX1 = 0.0, cPrimeY1 = 0.0;
    double dfIn[kDirectFormHistory] = {};
    double dfOut[kDirectFormHistory] = {};
    int32_t dfIndex = 0;
    double rawRate = -1.0;  // hwSampleRate the coefficients were last checked against
    WeightingCoeffs coeffs;
};

struct DcStripStateL {
    double x1 = 0.0, y1 = 0.0;
    float poleFor = -1.0f;  // dcStripCoeffs[0] and hwSampleRate the cached pole was derived from
    double rateFor = 0.0;
    double pole = 0.0;
};
struct DcStripStateR {
    float x1 = 0.0f, y1 = 0.0f;
    float poleFor = -1.0f;
    double rateFor = 0.0;
    float pole = 0.0f;
};

// Audio thread only.
inline WeightFilterBankState weightFilterStateL;
inline WeightFilterBankState weightFilterStateR;
inline DcStripStateL dcStripStateL;
inline DcStripStateR dcStripStateR;

// The coefficient tables were designed for this rate and are used exactly as printed there.
constexpr double kWeightingDesignRate = 48000.0;

// --- kernels ---
// One direct-form-II section: w = x - a1 s1 - a2 s2, y = b0 w + b1 s1 + b2 s2, then s2 = s1,
// s1 = w. Every cascade (per sample and per buffer) goes through this one step, so both give the
// same doubles.
inline double dfIISection(double x, double a1, double a2, double b0, double b1, double b2, double& s1, double& s2) {
    const double w = x - a1 * s1 - a2 * s2;
    const double y = b0 * w + b1 * s1 + b2 * s2;
    s2 = s1;
    s1 = w;
    return y;
}
// The same step for a section whose b0 is 1 (every table and design here): 1 x w is w, so the
// product is left out and the result is the same double.
inline double dfIISectionUnitB0(double x, double a1, double a2, double b1, double b2, double& s1, double& s2) {
    const double w = x - a1 * s1 - a2 * s2;
    const double y = w + b1 * s1 + b2 * s2;
    s2 = s1;
    s1 = w;
    return y;
}
// A filter output limited to -1..+1 (a NaN stays NaN).
// On x86 the two steps are maxsd and minsd, whose rules (the second operand when the comparison
// fails) are exactly these: no branch in the filter loops.
inline double limitToUnit(double v) {
#if defined(__SSE2__)
    const __m128d r = _mm_max_sd(_mm_set_sd(-1.0), _mm_set_sd(v));  // -1 > v ? -1 : v
    return _mm_cvtsd_f64(_mm_min_sd(_mm_set_sd(1.0), r));           // 1 < r ? 1 : r
#else
    const double r = v < -1.0 ? -1.0 : v;
    return r > 1.0 ? 1.0 : r;
#endif
}
// Cascade of direct-form-II sections; den[k] = {1, a1, a2}, num[k] = {b0, b1, b2}. The result is
// gain x y limited to -1..+1.
double sosCascade(const double (*den)[3], const double (*num)[3], double (*state)[2], int sections, double gain,
                  double x);
// n-tap direct form over circular histories with one write index that moves down per sample.
// A result that is not a finite number is stored and returned as 0, so it cannot poison the
// output history. Inline so that the per-buffer kernels run it over local histories.
inline double directFormIir(int taps, const double* b, const double* a, double* inHist, double* outHist, int32_t& index,
                            double x) {
    int i = index;
    if (i < 0 || i >= taps) i = 0;
    inHist[i] = x;
    double y = 0.0;
    for (int k = 0, j = i; k < taps; ++k) {
        y += b[k] * inHist[j];
        if (k > 0) y -= a[k] * outHist[j];
        if (++j == taps) j = 0;
    }
    if (!std::isfinite(y)) y = 0.0;
    outHist[i] = y;
    index = (i == 0) ? taps - 1 : i - 1;
    return y;
}

// --- coefficients ---
// The printed tables at exactly 48 kHz; any other rate gets designWeightingCoeffs.
void weightingCoeffsForRate(double rate, WeightingCoeffs& c);
// The analogue A and C curves and the band prototypes taken to `rate` by the bilinear transform
// (the bands prewarped to their 48 kHz edges). Reproduces the tables at 48 kHz.
void designWeightingCoeffs(double rate, WeightingCoeffs& c);
// The rate the banks design for: hwSampleRate when usable, else the design rate.
double weightingFilterRate();

// --- banks ---
// The per-sample banks; MeterKernels.h has the per-buffer forms with the same results.
double weightFilterL(int32_t index, double sample);
double weightFilterR(int32_t index, double sample);
// Clears the direct-form histories of a bank.
void resetWeightFilterL();
void resetWeightFilterR();
// The weighting and DC filters' states (coefficients and memories) as a new process has them.
void resetFilterStates();

// --- DC blockers ---
float dcStripL(float sample);
float dcStripR(float sample);
// The blocker pole for `rate`, given its 48 kHz value: the same analogue corner.
double dcStripPoleForRate(double pole48k, double rate);

// --- shared with the per-buffer kernels (MeterKernels.h); audio thread only ---
// Coefficients for the running rate; a new rate also starts every filter of the bank from rest.
void prepareWeightFilterBank(WeightFilterBankState& s);
void clearWeightFilterHistories(WeightFilterBankState& s);
void clearWeightFilterAState(WeightFilterBankState& s);
// A weighting other than the bank's last one: the histories (and for A its own state) start
// from rest and the pass-through countdown begins. True when the weighting changed.
bool chooseWeighting(WeightFilterBankState& s, int32_t index);
// Whether the blockers run (the setting and the accessories that bring their own).
bool dcStripActive();
// The blocker poles for the running rate, kept in the blockers' caches.
double dcStripPoleL();
float dcStripPoleR();
// The A variant fitted to a phone's built-in microphone (rate-independent).
inline constexpr double kAPrimeB[kAPrimeTaps] = {0.23430179229951, -0.46682289097754, -0.23607741094417,
                                                 0.93364578838339, -0.23075054857884, -0.46682289739974,
                                                 0.2325261672296};
inline constexpr double kAPrimeA[kAPrimeTaps] = {
    1.0, -4.11304340877587, 6.55312175265504, -4.99084929416337, 1.78573730293757, -0.24619059531949, 0.01122425003323};
// The C variant of the built-in microphone: y = b0 x + b1 x1 + a1 y1 over x in single precision.
constexpr double kCPrimeB0 = 0.39577424005279, kCPrimeB1 = 0.37598552805015, kCPrimeA1 = 0.24;
constexpr double kCPrimeGain = 0.988553;

// --- time weighting ---
// Closes one averaging block of the level engine (fast flag non-zero: Fast, else Slow).
void splTimeWeightBlock(int32_t fast);
constexpr double kFastOldWeight = 0.992031915;
constexpr double kFastNewWeight = 0.007968085;
constexpr double kSlowOldWeight = 0.9990005;
constexpr double kSlowNewWeight = 0.0009995;

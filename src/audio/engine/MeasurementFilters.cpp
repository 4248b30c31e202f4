/*
 * Applies A, C or octave-band weighting to single samples, strips DC from the two input channels
 * and turns blocks of squared samples into time-weighted levels. A weighting call first has
 * prepareWeightFilterBank match the bank's coefficients to hwSampleRate, copied from the 48 kHz
 * tables or designed by bilinear transform, then runs second-order sections whose memories live in
 * that channel's bank. The DC blockers keep their own memories and cached poles, which follow the
 * same rate. Left and right are not mirror images: their countdown handling and arithmetic
 * precision differ. splTimeWeightBlock consumes block sums from shared atomics and updates the
 * running, fast, peak and maximum values.
 */
#include "audio/engine/MeasurementFilters.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/InputSums.h"
#include "platform/InitialValues.h"

namespace {

// Relaxed access keeps each value whole but sets no order between two atomics, so another thread
// may see a new block count together with an old sum.
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kPi = std::numbers::pi;

// ---------------------------------------------------------------------------------------------
// The 48 kHz tables: b0, b1, b2, a1, a2 per section.

constexpr double kATable[3][5] = {
    {1.0, 1.99999999999999, 1.0, -1.89387049490131, 0.8951597692563},
    {1.0, -2.00019917412052, 1.00019919396261, -1.99461445581478, 0.99462170683449},
    {1.0, -1.99980082587948, 0.99980084570772, -0.22455845805978, 0.01260662527155},
};
// Applied once, after the last section, because every section is written with b0 = 1.
constexpr double kATableGain = 0.23430179229951;

constexpr double kCTable[2][5] = {
    {1.0, 2.0, 1.0, -0.22455845805978, 0.01260662527155},
    {1.0, -2.0, 1.0, -1.99461445599302, 0.99462170701408},
};
constexpr double kCTableGain = 0.19788712002639;

// `sections` says how many rows of `s` are in use. Only the last band fills four; the unused row
// of the others is zero.
struct BandTable {
    double gain;
    int sections;
    double s[kBandMaxSections][5];
};

// Row order is a contract: kBandDesigns lists the same bands in the same order, and filterBand
// takes row index - WeightingBandFirst.
constexpr BandTable kBandTables[kWeightBandCount] = {
    {1.50437788187e-09,
     3,
     {{1.0, 2.0, 1.0, -1.9982664587500494, 0.9982831550350286},
      {1.0, 0.0, -1.0, -1.9988559346498629, 0.9988867145551994},
      {1.0, -2.0, 1.0, -1.9993867063362314, 0.999395770852111}}},
    {1.1416531200810162e-08,
     3,
     {{1.0, 2.0, 1.0, -1.996780237078525, 0.9968478551202649},
      {1.0, 0.0, -1.0, -1.9978247734845023, 0.9979503558242531},
      {1.0, -2.0, 1.0, -1.9988587926068866, 0.9988952577970113}}},
    {1.667397443281701e-07,
     3,
     {{1.0, 9.03516678e-06, -0.99999708396549, -1.9887549091482, 0.98902126990181},
      {1.0, 1.99999694042473, 0.99999694043409, -1.99245353491512, 0.99293194181099},
      {1.0, -2.0000059755915, 1.00000597562721, -1.99589435866764, 0.99604324571362}}},
    {1.319383475933831e-06,
     3,
     {{1.0, -1.6759794e-06, -1.00000744576301, -1.97708394033351, 0.97814309552301},
      {1.0, 1.99999711511478, 0.9999971151231, -1.984007417581, 0.98591445554801},
      {1.0, -1.99999543913537, 0.99999543915617, -1.9915264237217, 0.99212112172775}}},
    {1.032814491910511e-05,
     3,
     {{1.0, 9.03516678e-06, -0.99999708396549, -1.95256414686529, 0.95675439025817},
      {1.0, 1.99999694042473, 0.99999694043409, -1.96446525407351, 0.9720367659922},
      {1.0, -2.0000059755915, 1.00000597562721, -1.98193014174715, 0.98429923444011}}},
    {7.916707275946861e-05,
     3,
     {{1.0, 1.9257795e-07, -0.99999105583068, -1.89890343095902, 0.91529975894715},
      {1.0, 2.00000437580568, 1.00000437582483, -1.91511106455937, 0.94492873710162},
      {1.0, -2.00000456838363, 1.0000045684045, -1.95941454642611, 0.9688117814317}}},
    {0.0005830561365534108,
     3,
     {{1.0, -1.6759794e-06, -1.00000744576301, -1.77442557206161, 0.83718963736656},
      {1.0, 1.99999711511478, 0.9999971151231, -1.77814348462305, 0.89344842133302},
      {1.0, -1.99999543913537, 0.99999543915617, -1.90141136670454, 0.93833704279882}}},
    {0.00399558738785,
     3,
     {{1.0, -1.6759794e-06, -1.00000744576301, -1.46714457962475, 0.6968689084671},
      {1.0, 1.99999711511478, 0.9999971151231, -1.37552651105577, 0.80236929024625},
      {1.0, -1.99999543913537, 0.99999543915617, -1.73659208790452, 0.87847340596335}}},
    {0.02439254137219,
     3,
     {{1.0, -1.6759794e-06, -1.00000744576301, -0.69900205253601, 0.46085570652873},
      {1.0, 1.99999711511478, 0.9999971151231, -0.26201659605559, 0.6742262445715},
      {1.0, -1.99999543913537, 0.99999543915617, -1.24411856306526, 0.75588987135468}}},
    {0.045478563689288036,
     4,
     {{1.0, -2.0, 1.0, 0.5928175427730674, 0.30884928457909433},
      {1.0, 2.0, 1.0, 1.6217304116476374, 0.6993259593170472},
      {1.0, -2.0, 1.0, -0.0055117102182668425, 0.7072723711431714},
      {1.0, 2.0, 1.0, 1.9047998478265096, 0.9383926630581032}}},
};

// ---------------------------------------------------------------------------------------------
// The analogue designs behind the tables.

// Poles of the standard A and C curves (Hz) and their normalisation at 1 kHz (dB).
constexpr double kPoleF1 = 20.598997, kPoleF2 = 107.65265, kPoleF3 = 737.86223, kPoleF4 = 12194.217;
constexpr double kANormDb = 1.9997, kCNormDb = 0.0619;

// The octave bands: nominal centre, -3 dB edges of the shapes of the 48 kHz tables (Hz),
// prototype order and Chebyshev ripple (0: Butterworth). Bands 125 Hz .. 8 kHz are Butterworth
// with their edges at fixed multiples of the centre; 31.5 Hz, 63 Hz and 16 kHz are Chebyshev.
// At every rate a band's gain gives its nominal centre the table's own gain there.
struct BandDesign {
    double centre;
    double lo, hi;
    int order;
    double rippleDb;
};
// The 1 kHz band, for example, runs from 717.8 Hz to 1393.1 Hz.
constexpr double kButterLo = 0.7178368895963891, kButterHi = 1.3930741294511608;
constexpr BandDesign kBandDesigns[kWeightBandCount] = {
    {31.5, 22.068601874678595, 44.19173335788252, 3, 0.3},    {63.0, 44.291044509970554, 89.23919060570601, 3, 0.5},
    {125.0, 125.0 * kButterLo, 125.0 * kButterHi, 3, 0.0},    {250.0, 250.0 * kButterLo, 250.0 * kButterHi, 3, 0.0},
    {500.0, 500.0 * kButterLo, 500.0 * kButterHi, 3, 0.0},    {1000.0, 1000.0 * kButterLo, 1000.0 * kButterHi, 3, 0.0},
    {2000.0, 2000.0 * kButterLo, 2000.0 * kButterHi, 3, 0.0}, {4000.0, 4000.0 * kButterLo, 4000.0 * kButterHi, 3, 0.0},
    {8000.0, 8000.0 * kButterLo, 8000.0 * kButterHi, 3, 0.0}, {16000.0, 11583.574245550597, 22646.533962935016, 4, 0.2},
};
// An edge this close to the Nyquist frequency cannot be kept.
constexpr double kNyquistMargin = 0.95;

using cplx = std::complex<double>;

// The kernels take a0 = 1 as given and subtract a1 and a2, so the signs must be those of the
// denominator 1 + a1 z^-1 + a2 z^-2. A pole pair at radius r on the real axis is therefore stored
// as -2r and r^2.
void setSection(double (*den)[3], double (*num)[3], int k, double b0, double b1, double b2, double a1, double a2) {
    num[k][0] = b0;
    num[k][1] = b1;
    num[k][2] = b2;
    den[k][0] = 1.0;
    den[k][1] = a1;
    den[k][2] = a2;
}

// |H(e^jw)| of a cascade at frequency f.
double cascadeMagnitude(const double (*den)[3], const double (*num)[3], int sections, double f, double rate) {
    const cplx zi = std::exp(cplx(0.0, -2.0 * kPi * f / rate));  // z^-1
    // The overall gain is left out of this product, so designBand can find a band's gain by
    // dividing the wanted magnitude by this one.
    cplx h = 1.0;
    for (int k = 0; k < sections; ++k) {
        h *= (num[k][0] + num[k][1] * zi + num[k][2] * zi * zi) / (1.0 + den[k][1] * zi + den[k][2] * zi * zi);
    }
    return std::abs(h);
}

// Analogue pole s to the z plane by the bilinear transform with K = 2 fs.
cplx bilinear(cplx s, double k) { return (k + s) / (k - s); }

// Left-half-plane prototype poles of order n (upper half and the real one only) and the
// prototype's -3 dB frequency (1 for Butterworth; beyond the ripple edge for Chebyshev).
int prototypePoles(int order, double rippleDb, cplx* poles, double& halfPower) {
    int count = 0;
    halfPower = 1.0;
    double sinhMu = 1.0, coshMu = 1.0;
    if (rippleDb > 0.0) {
        // A ripple of 0.3 dB gives eps = 0.267, and with order 3 halfPower = 1.229: the response
        // is 3 dB down 22.9 % beyond the ripple edge. The edges in kBandDesigns are -3 dB points,
        // so designBand has to scale by this factor.
        const double eps = std::sqrt(std::pow(10.0, rippleDb / 10.0) - 1.0);
        const double mu = std::asinh(1.0 / eps) / order;
        sinhMu = std::sinh(mu);
        coshMu = std::cosh(mu);
        halfPower = std::cosh(std::acosh(1.0 / eps) / order);
    }
    for (int k = 1; k <= order; ++k) {
        const double theta = kPi * (2 * k - 1) / (2.0 * order);
        const cplx p(-sinhMu * std::sin(theta), coshMu * std::cos(theta));
        // Conjugates are dropped because each kept complex pole stands for its pair. Order 3 has
        // angles of 30, 90 and 150 degrees: the first is kept, the second becomes the real pole
        // and the third is skipped, leaving 2. Rounding leaves a tiny imaginary part on the real
        // pole, so it is set to exactly 0, which designBand compares against.
        if (p.imag() < -1e-12) continue;
        poles[count++] = cplx(p.real(), std::abs(p.imag()) < 1e-12 ? 0.0 : p.imag());
    }
    return count;
}

// |H| of a band's 48 kHz table at its nominal centre.
double tableCentreMagnitude(int band) {
    const BandTable& t = kBandTables[band];
    double den[kBandMaxSections][3], num[kBandMaxSections][3];
    for (int k = 0; k < t.sections; ++k) setSection(den, num, k, t.s[k][0], t.s[k][1], t.s[k][2], t.s[k][3], t.s[k][4]);
    return t.gain * cascadeMagnitude(den, num, t.sections, kBandDesigns[band].centre, kWeightingDesignRate);
}

void designBand(int band, double rate, WeightingCoeffs::Band& out) {
    const BandDesign& d = kBandDesigns[band];
    const double nyquist = rate / 2.0;
    // Tested before any tan(), which grows without bound at the Nyquist frequency and turns
    // negative above it. At a rate of 16 kHz the limit is 7600 Hz: the 16 kHz band starts at
    // 11583.6 Hz and is silenced, while the 8 kHz band (5742.7 to 11144.6 Hz) keeps its lower edge
    // and becomes a high-pass.
    if (d.lo >= kNyquistMargin * nyquist) {
        // The band lies above what this rate can carry: nothing passes.
        out.sections = 1;
        // The return below must come before the gain division at the end: all-zero numerators have
        // magnitude 0, the quotient would be infinite, and infinity times 0 would put NaN in the
        // output.
        out.gain = 0.0;
        setSection(out.den, out.num, 0, 0.0, 0.0, 0.0, 0.0, 0.0);
        return;
    }
    const double k = 2.0 * rate;
    // Prewarped -3 dB edges.
    const double wl = k * std::tan(kPi * d.lo / rate);
    cplx proto[kBandMaxSections];
    double halfPower = 1.0;
    const int protoCount = prototypePoles(d.order, d.rippleDb, proto, halfPower);

    if (d.hi >= kNyquistMargin * nyquist) {
        // The upper edge is out of reach: keep the lower edge with a high-pass of the same order.
        const double wc = wl * halfPower;
        int n = 0;
        for (int i = 0; i < protoCount; ++i) {
            const cplx z = bilinear(wc / proto[i], k);
            if (proto[i].imag() == 0.0)
                setSection(out.den, out.num, n++, 1.0, -1.0, 0.0, -z.real(), 0.0);
            else
                setSection(out.den, out.num, n++, 1.0, -2.0, 1.0, -2.0 * z.real(), std::norm(z));
        }
        // Order 3 gives one first-order and one second-order section, order 4 gives two
        // second-order ones. Either way the count is 2, not the 3 or 4 of the band-pass form.
        out.sections = n;
    } else {
        const double wh = k * std::tan(kPi * d.hi / rate);
        // The prototype's -3 dB points land on the two edges: their product is w0^2 and their
        // distance halfPower x bw.
        const double w0 = std::sqrt(wl * wh);
        const double bw = (wh - wl) / halfPower;
        // Each prototype pole p gives the roots of s^2 - p bw s + w0^2; with their conjugates
        // they make one section each (the real pole's two roots share one).
        struct Pair {
            double angle, a1, a2;
        } pairs[2 * kBandMaxSections];
        int n = 0;
        for (int i = 0; i < protoCount; ++i) {
            const cplx p = proto[i];
            // The root is complex in general. For the real pole, za and zb together form one real
            // section, so their sum and product are used. For a complex pole they are two
            // different poles, each of which pairs with its own conjugate.
            const cplx root = std::sqrt(p * p * bw * bw - 4.0 * w0 * w0);
            const cplx za = bilinear((p * bw + root) / 2.0, k);
            const cplx zb = bilinear((p * bw - root) / 2.0, k);
            if (p.imag() == 0.0) {
                // The imaginary parts of the sum and product cancel here, so taking .real() loses
                // only rounding noise.
                pairs[n++] = {std::abs(std::arg(za)), -(za + zb).real(), (za * zb).real()};
            } else {
                pairs[n++] = {std::abs(std::arg(za)), -2.0 * za.real(), std::norm(za)};
                pairs[n++] = {std::abs(std::arg(zb)), -2.0 * zb.real(), std::norm(zb)};
            }
        }
        for (int i = 1; i < n; ++i)  // by pole angle, lowest first
            for (int j = i; j > 0 && pairs[j].angle < pairs[j - 1].angle; --j) std::swap(pairs[j], pairs[j - 1]);
        // Zeros: `order` at z = 1 and `order` at z = -1; the lower poles take the ones at 1.
        for (int i = 0; i < n; ++i) {
            // With order 3 the lowest section gets both zeros at 1, the middle one gets one of
            // each, and the highest gets both at -1. With order 4 the first two sections take the
            // zeros at 1 and the last two those at -1.
            if (d.order % 2 == 1 && i == n / 2)
                setSection(out.den, out.num, i, 1.0, 0.0, -1.0, pairs[i].a1, pairs[i].a2);
            else if (i < n / 2)
                setSection(out.den, out.num, i, 1.0, -2.0, 1.0, pairs[i].a1, pairs[i].a2);
            else
                setSection(out.den, out.num, i, 1.0, 2.0, 1.0, pairs[i].a1, pairs[i].a2);
        }
        out.sections = n;
    }
    // Needs the sections and their count already in `out`, so it must stay last.
    out.gain = tableCentreMagnitude(band) / cascadeMagnitude(out.den, out.num, out.sections, d.centre, rate);
}

void loadTables(WeightingCoeffs& c) {
    for (int k = 0; k < 3; ++k)
        setSection(c.aDen, c.aNum, k, kATable[k][0], kATable[k][1], kATable[k][2], kATable[k][3], kATable[k][4]);
    c.aGain = kATableGain;
    for (int k = 0; k < 2; ++k)
        setSection(c.cDen, c.cNum, k, kCTable[k][0], kCTable[k][1], kCTable[k][2], kCTable[k][3], kCTable[k][4]);
    c.cGain = kCTableGain;
    for (int b = 0; b < kWeightBandCount; ++b) {
        const BandTable& t = kBandTables[b];
        auto& out = c.bands[b];
        out.sections = t.sections;
        out.gain = t.gain;
        // Rows from t.sections upwards keep whatever they held before, so a reader has to stop at
        // out.sections.
        for (int k = 0; k < t.sections; ++k)
            setSection(out.den, out.num, k, t.s[k][0], t.s[k][1], t.s[k][2], t.s[k][3], t.s[k][4]);
    }
}

// ---------------------------------------------------------------------------------------------
// Banks.

// The cascade kernel with the section count known at compile time, states kept in registers
// for the duration of one sample.
template <int N>
inline double cascadeN(const double (*den)[3], const double (*num)[3], double (*state)[2], double gain, double x) {
    // Uses the same step and the same limit as sosCascade, so picking a fixed N changes the speed
    // and not the result.
    double y = x;
    for (int k = 0; k < N; ++k)
        y = dfIISection(y, den[k][1], den[k][2], num[k][0], num[k][1], num[k][2], state[k][0], state[k][1]);
    return limitToUnit(gain * y);
}

double filterA(WeightFilterBankState& s, double x) {
    // The two paths have separate memories: the direct form uses dfIn, dfOut and dfIndex, the
    // cascade uses aState. Only the cascade limits its output to -1..+1.
    if (micCompAllowed()) return directFormIir(kAPrimeTaps, kAPrimeB, kAPrimeA, s.dfIn, s.dfOut, s.dfIndex, x);
    return cascadeN<3>(s.coeffs.aDen, s.coeffs.aNum, s.aState, s.coeffs.aGain, x);
}

double filterC(WeightFilterBankState& s, double x) {
    if (micCompAllowed()) {
        const double xf = static_cast<float>(x);
        const double y = kCPrimeB0 * xf + kCPrimeB1 * s.cPrimeX1 + kCPrimeA1 * s.cPrimeY1;
        // The stored output is the value before kCPrimeGain, since the feedback coefficient
        // applies to that. Storing the returned value would change the filter's response.
        s.cPrimeX1 = xf;
        s.cPrimeY1 = y;
        return y * kCPrimeGain;
    }
    return cascadeN<2>(s.coeffs.cDen, s.coeffs.cNum, s.cState, s.coeffs.cGain, x);
}

double filterBand(WeightFilterBankState& s, int32_t index, double x) {
    // The index must have passed isBand, as nothing here checks the array bounds. Index 8 gives b
    // = 5, the 1 kHz band.
    const int b = index - WeightingBandFirst;
    const auto& band = s.coeffs.bands[b];
    // Three sections is the usual case. The 16 kHz band has four, and bands cut short by a low
    // rate have two or one, so those take the general loop.
    if (band.sections == 3) return cascadeN<3>(band.den, band.num, s.bandState[b], band.gain, x);
    return sosCascade(band.den, band.num, s.bandState[b], band.sections, band.gain, x);
}

bool isBand(int32_t index) { return index >= WeightingBandFirst && index <= WeightingBandLast; }

// Atomic "store when larger".
void raiseTo(std::atomic<double>& target, double value) {
    // A failed exchange reloads `current`, so the loop compares again and stops once another
    // writer has stored something as large. A NaN value fails the comparison and leaves the target
    // alone.
    double current = target.load(kRelaxed);
    while (value > current && !target.compare_exchange_weak(current, value, kRelaxed)) {}
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void clearWeightFilterHistories(WeightFilterBankState& s) {
    // dfIndex may stay where it is: with every slot zero, the starting position has no effect on
    // the result.
    std::fill(std::begin(s.dfIn), std::end(s.dfIn), 0.0);
    std::fill(std::begin(s.dfOut), std::end(s.dfOut), 0.0);
}

void clearWeightFilterAState(WeightFilterBankState& s) {
    for (auto& st : s.aState) st[0] = st[1] = 0.0;
}

// Runs for every sample, hence the two early exits. The first compares the raw rate only. The
// second covers a raw rate that changed without changing the design rate, such as 48000 to 0,
// where the filters must run on undisturbed.
void prepareWeightFilterBank(WeightFilterBankState& s) {
    const double raw = hwSampleRate.load(kRelaxed);
    if (raw == s.rawRate) return;
    s.rawRate = raw;
    const double rate = weightingFilterRate();
    if (rate == s.coeffs.rate) return;
    weightingCoeffsForRate(rate, s.coeffs);
    // The memories hold values formed with the old coefficients and would cause a transient under
    // the new ones. The choice and the countdown are kept.
    clearWeightFilterAState(s);
    for (auto& st : s.cState) st[0] = st[1] = 0.0;
    for (auto& band : s.bandState)
        for (auto& st : band) st[0] = st[1] = 0.0;
    s.cPrimeX1 = s.cPrimeY1 = 0.0;
    clearWeightFilterHistories(s);
}

double sosCascade(const double (*den)[3], const double (*num)[3], double (*state)[2], int sections, double gain,
                  double x) {
    // The limit acts on the returned value only; the section states are never clipped, so a loud
    // passage does not distort the recursion itself.
    double y = x;
    for (int k = 0; k < sections; ++k)
        y = dfIISection(y, den[k][1], den[k][2], num[k][0], num[k][1], num[k][2], state[k][0], state[k][1]);
    return limitToUnit(gain * y);
}

void weightingCoeffsForRate(double rate, WeightingCoeffs& c) {
    if (rate == kWeightingDesignRate)
        loadTables(c);
    else
        designWeightingCoeffs(rate, c);
    // loadTables does not set the rate, and prepareWeightFilterBank compares against it to decide
    // whether to recompute.
    c.rate = rate;
}

// A and C are transformed without prewarping, so their shape near the Nyquist frequency depends on
// the rate. At 48 kHz K = 96000 and w4 = 76618.5, so r4 = 19381.5 / 172618.5 = 0.11228; -2 r4 =
// -0.22456 and r4^2 = 0.01261 are the last row of kATable.
void designWeightingCoeffs(double rate, WeightingCoeffs& c) {
    const double k = 2.0 * rate;
    const double w1 = 2.0 * kPi * kPoleF1, w2 = 2.0 * kPi * kPoleF2, w3 = 2.0 * kPi * kPoleF3, w4 = 2.0 * kPi * kPoleF4;
    // Real analogue poles -w map to z = (K - w) / (K + w); the zeros at s = 0 go to z = 1, those
    // at infinity to z = -1.
    const double r1 = (k - w1) / (k + w1), r2 = (k - w2) / (k + w2), r3 = (k - w3) / (k + w3), r4 = (k - w4) / (k + w4);

    // The A curve has four zeros at s = 0 and six poles. That gives four zeros at z = 1, in the
    // next two sections, and two at z = -1 here.
    setSection(c.aDen, c.aNum, 0, 1.0, 2.0, 1.0, -(r2 + r3), r2 * r3);
    setSection(c.aDen, c.aNum, 1, 1.0, -2.0, 1.0, -2.0 * r1, r1 * r1);
    setSection(c.aDen, c.aNum, 2, 1.0, -2.0, 1.0, -2.0 * r4, r4 * r4);
    // Each pole factor s + w leaves 1 / (K + w) behind when its section is scaled to a0 = 1, and
    // each zero at s = 0 leaves K. Four zeros give K^4 here, and the two of the C curve give K^2.
    c.aGain = std::pow(10.0, kANormDb / 20.0) * w4 * w4 * std::pow(k, 4) /
              ((k + w1) * (k + w1) * (k + w2) * (k + w3) * (k + w4) * (k + w4));

    setSection(c.cDen, c.cNum, 0, 1.0, 2.0, 1.0, -2.0 * r4, r4 * r4);
    setSection(c.cDen, c.cNum, 1, 1.0, -2.0, 1.0, -2.0 * r1, r1 * r1);
    c.cGain = std::pow(10.0, kCNormDb / 20.0) * w4 * w4 * k * k / ((k + w1) * (k + w1) * (k + w4) * (k + w4));

    for (int b = 0; b < kWeightBandCount; ++b) designBand(b, rate, c.bands[b]);
    c.rate = rate;
}

double weightingFilterRate() {
    const double rate = hwSampleRate.load(kRelaxed);
    // Zero, negative and NaN rates fail the comparisons and fall back to 48000, so the design
    // never divides by zero.
    return (rate >= 1000.0 && rate <= 1.0e6) ? rate : kWeightingDesignRate;
}

// Only A and C requests come here, so going from A to a band and back to A is no change and starts
// no countdown. The initial choice of -1 makes the first request count as one.
bool chooseWeighting(WeightFilterBankState& s, int32_t index) {
    if (s.choice == index) return false;
    s.choice = index;
    s.passThrough = kWeightPassThroughSamples;
    if (index == WeightingA) clearWeightFilterAState(s);
    clearWeightFilterHistories(s);
    return true;
}

namespace {

// The two banks differ in the countdown after a change: the left one passes its samples
// through (and a change to A passes that sample too), the right one keeps filtering.
double weightFilterBank(WeightFilterBankState& s, int32_t index, double sample, bool passesCountdown) {
    prepareWeightFilterBank(s);
    // On the left, a change to C filters the sample that caused it and then returns the next 10000
    // unfiltered. A change to A returns 10001 unfiltered, as the triggering sample passes too. The
    // left bank does not look at the index during the countdown, so a further change is noticed
    // only afterwards; the right one notices it at once and restarts the count.
    if (s.passThrough > 0) {
        clearWeightFilterHistories(s);
        if (passesCountdown) clearWeightFilterAState(s);
        --s.passThrough;
        if (passesCountdown) return sample;
    }
    if (index == WeightingA) {
        if (chooseWeighting(s, WeightingA) && passesCountdown) return sample;
        return filterA(s, sample);
    }
    if (index == WeightingC) {
        chooseWeighting(s, WeightingC);
        return filterC(s, sample);
    }
    if (isBand(index)) return filterBand(s, index, sample);
    return sample;
}

}  // namespace

double weightFilterL(int32_t index, double sample) { return weightFilterBank(weightFilterStateL, index, sample, true); }
double weightFilterR(int32_t index, double sample) {
    return weightFilterBank(weightFilterStateR, index, sample, false);
}

void resetWeightFilterL() { clearWeightFilterHistories(weightFilterStateL); }
void resetWeightFilterR() { clearWeightFilterHistories(weightFilterStateR); }

namespace {
// A new filter state has to be added to this list, or resetFilterStates will not cover it.
const platform::InitialValues initialFilters(weightFilterStateL, weightFilterStateR, dcStripStateL, dcStripStateR);
}  // namespace

// Also puts back rawRate and coeffs.rate, so the next weighting call computes its coefficients
// again.
void resetFilterStates() { initialFilters.restore(); }

double dcStripPoleForRate(double pole48k, double rate) {
    if (rate == kWeightingDesignRate || !(pole48k > 0.0 && pole48k < 1.0) || !(rate > 0.0)) return pole48k;
    // A pole is exp(-w / rate) for a corner w, so changing the rate raises it to the power of the
    // rate ratio. A pole of 0.99 at 48 kHz becomes 0.99^0.5 = 0.99499 at 96 kHz. Poles outside
    // 0..1 come back unchanged through the test above.
    return std::pow(pole48k, kWeightingDesignRate / rate);
}

bool dcStripActive() {
    return dcStripEnabled.load(kRelaxed) != 0 && interface2Present.load(kRelaxed) == 0 &&
           precisionAccessoryPresent.load(kRelaxed) == 0 && usbPrecisionMicActive.load(kRelaxed) == 0;
}

double dcStripPoleL() {
    DcStripStateL& s = dcStripStateL;
    const float pole = dcStripCoeffs[0].load(kRelaxed);
    const double rate = hwSampleRate.load(kRelaxed);
    // The cache spares a pow() per sample. It is keyed on the raw rate, while the pole is derived
    // from the usable one.
    if (pole != s.poleFor || rate != s.rateFor) {
        s.pole = dcStripPoleForRate(pole, weightingFilterRate());
        s.poleFor = pole;
        s.rateFor = rate;
    }
    return s.pole;
}

float dcStripPoleR() {
    DcStripStateR& s = dcStripStateR;
    const float pole = dcStripCoeffs[1].load(kRelaxed);
    const double rate = hwSampleRate.load(kRelaxed);
    if (pole != s.poleFor || rate != s.rateFor) {
        // The right pole is rounded to single precision and the right blocker computes in it,
        // whereas the left works in double. Sharing one routine would change the low bits of a
        // channel.
        s.pole = static_cast<float>(dcStripPoleForRate(pole, weightingFilterRate()));
        s.poleFor = pole;
        s.rateFor = rate;
    }
    return s.pole;
}

float dcStripL(float sample) {
    if (!dcStripActive()) return sample;
    DcStripStateL& s = dcStripStateL;
    const double pole = dcStripPoleL();
    // Output is the input's change plus the decaying previous output. From rest, a constant input
    // of 1 with a pole of 0.99 gives 1, 0.99, 0.9801 and so on towards 0. The feedback term is the
    // output already rounded to float.
    const float y = static_cast<float>((double(sample) - s.x1) + pole * s.y1);
    s.x1 = sample;
    s.y1 = y;
    return y;
}

float dcStripR(float sample) {
    if (!dcStripActive()) return sample;
    DcStripStateR& s = dcStripStateR;
    const float pole = dcStripPoleR();
    const float y = (sample - s.x1) + pole * s.y1;
    s.x1 = sample;
    s.y1 = y;
    return y;
}

void splTimeWeightBlock(int32_t fast) {
    const int32_t count = splBlockSumCount.load(kRelaxed);
    // An empty block would divide by zero. It leaves the levels as they are and is not counted as
    // closed.
    if (count == 0) return;
    const double m = splBlockSumSquares.load(kRelaxed) / count;
    splBlockSumSquares.store(0.0, kRelaxed);
    splBlockSumCount.store(0, kRelaxed);
    splClosedBlocks.fetch_add(1, kRelaxed);

    // While restart blocks remain, each one discards the past: the average is seeded with m, so
    // the weighting below yields m again (up to rounding) instead of creeping up from the old
    // level, and the peak is zeroed so that it ends at this block's value.
    if (splRestartBlocks.load(kRelaxed) > 0) {
        splRestartBlocks.fetch_sub(1, kRelaxed);
        splTimeWeightedMeanSquare.store(m, kRelaxed);
        splPeakMeanSquare.store(0.0, kRelaxed);
        // The comparison also turns a NaN mean square into 0, which raiseTo could otherwise never
        // replace.
        splMaxBlockMeanSquare.store(m > 0.0 ? m : 0.0, kRelaxed);
    } else {
        raiseTo(splMaxBlockMeanSquare, m);
    }

    const double previous = splTimeWeightedMeanSquare.load(kRelaxed);
    // The old weights equal exp(-1/125) and exp(-1/1000), so a step settles with a time constant
    // of 125 blocks for Fast and 1000 for Slow. From 0, one block with m = 1 gives about 0.00797
    // or 0.0009995.
    const double weighted = fast != 0 ? kFastOldWeight * previous + (1.0 - kFastOldWeight) * m
                                      : kSlowOldWeight * previous + (1.0 - kSlowOldWeight) * m;
    splTimeWeightedMeanSquare.store(weighted, kRelaxed);
    // Kept up whichever weighting is selected, and not reseeded by a restart.
    splFastMeanSquare.store(kFastOldWeight * splFastMeanSquare.load(kRelaxed) + kFastNewWeight * m, kRelaxed);
    // Must follow the restart branch, which zeroes the peak. It tracks the time-weighted level,
    // while splMaxBlockMeanSquare tracks the raw block means.
    raiseTo(splPeakMeanSquare, weighted);
}

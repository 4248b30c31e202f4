// The generator played through the virtual device's loopback: the level the fader law gives,
// a logarithmic sweep passing 1 kHz when the law says, and pink noise falling 3 dB per octave.
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "GenFixture.h"
#include "generator/screen/GenControlMath.h"

using GenLoopbackTest = GenFixture;

namespace {

void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double ang = -2.0 * std::numbers::pi / double(len);
        const std::complex<double> w(std::cos(ang), std::sin(ang));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> wn(1.0);
            for (size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wn;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                wn *= w;
            }
        }
    }
}

// Averaged power spectrum (Hann windows of 8192 samples, half overlap).
std::vector<double> powerSpectrum(const std::vector<float>& x, size_t n = 8192) {
    std::vector<double> p(n / 2, 0.0);
    int blocks = 0;
    for (size_t start = 0; start + n <= x.size(); start += n / 2, ++blocks) {
        std::vector<std::complex<double>> a(n);
        for (size_t i = 0; i < n; ++i)
            a[i] = x[start + i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(n)));
        fft(a);
        for (size_t k = 0; k < n / 2; ++k) p[k] += std::norm(a[k]);
    }
    for (double& v : p) v /= std::max(1, blocks);
    return p;
}

}  // namespace

TEST_F(GenLoopbackTest, SineReadsBackAtTheFaderLawLevel) {
    auto* g = show();
    g->setFaderKnobPositionFromValue(0.3);
    g->genOnSwitchChanged(true);
    run(3.0);
    // A sine's rms is its peak less 3.01 dB; the input is the output looped back.
    const double expected = 20.0 * std::log10(genctl::faderLevel(0.3)) - 3.0103;
    EXPECT_NEAR(20.0 * std::log10(inputRmsSmoothed.load()), expected, 0.1);

    g->setFaderKnobPositionFromValue(0.75);
    run(2.0);
    EXPECT_NEAR(20.0 * std::log10(inputRmsSmoothed.load()), -15.0 - 3.0103, 0.1);
}

TEST_F(GenLoopbackTest, SweepPassesOneKilohertzWhenTheLogarithmicLawSays) {
    auto* g = show();
    g->setFaderKnobPositionFromValue(0.9);
    genSweepLowHz = 20.0;
    genSweepHighHz = 20000.0;
    genSweepSeconds = 4.0;
    device->captureOutput(48000 * 5);
    g->runSweepSwitchChanged();
    double stepPassed = -1.0;
    for (int i = 0; i < 4400 / 5; ++i) {  // 5 ms buffers, so the steps land on time
        device->step(240);
        clock.advance(0.005);
        if (stepPassed < 0.0 && genEngineL.requestedFrequency.load() >= 1000.0) stepPassed = (i + 1) * 0.005;
    }
    const auto out = device->capturedOutput(0);
    ASSERT_GE(out.size(), size_t(48000 * 4));
    // The frequency of each cycle from its rising zero crossings (interpolated).
    double passed = -1.0, last = -1.0;
    for (size_t i = 1; i < out.size() && passed < 0.0; ++i) {
        if (!(out[i - 1] <= 0.0f && out[i] > 0.0f)) continue;
        const double t = (double(i - 1) + out[i - 1] / double(out[i - 1] - out[i])) / 48000.0;
        if (last >= 0.0 && 1.0 / (t - last) >= 1000.0) passed = t;
        last = t;
    }
    const double law = 4.0 * std::log(1000.0 / 20.0) / std::log(1000.0);
    // The steps follow the law within one step; the sound glides to each step over 0.1 s.
    EXPECT_NEAR(stepPassed, law, 0.05);
    EXPECT_GT(passed, stepPassed - 0.005);
    EXPECT_LT(passed, stepPassed + 0.1);
    EXPECT_FALSE(g->sweepRunning());
}

TEST_F(GenLoopbackTest, PinkNoiseFallsThreeDecibelsPerOctave) {
    auto* g = show();
    g->setGenSignalType(SignalTypePinkNoise);
    EXPECT_EQ(genOctaveModeL.load(), OctaveModeFullBandNoise);
    g->genOnSwitchChanged(true);
    run(0.5);
    device->captureOutput(48000 * 8);
    run(8.0);
    const auto spectrum = powerSpectrum(device->capturedOutput(0));
    const double binHz = 48000.0 / 8192.0;
    double previous = 0.0;
    for (double centre : {63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0}) {
        double sum = 0.0;
        int bins = 0;
        for (size_t k = size_t(centre / std::sqrt(2.0) / binHz) + 1; double(k) * binHz < centre * std::sqrt(2.0); ++k) {
            sum += spectrum[k];
            ++bins;
        }
        const double density = 10.0 * std::log10(sum / bins);
        if (centre > 63.0) { EXPECT_NEAR(density - previous, -3.01, 0.5) << centre << " Hz"; }
        previous = density;
    }
}

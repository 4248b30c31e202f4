// The band-limited standard pink-noise generator.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "audio/engine/AudioState.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/PinkNoise.h"

namespace {

// These tests pin the standard pink-noise generator to known numbers: its first samples, its
// repeat length, its clipping, its spectrum and its behaviour at a low sample rate. Most run on a
// local PinkNoiseState; the copy test uses the two shared channel states instead. kPeriod is 2^19
// = 524288, both the modulus of the white source and the number of samples after which it repeats.
constexpr uint32_t kPeriod = 1u << 19;

TEST(PinkNoise, ReferenceSequenceAt48k) {
    PinkNoiseState s;
    pinkNoiseInitState(s, 48000.0);
    EXPECT_TRUE(s.initialised);
    EXPECT_EQ(s.lcgState, 0u);
    EXPECT_FALSE(s.lowPassBypassed);
    EXPECT_NEAR(pinkNoiseNext(s), -0.05255195997440196, 1e-12);
    EXPECT_EQ(s.lcgState, 52737u);
    EXPECT_NEAR(s.lcgState * s.whiteScale - 1.0, -0.7988239265898258, 1e-15);
    EXPECT_NEAR(pinkNoiseNext(s), -0.11415939633808274, 1e-12);
    EXPECT_NEAR(pinkNoiseNext(s), -0.12768287989209326, 1e-12);
}

TEST(PinkNoise, WhiteSourceRepeatsAfter2To19SamplesAndPeaksAreClipped) {
    PinkNoiseState s;
    pinkNoiseInitState(s, 48000.0);
    double peak = 0.0, sum = 0.0;
    for (uint32_t n = 1; n <= kPeriod; ++n) {
        const double y = pinkNoiseNext(s);
        peak = std::max(peak, std::abs(y));
        sum += y;
        // The state may not come back to 0 early: together with the check after the loop this
        // proves the full period, not one of its divisors.
        if (n < kPeriod) { ASSERT_NE(s.lcgState, 0u) << n; }
    }
    EXPECT_EQ(s.lcgState, 0u);
    EXPECT_EQ(peak, kPinkClipLevel);  // reached, never exceeded
    // Direct current is removed by the high-pass sections.
    EXPECT_LT(std::abs(sum / kPeriod), 1e-3);
}

TEST(PinkNoise, AtOrBelow44k8TheLowPassIsBypassedAndStaysBounded) {
    // Reference: the white source, pink filter and the two high-pass sections alone.
    const double fs = 44100.0;
    // Ten hertz as an angle per sample; the analogue poles below are scaled by it and mapped
    // through the exponential.
    const double t = 2.0 * std::numbers::pi * 10.0 / fs;
    struct Sec {
        double a1, a2, b0, z1 = 0, z2 = 0;
    } hp[2];
    const double poles[2][3] = {{0.3826835, 0.9238795, 0.765367}, {0.9238795, 0.3826835, 1.847759}};
    for (int i = 0; i < 2; ++i) {
        hp[i].a1 = -2.0 * std::exp(-poles[i][0] * t) * std::cos(poles[i][1] * t);
        hp[i].a2 = std::exp(-poles[i][2] * t);
        // Makes the gain 1 at half the sample rate, where the numerator b0 * (1 - z^-1)^2 equals 4
        // * b0.
        hp[i].b0 = (1.0 - hp[i].a1 + hp[i].a2) / 4.0;
    }
    const double p[5] = {0.9994551, 0.9969859, 0.984447, 0.9161757, 0.6563399};
    const double g[5] = {0.00198166688621989, 0.00263702334184061, 0.00643213710202331, 0.0143895253836282,
                         0.0269840854106461};
    double st[5] = {}, delay = 0.0;
    uint32_t lcg = 0;

    PinkNoiseState s;
    pinkNoiseInitState(s, fs);
    EXPECT_TRUE(s.lowPassBypassed);
    double worst = 0.0;
    for (long n = 0; n < 10'000'000L; ++n) {
        // The product can exceed 32 bits, but the wrap is harmless: 2^19 divides 2^32, so the
        // remainder is the same.
        lcg = (lcg * 91661u + 52737u) % kPeriod;
        const double w = lcg * (2.0 / 524287.0) - 1.0;
        double y = 0.0;
        for (int k = 0; k < 5; ++k) y += (st[k] = p[k] * st[k] + g[k] * w);
        y = y + delay + 0.0342675832159306 * w;
        delay = 0.0088766118009356 * w;
        for (Sec& sec : hp) {
            // Both state values must be read before they are shifted: z2 takes the old z1, then z1
            // takes u.
            const double u = y - sec.a1 * sec.z1 - sec.a2 * sec.z2;
            y = sec.b0 * u - 2.0 * sec.b0 * sec.z1 + sec.b0 * sec.z2;
            sec.z2 = sec.z1;
            sec.z1 = u;
        }
        y = std::clamp(y, -kPinkClipLevel, kPinkClipLevel);
        // The reference clips its output only, as the filter states keep the unclipped values. Ten
        // million samples are about 19 periods, enough for a slow drift to show.
        worst = std::max(worst, std::abs(pinkNoiseNext(s) - y));
    }
    EXPECT_LT(worst, 1e-12);
    EXPECT_EQ(s.lowPass1.z1, 0.0);
    EXPECT_EQ(s.lowPass2.z2, 0.0);
}

TEST(PinkNoise, CopiesAreIndependentAndRestartOnInitialisation) {
    hwSampleRate = 48000.0;
    pinkNoiseInit();
    std::vector<double> left;
    for (int i = 0; i < 1000; ++i) left.push_back(pinkNoiseNextSample());
    pinkNoiseInitRight();
    // Exact equality holds only if the right state starts afresh and shares nothing with the left,
    // which is already 1000 samples on.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pinkNoiseNextSampleRight(), left[i]) << i;
    // The left copy went on meanwhile; initialising it again repeats its sequence.
    pinkNoiseInit();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(pinkNoiseNextSample(), left[i]) << i;
    EXPECT_EQ(pinkNoiseStateL.sampleRate, 48000.0);
    resetPinkNoiseState();
}

TEST(PinkNoise, EqualEnergyInEveryOctaveBand) {
    hwSampleRate = 48000.0;
    resetFilterStates();
    PinkNoiseState s;
    pinkNoiseInitState(s, 48000.0);
    double energy[13] = {};
    for (uint32_t n = 0; n < kPeriod; ++n) {
        const double x = pinkNoiseNext(s);
        for (int band = 4; band <= 11; ++band) {
            const double y = weightFilterR(band, x);
            // The first second is left out while the band filters settle.
            if (n > 48000) energy[band] += y * y;
        }
    }
    double mean = 0.0;
    for (int band = 4; band <= 11; ++band) mean += 10.0 * std::log10(energy[band]) / 8.0;
    for (int band = 4; band <= 11; ++band) EXPECT_NEAR(10.0 * std::log10(energy[band]), mean, 1.0) << band;
    resetFilterStates();
}

}  // namespace

#pragma once
// Band-limited standard pink noise (SMPTE ST 2095-1): a 19-bit linear congruential white source,
// a pink filter of six first-order terms, fourth-order Butterworth high-pass (10 Hz) and low-pass
// (22.4 kHz) filters, peaks clipped at -9.5 dB full scale. Two copies with separate state, one per
// output channel; each is used by the audio thread only.
#include <cstdint>

struct PinkNoiseSection {
    double a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;
    double z1 = 0.0, z2 = 0.0;
};

struct PinkNoiseState {
    bool initialised = false;
    uint32_t lcgState = 0;
    double whiteScale = 2.0 / 524287.0;
    double clipLevel = 0.33496543915782767;
    PinkNoiseSection highPass1, highPass2, lowPass1, lowPass2;
    // When half the rate is at or below the low-pass corner the low-pass sections degenerate to a
    // double pole at z = -1 whose state grows without bound; they are bypassed instead.
    bool lowPassBypassed = false;
    double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, s5 = 0.0;
    double pinkDelay = 0.0;
    double sampleRate = 0.0;  // the rate the coefficients belong to
};

constexpr double kPinkClipLevel = 0.33496543915782767;

inline PinkNoiseState pinkNoiseStateL;
inline PinkNoiseState pinkNoiseStateR;
// Both copies as a new process has them (not initialised).
void resetPinkNoiseState();

// Coefficients for `sampleRate`, white source at state 0, every filter state cleared.
void pinkNoiseInitState(PinkNoiseState& s, double sampleRate);
double pinkNoiseNext(PinkNoiseState& s);

// The first channel's copy, initialised from hwSampleRate.
void pinkNoiseInit();
double pinkNoiseNextSample();
// The second channel's copy.
void pinkNoiseInitRight();
double pinkNoiseNextSampleRight();

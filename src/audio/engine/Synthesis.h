#pragma once
// The generator's sample functions: one call per output sample on the audio thread, reading the
// generator state that the screens write on the main thread. The engine's own state lives here;
// every field both threads touch is an atomic (relaxed).
#include <atomic>
#include <cstdint>

// One oscillator with its level ramp and gate.
struct GenChannelEngine {
    std::atomic<double> phase{0.0};            // cycles, 0 <= phase < 1
    std::atomic<double> increment{0.0};        // cycles per sample now
    std::atomic<double> targetIncrement{0.0};  // cycles per sample wanted
    std::atomic<double> glideStep{0.0};        // change of the increment per sample
    std::atomic<double> period{0.0};           // samples per cycle at the last glide (0 until then)
    std::atomic<double> requestedFrequency{0.0};
    std::atomic<double> levelNow{0.0};
    std::atomic<double> levelStep{0.0};
    std::atomic<double> levelTargetSeen{0.0};
    std::atomic<double> gateFactor{0.0};
    std::atomic<double> gateTarget{0.0};
    std::atomic<int32_t> gateInputSeen{22};  // not a gate value, so the first sample derives the target
};

inline GenChannelEngine genEngineL;
inline GenChannelEngine genEngineR;
// The left phase plus genPhaseOffset, for the right sine while it is locked to the left: only
// its phase is kept each sample, the sine is taken when the right channel asks for it.
inline std::atomic<double> phaseLockedPhaseR{0.0};
double phaseLockedSineR();
inline std::atomic<int16_t> genLastSampleL{0};
inline std::atomic<int32_t> genWarbleCounter{0};
inline std::atomic<int32_t> genWarbleToggle{0};
// The random-noise pink filter: one state for both channels (audio thread).
inline double genRandomPinkState[2][2] = {};
// Whether each channel's standard pink generator has been initialised (audio thread).
inline bool smptePinkInitialisedL = false;
inline bool smptePinkInitialisedR = false;
// The oscillators and the variables above as a new process has them.
void resetSynthesisState();

int16_t genSampleL();
// flag 1: level and gate applied; 0: the raw waveform.
int16_t genSampleR(int32_t flag);
int16_t genOutputSampleR();
// One buffer of the output, interleaved: genSampleL then genOutputSampleR for each frame, the
// same samples and the same state afterwards as those calls one by one. While both oscillators
// heard are shut and steady (no glide, ramp or warble) the buffer is silence and only their
// phases move on; the settings are then read once for the buffer, so a change made while it
// renders counts from the next one, and a frequency reset meanwhile keeps its phase.
void genRenderStereo(int16_t* out, uint32_t frames);
double genOscillatorStepL();
double genPinkNoiseL();
double genPinkNoiseR();
void genWarbleStep();
// reset non-zero: start the oscillator at phase 0 with the gate closed; else glide over 0.1 s.
void setSineFrequency(int32_t reset, double frequencyHz);
void setSineFrequencyR(int32_t reset, double frequencyHz);
void setGenPhaseOffset(double degrees);
void startWarble();
void refreshWarble();
void stopWarble();
// Before each output buffer: spreads level changes linearly over its frames.
void genLevelRampSetup(int32_t frames);
void setGenDualChannel(int32_t on);
// Frequency ratio of the logarithmic sweep t seconds after its start.
double logSweepFactor(double seconds);

// 31-bit uniform random numbers, the engine's stand-in for the platform's random().
int32_t genRandom31();
// A value scaled to 16 bits: truncated toward zero, limited to -32767..32767, NaN as 0.
int16_t genToInt16(double value);

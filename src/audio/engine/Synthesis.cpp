#include "audio/engine/Synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/GeneratorSignalState.h"
#include "audio/engine/PinkNoise.h"
#include "platform/InitialValues.h"
#include "platform/Log.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kGlideSeconds = 0.1;
constexpr double kGateDivisor = 900.0;
constexpr double kGateSnap = 1e-7;
constexpr double kSquareLevel = 0.99;

// Shaping filter of the random-noise pink path: b0, b1, b2, a1, a2.
constexpr double kRandomPinkSections[2][5] = {
    {1.0, -0.10798089377135, 0.0, -0.55594525937137, 0.0},
    {1.0, -1.8148881759691, 0.8178616053496, -1.93901074262863, 0.93928204476546},
};
constexpr double kRandomPinkGain = 0.049922035;

// The per-sample steps are inlined into each function that runs them, the buffer loop among
// them, so that a frame costs no calls.
#define GEN_STEP [[gnu::always_inline]] inline

double load(const std::atomic<double>& v) { return v.load(kRelaxed); }
void store(std::atomic<double>& v, double x) { v.store(x, kRelaxed); }

// Steps 1 to 3 and 5 of a non-resetting frequency change: glide to the new frequency over 0.1 s.
// Logging only when called from the main thread.
void retune(GenChannelEngine& e, std::atomic<double>& level, double frequencyHz, bool mayLog, const char* rateLog,
            double rateLogValue, const char* levelLog) {
    const double sr = genSampleRate.load(kRelaxed);
    if (sr < 100.0 && mayLog) platform::logf(rateLog, rateLogValue);
    if (!(sr > 0.0)) return;  // nothing sensible to tune to
    const double lv = level.load(kRelaxed);
    if (lv > 1.0) {
        if (mayLog) platform::logf(levelLog, lv);
        level.store(1.0, kRelaxed);
    }
    const double f = std::min(frequencyHz + 0.01, sr / 2.0);
    if (f != load(e.requestedFrequency)) {
        const double target = f / sr;
        store(e.targetIncrement, target);
        store(e.glideStep, (target - load(e.increment)) / (sr * kGlideSeconds));
        store(e.period, 1.0 / target);
        store(e.requestedFrequency, f);
    }
}

void setFrequency(GenChannelEngine& e, std::atomic<double>& level, int32_t reset, double frequencyHz,
                  const char* rateLog, double rateLogValue, const char* levelLog) {
    if (!reset) {
        retune(e, level, frequencyHz, true, rateLog, rateLogValue, levelLog);
        return;
    }
    const double sr = genSampleRate.load(kRelaxed);
    if (sr < 100.0) platform::logf(rateLog, rateLogValue);
    if (!(sr > 0.0)) return;
    const double lv = level.load(kRelaxed);
    if (lv > 1.0) {
        platform::logf(levelLog, lv);
        level.store(1.0, kRelaxed);
    }
    const double f = std::min(frequencyHz + 0.01, sr / 2.0);
    const double inc = f / sr;
    store(e.targetIncrement, inc);
    store(e.increment, inc);
    store(e.phase, 0.0);
    store(e.gateFactor, 0.0);
    store(e.requestedFrequency, 0.0);
    const double lvNow = level.load(kRelaxed);
    store(e.levelNow, lvNow);
    store(e.levelTargetSeen, lvNow);
    store(e.levelStep, 0.0);
    store(e.glideStep, 0.0);
}

// Oscillator step 1: move the increment along its glide, stopping at the target.
GEN_STEP void advanceGlide(GenChannelEngine& e, double phase) {
    double inc = load(e.increment);
    const double target = load(e.targetIncrement);
    const double period = load(e.period);
    if (inc == target || phase < -period || phase > period) return;
    const double step = load(e.glideStep);
    inc += step;
    if ((step > 0.0 && inc > target) || (step < 0.0 && inc < target)) inc = target;
    store(e.increment, inc);
}

GEN_STEP double advancePhase(GenChannelEngine& e, double phase) {
    phase += load(e.increment);
    if (phase >= 1.0) phase -= 1.0;
    store(e.phase, phase);
    return phase;
}

// One step of the right oscillator; the sine is taken only when it is heard.
GEN_STEP double oscillatorStepR(bool heard) {
    GenChannelEngine& e = genEngineR;
    const double phase = load(e.phase);
    advanceGlide(e, phase);
    const double s = heard ? std::sin(kTwoPi * phase) : 0.0;
    advancePhase(e, phase);
    return s;
}

// Level ramp toward `level`; `clampLevel` also sets the generator's level back to 1.
GEN_STEP double rampLevel(GenChannelEngine& e, std::atomic<double>& level, bool clampLevel) {
    double now = load(e.levelNow);
    const double target = level.load(kRelaxed);
    if (target != now) {
        const double step = load(e.levelStep);
        now += step;
        if (std::abs(target - now) <= std::abs(step)) now = target;
    }
    if (now > 1.0) {
        now = 1.0;
        if (clampLevel) level.store(1.0, kRelaxed);
    }
    store(e.levelNow, now);
    return now;
}

// A gate switched off whose fade has ended: the sample is 0 whatever the oscillator gives, so
// the oscillator runs on without its sine being taken. g: the gate switch as this sample reads it.
GEN_STEP bool gateShut(const GenChannelEngine& e, int32_t g) {
    return g == 0 && e.gateInputSeen.load(kRelaxed) == 0 && load(e.gateFactor) == 0.0 && load(e.gateTarget) == 0.0;
}

// Gate fade toward the gate switch g, while the sample lies within the oscillator's period.
GEN_STEP double fadeGate(GenChannelEngine& e, int32_t g, double sample) {
    if (g != e.gateInputSeen.load(kRelaxed)) {
        e.gateInputSeen.store(g, kRelaxed);
        store(e.gateTarget, g != 0 ? 1.0 : 0.0);
    }
    double factor = load(e.gateFactor);
    const double target = load(e.gateTarget);
    const double period = load(e.period);
    if (factor != target && -period < sample && sample < period) {
        factor += (target - factor) / kGateDivisor;
        if (std::abs(factor - target) < kGateSnap) factor = target;
        store(e.gateFactor, factor);
    }
    return factor;
}

float randomUnit() { return static_cast<float>(genRandom31() / 2147483648.0 * 2.0 - 1.0); }

double randomPink() {
    double y = static_cast<float>(genRandom31() / 2147483648.0) * 2.0 - 1.0;
    for (int k = 0; k < 2; ++k) {
        const double* c = kRandomPinkSections[k];
        double& s1 = genRandomPinkState[k][0];
        double& s2 = genRandomPinkState[k][1];
        const double w = y - c[3] * s1 - c[4] * s2;
        y = c[0] * w + c[1] * s1 + c[2] * s2;
        s2 = s1;
        s1 = w;
    }
    return std::clamp(y * kRandomPinkGain, -1.0, 1.0) * 4.0;
}

// The standard generator of a channel, (re)initialised at its first use and whenever the
// hardware rate changed since, so its corners always belong to the running rate.
double standardPink(PinkNoiseState& state, bool& initialisedFlag, void (*init)(), double (*next)()) {
    if (!initialisedFlag || state.sampleRate != hwSampleRate.load(kRelaxed)) {
        init();
        initialisedFlag = true;
    }
    return next();
}

GEN_STEP int16_t toInt16(double value) {
    if (std::isnan(value)) return 0;
    const double t = std::trunc(value);
    if (t >= 32767.0) return 32767;
    if (t <= -32767.0) return -32767;
    return static_cast<int16_t>(t);
}

void warbleRetune(double frequencyHz, bool mayLog) {
    retune(genEngineL, genLevelL, frequencyHz, mayLog, "setSineFrequency: globalHwSampleRate=%g\n",
           hwSampleRate.load(kRelaxed), "setSineFrequency: levelFactor>1.0=%g\n");
}

}  // namespace

int32_t genRandom31() {
    // xorshift64*: the engine's only random source, audio thread only.
    static uint64_t state = 0x9E3779B97F4A7C15ull;
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<int32_t>((state * 0x2545F4914F6CDD1Dull) >> 33);
}

int16_t genToInt16(double value) { return toInt16(value); }

void setSineFrequency(int32_t reset, double frequencyHz) {
    if (!std::isfinite(frequencyHz)) return;
    setFrequency(genEngineL, genLevelL, reset, frequencyHz, "setSineFrequency: globalHwSampleRate=%g\n",
                 hwSampleRate.load(kRelaxed), "setSineFrequency: levelFactor>1.0=%g\n");
}

void setSineFrequencyR(int32_t reset, double frequencyHz) {
    if (!std::isfinite(frequencyHz)) return;
    const double sr = genSampleRate.load(kRelaxed);
    if (frequencyHz <= 0.0) {
        platform::logf("setSineFrequencyR: freq=%g\n", frequencyHz);
        frequencyHz = 1000.0;
    }
    setFrequency(genEngineR, genLevelR, reset, frequencyHz, "setSineFrequencyR: globalHwSampleRate=%g\n", sr,
                 "setSineFrequencyRt: levelFactorR>1.0=%g\n");
}

namespace {
// One step of the left oscillator; the sine is taken only when it is heard.
GEN_STEP double oscillatorStepL(bool heard) {
    GenChannelEngine& e = genEngineL;
    const double phase = load(e.phase);
    advanceGlide(e, phase);
    const double s = heard ? std::sin(kTwoPi * phase) : 0.0;
    double p = phase + genPhaseOffset.load(kRelaxed);
    if (p > 1.0) p -= 1.0;
    phaseLockedPhaseR.store(p, kRelaxed);
    advancePhase(e, phase);
    return s;
}
}  // namespace

double genOscillatorStepL() { return oscillatorStepL(true); }

double phaseLockedSineR() { return std::sin(kTwoPi * phaseLockedPhaseR.load(kRelaxed)); }

void setGenPhaseOffset(double degrees) {
    if (degrees < 0.0) degrees += 360.0;
    if (degrees > 360.0) degrees -= 360.0;
    genPhaseOffset.store(degrees / -360.0, kRelaxed);
}

void startWarble() {
    genWarbleCounter.store(0, kRelaxed);
    genWarbleToggle.store(0, kRelaxed);
    genWarblePeriod.store(static_cast<int32_t>(genSampleRate.load(kRelaxed) * 0.125), kRelaxed);
    genWarbleDelta.store(static_cast<float>(genFrequencyL.load(kRelaxed) * 0.1), kRelaxed);
    genWarbleOn.store(1, kRelaxed);
}

void refreshWarble() {
    if (!genWarbleOn.load(kRelaxed)) return;
    genWarblePeriod.store(static_cast<int32_t>(genSampleRate.load(kRelaxed) * 0.125), kRelaxed);
    genWarbleDelta.store(static_cast<float>(genFrequencyL.load(kRelaxed) * 0.1), kRelaxed);
}

void stopWarble() {
    genWarbleOn.store(0, kRelaxed);
    warbleRetune(genFrequencyL.load(kRelaxed), true);
}

void genWarbleStep() {
    const int32_t count = genWarbleCounter.load(kRelaxed) + 1;
    if (count < genWarblePeriod.load(kRelaxed)) {
        genWarbleCounter.store(count, kRelaxed);
        return;
    }
    genWarbleCounter.store(0, kRelaxed);
    const int32_t toggle = genWarbleToggle.load(kRelaxed) ? 0 : 1;
    genWarbleToggle.store(toggle, kRelaxed);
    const double delta = genWarbleDelta.load(kRelaxed);
    const double centre = genFrequencyL.load(kRelaxed);
    warbleRetune(toggle ? centre + delta : centre - delta, false);
}

double genPinkNoiseL() {
    double v;
    if (smptePinkEnabled.load(kRelaxed))
        v = standardPink(pinkNoiseStateL, smptePinkInitialisedL, pinkNoiseInit, pinkNoiseNextSample);
    else
        v = randomPink();
    if (genOctaveModeL.load(kRelaxed) == OctaveModeOctaveBandNoise) v = weightFilterL(genNoiseBandL.load(kRelaxed), v);
    return v;
}

double genPinkNoiseR() {
    double v;
    if (smptePinkEnabled.load(kRelaxed))
        v = standardPink(pinkNoiseStateR, smptePinkInitialisedR, pinkNoiseInitRight, pinkNoiseNextSampleRight);
    else
        v = randomPink();
    if (genOctaveModeR.load(kRelaxed) == OctaveModeOctaveBandNoise) v = weightFilterR(genNoiseBandR.load(kRelaxed), v);
    return v;
}

namespace {
GEN_STEP int16_t sampleL() {
    // The gate switch is read once a sample, for the fade and for whether the sine is heard.
    const int32_t g = genGateL.load(kRelaxed);
    const bool heard = !gateShut(genEngineL, g);
    double s = 0.0;
    switch (genSignalTypeL.load(kRelaxed)) {
    case SignalTypeSine:
        s = oscillatorStepL(heard);
        if (genWarbleOn.load(kRelaxed)) genWarbleStep();
        break;
    case SignalTypeSquare:
        s = oscillatorStepL(heard) <= 0.0 ? -kSquareLevel : kSquareLevel;
        if (genWarbleOn.load(kRelaxed)) genWarbleStep();
        break;
    case SignalTypeWhiteNoise:
        s = randomUnit();
        if (genOctaveModeL.load(kRelaxed) == OctaveModeOctaveBandNoise)
            s = weightFilterL(genNoiseBandL.load(kRelaxed), s);
        break;
    case SignalTypePinkNoise:
        s = genPinkNoiseL();
        break;
    default:
        break;
    }
    const double level = rampLevel(genEngineL, genLevelL, true);
    const double gate = fadeGate(genEngineL, g, s);
    // A shut gate stays shut through the fade step and its factor 0 makes any sample 0.
    const int16_t out = heard ? toInt16(s * 32767.0 * gate * level) : int16_t(0);
    genLastSampleL.store(out, kRelaxed);
    return out;
}

GEN_STEP int16_t sampleR(int32_t flag) {
    // The raw sample (flag 0) is always heard; a gated one only while its gate is not shut.
    const int32_t g = genGateR.load(kRelaxed);
    const bool heard = flag == 0 || !gateShut(genEngineR, g);
    double s = 0.0;
    const int32_t type = genSignalTypeR.load(kRelaxed);
    switch (type) {
    case SignalTypeSine:
    case SignalTypeSquare: {
        const bool locked = genPhaseLock.load(kRelaxed) && load(genEngineL.gateFactor) != 0.0;
        const double sine = locked ? (heard ? phaseLockedSineR() : 0.0) : oscillatorStepR(heard);
        s = type == SignalTypeSine ? sine : (sine <= 0.0 ? -kSquareLevel : kSquareLevel);
        if (genWarbleOn.load(kRelaxed)) genWarbleStep();
        break;
    }
    case SignalTypeWhiteNoise:
        s = randomUnit();
        if (genOctaveModeR.load(kRelaxed) == OctaveModeOctaveBandNoise)
            s = weightFilterR(genNoiseBandR.load(kRelaxed), s);
        break;
    case SignalTypePinkNoise:
        s = genPinkNoiseR();
        break;
    default:
        break;
    }
    if (flag == 0) return toInt16(s * 32767.0);
    const double level = rampLevel(genEngineR, genLevelR, false);
    const double gate = fadeGate(genEngineR, g, s);
    return heard ? toInt16(s * 32767.0 * gate * level) : int16_t(0);
}

GEN_STEP int16_t outputSampleR() {
    const int16_t left = genLastSampleL.load(kRelaxed);
    switch (genOutputMode.load(kRelaxed)) {
    case OutputModeLeft:
    case OutputModeRight:
        return genDualChannel.load(kRelaxed) ? sampleR(1) : left;
    case OutputModeMono:
        return left;
    case OutputModeBalanced:
        if (interface2Present.load(kRelaxed)) return left;  // the interface balances in hardware
        if (!stereoOutputRoute.load(kRelaxed)) return left;
        return left == INT16_MIN ? int16_t(INT16_MAX) : static_cast<int16_t>(-left);
    default:
        return 0;
    }
}
}  // namespace

int16_t genSampleL() { return sampleL(); }

int16_t genSampleR(int32_t flag) { return sampleR(flag); }

int16_t genOutputSampleR() { return outputSampleR(); }

namespace {
// A channel whose samples are all 0 this buffer and whose only change is its phase moving on:
// a sine or square with its gate shut, no glide and no level ramp under way.
bool idleChannel(const GenChannelEngine& e, const std::atomic<int32_t>& gate, const std::atomic<int32_t>& type,
                 const std::atomic<double>& level) {
    const int32_t t = type.load(kRelaxed);
    if (t != SignalTypeSine && t != SignalTypeSquare) return false;
    if (!gateShut(e, gate.load(kRelaxed))) return false;
    if (load(e.increment) != load(e.targetIncrement)) return false;
    const double now = load(e.levelNow);
    return level.load(kRelaxed) == now && !(now > 1.0);
}

// Whether the right output takes a sample of the right generator.
bool rightGeneratorHeard() {
    const int32_t mode = genOutputMode.load(kRelaxed);
    return (mode == OutputModeLeft || mode == OutputModeRight) && genDualChannel.load(kRelaxed);
}

// The steps of an idle channel's oscillator over a buffer, one add at a time as the sample
// functions take them; `before` gets the phase ahead of the last step. A phase that a frequency
// reset set meanwhile is kept.
GEN_STEP void runIdlePhase(GenChannelEngine& e, uint32_t frames, double& before) {
    const double start = load(e.phase);
    const double inc = load(e.increment);
    double phase = start;
    for (uint32_t i = 0; i < frames; ++i) {
        before = phase;
        phase += inc;
        if (phase >= 1.0) phase -= 1.0;
    }
    double expected = start;
    e.phase.compare_exchange_strong(expected, phase, kRelaxed);
}

// A buffer of silence from idle oscillators: what the sample functions give for it, their
// sines untaken and their level and gate steps changing nothing.
bool renderIdle(int16_t* out, uint32_t frames) {
    if (genWarbleOn.load(kRelaxed)) return false;
    if (!idleChannel(genEngineL, genGateL, genSignalTypeL, genLevelL)) return false;
    const bool right = rightGeneratorHeard();
    if (right && !idleChannel(genEngineR, genGateR, genSignalTypeR, genLevelR)) return false;
    double before = 0.0, unused = 0.0;
    runIdlePhase(genEngineL, frames, before);
    if (right) runIdlePhase(genEngineR, frames, unused);
    double p = before + genPhaseOffset.load(kRelaxed);
    if (p > 1.0) p -= 1.0;
    phaseLockedPhaseR.store(p, kRelaxed);
    genLastSampleL.store(0, kRelaxed);
    std::memset(out, 0, sizeof(int16_t) * 2 * size_t(frames));
    return true;
}
}  // namespace

void genRenderStereo(int16_t* out, uint32_t frames) {
    if (frames == 0 || renderIdle(out, frames)) return;
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * i] = sampleL();
        out[2 * i + 1] = outputSampleR();
    }
}

void genLevelRampSetup(int32_t frames) {
    if (frames == 0) return;
    for (auto [engine, level] : {std::pair{&genEngineL, &genLevelL}, std::pair{&genEngineR, &genLevelR}}) {
        const double lv = level->load(kRelaxed);
        const double seen = load(engine->levelTargetSeen);
        if (lv != seen) {
            store(engine->levelStep, (lv - seen) / frames);
            store(engine->levelTargetSeen, lv);
        }
    }
}

void setGenDualChannel(int32_t on) { genDualChannel.store(on, kRelaxed); }

double logSweepFactor(double seconds) {
    // (high / low)^(t / duration), in that form: each step then lands exactly where the law says.
    return std::pow(genSweepHighHz.load(kRelaxed) / genSweepLowHz.load(kRelaxed),
                    seconds / genSweepSeconds.load(kRelaxed));
}

namespace {
const platform::InitialValues initialSynthesis(phaseLockedPhaseR, genLastSampleL, genWarbleCounter, genWarbleToggle,
                                               genRandomPinkState, smptePinkInitialisedL, smptePinkInitialisedR);
}  // namespace

void resetSynthesisState() {
    // An engine holds atomics: each field takes the value a new engine gives it.
    const GenChannelEngine fresh;
    for (GenChannelEngine* e : {&genEngineL, &genEngineR}) {
        for (auto field :
             {&GenChannelEngine::phase, &GenChannelEngine::increment, &GenChannelEngine::targetIncrement,
              &GenChannelEngine::glideStep, &GenChannelEngine::period, &GenChannelEngine::requestedFrequency,
              &GenChannelEngine::levelNow, &GenChannelEngine::levelStep, &GenChannelEngine::levelTargetSeen,
              &GenChannelEngine::gateFactor, &GenChannelEngine::gateTarget})
            (e->*field).store((fresh.*field).load());
        e->gateInputSeen.store(fresh.gateInputSeen.load());
    }
    initialSynthesis.restore();
}

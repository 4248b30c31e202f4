/*
 * Moves the generator's settings between the settings store and the process-wide variables that
 * the synthesis reads. On loading, waveforms, modes and real numbers pass a range or finiteness
 * check and fall back to a fixed value, while the on/off settings are cast as they are. Saving
 * writes the same keys back. setLeftSignalType is the shortcut that updates the left waveform and
 * its stored value together.
 */
#include "generator/GeneratorState.h"

#include <algorithm>
#include <cmath>

#include "platform/Defaults.h"
#include "platform/InitialValues.h"
#include "audio/AudioSettingKeys.h"
#include "generator/GeneratorSettingKeys.h"

namespace GeneratorState {

// Paired by index with genFaderPositions in both loops below, so reordering one without the other
// would swap faders. Entries 0..3 are the left side, 4..7 the right.
const char* const kFaderKeys[8] = {
    generatorkeys::kLevelSliderPositionSine,   generatorkeys::kLevelSliderPositionSquare,
    generatorkeys::kLevelSliderPositionWhite,  generatorkeys::kLevelSliderPositionPink,
    generatorkeys::kLevelSliderPositionSineR,  generatorkeys::kLevelSliderPositionSquareR,
    generatorkeys::kLevelSliderPositionWhiteR, generatorkeys::kLevelSliderPositionPinkR,
};

int32_t validOutputMode(long long stored) {
    return (stored >= OutputModeLeft && stored <= OutputModeBalanced) ? int32_t(stored) : OutputModeMono;
}

int32_t validSignalType(long long stored) {
    return (stored >= SignalTypeSine && stored <= SignalTypePinkNoise) ? int32_t(stored) : SignalTypeSine;
}

// The test is made on the wide value before narrowing: 4294967296 would become 0, a valid mode, if
// it were cast first. Here it gives third octave.
int32_t validOctaveMode(long long stored) {
    return (stored >= OctaveModeOctave && stored <= OctaveModeFullBandNoise) ? int32_t(stored) : OctaveModeThirdOctave;
}

namespace {
// Holds the starting values that reset() puts back, so a state variable added later has to be
// listed here to be reset too.
const platform::InitialValues initial(genSignalTypeL, genSignalTypeR, genOctaveModeL, genOctaveModeR, genNoiseBandL,
                                      genNoiseBandR, genFrequencyL, genFrequencyR, genMaxFrequency, genLevelL,
                                      genLevelR, genGateL, genGateR, genDualChannel, genOutputMode, genPhaseDeg,
                                      genPhaseLock, genPhaseOffset, genWarbleOn, genWarblePeriod, genWarbleDelta,
                                      genSweepLowHz, genSweepHighHz, genSweepSeconds, smptePinkEnabled,
                                      genFaderPositions, speakerOverride, genPanelOn, genPanelSignal,
                                      genPanelSurroundChannel);
// Needed ahead of std::clamp, which returns NaN unchanged because every comparison with NaN is
// false.
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double positiveOr(double v, double fallback) { return std::isfinite(v) && v > 0.0 ? v : fallback; }
}  // namespace

void loadFromDefaults() {
    auto& d = platform::Defaults::standard();
    genSignalTypeL = storedSignalType(false);
    genSignalTypeR = storedSignalType(true);
    genOctaveModeL = validOctaveMode(d.integerForKey(generatorkeys::kOctaveMode));
    genOctaveModeR = validOctaveMode(d.integerForKey(generatorkeys::kOctaveModeR));
    // A frequency must also be above zero: a stored 0, -5 or NaN loads as 1000 Hz.
    genFrequencyL = positiveOr(d.doubleForKey(generatorkeys::kCurrentFrequency), 1000.0);
    genFrequencyR = positiveOr(d.doubleForKey(generatorkeys::kCurrentFrequencyR), 1000.0);
    genOutputMode = validOutputMode(d.integerForKey(audiokeys::kOutputMode));
    // The phase is limited, not wrapped: 270 loads as 180, not as -90.
    genPhaseDeg = std::clamp(finiteOr(d.doubleForKey(generatorkeys::kGeneratorPhase), 0.0), -180.0, 180.0);
    genWarbleOn = int32_t(d.integerForKey(generatorkeys::kWobble));
    genSweepLowHz = finiteOr(d.doubleForKey(generatorkeys::kSweepLowFrequency), 20.0);
    genSweepHighHz = finiteOr(d.doubleForKey(generatorkeys::kSweepHighFrequency), 20000.0);
    genSweepSeconds = finiteOr(d.doubleForKey(generatorkeys::kSweepTime), 4.0);
    smptePinkEnabled = int32_t(d.integerForKey(generatorkeys::kSmptePink));
    // A stored 1.7 loads as 1, and a position that is not finite loads as 0.3 whatever its
    // waveform.
    for (int i = 0; i < 8; ++i)
        genFaderPositions[i] = std::clamp(finiteOr(d.doubleForKey(kFaderKeys[i]), 0.3), 0.0, 1.0);
    speakerOverride = int32_t(d.integerForKey(generatorkeys::kOutputOverride));
    // The panel accepts one value more than the generators do, the surround segment.
    const long long panel = d.integerForKey(generatorkeys::kSignalSelected);
    genPanelSignal = (panel >= SignalTypeSine && panel <= SignalTypeSurround) ? int32_t(panel) : SignalTypeSine;
}

void saveToDefaults() {
    auto& d = platform::Defaults::standard();
    // The panel's surround value keeps the waveform stored last.
    if (genSignalTypeL.load() == validSignalType(genSignalTypeL.load()))
        d.setInteger(generatorkeys::kSignalMode, genSignalTypeL);
    d.setInteger(generatorkeys::kSignalModeR, genSignalTypeR);
    d.setInteger(generatorkeys::kOctaveMode, genOctaveModeL);
    d.setInteger(generatorkeys::kOctaveModeR, genOctaveModeR);
    d.setDouble(generatorkeys::kCurrentFrequency, genFrequencyL);
    d.setDouble(generatorkeys::kCurrentFrequencyR, genFrequencyR);
    d.setInteger(audiokeys::kOutputMode, genOutputMode);
    d.setDouble(generatorkeys::kGeneratorPhase, genPhaseDeg);
    d.setInteger(generatorkeys::kWobble, genWarbleOn);
    d.setDouble(generatorkeys::kSweepLowFrequency, genSweepLowHz);
    d.setDouble(generatorkeys::kSweepHighFrequency, genSweepHighHz);
    d.setDouble(generatorkeys::kSweepTime, genSweepSeconds);
    d.setInteger(generatorkeys::kSmptePink, smptePinkEnabled);
    for (int i = 0; i < 8; ++i) d.setDouble(kFaderKeys[i], genFaderPositions[i]);
    d.setInteger(generatorkeys::kOutputOverride, speakerOverride);
    d.setInteger(generatorkeys::kSignalSelected, genPanelSignal);
}

void reset() { initial.restore(); }

// Presence is tested instead of the number, because 0 is a real waveform, sine. If the panel's key
// steps in and holds surround, validSignalType turns that into sine. The right side has no such
// second source.
int32_t storedSignalType(bool right) {
    auto& d = platform::Defaults::standard();
    if (right) return validSignalType(d.integerForKey(generatorkeys::kSignalModeR));
    if (!d.hasStoredValue(generatorkeys::kSignalMode) && d.hasStoredValue(generatorkeys::kSignalSelected))
        return validSignalType(d.integerForKey(generatorkeys::kSignalSelected));
    return validSignalType(d.integerForKey(generatorkeys::kSignalMode));
}

// With pink (3) stored, choosing surround sets the live variable to surround but leaves 3 in the
// settings.
void setLeftSignalType(int32_t type) {
    genSignalTypeL = type;
    if (type == validSignalType(type)) platform::Defaults::standard().setInteger(generatorkeys::kSignalMode, type);
}

}  // namespace GeneratorState

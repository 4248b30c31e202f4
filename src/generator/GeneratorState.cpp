#include "generator/GeneratorState.h"

#include <algorithm>
#include <cmath>

#include "platform/Defaults.h"

namespace GeneratorState {

const char* const kFaderKeys[8] = {
    "levelSliderPositionSine",  "levelSliderPositionSquare",  "levelSliderPositionWhite",
    "levelSliderPositionPink",  "levelSliderPositionSineR",   "levelSliderPositionSquareR",
    "levelSliderPositionWhiteR", "levelSliderPositionPinkR",
};

int32_t validOutputMode(long long stored) {
    return (stored >= OutputModeLeft && stored <= OutputModeBalanced) ? int32_t(stored) : OutputModeMono;
}

int32_t validSignalType(long long stored) {
    return (stored >= SignalTypeSine && stored <= SignalTypePinkNoise) ? int32_t(stored) : SignalTypeSine;
}

int32_t validOctaveMode(long long stored) {
    return (stored >= OctaveModeOctave && stored <= OctaveModeFullBandNoise) ? int32_t(stored)
                                                                             : OctaveModeThirdOctave;
}

namespace {
double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }
double positiveOr(double v, double fallback) { return std::isfinite(v) && v > 0.0 ? v : fallback; }
}  // namespace

void loadFromDefaults() {
    auto& d = platform::Defaults::standard();
    genSignalTypeL = validSignalType(d.integerForKey("signalMode"));
    genSignalTypeR = validSignalType(d.integerForKey("signalModeR"));
    genOctaveModeL = validOctaveMode(d.integerForKey("octaveMode"));
    genOctaveModeR = validOctaveMode(d.integerForKey("octaveModeR"));
    genFrequencyL = positiveOr(d.doubleForKey("currentFrequency"), 1000.0);
    genFrequencyR = positiveOr(d.doubleForKey("currentFrequencyR"), 1000.0);
    genOutputMode = validOutputMode(d.integerForKey("outputMode"));
    genPhaseDeg = std::clamp(finiteOr(d.doubleForKey("generatorPhase"), 0.0), -180.0, 180.0);
    genWarbleOn = int32_t(d.integerForKey("wobble"));
    genSweepLowHz = finiteOr(d.doubleForKey("sweepLowFrequency"), 20.0);
    genSweepHighHz = finiteOr(d.doubleForKey("sweepHighFrequency"), 20000.0);
    genSweepSeconds = finiteOr(d.doubleForKey("sweepTime"), 4.0);
    smptePinkEnabled = int32_t(d.integerForKey("smptePink"));
    for (int i = 0; i < 8; ++i) genFaderPositions[i] = std::clamp(finiteOr(d.doubleForKey(kFaderKeys[i]), 0.3), 0.0, 1.0);
    speakerOverride = int32_t(d.integerForKey("outputOverride"));
    const long long panel = d.integerForKey("signalSelected");
    genPanelSignal = (panel >= SignalTypeSine && panel <= SignalTypeSurround) ? int32_t(panel) : SignalTypeSine;
}

void saveToDefaults() {
    auto& d = platform::Defaults::standard();
    d.setInteger("signalMode", genSignalTypeL);
    d.setInteger("signalModeR", genSignalTypeR);
    d.setInteger("octaveMode", genOctaveModeL);
    d.setInteger("octaveModeR", genOctaveModeR);
    d.setDouble("currentFrequency", genFrequencyL);
    d.setDouble("currentFrequencyR", genFrequencyR);
    d.setInteger("outputMode", genOutputMode);
    d.setDouble("generatorPhase", genPhaseDeg);
    d.setInteger("wobble", genWarbleOn);
    d.setDouble("sweepLowFrequency", genSweepLowHz);
    d.setDouble("sweepHighFrequency", genSweepHighHz);
    d.setDouble("sweepTime", genSweepSeconds);
    d.setInteger("smptePink", smptePinkEnabled);
    for (int i = 0; i < 8; ++i) d.setDouble(kFaderKeys[i], genFaderPositions[i]);
    d.setInteger("outputOverride", speakerOverride);
    d.setInteger("signalSelected", genPanelSignal);
}

}  // namespace GeneratorState

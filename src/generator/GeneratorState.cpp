#include "generator/GeneratorState.h"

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

void loadFromDefaults() {
    auto& d = platform::Defaults::standard();
    genSignalTypeL = int32_t(d.integerForKey("signalMode"));
    genSignalTypeR = int32_t(d.integerForKey("signalModeR"));
    genOctaveModeL = int32_t(d.integerForKey("octaveMode"));
    genOctaveModeR = int32_t(d.integerForKey("octaveModeR"));
    genFrequencyL = d.doubleForKey("currentFrequency");
    genFrequencyR = d.doubleForKey("currentFrequencyR");
    genOutputMode = validOutputMode(d.integerForKey("outputMode"));
    genPhaseDeg = d.doubleForKey("generatorPhase");
    genWarbleOn = int32_t(d.integerForKey("wobble"));
    genSweepLowHz = d.doubleForKey("sweepLowFrequency");
    genSweepHighHz = d.doubleForKey("sweepHighFrequency");
    genSweepSeconds = d.doubleForKey("sweepTime");
    smptePinkEnabled = int32_t(d.integerForKey("smptePink"));
    for (int i = 0; i < 8; ++i) genFaderPositions[i] = d.doubleForKey(kFaderKeys[i]);
    speakerOverride = int32_t(d.integerForKey("outputOverride"));
    genPanelSignal = int32_t(d.integerForKey("signalSelected"));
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

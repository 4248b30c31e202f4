/*
 * Gives the generator's code one shared spelling for each settings key, so that loading, saving
 * and defaults meet at the same entry. Changing a string cuts the setting off from values already
 * stored under the old one, while renaming a constant is harmless to them.
 */
#pragma once
// Setting keys owned by the generator: signal choices, frequencies, phase, level sliders, sweeps
// and their presets.
// The strings are the names stored in the settings file.

namespace generatorkeys {

// GeneratorState loads the plain key into the left channel's variable and the key ending in R into
// the right one's. The pairs below follow the same scheme.
inline constexpr const char* kCurrentFrequency = "currentFrequency";
inline constexpr const char* kCurrentFrequencyR = "currentFrequencyR";
// A linear factor: the panel stores 0.1 for -20 dB.
inline constexpr const char* kGenPanelLevelFactor = "genPanelLevelFactor";
// In degrees, limited to -180..180 on loading.
inline constexpr const char* kGeneratorPhase = "generatorPhase";
// Slider positions are fractions from 0 to 1, not decibels.
inline constexpr const char* kLevelSliderPositionPink = "levelSliderPositionPink";
inline constexpr const char* kLevelSliderPositionPinkR = "levelSliderPositionPinkR";
inline constexpr const char* kLevelSliderPositionSine = "levelSliderPositionSine";
inline constexpr const char* kLevelSliderPositionSineR = "levelSliderPositionSineR";
inline constexpr const char* kLevelSliderPositionSquare = "levelSliderPositionSquare";
inline constexpr const char* kLevelSliderPositionSquareR = "levelSliderPositionSquareR";
inline constexpr const char* kLevelSliderPositionWhite = "levelSliderPositionWhite";
inline constexpr const char* kLevelSliderPositionWhiteR = "levelSliderPositionWhiteR";
inline constexpr const char* kOctaveMode = "octaveMode";
inline constexpr const char* kOctaveModeR = "octaveModeR";
// Loaded into speakerOverride.
inline constexpr const char* kOutputOverride = "outputOverride";
inline constexpr const char* kPinkModeSelection = "pinkModeSelection";
inline constexpr const char* kPinkModeSelectionR = "pinkModeSelectionR";
inline constexpr const char* kRepetitionMs = "repetitionMs";
inline constexpr const char* kRepetitionRate = "repetitionRate";
// The left generator's own waveform, 0..3. It is kept apart from kSignalSelected, which can also
// hold the panel's surround choice.
inline constexpr const char* kSignalMode = "signalMode";
inline constexpr const char* kSignalModeR = "signalModeR";
inline constexpr const char* kSignalSelected = "signalSelected";
inline constexpr const char* kSineModeSelection = "sineModeSelection";
inline constexpr const char* kSineModeSelectionR = "sineModeSelectionR";
inline constexpr const char* kSmptePink = "smptePink";
inline constexpr const char* kSweepHighFrequency = "sweepHighFrequency";
inline constexpr const char* kSweepLowFrequency = "sweepLowFrequency";
// A preset is spread over three keys with the same final digit: low, high and time.
inline constexpr const char* kSweepPresetHigh1 = "sweepPresetHigh1";
inline constexpr const char* kSweepPresetHigh2 = "sweepPresetHigh2";
inline constexpr const char* kSweepPresetHigh3 = "sweepPresetHigh3";
inline constexpr const char* kSweepPresetHigh4 = "sweepPresetHigh4";
inline constexpr const char* kSweepPresetLow1 = "sweepPresetLow1";
inline constexpr const char* kSweepPresetLow2 = "sweepPresetLow2";
inline constexpr const char* kSweepPresetLow3 = "sweepPresetLow3";
inline constexpr const char* kSweepPresetLow4 = "sweepPresetLow4";
inline constexpr const char* kSweepPresetTime1 = "sweepPresetTime1";
inline constexpr const char* kSweepPresetTime2 = "sweepPresetTime2";
inline constexpr const char* kSweepPresetTime3 = "sweepPresetTime3";
inline constexpr const char* kSweepPresetTime4 = "sweepPresetTime4";
inline constexpr const char* kSweepTime = "sweepTime";
// Loaded into genWarbleOn.
inline constexpr const char* kWobble = "wobble";

}  // namespace generatorkeys

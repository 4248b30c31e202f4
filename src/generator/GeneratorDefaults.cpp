/*
 * Builds a fresh map from setting key to starting value and returns it by value, so a caller may
 * change its copy freely. The keys are the ones GeneratorState and the pop-up panel read, so a new
 * setting needs the same key constant here and there. The speaker override and the output mode,
 * which GeneratorState also loads, have no entry in this map.
 */
#include "generator/GeneratorDefaults.h"

#include <QVariant>

#include "generator/GeneratorSettingKeys.h"

QVariantMap generatorDefaults() {
    // The C++ type of each literal becomes the type held in the QVariant: 1 is an int, 4.0 a
    // double and 4.0f a float. Signal mode 0 is sine. The level factor is linear, not in decibels:
    // 0.8 is about -1.94 dB. Each sweep preset is a low, high and time triple, so preset 2 runs
    // from 200 to 10000 with a time of 5.
    return QVariantMap{
        {generatorkeys::kSmptePink, QVariant(1)},
        {generatorkeys::kCurrentFrequency, QVariant(1000.0)},
        {generatorkeys::kCurrentFrequencyR, QVariant(1000.0)},
        {generatorkeys::kSignalMode, QVariant(0)},
        {generatorkeys::kSignalModeR, QVariant(0)},
        {generatorkeys::kOctaveMode, QVariant(1)},
        {generatorkeys::kOctaveModeR, QVariant(1)},
        {generatorkeys::kSineModeSelection, QVariant(1)},
        {generatorkeys::kSineModeSelectionR, QVariant(1)},
        {generatorkeys::kPinkModeSelection, QVariant(4)},
        {generatorkeys::kPinkModeSelectionR, QVariant(4)},
        {"currentFineAngle", QVariant(0.0)},
        {"octaveFrequencyIndex", QVariant(5)},
        {generatorkeys::kGeneratorPhase, QVariant(0.0)},
        {generatorkeys::kWobble, QVariant(0)},
        {generatorkeys::kSignalSelected, QVariant(0)},
        {generatorkeys::kGenPanelLevelFactor, QVariant(0.8)},
        {generatorkeys::kSweepLowFrequency, QVariant(20.0)},
        {generatorkeys::kSweepHighFrequency, QVariant(20000.0)},
        {generatorkeys::kSweepTime, QVariant(4.0)},
        {generatorkeys::kLevelSliderPositionSine, QVariant(0.3)},
        {generatorkeys::kLevelSliderPositionSquare, QVariant(0.3)},
        {generatorkeys::kLevelSliderPositionWhite, QVariant(0.75)},
        {generatorkeys::kLevelSliderPositionPink, QVariant(0.9)},
        {generatorkeys::kLevelSliderPositionSineR, QVariant(0.3)},
        {generatorkeys::kLevelSliderPositionSquareR, QVariant(0.3)},
        {generatorkeys::kLevelSliderPositionWhiteR, QVariant(0.75)},
        {generatorkeys::kLevelSliderPositionPinkR, QVariant(0.9)},
        {generatorkeys::kSweepPresetLow1, QVariant(20.0f)},
        {generatorkeys::kSweepPresetHigh1, QVariant(20000.0f)},
        {generatorkeys::kSweepPresetTime1, QVariant(4.0f)},
        {generatorkeys::kSweepPresetLow2, QVariant(200.0f)},
        {generatorkeys::kSweepPresetHigh2, QVariant(10000.0f)},
        {generatorkeys::kSweepPresetTime2, QVariant(5.0f)},
        {generatorkeys::kSweepPresetLow3, QVariant(2000.0f)},
        {generatorkeys::kSweepPresetHigh3, QVariant(4000.0f)},
        {generatorkeys::kSweepPresetTime3, QVariant(3.0f)},
        {generatorkeys::kSweepPresetLow4, QVariant(20.0f)},
        {generatorkeys::kSweepPresetHigh4, QVariant(200.0f)},
        {generatorkeys::kSweepPresetTime4, QVariant(8.0f)},
    };
}

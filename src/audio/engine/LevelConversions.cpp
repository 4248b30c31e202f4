/*
 * Turns linear levels into decibels by taking 20 log10 and adding the calibration, trim and range
 * offsets that apply to the current hardware, and turns decibels back into output factors.
 * Settings are read from shared atomics on each call, so a result follows the range and interface
 * selected at that moment.
 */
#include "audio/engine/LevelConversions.h"

#include <cmath>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/InputFetch.h"

namespace {

// Needs x above 0; the callers return kNoLevelDb first. 0.1 gives -20.
double levelDb(double x) { return 20.0 * std::log10(x); }

// Holds references, so only the trim of the selected range is loaded, at the time of conversion.
struct LineTrims {
    const std::atomic<double>& low;
    const std::atomic<double>& mid;
    const std::atomic<double>& high;
};

// Second-model interface: the trim of the current line range plus the range's fixed offset.
double rangeTrimDb(const LineTrims& t, double lowOffset, double midOffset, double highOffset) {
    switch (currentLineRange.load()) {
    case 0:
        return t.low.load() + lowOffset;
    case 1:
        return t.mid.load() + midOffset;
    case 2:
        return t.high.load() + highOffset;
    // An unknown range adds neither trim nor offset.
    default:
        return 0.0;
    }
}

double lineInputDb(double x, const LineTrims& trims) {
    if (x <= 0.0) return kNoLevelDb;
    const double l = levelDb(x);
    // The second interface takes precedence over the accessory. With x = 0.1, the middle range and
    // a trim of 0, the result is -20 + 15 = -5 dB.
    if (interface2Present.load() != 0) return l + rangeTrimDb(trims, -6.0, 15.0, 49.0);
    if (interfaceAccessoryPresent.load() != 0) return l + iPodTrimRightDb.load();
    return l + lineExternalCalibration.load() + 6.0;
}

}  // namespace

double inputResolutionRms() { return audioBitMode24.load() != 0 ? kInputResolutionRms824 : kInputResolutionRms; }

double resolvedRms(double rms) { return rms < inputResolutionRms() ? 0.0 : rms; }

double resolvedMeanSquare(double meanSquare) {
    const double r = inputResolutionRms();
    // The limit is squared to match a mean square, which gives the same cut-off as resolvedRms
    // without a root.
    return meanSquare < r * r ? 0.0 : meanSquare;
}

double splDbFromRms(double rms) {
    if (rms <= 0.0) return kNoLevelDb;
    return levelDb(rms) + currentInputCalOffsetDb();
}

double levelDbPlus3(double x) { return x <= 0.0 ? kNoLevelDb : levelDb(x) + 3.0; }

double levelDbWithOffset(double x, double offsetDb) { return x <= 0.0 ? kNoLevelDb : levelDb(x) + offsetDb; }

double lineBarDbL(double x) { return lineInputDb(x, {lineTrimLeftLow, lineTrimLeftMid, lineTrimLeftHigh}); }

double lineBarDbR(double x) { return lineInputDb(x, {lineTrimRightLow, lineTrimRightMid, lineTrimRightHigh}); }

double lineBarDb(double x) { return lineInputDb(x, {lineTrimLow, lineTrimMid, lineTrimHigh}); }

double lineOutBarDb(double x) {
    if (x <= 0.0) return kNoLevelDb;
    const LineTrims mono{lineTrimLow, lineTrimMid, lineTrimHigh};
    // The mono trims serve both cases; only the fixed range offsets depend on the interface.
    const double trim = interface2Present.load() != 0 ? rangeTrimDb(mono, -6.0, 15.0, 49.0)
                                                      : rangeTrimDb(mono, -10.0, 6.0, 43.0);
    return levelDb(x) + trim + lineOutputCalibrationDb.load();
}

double dbToLevelFactor(int32_t flag, double db) {
    if (flag == 0) return std::pow(10.0, db / 20.0);
    // With splCalOffset at 0, 102 dB gives factor 1 and 82 dB gives 0.1.
    double x = db - (splCalOffset.load() + 102.0);
    if (weightingFilterIndex.load() == 2 && micCompAllowedWithTestMic()) x += 9.0;
    return std::pow(10.0, x / 20.0);
}

float bandCompensationDb(int32_t index) {
    static constexpr float kCorrections[10] = {9.0f, 5.0f, 2.5f, 0.5f, 0.0f, 0.0f, -1.0f, -3.0f, -1.5f, 2.0f};
    // Checked before the lookup, since index - 3 must stay within 0..9: index 3 reads 9.0 and
    // index 12 reads 2.0.
    if (index < 3 || index > 12 || !micCompAllowed()) return 0.0f;
    return kCorrections[index - 3];
}

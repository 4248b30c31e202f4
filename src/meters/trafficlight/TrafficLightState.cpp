/*
 * Turns the traffic light's numeric settings into seconds, chooser rows and unit texts. A chosen
 * decay mode goes through setTlDecayMode(), which looks its window up in tlLeqSecondsTable and
 * stores both values. The labels come from the same table, so a row's index is its mode number.
 */
#include "meters/trafficlight/TrafficLightState.h"

#include "platform/InitialValues.h"
#include "platform/Localized.h"

namespace {
// A variable added to the header must be listed here too, or resetTrafficLightState() leaves it as
// it was.
const platform::InitialValues initial(tlWeighting, tlDecayMode, tlLeqRestartMode, tlLeqSeconds, tlDecayChoice,
                                      tlVibrateEnabled, tlRedVibrated, tlGreenLevelDb, tlYellowLevelDb, tlRedLevelDb,
                                      tlSumSquares, tlMeanSquare, tlRtSumSquares, tlRtSampleCount, tlRtRms, slcActive,
                                      slcThresholdDb, slcWindowSumSquares, slcWindowCount, slcLevelDb, slcAppliedGain,
                                      slcGain, slcAttackStep, slcReleaseStep, slcFloorDb);
}  // namespace

void resetTrafficLightState() { initial.restore(); }

int32_t tlLeqSecondsForMode(int32_t mode) {
    if (mode < 0 || mode >= kTrafficLightDecayModes) return 0;
    return int32_t(tlLeqSecondsTable[size_t(mode)]);
}

void setTlDecayMode(int32_t mode) {
    tlDecayMode.store(mode, std::memory_order_relaxed);
    tlLeqSeconds.store(tlLeqSecondsForMode(mode), std::memory_order_relaxed);
}

QStringList trafficLightDecayLabels() {
    QStringList labels{platform::localized("FastKey"), platform::localized("SlowKey")};
    for (int mode = TrafficLightLeqFirst; mode < kTrafficLightDecayModes; ++mode) {
        const int s = tlLeqSecondsForMode(mode);
        // 60 s is the first value shown in minutes and 3600 s the last: 60 gives "1 min", 3600 "60
        // min" and 7200 "2 hr".
        if (s < 60)
            labels << QString("%1 sec Leq").arg(s);
        else if (s <= 3600)
            labels << QString("%1 min Leq").arg(s / 60);
        else
            labels << QString("%1 hr Leq").arg(s / 3600);
    }
    return labels;
}

namespace {
const char* const kUnitLabels[] = {"dB", "dBA", "dBC", "dB 32Hz", "dB 63Hz", "dB 32+63Hz", "dB 125Hz"};
}

QString trafficLightUnitLabel(int32_t weighting) {
    if (weighting < 0 || weighting > 6) return {};
    return kUnitLabels[weighting];
}

// A printf format: weighting 1 turns 72.6 into " 73 dBA".
QString trafficLightRealTimeFormat(int32_t weighting) {
    if (weighting < 0 || weighting > 6) return {};
    return QString("%3.0f ") + kUnitLabels[weighting];
}

#include "meters/trafficlight/TrafficLightState.h"

#include "platform/Localized.h"

// The values of the definitions in the header.
void resetTrafficLightState() {
    tlWeighting = TrafficLightAWeighted;
    tlDecayMode = TrafficLightSlow;
    tlLeqRestartMode = TrafficLightLeqRestart;
    tlLeqSeconds = 0;
    tlDecayChoice = 0;
    tlVibrateEnabled = 0;
    tlRedVibrated = 0;
    tlGreenLevelDb = 65.0;
    tlYellowLevelDb = 75.0;
    tlRedLevelDb = 85.0;
    for (auto* v : {&tlSumSquares, &tlMeanSquare, &tlRtSumSquares, &tlRtSampleCount, &slcWindowSumSquares}) *v = 0.0;
    tlRtRms = 0.0f;
    slcActive = 0;
    slcThresholdDb = 85.0f;
    slcWindowCount = 0;
    slcLevelDb = 0.0f;
    slcAppliedGain = 1.0;
    slcGain = 1.0;
    slcAttackStep = 0.09516258196403904;
    slcReleaseStep = 0.000999500166624978;
    slcFloorDb = -90.0f;
}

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

QString trafficLightRealTimeFormat(int32_t weighting) {
    if (weighting < 0 || weighting > 6) return {};
    return QString("%3.0f ") + kUnitLabels[weighting];
}

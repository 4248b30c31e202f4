/*
 * Loads, edits and applies the trigger levels of the daily time zones. The constructor fills the
 * four lists from the settings; the two process functions correct typed values and save them at
 * once. On a tick, setLevelsForTimezone turns the time into seconds after noon, picks the zone and
 * stores its levels in the shared atomics. A start time of 0 means an unused zone throughout, and
 * the level lists must keep kZones entries because they are indexed without a size check.
 */
#include "meters/trafficlight/TrafficLightModel.h"

#include <cmath>
#include <optional>

#include "audio/engine/LevelConversions.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/WallClock.h"
#include "meters/MeterSettingKeys.h"

namespace {

constexpr int32_t kHalfDay = 43200;
constexpr int32_t kDay = 86400;
const char* const kGreenKey = "splTrafficLightGreenLevels";
const char* const kYellowKey = "splTrafficLightYellowLevels";
const char* const kRedKey = "splTrafficLightRedLevels";
const char* const kTimesKey = "splTrafficLightTimeZones";

std::optional<double> finiteNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Exactly four finite numbers, or nothing.
std::optional<QList<double>> fourNumbers(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantList && stored.typeId() != QMetaType::QStringList) return std::nullopt;
    const QVariantList list = stored.toList();
    if (list.size() != TrafficLightModel::kZones) return std::nullopt;
    QList<double> out;
    for (const QVariant& v : list) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (!ok || !std::isfinite(d)) return std::nullopt;
        out << d;
    }
    return out;
}

QList<float> levelList(const QString& key, const QString& triggerKey) {
    platform::Defaults& d = platform::Defaults::standard();
    QList<float> levels;
    // A list is taken whole or not at all: one bad entry drops all four, and the single trigger
    // level then fills every zone and is saved as the new list.
    if (const auto stored = fourNumbers(d.objectForKey(key))) {
        for (double v : *stored) levels << float(v);
        return levels;
    }
    const float trigger = float(d.doubleForKey(triggerKey));
    for (int i = 0; i < TrafficLightModel::kZones; ++i) levels << trigger;
    QVariantList out;
    for (float v : levels) out << double(v);
    d.setObject(key, out);
    return levels;
}

}  // namespace

TrafficLightModel::TrafficLightModel() {
    platform::Defaults& d = platform::Defaults::standard();
    // The single trigger levels stand in the atomics until the first tick publishes a zone's own.
    tlRedLevelDb.store(d.doubleForKey(meterkeys::kRedTriggerLevel), std::memory_order_relaxed);
    tlYellowLevelDb.store(d.doubleForKey(meterkeys::kYellowTriggerLevel), std::memory_order_relaxed);
    tlGreenLevelDb.store(d.doubleForKey(meterkeys::kGreenTriggerLevel), std::memory_order_relaxed);
    yellowLevel = levelList(kYellowKey, meterkeys::kYellowTriggerLevel);
    redLevel = levelList(kRedKey, meterkeys::kRedTriggerLevel);
    greenLevel = levelList(kGreenKey, meterkeys::kGreenTriggerLevel);
    if (const auto stored = fourNumbers(d.objectForKey(kTimesKey))) {
        // Clamped first because converting a double outside the int32_t range is undefined.
        for (double v : *stored) timeZoneTime << int32_t(std::clamp(v, -2147483648.0, 2147483647.0));
    } else {
        timeZoneTime = {0, 0, 0, 0};
        saveTimes();
    }
}

int32_t TrafficLightModel::secondsAfterNoon(const QDateTime& now) {
    QDateTime midnight(now.date(), QTime(0, 0));
    // Before noon the count runs from yesterday's noon. With no clock change, 13:00 is 46,800 s
    // past midnight and gives 3,600; 01:00 is 3,600 s past, moves to yesterday's midnight and
    // gives 46,800.
    if (midnight.secsTo(now) < kHalfDay) midnight = QDateTime(now.addSecs(-kDay).date(), QTime(0, 0));
    return int32_t(midnight.addSecs(kHalfDay).secsTo(now));
}

int32_t TrafficLightModel::zoneForSecond(const QList<int32_t>& starts, int32_t s) {
    // Searched from the last zone down, so the latest one started wins. With starts {0, 3600, 0,
    // 43200}, second 10,000 gives zone 1 (zone 2 is unused) and second 50,000 gives zone 3.
    for (int z = kZones - 1; z >= 1; --z)
        if (z < starts.size() && starts[z] != 0 && starts[z] <= s) return z;
    return 0;
}

void TrafficLightModel::setLevelsForTimezone() { setLevelsForTimezone(platform::currentDateTime()); }

void TrafficLightModel::setLevelsForTimezone(const QDateTime& now) {
    setLevelsForTimezone(now, now.toSecsSinceEpoch());
}

void TrafficLightModel::setLevelsForTimezone(const QDateTime& now, qint64 epochSecond) {
    if (epochSecond != noonEpochSecond_) {
        noonEpochSecond_ = epochSecond;
        noonSeconds_ = secondsAfterNoon(now);
    }
    const int32_t s = noonSeconds_;
    timeZone = zoneForSecond(timeZoneTime, s);
    // timeZone is already up to date here, but the levels go out once per second, so an edit made
    // within a published second takes effect in the next.
    if (s == prevSecond) return;
    prevSecond = s;
    tlGreenLevelDb.store(greenLevel[timeZone], std::memory_order_relaxed);
    tlYellowLevelDb.store(yellowLevel[timeZone], std::memory_order_relaxed);
    tlRedLevelDb.store(redLevel[timeZone], std::memory_order_relaxed);
}

void TrafficLightModel::saveLevels(const QString& key, const QList<float>& levels) {
    QVariantList out;
    for (float v : levels) out << double(v);
    platform::Defaults::standard().setObject(key, out);
}

void TrafficLightModel::saveTimes() {
    QVariantList out;
    for (int32_t v : timeZoneTime) out << v;
    platform::Defaults::standard().setObject(kTimesKey, out);
}

void TrafficLightModel::processTextFieldsGreen(const QString& green, const QString& red, const QString& yellow,
                                               int32_t zone) {
    if (zone < 0 || zone >= kZones) return;
    const std::pair<const QString*, std::pair<QList<float>*, const char*>> fields[] = {
        {&green, {&greenLevel, kGreenKey}}, {&red, {&redLevel, kRedKey}}, {&yellow, {&yellowLevel, kYellowKey}}};
    for (const auto& [text, target] : fields) {
        const auto v = finiteNumber(*text);
        if (!v) continue;
        (*target.first)[zone] = float(*v);
        saveLevels(target.second, *target.first);
    }
    // Checked after all three fields are stored, and yellow before red, because red must clear the
    // corrected yellow. Green 90, yellow 85, red 95 becomes yellow 100, then red 110. Equal levels
    // stay.
    if (yellowLevel[zone] < greenLevel[zone]) {
        yellowLevel[zone] = greenLevel[zone] + 10.0f;
        saveLevels(kYellowKey, yellowLevel);
    }
    if (redLevel[zone] < yellowLevel[zone]) {
        redLevel[zone] = yellowLevel[zone] + 10.0f;
        saveLevels(kRedKey, redLevel);
    }
}

int32_t TrafficLightModel::startTimeFromText(const QString& text) {
    // "h:mm" reads as minutes and seconds, so times 60 are hours and minutes.
    int64_t t = int64_t(GeneratorPanel::timeFieldToSeconds(text)) * 60;
    const QString trimmed = text.trimmed();
    const QString suffix = trimmed.size() >= 4 ? trimmed.right(2) : QString();
    if (!suffix.isEmpty()) platform::logf("got ampm=%s", qPrintable(suffix));
    const bool am = suffix.compare("am", Qt::CaseInsensitive) == 0;
    const bool pm = suffix.compare("pm", Qt::CaseInsensitive) == 0;
    // An hour past 12 is a 24-hour time on either clock ("18:00" is never 6 am).
    if (!am && !pm && (clockIs24Hour.load(std::memory_order_relaxed) || t / 3600 > 12)) {
        // A 24-hour clock time: counted from midnight, so noon is 0 and 00:30 is 45,000.
        t = ((t - kHalfDay) % kDay + kDay) % kDay;
        return int32_t(t);
    }
    // 12 o'clock starts its half of the day.
    if (t / 3600 == 12) t -= kHalfDay;
    if (am) t += kHalfDay;
    return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

void TrafficLightModel::processTimeTextField(const QString& text, int32_t zone) {
    if (zone < 1 || zone >= kZones) return;
    const int32_t t = startTimeFromText(text);
    // A time of 0 passes and clears the zone. An unused preceding zone holds 0, so any positive
    // time is later than it.
    if (t != 0 && t <= timeZoneTime[zone - 1]) {
        timeZoneTime[zone] = 0;
        auto alert = platform::Alert::make(
            "Time Not Later",
            "Times must be entered in ascending order. Each time must be later than the previous time.");
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
    } else {
        timeZoneTime[zone] = t;
    }
    // Saved on both paths, so a refused entry leaves the zone cleared in the settings too.
    saveTimes();
}

float tlBandCorrectionDb(int32_t weighting) {
    // The mean is taken in dB: corrections of 2 and 4 give 3.
    if (weighting == TrafficLightBands32And63) return (bandCompensationDb(3) + bandCompensationDb(4)) / 2.0f;
    if (weighting == TrafficLightBand125) return bandCompensationDb(5);
    return bandCompensationDb(weighting);
}

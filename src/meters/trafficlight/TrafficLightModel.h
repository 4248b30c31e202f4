#pragma once
// The traffic light's thresholds: green, yellow and red levels for up to four daily time zones.
// Zone 0 holds whenever no later zone has started; zones 1 to 3 start at times counted in
// seconds after 12:00 noon, so that an evening running past midnight is one ascending sequence.
// Each tick publishes the zone in force into tlGreenLevelDb, tlYellowLevelDb and tlRedLevelDb.
// Main thread only.
#include <cstdint>
#include <limits>

#include <QDateTime>
#include <QList>
#include <QString>

class TrafficLightModel {
public:
    static constexpr int kZones = 4;

    // Reads the trigger levels and the four lists from the settings; a missing or malformed
    // list is rebuilt and saved.
    TrafficLightModel();

    // Picks the zone in force now (the platform's wall clock, or that time read already) and
    // publishes its levels when the second changed since the last publication.
    void setLevelsForTimezone();
    void setLevelsForTimezone(const QDateTime& now);
    // The same for a caller that has now's second since the epoch already: taking it from a
    // local time looks the time zone up again.
    void setLevelsForTimezone(const QDateTime& now, qint64 epochSecond);
    // Typed levels for zone z, in the order green, red, yellow; text that is not a finite number
    // leaves that level as it was. Then yellow is kept at or above green and red at or above
    // yellow (10 dB above, when they were below).
    void processTextFieldsGreen(const QString& green, const QString& red, const QString& yellow, int32_t zone);
    // A typed start time for zone 1..3 (zone 0 has none). Refused, with the "Time Not Later"
    // alert, when it is not later than the preceding zone's start; that zone is then cleared.
    void processTimeTextField(const QString& text, int32_t zone);

    // Seconds after the last noon: 0 at noon, 86,399 just before the next.
    static int32_t secondsAfterNoon(const QDateTime& now);
    // The zone in force s seconds after noon for these start times.
    static int32_t zoneForSecond(const QList<int32_t>& starts, int32_t s);
    // A time text as the time field shows it ("7:00am", "1:30pm", "1:30", "22:00") in seconds
    // after noon; inverse of GeneratorPanel::secondsToTimeField(s, true) in both clock forms.
    static int32_t startTimeFromText(const QString& text);

    int32_t timeZone = 0;
    QList<float> yellowLevel, redLevel, greenLevel;
    QList<int32_t> timeZoneTime;
    int32_t prevSecond = -1;  // none yet: the first tick always publishes
    // The last instant's whole second and its seconds after noon: each local-time step of
    // secondsAfterNoon looks the time zone up, and the ticks of one second share the answer.
    qint64 noonEpochSecond_ = std::numeric_limits<qint64>::min();
    int32_t noonSeconds_ = 0;

private:
    void saveLevels(const QString& key, const QList<float>& levels);
    void saveTimes();
};

// dB added to the traffic light's level for its band weightings: the built-in microphone's band
// correction (0 for weightings 0 to 2, and whenever compensation is off).
float tlBandCorrectionDb(int32_t weighting);

// Time zones, typed levels and start times, the stored lists and the band correction.
#include <QVariantList>

#include "TrafficLightFixture.h"
#include "audio/engine/AudioState.h"
#include "meters/trafficlight/TrafficLightModel.h"

using TrafficLightModelTest = TrafficLightFixture;

// Each list entry is a zone's start in seconds after noon, and a 0 means that the zone has no
// start. With 18:00 (21600) and 23:00 (39600) set, a start already belongs to its own zone: 21600
// gives 1, 39599 is still 1, and 39600 gives 2. Zone 2 then lasts to 11:59 (86340), because zone 3
// is not set.
TEST_F(TrafficLightModelTest, ZoneInForceBySecondsAfterNoon) {
    const QList<int32_t> starts = {0, 21600, 39600, 0};
    const std::pair<int32_t, int32_t> cases[] = {
        {21540, 0}, {21600, 1}, {39599, 1}, {39600, 2}, {86340, 2}, {0, 0}, {100, 0},
    };
    for (const auto& [s, zone] : cases) EXPECT_EQ(TrafficLightModel::zoneForSecond(starts, s), zone) << s;
    // Only zone 3 set: from its start until noon.
    const QList<int32_t> only3 = {0, 0, 0, 30000};
    // The zeros of zones 1 and 2 must not count as starts already passed, so 29999 stays in zone
    // 0. Second 0 is noon, where a new round begins in zone 0.
    EXPECT_EQ(TrafficLightModel::zoneForSecond(only3, 29999), 0);
    EXPECT_EQ(TrafficLightModel::zoneForSecond(only3, 30000), 3);
    EXPECT_EQ(TrafficLightModel::zoneForSecond(only3, 86399), 3);
    EXPECT_EQ(TrafficLightModel::zoneForSecond(only3, 0), 0);
}

// Counting from noon keeps an evening and the night after it in one rising range, so starts
// compare without a wrap at midnight: 23:00 is 11 h or 39600, and 0:30 the next day is 12.5 h or
// 45000.
TEST_F(TrafficLightModelTest, SecondsAfterNoonAcrossMidnight) {
    const QDate day(2026, 3, 10);
    EXPECT_EQ(TrafficLightModel::secondsAfterNoon(QDateTime(day, QTime(12, 0))), 0);
    EXPECT_EQ(TrafficLightModel::secondsAfterNoon(QDateTime(day, QTime(17, 59))), 21540);
    EXPECT_EQ(TrafficLightModel::secondsAfterNoon(QDateTime(day, QTime(23, 0))), 39600);
    EXPECT_EQ(TrafficLightModel::secondsAfterNoon(QDateTime(day.addDays(1), QTime(11, 59))), 86340);
    EXPECT_EQ(TrafficLightModel::secondsAfterNoon(QDateTime(day.addDays(1), QTime(0, 30))), 45000);
}

TEST_F(TrafficLightModelTest, TheZonesThresholdsArePublishedAtItsStart) {
    TrafficLightModel m;
    m.timeZoneTime = {0, 21600, 0, 0};
    m.redLevel = {85, 75, 85, 85};
    m.yellowLevel = {75, 65, 75, 75};
    m.greenLevel = {65, 55, 65, 65};
    // The model reads the wall clock itself. One second before the start zone 0 is still in force
    // with red at 85; at 18:00:00, exactly 21600 s after noon, the same call moves to zone 1 and
    // publishes its three levels.
    wall.setTime(17, 59, 59);
    m.setLevelsForTimezone();
    EXPECT_EQ(m.timeZone, 0);
    EXPECT_EQ(tlRedLevelDb.load(), 85.0);
    wall.setTime(18, 0, 0);
    m.setLevelsForTimezone();
    EXPECT_EQ(m.timeZone, 1);
    EXPECT_EQ(tlRedLevelDb.load(), 75.0);
    EXPECT_EQ(tlYellowLevelDb.load(), 65.0);
    EXPECT_EQ(tlGreenLevelDb.load(), 55.0);
}

// An am or pm suffix settles the half of the day in both clock forms. Without one, the 12-hour
// form takes 1:30 as afternoon (5400), while an hour above 12 can only be 24-hour time. Empty text
// gives 0, the value for no start.
TEST_F(TrafficLightModelTest, TimeTextsReadAsSecondsAfterNoon) {
    const std::pair<const char*, int32_t> twelveHour[] = {
        {"7:00am", 68400},
        {"1:30pm", 5400},
        {"1:30", 5400},
        {"12:30pm", 1800},
        {"12:30am", 45000},
        {"11:59am", 86340},
        {"", 0},
        {"6:00PM", 21600},
        // Typed in the 24-hour form on a 12-hour desktop: read as such.
        {"18:00", 21600},
        {"13:30", 5400},
        {"23:59", 43140},
    };
    for (const auto& [text, s] : twelveHour) EXPECT_EQ(TrafficLightModel::startTimeFromText(text), s) << text;
    clockIs24Hour = true;
    const std::pair<const char*, int32_t> twentyFour[] = {
        {"00:30", 45000}, {"22:00", 36000}, {"12:00", 0}, {"13:30", 5400}, {"7:00am", 68400},
    };
    for (const auto& [text, s] : twentyFour) EXPECT_EQ(TrafficLightModel::startTimeFromText(text), s) << text;
}

// The setup field shows a stored start as text and parses it again, so a minute that did not
// survive the round trip would shift a zone's start. The loop begins at 60 because 0 stands for no
// start.
TEST_F(TrafficLightModelTest, EveryShownStartReadsBackInBothClockForms) {
    for (bool h24 : {false, true}) {
        clockIs24Hour = h24;
        int wrong = 0;
        for (int32_t s = 60; s <= 86340; s += 60) {
            const QString text = GeneratorPanel::secondsToTimeField(s, true);
            // The counter goes up on each mismatch, but only the first three are printed; the
            // check after the loop reports the total.
            if (TrafficLightModel::startTimeFromText(text) != s && wrong++ < 3)
                ADD_FAILURE() << s << " " << text.toStdString();
        }
        EXPECT_EQ(wrong, 0) << (h24 ? "24-hour" : "12-hour");
    }
}

TEST_F(TrafficLightModelTest, TypedLevelsAreKeptInOrderAndSaved) {
    TrafficLightModel m;
    // The texts come as green, red, yellow. Yellow typed as 60 would lie below green at 65, so it
    // comes out at 75; in the next call red typed as 70 would lie below yellow at 75, so red stays
    // at 85. Equal levels are allowed, as the 70, 70, 70 of zone 2 shows.
    m.processTextFieldsGreen("65", "85", "60", 1);
    EXPECT_EQ(m.yellowLevel[1], 75.0f);
    EXPECT_EQ(m.redLevel[1], 85.0f);
    m.processTextFieldsGreen("65", "70", "75", 1);
    EXPECT_EQ(m.redLevel[1], 85.0f);
    m.processTextFieldsGreen("70", "70", "70", 2);
    EXPECT_EQ(m.greenLevel[2], 70.0f);
    EXPECT_EQ(m.yellowLevel[2], 70.0f);
    EXPECT_EQ(m.redLevel[2], 70.0f);
    const QVariantList stored = defaults().objectForKey("splTrafficLightRedLevels").toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[1].toDouble(), 85.0);
    EXPECT_EQ(stored[2].toDouble(), 70.0);
    // Text that is no finite number changes nothing.
    for (const char* bad : {"nan", "inf", "abc", ""}) {
        m.processTextFieldsGreen(bad, bad, bad, 2);
        EXPECT_EQ(m.greenLevel[2], 70.0f) << bad;
        EXPECT_EQ(m.redLevel[2], 70.0f) << bad;
    }
    // A new model starts from what was saved.
    TrafficLightModel again;
    EXPECT_EQ(again.yellowLevel[1], 75.0f);
    EXPECT_EQ(again.redLevel[2], 70.0f);
}

// A start must be strictly later than the one before it: 6:00pm for zone 2 equals zone 1's start,
// so it is refused with an alert and the zone stays unset. Clearing a start with empty text raises
// no alert, hence the count that is still 1.
TEST_F(TrafficLightModelTest, StartTimesMustAscend) {
    TrafficLightModel m;
    m.processTimeTextField("6:00pm", 1);
    EXPECT_EQ(m.timeZoneTime[1], 21600);
    EXPECT_TRUE(alerts.alerts.empty());
    m.processTimeTextField("6:00pm", 2);
    EXPECT_EQ(m.timeZoneTime[2], 0);
    ASSERT_EQ(alerts.countTitled("Time Not Later"), 1);
    EXPECT_EQ(alerts.last()->message,
              "Times must be entered in ascending order. Each time must be later than the previous time.");
    m.processTimeTextField("11:00pm", 2);
    EXPECT_EQ(m.timeZoneTime[2], 39600);
    m.processTimeTextField("", 2);
    EXPECT_EQ(m.timeZoneTime[2], 0);
    EXPECT_EQ(alerts.alerts.size(), 1u);
    m.processTimeTextField("3:00pm", 0);  // zone 0 has no start
    EXPECT_EQ(m.timeZoneTime[0], 0);
    const QVariantList stored = defaults().objectForKey("splTrafficLightTimeZones").toList();
    ASSERT_EQ(stored.size(), 4);
    EXPECT_EQ(stored[1].toInt(), 21600);
}

// Each list is judged on its own. Red has two entries and is refilled from the single stored
// trigger level of 90, yellow holds a text and falls back to 75, and green has four numbers and is
// kept. The constructor also writes the rebuilt lists back and publishes the red level.
TEST_F(TrafficLightModelTest, StoredListsOfTheWrongShapeAreRebuilt) {
    defaults().setDouble("redTriggerLevel", 90.0);
    defaults().setObject("splTrafficLightRedLevels", QVariantList{80.0, 81.0});
    defaults().setObject("splTrafficLightYellowLevels", QVariantList{70.0, "x", 71.0, 72.0});
    defaults().setObject("splTrafficLightGreenLevels", QVariantList{60.0, 61.0, 62.0, 63.0});
    defaults().setObject("splTrafficLightTimeZones", QVariantList{0, 100});
    TrafficLightModel m;
    EXPECT_EQ(m.redLevel, (QList<float>{90, 90, 90, 90}));
    EXPECT_EQ(m.yellowLevel, (QList<float>{75, 75, 75, 75}));
    EXPECT_EQ(m.greenLevel, (QList<float>{60, 61, 62, 63}));
    EXPECT_EQ(m.timeZoneTime, (QList<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(defaults().objectForKey("splTrafficLightRedLevels").toList().size(), 4);
    EXPECT_EQ(defaults().objectForKey("splTrafficLightTimeZones").toList().size(), 4);
    EXPECT_EQ(tlRedLevelDb.load(), 90.0);
}

TEST_F(TrafficLightModelTest, BandCorrectionFollowsCompensation) {
    // The index is the weighting. Entry 5 covers the two bands of weightings 3 and 4, and its 7 dB
    // is the midpoint of their 9 and 5.
    const float with[] = {0, 0, 0, 9.0f, 5.0f, 7.0f, 2.5f};
    inputIsPhoneMicrophone = 1;  // the corrections are the phone microphone's
    for (int compensation : {1, 0}) {
        micCompensationEnabled = compensation;
        for (int w = 0; w <= 6; ++w) EXPECT_FLOAT_EQ(tlBandCorrectionDb(w), compensation ? with[w] : 0.0f) << w;
    }
    inputIsPhoneMicrophone = 0;
}

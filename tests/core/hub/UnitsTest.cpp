// Units and number formatting: level units (also under a comma locale), clock texts, distance
// and temperature texts, notes, local numbers and the buffer and list helpers.
#include <clocale>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"

namespace {

// Compares the conversions and texts of GeneratorPanel with exact strings, padding included. Many
// of the functions are static and take their unit or clock form from globals such as
// distanceUnitsSetting and clockIs24Hour, which the fixture sets and some tests change half way,
// so the order of lines within a test matters. The hub member serves the calls that need an
// object, two of which leave state in it: the last note name and a number formatter made on first
// use.
class UnitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        distanceUnitsSetting = 0;
        delayTemperature = 20.0;
        clockIs24Hour = false;
    }
    void TearDown() override {
        distanceUnitsSetting = 0;
        clockIs24Hour = true;
        // Two tests make German the default locale; without this, later tests would get decimal
        // commas.
        QLocale::setDefault(QLocale::c());
    }
    TempDataDir dir;
    GeneratorPanel hub;
};

// Shared by the plain and the comma locale test, so both expect the same characters. The voltages
// fit together: 0 dBu is -2.2 dBV, 10^(-2.2/20) is 0.776 Vrms, times 2.828 that is 2.196 peak to
// peak and times 0.9 it is 0.699 average. At +4 the same steps start from 1.8 dBV and 1.230. Units
// outside 0 to 4 give an empty text.
void expectUnitTexts(const GeneratorPanel& hub) {
    const char* zero[] = {"   0.0", "  -2.2", " 0.776", " 2.196", " 0.699", ""};
    for (int unit = 0; unit < 6; ++unit) EXPECT_EQ(hub.convertFromDb(0.0, unit), zero[unit]) << unit;
    const char* plus4[] = {" 1.230", " 3.480", " 1.108"};
    // The table starts at unit 2, the first voltage, hence the offset.
    for (int unit = 2; unit < 5; ++unit) EXPECT_EQ(hub.convertFromDb(4.0, unit), plus4[unit - 2]) << unit;
    EXPECT_EQ(hub.convertFromDb(0.0, -1), "");
}

TEST_F(UnitsTest, LevelUnitTexts) {
    expectUnitTexts(hub);
    EXPECT_DOUBLE_EQ(hub.convertToUnitsFromDb(3.0, 7), 0.0);
    const char* names[] = {"dBu", "dBV", "Vrms", "Vp-p", "Vave"};
    for (int u = 0; u < 5; ++u) EXPECT_EQ(hub.unitsTextForUnit(u), names[u]);
    EXPECT_EQ(hub.unitsTextForUnit(5), "");
    EXPECT_EQ(hub.unitsTextForUnit(-1), "");
}

TEST_F(UnitsTest, LevelUnitTextsUnderCommaLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale may overwrite the text the pointer refers to.
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the locale as it was, so skipping here has nothing to put back.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE")) GTEST_SKIP() << "no de_DE locale";
    // The C locale and Qt's default locale are separate settings, and a decimal comma could come
    // in through either.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    expectUnitTexts(hub);
    // Restores the categories together; the next line then fixes the numeric one to the decimal
    // point whatever was saved.
    std::setlocale(LC_ALL, saved.c_str());
    std::setlocale(LC_NUMERIC, "C");
}

TEST_F(UnitsTest, TimeFieldToSeconds) {
    // Fields count in base 60 from the right: 1:02:03 is 3600 + 120 + 3 = 3723. An empty field is
    // 0, text after a number is dropped and a fourth field is ignored. The sign belongs to its own
    // field, so -1:30 is -60 + 30 = -30. Results too large for 32 bits stop at the limit: 999999
    // hours would be 3599996400 seconds.
    const std::pair<const char*, int32_t> cases[] = {
        {"90", 90},
        {"1:30", 90},
        {"1:02:03", 3723},
        {"1:", 60},
        {":30", 30},
        {" 2:5x", 125},
        {"abc", 0},
        {"-1:30", -30},
        {"1:2:3:4", 3723},
        {"999999:00:00", std::numeric_limits<int32_t>::max()},
        {"-999999:00:00", std::numeric_limits<int32_t>::min()},
        {"99999999999999999999", std::numeric_limits<int32_t>::max()},
    };
    for (const auto& [text, seconds] : cases) EXPECT_EQ(GeneratorPanel::timeFieldToSeconds(text), seconds) << text;
}

TEST_F(UnitsTest, ClockTexts) {
    EXPECT_EQ(GeneratorPanel::secondsToTimeField(90), "01:30");
    EXPECT_EQ(GeneratorPanel::secondsToFullTimeField(0), "00:00:00");
    EXPECT_EQ(GeneratorPanel::secondsToFullTimeField(3723), "01:02:03");
    // s counts from noon when sinceNoon is set and from midnight otherwise. 45000 seconds are
    // twelve and a half hours, so they give 12:30am counted from noon and 12:30pm counted from
    // midnight.
    struct Case {
        int32_t s;
        bool sinceNoon;
        const char* text;
    };
    // 12-hour form: pm from noon on, am from midnight on.
    const Case twelve[] = {
        {0, true, "12:00pm"},      {3600, true, "01:00pm"},   {45000, true, "12:30am"},
        {46800, true, "01:00am"},  {46800, false, "01:00pm"}, {43200, false, "12:00pm"},
        {45000, false, "12:30pm"}, {0, false, "12:00am"},     {41400, true, "11:30pm"},
    };
    for (const Case& c : twelve)
        EXPECT_EQ(GeneratorPanel::secondsToTimeField(c.s, c.sinceNoon), c.text) << c.s << " " << c.sinceNoon;
    clockIs24Hour = true;
    EXPECT_EQ(GeneratorPanel::secondsToTimeField(0, true), "12:00");
    // Twelve hours after noon is midnight, which must wrap to 00:00 and not read 24:00.
    EXPECT_EQ(GeneratorPanel::secondsToTimeField(43200, true), "00:00");
    EXPECT_EQ(GeneratorPanel::secondsToTimeField(45000, false), "12:30");
    // Keeps the 12-hour form although clockIs24Hour is set at this point.
    EXPECT_EQ(GeneratorPanel::secondsToTimeOfDayField(13 * 3600 + 5 * 60), "01:05 PM");
}

TEST_F(UnitsTest, DistanceTexts) {
    EXPECT_EQ(GeneratorPanel::distanceStringForMeters(1.0f), "1000 mm");
    EXPECT_EQ(GeneratorPanel::distanceStringForMeters(1.2f), "1.200 m");
    EXPECT_EQ(GeneratorPanel::distanceStringForMeters(1.1f), "1.100 m");
    // 1 m is 39.37 inches, or 3 feet and 3.37 inches; 1.5 m is 59.06 inches and appears as inches
    // alone.
    const std::pair<float, const char*> feet[] = {
        {0.1f, "3.9\""}, {1.0f, "3' 3.4\""}, {1.5f, " 59\""}, {10.0f, "32' 9.7\""}};
    for (const auto& [m, text] : feet) EXPECT_EQ(GeneratorPanel::distanceStringForM(m), text) << m;
    EXPECT_EQ(GeneratorPanel::distanceInchStringForM(1.0f), "39.4\"");
    EXPECT_EQ(GeneratorPanel::distanceInchStringForM(0.0254f), "  1\"");
    EXPECT_EQ(GeneratorPanel::temperatureDisplayString(20), "68.0\u00B0 F");
    EXPECT_NEAR(GeneratorPanel::speedOfSound(), 343.42f, 1e-3);
    // Sound travels 34.34 m in 100 ms, or 112.7 feet, which in steps of 10 becomes 110.
    EXPECT_EQ(GeneratorPanel::timeToDistanceStringForMs(100.0, 10), "110'");

    distanceUnitsSetting = 1;
    EXPECT_EQ(GeneratorPanel::distanceStringForM(1.2f), "1.200 m");
    // 343.42 m/s for 10 ms is 3.434 m.
    EXPECT_EQ(GeneratorPanel::timeToDistanceStringForMs(10.0), "3.434 m");
    EXPECT_EQ(GeneratorPanel::temperatureDisplayString(20), "20.0\u00B0 C");
    EXPECT_NEAR(GeneratorPanel::distanceToTime(343.42f), 1.0f, 1e-6);

    distanceUnitsSetting = 2;  // no such setting: no text
    EXPECT_TRUE(GeneratorPanel::distanceStringForM(1.0f).isNull());
    EXPECT_TRUE(GeneratorPanel::timeToDistanceStringForMs(10.0).isNull());
    EXPECT_EQ(GeneratorPanel::distanceToTime(10.0f), 0.0f);
}

TEST_F(UnitsTest, NotesForFrequencies) {
    // A frequency between two notes gets the nearer one: 1000 Hz lies closer to B5 at 988 than to
    // C6 at 1047. Below A0, and for zero, negative, NaN and infinite input, there is no note.
    const std::pair<float, const char*> cases[] = {
        {27.5f, "A0"},   {261.63f, "C4"},     {440.0f, "A4"},
        {1000.0f, "B5"}, {26.0f, ""},         {0.0f, ""},
        {-5.0f, ""},     {std::nanf(""), ""}, {std::numeric_limits<float>::infinity(), ""}};
    for (const auto& [hz, note] : cases) {
        EXPECT_EQ(hub.noteForFrequency(hz), note) << hz;
        // The member follows the return value, also when that is empty, so the note of an earlier
        // call does not linger.
        EXPECT_EQ(hub.noteName, note);
    }
    EXPECT_EQ(hub.rpmForFrequency(50.0f), "3000 RPM");
    EXPECT_EQ(hub.rpmForFrequency(0.5f), "30 RPM");
}

TEST_F(UnitsTest, LocalNumbers) {
    // The second argument is an upper limit for the decimals: no zeros are added to reach it, and
    // thousands are not grouped.
    EXPECT_EQ(hub.localNumber(1234.5, 2), "1234.5");
    EXPECT_EQ(hub.localNumber(2.0, 3), "2");
    GeneratorPanel german;  // its formatter is made on first use, in the locale then current
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.localNumber(1234.5, 2), "1234,5");
    EXPECT_EQ(german.localNumber(0.776, 1), "0,8");
}

// The last part of the domain may have four letters but not one or six, and the whole text has to
// match: the last case contains a valid address and is still refused.
TEST_F(UnitsTest, EmailPattern) {
    EXPECT_TRUE(GeneratorPanel::NSStringIsValidEmail("ann.lee+x@mail.example.org"));
    EXPECT_TRUE(GeneratorPanel::NSStringIsValidEmail("a@b.info"));
    EXPECT_FALSE(GeneratorPanel::NSStringIsValidEmail("a@b.c"));
    EXPECT_FALSE(GeneratorPanel::NSStringIsValidEmail("a@b.museum"));
    EXPECT_FALSE(GeneratorPanel::NSStringIsValidEmail("a@bcom"));
    EXPECT_FALSE(GeneratorPanel::NSStringIsValidEmail("x a@b.com"));
}

TEST_F(UnitsTest, Buffers) {
    double b[] = {0.1, -0.5, 0.25};
    // The maximum is taken by magnitude, so -0.5 counts as 0.5; an empty buffer gives 0.
    EXPECT_DOUBLE_EQ(GeneratorPanel::findMaxInBuffer(b, 3), 0.5);
    EXPECT_DOUBLE_EQ(GeneratorPanel::findMaxInBuffer(b, 0), 0.0);
    // Scales the peak to 0.8 in place: the factor is 0.8 / 0.5 = 1.6, which turns -0.5 into -0.8
    // and 0.1 into 0.16.
    GeneratorPanel::normalizeBuffer(b, 3, "b");
    EXPECT_DOUBLE_EQ(b[1], -0.8);
    EXPECT_DOUBLE_EQ(b[0], 0.16);
    double silent[] = {0.0, 0.0};
    // The peak is 0 here, and dividing by it would fill the buffer with NaN.
    GeneratorPanel::normalizeBuffer(silent, 2, "silent");
    EXPECT_EQ(silent[0], 0.0);
    EXPECT_FALSE(std::isnan(silent[1]));
    auto* heap = static_cast<double*>(std::malloc(4 * sizeof(double)));
    // Takes the address of the pointer so that it can clear it, which is what makes the second
    // call harmless.
    GeneratorPanel::freeMemory(&heap);
    EXPECT_EQ(heap, nullptr);
    GeneratorPanel::freeMemory(&heap);  // already clear
    EXPECT_EQ(GeneratorPanel::rgbStrForColor(ColorValue::rgb(1, 0.5, 0.25)), " rgb 1.00 0.50 0.25");
}

TEST_F(UnitsTest, GuardedListAccess) {
    const QVariantList list{"a", 2.5, "7x"};
    EXPECT_TRUE(GeneratorPanel::arrayHasValidItem(&list, 2));
    EXPECT_FALSE(GeneratorPanel::arrayHasValidItem(&list, 3));
    EXPECT_FALSE(GeneratorPanel::arrayHasValidItem(nullptr, 0));
    EXPECT_EQ(GeneratorPanel::stringAtIndex(0, &list), "a");
    // A bad index gives the neutral value of the requested type: an empty text here, 0 for a
    // number and an invalid variant for an object.
    EXPECT_EQ(GeneratorPanel::stringAtIndex(-1, &list), "");
    EXPECT_FLOAT_EQ(GeneratorPanel::floatAtIndex(1, &list), 2.5f);
    // The leading digits of a text are enough, so "7x" reads as 7.
    EXPECT_EQ(GeneratorPanel::intValueInArray(&list, 2), 7);
    EXPECT_EQ(GeneratorPanel::intValueInArray(&list, 9), 0);
    EXPECT_FALSE(GeneratorPanel::objectInArray(&list, 3).isValid());
    // Divides by n - 1: the mean is 5, the squares add up to 32, and the root of 32/7 is 2.138,
    // where 32/8 would give 2. For a single value that divisor would be 0, so the result is set to
    // 0.
    EXPECT_NEAR(GeneratorPanel::standardDeviationFor({2, 4, 4, 4, 5, 5, 7, 9}), 2.13809, 1e-5);
    EXPECT_EQ(GeneratorPanel::standardDeviationFor({3}), 0.0);
}

}  // namespace

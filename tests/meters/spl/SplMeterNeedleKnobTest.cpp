// The needle's angle law, the knob's touch angle, detents, drags and settling.
#include <cmath>

#include <QLabel>
#include <QTest>

#include "MeterFixture.h"
#include "meters/spl/MeterImageView.h"
#include "meters/spl/MeterImages.h"
#include "meters/spl/splMeterUtil.h"

// The turn is linear in the pressure ratio 10^((level - range) / 20), about 81.8 degrees for each
// unit of it. At the range itself the ratio is 1 and the needle stands at 17.83; 10 dB below it is
// 0.316, so 17.83 - 0.684 * 81.8 gives -38.12.
TEST(SplMeterUtilTest, NeedleRotationFollowsSoundPressure) {
    // The travel ends 20 dB below the range and 3.5 dB above it. Levels beyond, such as 30 or 90
    // on the 80 dB range, rest on the same stop as the end itself.
    struct Case {
        float level, range, rotation;
    } cases[] = {
        {60.0f, 80.0f, -55.817f}, {30.0f, 80.0f, -55.817f}, {-999.9f, 40.0f, -55.817f}, {80.0f, 80.0f, 17.830f},
        {78.0f, 80.0f, 1.0f},     {83.5f, 80.0f, 58.437f},  {90.0f, 80.0f, 58.437f},    {130.0f, 140.0f, -38.1230f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(splMeterUtil::pointerRotation(c.level, c.range), c.rotation, 0.001f)
            << c.level << " at range " << c.range;
    // A level that is not a number rests on the low stop, so it never reaches the drawing as a
    // rotation.
    EXPECT_NEAR(splMeterUtil::pointerRotation(NAN, 80.0f), -55.817f, 0.001f);
}

TEST(SplMeterUtilTest, TouchAngleAboutTheKnobCentre) {
    // Zero is straight up and clockwise is positive, with y growing downwards. Straight down reads
    // +180, and the left half is negative. The point (150, 50) lies outside the radius of 50 and
    // still gives its plain 45 degrees.
    struct Case {
        float x, y, angle;
    } cases[] = {{100, 50, 0}, {150, 100, 90}, {100, 150, 180}, {50, 100, -90}, {150, 50, 45}, {50, 150, -135}};
    for (const auto& c : cases)
        EXPECT_NEAR(splMeterUtil::getAngle(c.x, c.y, 100, 100, 50), c.angle, 1e-3) << c.x << "," << c.y;
    // The centre itself and a zero radius give a number, never NaN.
    EXPECT_EQ(splMeterUtil::getAngle(100, 100, 100, 100, 50), 0.0f);
    EXPECT_FALSE(std::isnan(splMeterUtil::getAngle(120, 80, 100, 100, 0)));
}

using SplMeterKnobTest = MeterFixture;

TEST_F(SplMeterKnobTest, NearestDetentAndLimits) {
    auto* m = show(1024, 768);
    // Detents stand 30 degrees apart and a tie goes to the higher one: 44.9 is still 1, 47.6 / 30
    // = 1.59 rounds to 2. Angles outside 0 to 300 take the end detent.
    struct Case {
        float angle;
        int detent;
    } cases[] = {{-5, 0}, {0, 0}, {14.9f, 0}, {15, 1}, {44.9f, 1}, {47.6f, 2}, {284.9f, 9}, {285, 10}, {400, 10}};
    for (const auto& c : cases) EXPECT_EQ(m->pickNearestRange(c.angle), c.detent) << c.angle;

    // Turned on past 300 degrees the knob stops at 300 (140 dB); back below 0 at 0 (40 dB).
    for (int i = 0; i < 20; ++i) m->moveRangeKnob(-20.0f, true);
    EXPECT_FLOAT_EQ(m->rangeKnobAngle(), 300.0f);
    EXPECT_EQ(m->rangeKnobIndex(), 10);
    EXPECT_FLOAT_EQ(m->currentRange(), 140.0f);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), 10);
    for (int i = 0; i < 20; ++i) m->moveRangeKnob(20.0f, true);
    EXPECT_FLOAT_EQ(m->rangeKnobAngle(), 0.0f);
    EXPECT_EQ(m->rangeKnobIndex(), 0);
    EXPECT_FLOAT_EQ(m->currentRange(), 40.0f);
}

TEST_F(SplMeterKnobTest, RepeatedDetentIsNotStoredAgain) {
    auto* m = show(1024, 768);
    m->setRange(4);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), 4);
    // Taking the key away makes a second write visible: if setting detent 4 again stored it, the
    // key would be back.
    defaults().removeObjectForKey("rangeIndex");
    m->setRange(4);
    EXPECT_FALSE(defaults().hasStoredValue("rangeIndex"));
    m->setRange(5);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), 5);
}

TEST_F(SplMeterKnobTest, StoredDetentOutOfRangeIsClamped) {
    struct Case {
        long long stored;
        int detent;
        float range;
    } cases[] = {{-1, 0, 40}, {11, 10, 140}, {99, 10, 140}, {3, 3, 70}};
    for (const auto& c : cases) {
        // The last range set is kept outside the single controller, so it is cleared before each
        // case. Otherwise 99, which clamps to detent 10 just as 11 does, would follow a case that
        // had already set it.
        SplMeterViewController::resetLastRangeSetForTesting();
        defaults().setInteger("rangeIndex", c.stored);
        auto* m = show(1024, 768);
        EXPECT_EQ(m->rangeKnobIndex(), c.detent) << c.stored;
        EXPECT_FLOAT_EQ(m->currentRange(), c.range) << c.stored;
        // The knob glides there from 0 and comes to rest on the detent itself.
        clock.advance(5.0);
        // Steps that cover a fraction of the remainder only creep towards the detent, so the glide
        // has to end by landing on it, with no delta left over.
        EXPECT_FLOAT_EQ(m->rangeKnobAngle(), SplMeterViewController::knobAngleForDetent(c.detent)) << c.stored;
        EXPECT_FLOAT_EQ(m->newRangeKnobDelta(), 0.0f);
        meter.reset();
    }
}

// Mouse positions in the instrument's view for an angle about the knob's centre.
static QPoint knobPoint(SplMeterViewController* m, double degrees, double radius) {
    const QPointF c = m->knob()->frame().center();
    const double a = degrees * M_PI / 180.0;
    return QPointF(c.x() + radius * std::sin(a), c.y() - radius * std::cos(a)).toPoint();
}

TEST_F(SplMeterKnobTest, DragThenGlideOntoTheDetent) {
    defaults().setInteger("rangeIndex", 0);
    auto* m = show(1024, 768);
    QWidget* v = m->meterView();
    // Counter-clockwise by about 47.6 degrees: the knob angle grows, detent 2 (60 dB) is chosen.
    QTest::mousePress(v, Qt::LeftButton, {}, knobPoint(m, 0, 80));
    EXPECT_TRUE(m->touchInRangeKnob());
    for (int i = 1; i <= 8; ++i) QTest::mouseMove(v, knobPoint(m, -47.6 * i / 8, 80));
    const float dragged = m->rangeKnobAngle();
    EXPECT_NEAR(dragged, 47.6f, 1.0f);
    // The detent is already chosen while the knob is still held, before the release.
    EXPECT_EQ(m->rangeKnobIndex(), 2);
    QTest::mouseRelease(v, Qt::LeftButton, {}, knobPoint(m, -47.6, 80));
    EXPECT_FALSE(m->touchInRangeKnob());
    // The delta is the knob angle less the detent's angle, here about -12.4. The release itself
    // leaves the angle alone, and the first settling step then adds about 1.55.
    EXPECT_FLOAT_EQ(m->newRangeKnobDelta(), dragged - 60.0f);

    // Each tick covers an eighth of what is left.
    const float before = m->rangeKnobAngle();
    m->settleKnob();
    EXPECT_NEAR(m->rangeKnobAngle() - before, (60.0f - dragged) / 8, 1e-4);

    // A press during the glide stops it; the release lets it finish on the detent.
    QTest::mousePress(v, Qt::LeftButton, {}, knobPoint(m, 30, 60));
    const float held = m->rangeKnobAngle();
    m->settleKnob();
    EXPECT_FLOAT_EQ(m->rangeKnobAngle(), held);
    QTest::mouseRelease(v, Qt::LeftButton, {}, knobPoint(m, 30, 60));
    clock.advance(3.0);
    EXPECT_FLOAT_EQ(m->rangeKnobAngle(), 60.0f);
    EXPECT_FLOAT_EQ(m->currentRange(), 60.0f);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), 2);
}

TEST_F(SplMeterKnobTest, DragAcrossTopOrBottomTurnsByTheWrappedDifference) {
    defaults().setInteger("rangeIndex", 5);
    auto* m = show(1024, 768);
    // The knob must finish its glide from 0 first, so that both drags start from a known 150
    // degrees.
    clock.advance(5.0);
    ASSERT_FLOAT_EQ(m->rangeKnobAngle(), 150.0f);
    QWidget* v = m->meterView();

    // Across the top, counter-clockwise: from +6 to -6 degrees turns the knob up by 12.
    m->touchesBegan(knobPoint(m, 6, 80), 1);
    m->touchesMoved(knobPoint(m, 6, 80), knobPoint(m, -6, 80));
    EXPECT_NEAR(m->rangeKnobAngle(), 162.0f, 1.0f);
    m->touchesEnded();
    clock.advance(5.0);
    // 162 / 30 = 5.4, so the nearest detent is still 5 and the knob returns to 150.
    ASSERT_FLOAT_EQ(m->rangeKnobAngle(), 150.0f);

    // Across the bottom, clockwise: from +174 to -174 degrees turns it down by 12.
    QTest::mousePress(v, Qt::LeftButton, {}, knobPoint(m, 174, 80));
    // The plain difference is -174 - 174 = -348, which would drive the knob up to its stop.
    // Wrapped into a half turn it is +12, and a positive delta lowers the angle to 138.
    QTest::mouseMove(v, knobPoint(m, -174, 80));
    EXPECT_NEAR(m->rangeKnobAngle(), 138.0f, 1.0f);
    QTest::mouseRelease(v, Qt::LeftButton, {}, knobPoint(m, -174, 80));
}

TEST_F(SplMeterKnobTest, PressOnTheCentreGivesNoNaN) {
    defaults().setInteger("rangeIndex", 3);
    auto* m = show(1024, 768);
    clock.advance(5.0);
    QWidget* v = m->meterView();
    const QPoint centre = m->knob()->frame().center().toPoint();
    const QPointF exact = m->knob()->frame().center();
    // The exact centre lies between pixels, where a mouse event cannot land, so the touch methods
    // are called directly. The centre serves as both the start and the end of a move.
    m->touchesBegan(exact, 1);
    m->touchesMoved(exact, exact + QPointF(0, -40));
    m->touchesMoved(exact + QPointF(0, -40), exact);
    m->touchesEnded();
    QTest::mousePress(v, Qt::LeftButton, {}, centre);
    QTest::mouseMove(v, centre + QPoint(30, 0));
    QTest::mouseRelease(v, Qt::LeftButton, {}, centre + QPoint(30, 0));
    clock.advance(5.0);
    // A NaN would survive all later sums, so one look at the end covers every move before it.
    EXPECT_FALSE(std::isnan(m->rangeKnobAngle()));
    EXPECT_FALSE(std::isnan(m->knob()->rotationDegrees()));
    // The detent is not fixed here: a start a fraction of a pixel from the centre can have any
    // angle. Whichever detent is chosen, the knob must rest exactly on it.
    EXPECT_EQ(m->rangeKnobAngle(), SplMeterViewController::knobAngleForDetent(m->rangeKnobIndex()));
}

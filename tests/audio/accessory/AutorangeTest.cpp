// Accessory auto-ranging and the battery images.
#include <cmath>

#include "PloverboxFixture.h"

// Drives the level-based range switching and the battery pictures of Ploverbox against emulated
// accessories. A test attaches a model, sets the global ranges, gains and switches, then passes a
// level to checkAutorange, where input 0 moves currentMicRange and input 1 moves currentLineRange.
// It then checks the returned flag, the range in memory, the stored setting and, in some tests,
// the frames sent. Because that state is global, tests that go through several models call
// TearDown and SetUp by hand before attaching the next one.
class AutorangeTest : public PloverboxFixture {
protected:
    long long stored(const char* key) { return platform::Defaults::standard().integerForKey(key); }
};

TEST_F(AutorangeTest, Gating) {
    // No accessory.
    EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.9));
    EXPECT_FALSE(Ploverbox::checkAutorange(1, 0.9));
    {
        // Interface with the left input in line mode: no microphone ranging.
        auto e = attach("MW5806");
        stereoLineInputMode = 1;
        // 0.9 is well above the 0.45 that raises the microphone range elsewhere in these tests, so
        // the refusal comes from the line mode and not from the level.
        EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.9));
        EXPECT_EQ(currentMicRange, 0);
    }
    // The framework runs these two only once around a whole test, so a second accessory in the
    // same test needs them called here. The block above has ended by now, so its e is already
    // gone.
    TearDown();
    SetUp();
    {
        auto e = attach("MW5814");
        micAutoRangeEnabled = false;
        EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.9));
    }
    TearDown();
    SetUp();
    auto e = attach("MW5802");
    lineAutoRangeEnabled = false;
    currentLineRange = 0;
    EXPECT_FALSE(Ploverbox::checkAutorange(1, 0.25));
    // Forcing outranks the disabled switch: the same 0.25 that was refused a moment ago now passes
    // the 0.24 limit and moves low to mid.
    lineAutoRangeForced = 1;
    EXPECT_TRUE(Ploverbox::checkAutorange(1, 0.25));
    EXPECT_EQ(currentLineRange, 1);
    EXPECT_EQ(stored("lineInputRange"), 1);
}

TEST_F(AutorangeTest, SwitchToHighSendsTheAccessorysGain) {
    struct Case {
        const char* model;
        const char* frames;
    } cases[] = {
        {"MW5802", "0A 01 01"},
        {"MW5814", "0A 01 01"},
        {"MW5828", "0A 01 03"},
        {"MW5806", "0A 9C E6, 0A 01 04"},
    };
    // The gain settings are the same in each round, so the differing frames come from the model
    // alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TearDown();
        SetUp();
        auto e = attach(c.model);
        // The frames are compared as one exact text, so nothing sent on the battery timer may join
        // them.
        driver->batteryTimer.stop();
        interfaceMicGainLow = 1;
        interfaceMicGainHigh = 4;
        EXPECT_EQ(framesOf(*e, [] { EXPECT_TRUE(Ploverbox::checkAutorange(0, 0.46)); }), c.frames);
        EXPECT_EQ(currentMicRange, 2);
        EXPECT_EQ(stored("micRange"), 2);
        // At the 0.05 s per tick used in the closed-loop test, 75 ticks hold the high range for
        // 3.75 s.
        EXPECT_EQ(micRangeHoldTicks, 75);
    }
}

TEST_F(AutorangeTest, MicrophoneThresholdsAndHold) {
    attach("MW5814");
    EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.45));
    EXPECT_EQ(currentMicRange, 0);
    // The limit itself does not switch; the level must exceed it. The microphone goes from 0
    // straight to 2, skipping the mid range.
    EXPECT_TRUE(Ploverbox::checkAutorange(0, 0.4500001));
    ASSERT_EQ(currentMicRange, 2);
    // The next 74 calls keep the high range, the 75th drops it.
    for (int i = 1; i < 75; ++i) ASSERT_FALSE(Ploverbox::checkAutorange(0, 0.001)) << i;
    EXPECT_EQ(micRangeHoldTicks, 1);
    EXPECT_TRUE(Ploverbox::checkAutorange(0, 0.001));
    EXPECT_EQ(currentMicRange, 0);
    EXPECT_EQ(stored("micRange"), 0);
    EXPECT_EQ(micRangeHoldTicks, 0);
    // After the hold only a level below 0.01 drops it.
    Ploverbox::checkAutorange(0, 0.9);
    // Ending the hold by hand leaves the level as the only condition, and exactly 0.01 is not yet
    // low enough.
    micRangeHoldTicks = 0;
    EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.01));
    EXPECT_EQ(currentMicRange, 2);
    // The mid microphone range is never moved.
    currentMicRange = 1;
    EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.9));
    EXPECT_FALSE(Ploverbox::checkAutorange(0, 0.0));
    EXPECT_EQ(currentMicRange, 1);
}

// Line ranges move one step per call and need no hold to run out. The limits for going up lie far
// above those for coming down: low to mid needs more than 0.24, while mid still stays at 0.01, so
// a level near one limit cannot flip the range back and forth.
TEST_F(AutorangeTest, LineThresholds) {
    attach("MW5806");
    struct Case {
        int from;
        double rms;
        bool changed;
        int to;
        long long storedAfter;  // "lineInputRange" after the call (starts at 9)
    } cases[] = {
        {0, 0.24, false, 0, 9},     {0, 0.2400001, true, 1, 1}, {1, 0.7, false, 1, 9},
        {1, 0.7000001, true, 2, 2}, {1, 0.01, false, 1, 9},     {1, 0.005, true, 0, 9},  // mid to low: not stored
        {2, 0.0115, false, 2, 9},   {2, 0.0114, true, 1, 1},    {5, 0.001, true, 1, 1},  // 5 counts as high
        {5, 0.5, false, 5, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " at " << c.rms);
        // 9 is no range used here, so finding it afterwards proves that the call stored nothing.
        platform::Defaults::standard().setInteger("lineInputRange", 9);
        currentLineRange = c.from;
        EXPECT_EQ(Ploverbox::checkAutorange(1, c.rms), c.changed);
        EXPECT_EQ(currentLineRange, c.to);
        EXPECT_EQ(stored("lineInputRange"), c.storedAfter);
    }
}

TEST_F(AutorangeTest, LineStepWithAMicrophoneAccessoryChangesTheRangeButSendsNothing) {
    auto e = attach("MW5824");
    currentLineRange = 0;
    EXPECT_EQ(framesOf(*e, [] { EXPECT_TRUE(Ploverbox::checkAutorange(1, 0.3)); }), "");
    EXPECT_EQ(currentLineRange, 1);
    EXPECT_EQ(stored("lineInputRange"), 1);
}

// The emulated accessory's gain sits ahead of the input, so the level the meter sees
// depends on the range the driver chose.
TEST_F(AutorangeTest, ClosedLoopThroughTheEmulatedGain) {
    for (const char* model : {"MW5814", "MW5802", "MW5806"}) {
        SCOPED_TRACE(model);
        TearDown();
        SetUp();
        auto e = attach(model);
        interfaceMicGainLow = 0;
        interfaceMicGainHigh = 6;
        Ploverbox::initializeInterface();
        drain();
        const double sourceRms = 0.5;
        int switches = 0;
        double lowest = 1.0;
        for (int tick = 0; tick < 400; ++tick) {  // 20 s of meter ticks
            // Recomputed on each tick, so a range switch changes the very level that the next call
            // judges.
            const double delivered = sourceRms * platform::accessoryInputGain(0);
            lowest = std::min(lowest, delivered);
            if (Ploverbox::checkAutorange(0, delivered)) ++switches;
            clock.advance(0.05);
        }
        // One switch in 400 ticks, far beyond the 75-tick hold, means the range does not swing
        // back once the hold ends.
        EXPECT_EQ(switches, 1);
        EXPECT_EQ(currentMicRange, 2);
        // With a source of 0.5, the two bounds require a high-range gain of at least 0.02 and
        // below 0.9: quiet enough to leave the upper limit, loud enough not to drop back.
        EXPECT_GE(lowest, 0.01);
        EXPECT_LT(lowest, 0.45);
    }
    // Unplugged, the input is no longer scaled.
    emulators.back()->unplug(true);
    EXPECT_FLOAT_EQ(platform::accessoryInputGain(0), 1.0f);
}

TEST_F(AutorangeTest, BatteryDots) {
    struct Case {
        int level;
        const char* image;  // "" none
    } cases[] = {{-2, ""},
                 {-1, ""},
                 {0, "redDot.png"},
                 {144, "redDot.png"},
                 {145, "orangeDot.png"},
                 {159, "orangeDot.png"},
                 {160, "greenDot.png"},
                 {229, "greenDot.png"},
                 {230, "acDot.png"},
                 {255, "acDot.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        // The name lookup takes the level as an argument while the driver's picture follows this
        // global, so both get the same value.
        accessoryBatteryLevel = c.level;
        EXPECT_EQ(Ploverbox::batteryDotImageNameForLevel(c.level), c.image);
        const QImage img = driver->currentBatteryLevelDotImage();
        if (*c.image == 0) {
            EXPECT_TRUE(img.isNull());
        } else {
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(img, QImage(QString(":/images/") + c.image));
        }
    }
    // Every dot and level image is there, so no slot is ever empty.
    ASSERT_EQ(driver->batteryDots.size(), 4);
    for (const QImage& img : driver->batteryDots) EXPECT_FALSE(img.isNull());
    (void)driver->currentBatteryLevelImage();
    ASSERT_EQ(driver->batteryImages.size(), 6);
    for (const QImage& img : driver->batteryImages) EXPECT_FALSE(img.isNull());
}

// Levels on both sides of each step are tried. The steps are finer than those of the dots: the
// green band from 160 to 229 is split at 176 and 198 into images 3, 4 and 5.
TEST_F(AutorangeTest, BatteryLevelImageSteps) {
    const std::pair<int, int> cases[] = {{0, 1},   {144, 1}, {145, 2}, {159, 2}, {160, 3}, {175, 3},
                                         {176, 4}, {197, 4}, {198, 5}, {229, 5}, {230, 6}};
    for (const auto& [level, n] : cases) {
        accessoryBatteryLevel = level;
        EXPECT_EQ(driver->currentBatteryLevelImage(), QImage(QString(":/images/batteryImage%1.png").arg(n))) << level;
    }
    // A negative level gives a null image rather than the lowest step.
    accessoryBatteryLevel = -1;
    EXPECT_TRUE(driver->currentBatteryLevelImage().isNull());
}

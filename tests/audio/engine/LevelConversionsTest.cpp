// Linear values to calibrated decibels and back.
#include <cmath>

#include <gtest/gtest.h>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/LevelConversions.h"

namespace {

class LevelConversionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetAccessoryState();
        resetAudioState();
        resetCalibrationState();
    }
    // Resets again, as the trims, ranges and flags are globals that the next test would inherit.
    void TearDown() override { SetUp(); }
};

// A logarithm of zero is minus infinity and of a negative value not a number, so the functions
// return kNoLevelDb itself, with no offset added.
TEST_F(LevelConversionsTest, EveryConversionReportsNoLevelAtOrBelowZero) {
    for (double x : {0.0, -0.5}) {
        EXPECT_EQ(splDbFromRms(x), kNoLevelDb);
        EXPECT_EQ(levelDbPlus3(x), kNoLevelDb);
        EXPECT_EQ(levelDbWithOffset(x, 12.0), kNoLevelDb);
        EXPECT_EQ(lineBarDbL(x), kNoLevelDb);
        EXPECT_EQ(lineBarDbR(x), kNoLevelDb);
        EXPECT_EQ(lineBarDb(x), kNoLevelDb);
        EXPECT_EQ(lineOutBarDb(x), kNoLevelDb);
    }
    // 20 log10(0.1) = -20, plus 3.
    EXPECT_NEAR(levelDbPlus3(0.1), -17.0, 1e-12);
    EXPECT_NEAR(levelDbWithOffset(10.0, -4.0), 16.0, 1e-12);
}

TEST_F(LevelConversionsTest, SplAddsTheOffsetOfTheCurrentRange) {
    activeCalLowCal = 90.0;
    activeCalLowOffset = 2.5;
    activeCalHighCal = 110.0;
    activeCalHighOffset = -1.0;
    // The range offset is nominal plus correction, 90 + 2.5 = 92.5, and becomes 110 - 1 = 109 when
    // the range changes.
    EXPECT_NEAR(splDbFromRms(0.1), -20.0 + 92.5, 1e-5);
    currentMicRange = 1;
    EXPECT_NEAR(splDbFromRms(0.1), -20.0 + 109.0, 1e-5);
}

TEST_F(LevelConversionsTest, LineInputFollowsTheInterfaceAndRange) {
    lineExternalCalibration = 1.25;
    iPodTrimRightDb = -2.0;
    // The trims all differ, so a wrong side or range shows in the result.
    lineTrimLeftLow = 0.5, lineTrimLeftMid = 0.25, lineTrimLeftHigh = 1.5;
    lineTrimRightLow = -0.5, lineTrimRightMid = -0.25, lineTrimRightHigh = -1.5;
    lineTrimLow = 0.1, lineTrimMid = 0.2, lineTrimHigh = 0.3;

    EXPECT_NEAR(lineBarDbL(1.0), 7.25, 1e-12);  // no interface: external calibration + 6
    EXPECT_NEAR(lineBarDb(0.1), -20.0 + 7.25, 1e-12);
    interfaceAccessoryPresent = 1;  // first model
    // The first model uses this one trim for both sides and adds no range gain.
    EXPECT_NEAR(lineBarDbL(1.0), -2.0, 1e-12);
    EXPECT_NEAR(lineBarDbR(1.0), -2.0, 1e-12);
    interface2Present = 1;  // second model, by range
    // A level of 1.0 is 0 dB, so each result is the trim plus the range's fixed gain: -6, 15 or 49
    // dB. Range 5 gives 0 dB, although the range labels would call it high.
    struct Case {
        int range;
        double left, right, mono;
    } cases[] = {{0, 0.5 - 6, -0.5 - 6, 0.1 - 6},
                 {1, 0.25 + 15, -0.25 + 15, 0.2 + 15},
                 {2, 1.5 + 49, -1.5 + 49, 0.3 + 49},
                 {5, 0.0, 0.0, 0.0}};
    for (const Case& c : cases) {
        currentLineRange = c.range;
        EXPECT_NEAR(lineBarDbL(1.0), c.left, 1e-12) << c.range;
        EXPECT_NEAR(lineBarDbR(1.0), c.right, 1e-12) << c.range;
        EXPECT_NEAR(lineBarDb(1.0), c.mono, 1e-12) << c.range;
    }
}

TEST_F(LevelConversionsTest, LoopedBackOutputAddsTrimRangeOffsetAndOutputCalibration) {
    lineTrimLow = 0.1, lineTrimMid = 0.2, lineTrimHigh = 0.3;
    lineOutputCalibrationDb = 0.75;
    // The second model has the same range gains as the line input; otherwise they are -10, 6 and
    // 43 dB. An unknown range adds nothing, but the output calibration of 0.75 still applies.
    struct Case {
        int interface2, range;
        double expected;
    } cases[] = {{1, 0, 0.1 - 6}, {1, 1, 0.2 + 15}, {1, 2, 0.3 + 49}, {0, 0, 0.1 - 10},
                 {0, 1, 0.2 + 6}, {0, 2, 0.3 + 43}, {0, 3, 0.0},      {1, -1, 0.0}};
    for (const Case& c : cases) {
        interface2Present = c.interface2;
        // Both flags move together, so the rows with 0 run with no interface present at all.
        interfaceAccessoryPresent = c.interface2;
        currentLineRange = c.range;
        EXPECT_NEAR(lineOutBarDb(1.0), c.expected + 0.75, 1e-12) << c.interface2 << " range " << c.range;
    }
}

TEST_F(LevelConversionsTest, DbToLevelFactorTurnsSplIntoOutputFactor) {
    EXPECT_NEAR(dbToLevelFactor(0, -20.0), 0.1, 1e-15);
    splCalOffset = 3.0;
    // With this offset 105 dB is a factor of 1, and 20 dB less is a tenth.
    EXPECT_NEAR(dbToLevelFactor(1, 105.0), 1.0, 1e-12);
    EXPECT_NEAR(dbToLevelFactor(1, 85.0), 0.1, 1e-12);
    // C weighting on the built-in microphone with compensation: 9 dB more.
    weightingFilterIndex = 2;
    micCompensationEnabled = 1;
    // 96 dB is 9 dB short of 105. The compensation makes up exactly that once the input is the
    // phone's microphone.
    EXPECT_NEAR(dbToLevelFactor(1, 96.0), std::pow(10.0, -9.0 / 20.0), 1e-12) << "a desktop input";
    inputIsPhoneMicrophone = 1;
    EXPECT_NEAR(dbToLevelFactor(1, 96.0), 1.0, 1e-12);
    testMicAccessoryPresent = 1;  // still allowed with a test microphone
    EXPECT_NEAR(dbToLevelFactor(1, 96.0), 1.0, 1e-12);
    // USB input ends the compensation even though the phone microphone flag is still set.
    usbInputActive = 1;
    EXPECT_NEAR(dbToLevelFactor(1, 96.0), std::pow(10.0, -9.0 / 20.0), 1e-12);
}

TEST_F(LevelConversionsTest, BandCompensationOnlyForTheBuiltInMicrophone) {
    // Entry 0 belongs to filter index 3 and entry 9 to index 12; indices outside that span give 0.
    const float expected[10] = {9.0f, 5.0f, 2.5f, 0.5f, 0.0f, 0.0f, -1.0f, -3.0f, -1.5f, 2.0f};
    for (int i = 3; i <= 12; ++i) EXPECT_EQ(bandCompensationDb(i), 0.0f) << i;
    micCompensationEnabled = 1;
    EXPECT_EQ(bandCompensationDb(3), 0.0f) << "a desktop's input is not that microphone";
    inputIsPhoneMicrophone = 1;
    for (int i = 3; i <= 12; ++i) EXPECT_EQ(bandCompensationDb(i), expected[i - 3]) << i;
    EXPECT_EQ(bandCompensationDb(2), 0.0f);
    EXPECT_EQ(bandCompensationDb(13), 0.0f);
    // Unlike in dbToLevelFactor, a test microphone switches the band compensation off.
    testMicAccessoryPresent = 1;
    EXPECT_EQ(bandCompensationDb(3), 0.0f);
}

}  // namespace

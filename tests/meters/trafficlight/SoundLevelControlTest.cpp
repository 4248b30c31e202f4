// The level control's gain step, its tables and its settings.
#include <cmath>

#include "TrafficLightFixture.h"
#include "audio/accessory/Ploverbox.h"
#include "generator/GeneratorState.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/TrafficLightRender.h"

using SoundLevelControlTest = TrafficLightFixture;

// Each call is one gain step, and a level above the threshold lowers the gain by a fixed amount.
// From 1.0, eleven steps of 0.0898393 leave about 0.0118; the twelfth would fall below zero, so
// the gain is held at the -90 dB floor, 10^(-4.5) = 3.1623e-5.
TEST_F(SoundLevelControlTest, AttackFromOneToTheFloor) {
    SoundLevelControl slc("SplTL");
    const float floor = float(std::pow(10.0, -90.0 / 20.0));
    double previous = slcGain.load();
    int steps = 0;
    // The bound of 100 ends the loop if the gain stalls above the floor, so the step count fails
    // instead of hanging.
    while (slcGain.load() > floor && steps < 100) {
        slcGainStep(85.5f, 85.0f);
        if (++steps == 1) { EXPECT_NEAR(slcGain.load() - previous, -0.0898393, 1e-7); }
    }
    EXPECT_EQ(steps, 12);
    EXPECT_NEAR(slcGain.load(), 3.1623e-5, 1e-9);
}

// A level equal to the threshold already counts as release. The gain climbs by 0.0009995 a step,
// and (1 - 0.0000316) / 0.0009995 is about 1000.5, so step 1001 reaches the top and is clamped to
// exactly 1.0.
TEST_F(SoundLevelControlTest, ReleaseAtTheThresholdFromTheFloor) {
    SoundLevelControl slc("SplTL");
    slc.setAttenuationToDb(-90.0f);
    slcGainStep(85.0f, 85.0f);
    EXPECT_NEAR(slcGain.load() - 3.16227766e-5, 0.0009995, 1e-7);
    int steps = 1;
    while (slcGain.load() < 1.0 && steps < 5000) {
        slcGainStep(85.0f, 85.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 1001);
    EXPECT_EQ(slcGain.load(), 1.0);
    EXPECT_FLOAT_EQ(slc.attenuationDb(), 0.0f);
    // A gain of zero has no finite decibel value, so 999.9 stands in for it.
    slcGain = 0.0;
    EXPECT_FLOAT_EQ(slc.attenuationDb(), 999.9f);
}

TEST_F(SoundLevelControlTest, IndicesOutsideTheTablesTakeTheOneSecondStep) {
    SoundLevelControl slc("SplTL");
    // One index past the table and one before it. Changing the index alone does not touch the
    // shared step; setLevelGainMultipliers() publishes it. The fallback equals 1 - exp(-1/1000).
    for (int release : {7, -1}) {
        slc.releaseTime = release;
        slc.setLevelGainMultipliers();
        EXPECT_DOUBLE_EQ(slcReleaseStep.load(), 0.000999500166624978) << release;
        EXPECT_EQ(slc.timeDescription(), "--");
    }
    slc.attackTime = 6;
    slc.setLevelGainMultipliers();
    EXPECT_DOUBLE_EQ(slcAttackStep.load(), 0.000999500166624978);
}

TEST_F(SoundLevelControlTest, SetupPbxSetsTheInterfaceUpOneSecondLater) {
    interface2Present = 1;
    interfaceAccessoryPresent = 1;
    // Each primed value differs from the one setUp expects, so a true result means that all four
    // were written.
    const auto prime = [] {
        stereoLineInputMode = 1;
        volumeControlOn = 1;
        genOutputMode = 0;
        currentLineRange = 0;
    };
    const auto setUp = [] {
        return stereoLineInputMode.load() == 0 && genOutputMode.load() == 1 && currentLineRange.load() == 2 &&
               volumeControlOn.load() == 0;
    };
    prime();
    {
        SoundLevelControl slc("SplTL");
        slc.inputGainRange = 2;
        const int queued = Ploverbox::qSize();
        slc.setupPbx();
        clock.advance(0.9);
        EXPECT_FALSE(setUp());
        clock.advance(0.2);
        EXPECT_TRUE(setUp());
        EXPECT_GE(Ploverbox::qSize() - queued, 4);  // the four commands are queued for the accessory
        // A control that goes within the second sets nothing up.
        prime();
        slc.setupPbx();
    }
    // The control died with its setup still pending, so the range must keep the primed 0 after the
    // second has passed.
    clock.advance(2.0);
    EXPECT_EQ(currentLineRange.load(), 0);
    // Without the second-model interface nothing is scheduled.
    interface2Present = 0;
    SoundLevelControl without("SplTL");
    without.inputGainRange = 2;
    without.setupPbx();
    clock.advance(2.0);
    EXPECT_EQ(currentLineRange.load(), 0);
    interfaceAccessoryPresent = 0;
}

TEST_F(SoundLevelControlTest, SettingsByIdentifier) {
    SoundLevelControl fresh("SplTL");
    EXPECT_FALSE(fresh.active);
    EXPECT_EQ(fresh.attackTime, 0);
    EXPECT_EQ(fresh.releaseTime, 0);
    EXPECT_EQ(fresh.inputGainRange, 0);
    // The key is the setting name, the identifier, an underscore and the name again, which keeps
    // controls with different identifiers apart. Constructing a control stores nothing under it.
    EXPECT_EQ(fresh.idDefaultForDefault("SlcAttackDefault"), "SlcAttackDefaultSplTL_SlcAttackDefault");
    EXPECT_FALSE(defaults().hasStoredValue("SlcAttackDefaultSplTL_SlcAttackDefault"));
    fresh.active = true;
    fresh.attackTime = 3;
    fresh.releaseTime = 5;
    fresh.inputGainRange = 2;
    fresh.saveSettings();
    EXPECT_EQ(defaults().integerForKey("SlcActiveDefaultSplTL_SlcActiveDefault"), 1);
    slcGain = 0.5;
    // Construction loads the saved indices, puts the shared gain back to 1.0 and publishes the
    // steps: attack index 3 gives 1 - exp(-1/100), release index 5 gives 1 - exp(-1/60000).
    SoundLevelControl again("SplTL");
    EXPECT_TRUE(again.active);
    EXPECT_EQ(again.attackTime, 3);
    EXPECT_EQ(again.releaseTime, 5);
    EXPECT_EQ(again.inputGainRange, 2);
    EXPECT_EQ(slcGain.load(), 1.0);
    EXPECT_DOUBLE_EQ(slcAttackStep.load(), 0.009950166250832004);
    EXPECT_DOUBLE_EQ(slcReleaseStep.load(), 1.6666527778985696e-05);
    SoundLevelControl other("Other");
    EXPECT_FALSE(other.active);
}

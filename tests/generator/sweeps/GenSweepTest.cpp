// Logarithmic sweeps on 50 ms steps, the on switch during a sweep, the sweep fields, and the
// presets stored through the chooser in its popover.
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include "../screen/GenFixture.h"
#include "generator/sweeps/sweepSaveTypeVC.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

using GenSweepTest = GenFixture;

TEST_F(GenSweepTest, SingleSweepEndsOnItsStepPastTheHighFrequencyAndJumpsBack) {
    auto* g = show();
    g->processFrequencyText("440");
    defaults().setDouble("currentFrequency", 440.0);
    genSweepLowHz = 20.0;
    genSweepHighHz = 20000.0;
    genSweepSeconds = 4.0;
    g->runSweepSwitchChanged();
    EXPECT_NEAR(g->genSweepFactor(), 1.0901845, 1e-7);
    EXPECT_EQ(genGateL.load(), 1);
    EXPECT_EQ(genGateR.load(), 0);
    defaults().removeObjectForKey("currentFrequency");
    int steps = 0;
    while (g->sweepTimerRunning() && steps < 200) {
        clock.advance(0.05);
        ++steps;
        if (steps == 80) { EXPECT_LT(g->freqSweep(), 20000.0); }  // 19999.99999999992
    }
    EXPECT_EQ(steps, 81);
    EXPECT_FALSE(g->sweepRunning());
    EXPECT_EQ(genGateL.load(), 0);
    EXPECT_EQ(genEngineL.targetIncrement.load(), (440.0 + 0.01) / 48000.0);  // back, at once
    EXPECT_FALSE(defaults().hasStoredValue("currentFrequency"));             // never written
    EXPECT_EQ(genFrequencyL.load(), 440.0);

    // Equal limits: factor 1, over on the first step; a continuous one restarts on every step.
    genSweepHighHz = 20.0;
    g->runSweepSwitchChanged();
    EXPECT_EQ(g->genSweepFactor(), 1.0);
    clock.advance(0.05);
    EXPECT_FALSE(g->sweepTimerRunning());
    genSweepHighHz = 200.0;
    g->continuousSweepChanged(true);
    for (int i = 0; i < 60; ++i) clock.advance(0.05);
    EXPECT_TRUE(g->continuousSweepRunning());
    EXPECT_LT(g->freqSweep(), 200.0 * g->genSweepFactor());
    g->continuousSweepChanged(false);
    EXPECT_FALSE(g->sweepTimerRunning());
}

TEST_F(GenSweepTest, StoredLimitsAreClampedAndTheOnSwitchEndsASweepOnTheEditedSide) {
    auto* g = show();
    genSweepLowHz = 0.0;  // as a bad stored key would load
    genSweepSeconds = 0.0;
    g->runSweepSwitchChanged();
    EXPECT_EQ(genSweepLowHz.load(), 5.0);
    EXPECT_EQ(genSweepSeconds.load(), 0.5);
    EXPECT_TRUE(std::isfinite(g->genSweepFactor()));
    g->runSweepSwitchChanged();

    g->processSweepText(2, "0.1");
    EXPECT_EQ(defaults().doubleForKey("sweepTime"), 0.5);
    g->processSweepText(2, "5000");
    EXPECT_EQ(genSweepSeconds.load(), 1000.0);
    g->processSweepText(1, "30000");
    EXPECT_EQ(genSweepHighHz.load(), 23000.0);

    // Mode 1: switching on mid-sweep stops it and turns on the right side.
    g->setGenOutputModeTo(OutputModeRight);
    g->continuousSweepChanged(true);
    g->genOnSwitchChanged(true);
    EXPECT_FALSE(g->sweepTimerRunning());
    EXPECT_FALSE(g->continuousSweepSwitch->isChecked());
    EXPECT_EQ(genGateR.load(), 1);
    EXPECT_EQ(genGateL.load(), 0);
}

TEST_F(GenSweepTest, ChooserRowStoresThePresetAndAnOutsideClickStoresNothing) {
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.show();
    auto* g = new GenViewController;
    g->hide();
    root->presentViewController(g, false);
    genSweepLowHz = 20.0;
    genSweepHighHz = 20000.0;
    genSweepSeconds = 4.0;

    // A click outside: closes, stores nothing.
    g->storeSweepPreset();
    ASSERT_TRUE(g->popoverController());
    g->popoverController()->outsideClicked();
    EXPECT_FALSE(g->popoverController());
    EXPECT_FALSE(defaults().hasStoredValue("sweepPresetLow1"));

    // Row 3: slot 3 takes the sweep, its button the title; the popover closes.
    g->storeSweepPreset();
    auto* chooser = qobject_cast<sweepSaveTypeVC*>(g->popoverController()->contentViewController());
    ASSERT_TRUE(chooser);
    ASSERT_EQ(chooser->table->count(), 4);
    EXPECT_EQ(chooser->table->item(2)->text(), "Sweep Preset 3");
    chooser->tableViewDidSelectRow(2);
    EXPECT_EQ(g->sweepPresetNumber(), 2);
    EXPECT_EQ(defaults().floatForKey("sweepPresetLow3"), 20.0f);
    EXPECT_EQ(defaults().floatForKey("sweepPresetHigh3"), 20000.0f);
    EXPECT_EQ(g->sweepPresets[2]->text(), "20-20000Hz 4s");
    EXPECT_FALSE(g->popoverController());
    EXPECT_FALSE(defaults().hasStoredValue("sweepPresetLow1"));

    // A preset button starts that sweep (not stored under the sweep keys).
    defaults().removeObjectForKey("sweepLowFrequency");
    g->doSweepPreset(1);
    EXPECT_TRUE(g->sweepRunning());
    EXPECT_EQ(genSweepLowHz.load(), 200.0);
    EXPECT_FALSE(defaults().hasStoredValue("sweepLowFrequency"));
    g->doSweepPreset(1);
    EXPECT_FALSE(g->sweepRunning());
    root->dismissViewController(false);
    delete g;
}

TEST(SweepSaveTypeVC, OtherTypesShowNoRows) {
    sweepSaveTypeVC chooser(1);
    chooser.loadViewIfNeeded();
    EXPECT_EQ(chooser.table->count(), 0);
    int chosen = -1;
    chooser.setResultPointer([&](int row) { chosen = row; });
    chooser.tableViewDidSelectRow(0);
    EXPECT_EQ(chosen, -1);
}

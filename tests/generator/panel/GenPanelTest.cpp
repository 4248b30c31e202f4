// The pop-up generator panel: the slider mapping both ways, its fields, the surround
// suffixes, the sweep button, and a panel that outlives its host.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>

#include "../screen/GenFixture.h"
#include "generator/panel/GenPanelDelegate.h"
#include "generator/panel/GenPanelOutlets.h"
#include "generator/panel/GeneratorPanelPopUp.h"

using GenPanelTest = GenFixture;

namespace {

// Serves as both the widget that holds the panel and the delegate it calls. Sweep requests are
// only counted, and a test writes `type` to choose the surround layout reported to the panel.
class Host : public platform::ViewController, public GenPanelDelegate {
public:
    int type = 0;
    int sweepCalls = 0;
    void changeSweepState(bool) override { ++sweepCalls; }
    void setupSurroundControl(QButtonGroup*, bool, bool) override {}
    void adjustSurroundChannel(int) override {}
    void setSurroundState(bool) override {}
    void selectSurroundSignal(int) override {}
    int surroundSglType() override { return type; }
};

}  // namespace

TEST(GenPanelMapping, PositionsAndFrequencies) {
    // The rows follow hz = 5 * 2^(12 * position), held at 20000: 0.25 gives 5 * 2^3 = 40, while
    // 1.0 would give 20480. The tolerance is relative, so low and high frequencies are checked
    // equally tightly.
    struct Forward {
        double position, hz;
    } forward[] = {{0.0, 5.0}, {0.25, 40.0}, {0.5, 320.0}, {0.75, 2560.0}, {1.0, 20000.0}, {0.99715, 20000.0}};
    for (const auto& f : forward)
        EXPECT_NEAR(GeneratorPanelPopUp::getFrequencyFromSliderPosition(f.position), f.hz, f.hz * 1e-5) << f.position;
    // The way back is coarser: the position expected for 1000 Hz is log2(1000 / 5) = 7.64 octaves
    // taken as 7.6, then 7.6 / 12 = 0.633333. The ends stop at fixed positions, 0.99 at the top,
    // so a position turned back into a frequency need not give the one it came from.
    struct Inverse {
        double hz, position;
    } inverse[] = {{5.0, 0.002},        {4.0, 0.001},    {1000.0, 0.633333},
                   {10000.0, 0.916667}, {20000.0, 0.99}, {30000.0, 0.99}};
    for (const auto& i : inverse)
        EXPECT_NEAR(GeneratorPanelPopUp::sliderPositionForFrequency(i.hz), i.position, 1e-6) << i.hz;
}

TEST_F(GenPanelTest, FieldsStepperSurroundAndSweepButton) {
    Host host;
    host.resize(1024, 768);
    auto* panel = GeneratorPanelPopUp::shared();
    panel->showGenPanel(&host);
    auto& o = panel->genPanelOutlets();
    ASSERT_TRUE(o.genPanelView);
    EXPECT_TRUE(panel->generatorIsShowing);

    // Zero and text that is no number fall back to 1000 Hz, while a number outside 5 to 20000 Hz
    // moves to the nearer limit.
    struct Typed {
        const char* text;
        double hz;
    } typed[] = {{"0", 1000}, {"3", 5}, {"25000", 20000}, {"nan", 1000}, {"440.7", 440.7}};
    for (const auto& t : typed) {
        panel->frequencyTextShouldReturn(t.text);
        EXPECT_DOUBLE_EQ(genFrequencyL.load(), t.hz) << t.text;
    }
    // The field drops the fraction that the generator keeps.
    EXPECT_EQ(o.frequencyText->text(), "440 Hz");
    panel->frequencyTextShouldReturn("50");
    EXPECT_EQ(o.frequencyText->text(), "50.0 Hz");
    // A typed 20000 survives the slider's refresh (no handler runs on setValue).
    panel->frequencyTextShouldReturn("20000");
    // As a position 20000 Hz is 0.99, which would map back to about 18845 Hz if the refresh ran
    // the slider's handler.
    panel->setupGenPanelControls();
    EXPECT_EQ(genFrequencyL.load(), 20000.0);

    // +6 dB would be a factor of about 2; the level stops at 1.0 on both sides, though the stepper
    // keeps the 6.
    panel->levelTextShouldReturn("+6");
    EXPECT_EQ(genLevelL.load(), 1.0);
    EXPECT_EQ(genLevelR.load(), 1.0);
    EXPECT_EQ(o.levelStepper->value(), 6.0);
    panel->levelTextShouldReturn("nan");
    EXPECT_EQ(genLevelL.load(), 1.0);
    o.levelStepper->setValue(-20.0);
    EXPECT_NEAR(genLevelL.load(), 0.1, 1e-9);
    EXPECT_NEAR(defaults().doubleForKey("genPanelLevelFactor"), 0.1, 1e-9);

    // Showing turns left/right into mono; the on switch opens both gates.
    genOutputMode = OutputModeLeft;
    panel->setupGenPanelControls();
    EXPECT_EQ(genOutputMode.load(), OutputModeMono);
    panel->genPanelSwitchChanged(true);
    EXPECT_EQ(genGateL.load() + genGateR.load(), 2);

    // The sweep button acts only for the sine.
    panel->selectSignal(SignalTypeSquare);
    panel->sweepStateChanged();
    EXPECT_EQ(host.sweepCalls, 0);
    panel->selectSignal(SignalTypeSine);
    panel->sweepStateChanged();
    EXPECT_EQ(host.sweepCalls, 1);
    EXPECT_TRUE(panel->sweepIsRunning);
    EXPECT_FALSE(o.genPanelSwitch->isChecked());
    EXPECT_EQ(defaults().integerForKey("signalSelected"), SignalTypeSine);

    // Surround suffixes by layout; without a host the 5.1 table.
    EXPECT_EQ(panel->surroundExtForSeg(5), "-RS");
    EXPECT_EQ(panel->surroundExtForSeg(6), "");
    host.type = 1;
    EXPECT_EQ(panel->surroundExtForSeg(5), "-CS");
    EXPECT_EQ(panel->surroundStr(), "6.1");
    // The host still reports type 1, so the suffix going back to -RS shows that the panel has let
    // go of it.
    panel->clearGenPanel();
    EXPECT_EQ(panel->surroundExtForSeg(5), "-RS");
    EXPECT_EQ(genGateL.load(), 0);
}

TEST_F(GenPanelTest, PanelBuiltInADestroyedHostIsRebuiltInTheNext) {
    auto* panel = GeneratorPanelPopUp::shared();
    {
        Host a;
        panel->showGenPanel(&a);
        ASSERT_TRUE(panel->genPanelOutlets().genPanelView);
    }
    EXPECT_FALSE(panel->genPanelOutlets().genPanelView);
    EXPECT_FALSE(panel->genPanelDelegate());
    panel->updateFrequencyField();  // no controls: nothing touched
    Host b;
    // The panel was showing when its host went. For this toggle to build and show it again, the
    // destruction must also have cleared the shown state; otherwise the call would hide it.
    panel->toggleGenerator(&b);
    ASSERT_TRUE(panel->genPanelOutlets().genPanelView);
    EXPECT_EQ(panel->genPanelOutlets().genPanelView->parentWidget(), &b);
    EXPECT_EQ(panel->genPanelDelegate(), static_cast<GenPanelDelegate*>(&b));
    panel->toggleGenerator(&b);
    EXPECT_FALSE(panel->generatorIsShowing);
}

TEST_F(GenPanelTest, GeneratorScreenHostsThePanelAndRunsItsSweep) {
    auto* g = show();
    g->panelButtonPressed();
    auto* panel = GeneratorPanelPopUp::shared();
    ASSERT_TRUE(panel->generatorIsShowing);
    EXPECT_EQ(panel->genPanelDelegate(), static_cast<GenPanelDelegate*>(g));
    panel->selectSignal(SignalTypeSine);
    panel->sweepStateChanged();
    EXPECT_TRUE(g->sweepTimerRunning());
    EXPECT_EQ(genGateL.load() + genGateR.load(), 2);
    // The sweep follows the test's clock, so moving that on by 0.5 takes the frequency past 20 Hz
    // without real waiting.
    clock.advance(0.5);
    EXPECT_GT(panel->currSweepFreq, 20.0f);
    panel->sweepStateChanged();
    EXPECT_FALSE(g->sweepTimerRunning());
    EXPECT_FALSE(panel->sweepIsRunning);
}

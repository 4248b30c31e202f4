// The generator screen and its pop-up panel show one state: what either sets (frequency,
// level, on/off, waveform) the other shows, and no refresh of the screen (the panel, an
// output-mode change, a resize) changes a frequency or a level.
#include <cmath>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "../screen/GenFixture.h"
#include "generator/panel/GenPanelOutlets.h"
#include "generator/screen/GenControlMath.h"
#include "generator/panel/GeneratorPanelPopUp.h"

namespace {

class GenPanelSyncTest : public GenFixture {
protected:
    // Types into a field and presses Return, as the user does.
    static void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static void click(QButtonGroup* group, int id) { group->button(id)->click(); }
    GenPanelOutlets& panel() { return GeneratorPanelPopUp::shared()->genPanelOutlets(); }
    double sliderPosition(GenViewController* g) {
        return double(g->levelSliderNew->value()) / g->levelSliderNew->maximum();
    }
};

// A frequency typed after choosing an octave-control segment, the value it sets and what the
// field shows for it.
struct TypedFrequency {
    int segment;
    const char* typed;
    double hz;
    const char* shown;
};
constexpr TypedFrequency kTypedFrequencies[] = {{1, "1100", 1100.0, "1100 Hz"}, {0, "12.5", 12.5, "12.5 Hz"}};

}  // namespace

TEST_F(GenPanelSyncTest, ATypedFrequencyStaysThroughThePanelOutputModesAndResizes) {
    auto* g = show();
    for (const auto& c : kTypedFrequencies) {
        click(g->octaveControl, c.segment);
        type(g->frequencyField, c.typed);
        ASSERT_EQ(genFrequencyL.load(), c.hz) << c.typed;
        g->panelButton->click();
        ASSERT_TRUE(GeneratorPanelPopUp::shared()->generatorIsShowing);
        panel().genPanelXButton->click();
        click(g->outputModeControl, OutputModeBalanced);
        click(g->outputModeControl, OutputModeMono);
        g->resize(900, 700);
        g->resize(1024, 768);
        EXPECT_EQ(genFrequencyL.load(), c.hz) << c.typed;
        // The oscillator is tuned there too (the engine adds 0.01 Hz).
        EXPECT_NEAR(genEngineL.targetIncrement.load() * genSampleRate.load(), c.hz + 0.01, 1e-6) << c.typed;
        EXPECT_EQ(g->frequencyField->text(), c.shown);
        EXPECT_EQ(panel().frequencyText->text(), QString(c.typed) + " Hz");
    }
    // Choosing the mode again is what snaps: third octave takes 12.5 Hz to 13 Hz.
    click(g->octaveControl, 1);
    EXPECT_EQ(genFrequencyL.load(), 13.0);
}

TEST_F(GenPanelSyncTest, ATypedFrequencyIsTheOneTheScreenOpensWithNextTime) {
    for (const auto& c : kTypedFrequencies) {
        auto* g = show();
        click(g->octaveControl, c.segment);
        type(g->frequencyField, c.typed);
        gen.reset();  // closed; the next start loads what is stored
        GeneratorState::loadFromDefaults();
        g = show();
        EXPECT_EQ(genFrequencyL.load(), c.hz) << c.typed;
        EXPECT_EQ(g->frequencyField->text(), c.shown);
        EXPECT_TRUE(g->octaveControl->button(c.segment)->isChecked()) << c.typed;
        gen.reset();
    }
}

TEST_F(GenPanelSyncTest, AWaveformChosenInTheWideLayoutPlaysAtItsOwnLevel) {
    auto* g = show();
    ASSERT_FALSE(g->isInPortraitMode());
    click(g->signalControlNew, SignalTypePinkNoise);
    EXPECT_NEAR(genLevelL.load(), genctl::faderLevel(0.9), 1e-12);
    EXPECT_NEAR(sliderPosition(g), 0.9, 1e-6);
    EXPECT_EQ(g->levelField->text(), "-6.00 dB gain");  // noise: the gain, named as such
    // The pop-up panel names the same level the same way.
    g->panelButton->click();
    ASSERT_TRUE(GeneratorPanelPopUp::shared()->generatorIsShowing);
    click(panel().signalSelector, SignalTypePinkNoise);
    EXPECT_EQ(panel().levelField->text(), "-6 dB gain");
    click(panel().signalSelector, SignalTypeSine);
    EXPECT_TRUE(panel().levelField->text().endsWith(" dBFS")) << panel().levelField->text().toStdString();
    panel().genPanelXButton->click();
    click(g->signalControlNew, SignalTypeSine);
    EXPECT_NEAR(genLevelL.load(), genctl::faderLevel(0.3), 1e-12);
    EXPECT_EQ(g->levelField->text(), "-42.00 dBFS");
    // A refresh leaves the level and the slider where they are.
    g->resize(900, 700);
    EXPECT_NEAR(genLevelL.load(), genctl::faderLevel(0.3), 1e-12);
    EXPECT_NEAR(sliderPosition(g), 0.3, 1e-6);
}

TEST_F(GenPanelSyncTest, TheScreenShowsWhatThePanelPlaysAndThePanelWhatTheScreenSets) {
    auto* g = show();
    g->panelButton->click();
    ASSERT_TRUE(GeneratorPanelPopUp::shared()->generatorIsShowing);
    type(panel().frequencyText, "440");
    type(panel().levelField, "-20");
    panel().genPanelSwitch->click();
    // The screen follows while the panel shows, and after it is closed.
    EXPECT_EQ(g->frequencyField->text(), "440 Hz");
    panel().genPanelXButton->click();
    ASSERT_FALSE(GeneratorPanelPopUp::shared()->generatorIsShowing);
    EXPECT_EQ(genFrequencyL.load(), 440.0);
    EXPECT_EQ(g->frequencyField->text(), "440 Hz");
    EXPECT_TRUE(g->genOnSwitch->isChecked());
    EXPECT_EQ(g->levelField->text(), "-20.00 dBFS");
    EXPECT_NEAR(sliderPosition(g), 40.0 / 60.0, 1e-6);
    EXPECT_NEAR(g->faderKnobCentre(),
                GenViewController::kFaderLow +
                    40.0 / 60.0 * (GenViewController::kFaderHigh - GenViewController::kFaderLow),
                1e-9);
    EXPECT_NEAR(genLevelL.load(), 0.1, 1e-9);

    // The other way: the screen's waveform, switch, frequency and level reach the shown panel.
    g->panelButton->click();
    click(g->signalControlNew, SignalTypeSquare);
    EXPECT_TRUE(panel().signalSelector->button(SignalTypeSquare)->isChecked());
    g->genOnSwitch->click();
    EXPECT_FALSE(panel().genPanelSwitch->isChecked());
    type(g->frequencyField, "2000");
    EXPECT_EQ(panel().frequencyText->text(), "2000 Hz");
    type(g->levelField, "-30");
    EXPECT_EQ(panel().levelField->text(), "-30 dBFS");
    // Turned on from the panel, the square the screen chose plays.
    panel().genPanelSwitch->click();
    EXPECT_EQ(genSignalTypeL.load(), SignalTypeSquare);
    EXPECT_TRUE(g->genOnSwitch->isChecked());
}

TEST_F(GenPanelSyncTest, TheOutputLevelTakesATypedLevelWithinTheFadersRange) {
    auto* g = show();
    struct Case {
        const char* typed;
        double db;
        const char* shown;
    } cases[] = {{"-20", -20.0, "-20.00 dBFS"},
                 {"-75", -60.0, "-60.00 dBFS"},
                 {"+6", 0.0, "0.00 dBFS"},
                 {"abc", 0.0, "0.00 dBFS"}};
    for (const auto& c : cases) {
        type(g->levelField, c.typed);
        EXPECT_NEAR(genLevelL.load(), std::pow(10.0, c.db / 20.0), 1e-9) << c.typed;
        EXPECT_EQ(g->levelField->text(), c.shown) << c.typed;
        EXPECT_NEAR(sliderPosition(g), (c.db + 60.0) / 60.0, 1e-6) << c.typed;
    }
    // Remembered for the sine, as a fader move inside its travel is.
    type(g->levelField, "-20");
    EXPECT_NEAR(genFaderPositions[0].load(), 40.0 / 60.0, 1e-9);
    EXPECT_NEAR(defaults().doubleForKey("levelSliderPositionSine"), 40.0 / 60.0, 1e-9);
    // The input readout beside it says it is the input.
    run(0.4);
    EXPECT_TRUE(g->inputReadout->text().startsWith("Input ")) << g->inputReadout->text().toStdString();
}

// The setup screens over a running display: the decay chooser, the zone fields, the switches and
// the level control's screen.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "TrafficLightFixture.h"
#include "core/ui/XfrGraphTypeVC.h"
#include "meters/spl/MeterImageView.h"
#include "platform/Localized.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/SoundLevelControlSetupVC.h"
#include "meters/trafficlight/TrafficLightModel.h"
#include "meters/trafficlight/TrafficLightSetupVC.h"

namespace {

// Opens the setup screen over a live display, so a test can change a control and then check the
// display, the shared values and the stored defaults together.
class TrafficLightSetupTest : public TrafficLightFixture {
protected:
    // The screen is put into the host and taken through loading and appearance by hand. The order
    // matters: setParent hides a widget, so show comes after it, and the pending events run last
    // so that layouts are settled before a test asks what is visible.
    TrafficLightSetupVC* openSetup() {
        auto* s = show();
        AvHelper::resetForTesting();
        s->setupButtonPressed();
        auto* setup = s->trafficLightSetupVC();
        setup->setParent(host.get());
        setup->loadViewIfNeeded();
        setup->beginAppearance(true, false);
        setup->endAppearance(true, false);
        setup->show();
        QCoreApplication::processEvents();
        return setup;
    }
    // Counts the posts of `name` in `posted` from now on.
    void countPosts(const char* name) {
        tokens.push_back(platform::NotificationCenter::defaultCenter()
                             .addObserver(name, [this](const platform::Notification&) { ++posted; }));
    }
    // Runs on through the whole test and is not cleared between steps, so checks compare it with a
    // running total.
    int posted = 0;
    std::vector<platform::NotificationCenter::Token> tokens;
};

}  // namespace

// Each step gives the row, the mode expected afterwards and how many Leq resets it adds. Choosing
// row 6 a second time resets the window again although the mode is the same, while closing without
// a choice adds none, so the total goes up by 1, 1, 0 and 1.
TEST_F(TrafficLightSetupTest, DecayChooserAppliesOnlyAChosenRow) {
    auto* setup = openSetup();
    const int before = screen->leqResets();
    struct Step {
        int row;  // -1: closed without a choice
        int mode;
        int resets;
    } steps[] = {{6, 6, 1}, {6, 6, 1}, {-1, 6, 0}, {0, 0, 1}};
    int resets = before;
    for (const Step& st : steps) {
        setup->showDecayPicker();
        XfrGraphTypeVC* chooser = setup->popover();
        ASSERT_NE(chooser, nullptr);
        chooser->loadViewIfNeeded();
        EXPECT_EQ(chooser->numberOfRows(), 45);
        // While the chooser is open the button shows the prompt. After closing it must show the
        // name of the mode in force, even when nothing was chosen.
        EXPECT_EQ(setup->decayButton->text(), platform::localized("SelectKey"));
        EXPECT_EQ(setup->popoverController()->popoverContentSize(), QSize(280, 448));
        if (st.row >= 0) {
            chooser->didSelectRow(st.row);
            QCoreApplication::processEvents();
        } else {
            // A click outside the popover closes it without a choice.
            setup->popoverController()->outsideClicked();
            QCoreApplication::processEvents();
        }
        resets += st.resets;
        EXPECT_EQ(screen->leqResets(), resets) << st.row;
        EXPECT_EQ(tlDecayMode.load(), st.mode) << st.row;
        EXPECT_EQ(setup->popover(), nullptr);
        EXPECT_EQ(setup->decayButton->text(), screen->decayPickerViewArray()[st.mode]);
    }
    // Setting the mode directly changes the shared mode and its window of 5 s but stores nothing:
    // the default still holds the 0 from the last chosen row.
    setTlDecayMode(6);
    EXPECT_EQ(tlLeqSeconds.load(), 5);
    EXPECT_EQ(defaults().integerForKey("trafficLightDecayMode"), 0);
}

// By the time timeChanged runs, the selector already points to zone 3, so the unfinished edit has
// to be stored under the zone in which it began. Stored under the current selection, the 99 would
// overwrite zone 3's 85. The field is then refilled from zone 3.
TEST_F(TrafficLightSetupTest, AnEditGoesToTheZoneItWasTypedFor) {
    auto* setup = openSetup();
    setup->timeSelector->setSelectedSegmentIndex(2);
    setup->timeChanged();
    setup->redLevelTextField->setFocus();
    setup->textFieldDidBeginEditing(setup->redLevelTextField);
    setup->redLevelTextField->setText("99");
    setup->timeSelector->setSelectedSegmentIndex(3);
    setup->timeChanged();
    EXPECT_EQ(screen->tlModel()->redLevel[2], 99.0f);
    EXPECT_EQ(screen->tlModel()->redLevel[3], 85.0f);
    EXPECT_EQ(setup->redLevelTextField->text(), "85.0");
    // The time row is only for zones 1 to 3.
    EXPECT_TRUE(setup->timeField->isVisibleTo(setup));
    setup->timeSelector->setSelectedSegmentIndex(0);
    setup->timeChanged();
    EXPECT_FALSE(setup->timeField->isVisibleTo(setup));
}

// Return ends the edit: the text is parsed, stored and shown again in the desktop's clock form.
// 0:30 has no suffix and reads as half an hour after noon, 1800 s, which is shown as 12:30pm and
// parses back to the same value.
TEST_F(TrafficLightSetupTest, ReturnStoresATimeOnce) {
    auto* setup = openSetup();
    setup->timeSelector->setSelectedSegmentIndex(1);
    setup->timeChanged();
    setup->timeField->setFocus();
    setup->textFieldDidBeginEditing(setup->timeField);
    setup->timeField->setText("0:30");
    QTest::keyClick(setup->timeField, Qt::Key_Return);
    EXPECT_EQ(screen->tlModel()->timeZoneTime[1], 1800);
    EXPECT_EQ(setup->timeField->text(), "12:30pm");
    EXPECT_EQ(TrafficLightModel::startTimeFromText(setup->timeField->text()), 1800);
    // Leaving the field afterwards ends nothing more.
    setup->textFieldDidEndEditing(setup->timeField);
    EXPECT_EQ(screen->tlModel()->timeZoneTime[1], 1800);

    // A 24-hour time typed on this 12-hour desktop is the evening it names.
    setup->timeField->setFocus();
    setup->textFieldDidBeginEditing(setup->timeField);
    setup->timeField->setText("18:00");
    QTest::keyClick(setup->timeField, Qt::Key_Return);
    EXPECT_EQ(screen->tlModel()->timeZoneTime[1], 6 * 3600);
    EXPECT_EQ(setup->timeField->text().toStdString(), "06:00pm");
}

// A click on a control must reach the shared value or the display and the stored default without
// waiting for Done. The vibrate switch is hidden here, but Qt's click() still works on a hidden
// button that is enabled.
TEST_F(TrafficLightSetupTest, SwitchesActAtOnceAndAreSaved) {
    auto* setup = openSetup();
    EXPECT_FALSE(setup->vibrateSwitch->isVisibleTo(setup));  // not a phone
    setup->weightingControl->segment(2)->click();
    EXPECT_EQ(tlWeighting.load(), 2);
    EXPECT_EQ(defaults().integerForKey("trafficLightWeighting"), 2);
    setup->leqRestartModeControl->segment(1)->click();
    EXPECT_EQ(tlLeqRestartMode.load(), 1);
    EXPECT_EQ(defaults().integerForKey("trafficLightLeqRestartMode"), 1);
    setup->vibrateSwitch->click();
    EXPECT_EQ(tlVibrateEnabled.load(), 1);
    EXPECT_TRUE(defaults().boolForKey("trafficLightVibrate"));
    const bool was = screen->fullScreenColor();
    setup->fullScreenSwitch->click();
    EXPECT_EQ(screen->fullScreenColor(), !was);
    EXPECT_EQ(defaults().boolForKey("fullScreenColor"), !was);
    // The light and the coloured screen exclude each other, so after the flip the light is visible
    // exactly if full-screen colour was on before.
    EXPECT_EQ(screen->trafficLight()->isVisibleTo(screen.get()), was);
}

TEST_F(TrafficLightSetupTest, DoneTellsTheDisplay) {
    auto* setup = openSetup();
    // Only the control object is changed here. The check on slcActive shows that pressing Done
    // carries the setting on to the value the audio callback reads.
    screen->slc()->active = true;
    // The name ends in a space, which is part of the string and has to match the one posted.
    countPosts("SlcSetupChangedNotification ");
    setup->doneButtonPressed();
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(slcActive.load(), 1);
}

TEST_F(TrafficLightSetupTest, LevelControlScreenPostsOnlyAfterAChange) {
    show();
    AvHelper::resetForTesting();
    interface2Present = 1;
    countPosts("SlcSetupChangedNotification ");
    for (bool change : {false, true}) {
        // Each pass has a fresh screen, so the first closes with nothing changed and must leave
        // the count at 0, and the second posts once however many controls were clicked.
        SoundLevelControlSetupVC vc;
        vc.setSlc(screen->slc());
        vc.loadViewIfNeeded();
        EXPECT_TRUE(vc.inputGainControl->isVisibleTo(&vc));
        EXPECT_EQ(vc.pbxLabel->text(), "Ploverbox2 Installed");
        if (change) {
            vc.inputGainControl->segment(2)->click();
            EXPECT_EQ(screen->slc()->inputGainRange, 2);
            vc.releaseControl->segment(3)->click();
            EXPECT_DOUBLE_EQ(slcReleaseStep.load(), 9.999500016699692e-05);
        }
        vc.donePRESSED();
        EXPECT_EQ(posted, change ? 1 : 0);
    }
    EXPECT_EQ(defaults().integerForKey("SlcInputGainDefaultSplTL_SlcInputGainDefault"), 2);
    // With the flag down, a newly built screen hides the input gain control and its label asks for
    // an interface instead.
    interface2Present = 0;
    SoundLevelControlSetupVC without;
    without.setSlc(screen->slc());
    without.loadViewIfNeeded();
    EXPECT_FALSE(without.inputGainControl->isVisibleTo(&without));
    EXPECT_EQ(without.pbxLabel->text(), "Two-Channel Audio Interface Required");
}

TEST_F(TrafficLightSetupTest, LevelControlLineNamesTheReleaseChosenOnItsScreen) {
    show();
    run(1.0);  // loaded, the tick running
    SoundLevelControlSetupVC vc;
    vc.setSlc(screen->slc());
    vc.loadViewIfNeeded();
    // A click toggles the switch, so it is clicked only when off; an unconditional click could
    // turn the control off.
    if (!vc.activeSwitch->isChecked()) vc.activeSwitch->click();
    for (int i = 0; i < vc.releaseControl->numberOfSegments(); ++i) {
        const QString chosen = vc.releaseControl->segment(i)->text();
        SCOPED_TRACE(chosen.toStdString());
        vc.releaseControl->segment(i)->click();
        // The tick comes five times a second, so 0.25 s holds at least one, which rewrites the
        // label after the click.
        run(0.25);
        EXPECT_TRUE(screen->levelControlLabel()->text().startsWith(chosen + " Level Control"))
            << screen->levelControlLabel()->text().toStdString();
    }
}

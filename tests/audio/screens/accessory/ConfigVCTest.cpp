// The accessory configuration screen: what it shows, what it stores, what Done writes.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include "../../accessory/PloverboxFixture.h"
#include "audio/screens/accessory/ConfigVC.h"
#include "platform/Localized.h"

// Drives the stand-alone configuration screen against an emulated accessory and checks what its
// controls store and which frames it sends. Values pass through three places: the stored defaults,
// the standalone variables that loadStandalone fills from them, and the accessory's own state. A
// typical test attaches a model, opens the screen, works its controls, then calls done and
// pressAlertButton in that order, since the second answers the alert that the first raised. A test
// that changes a stored default by hand has to call loadStandalone before it opens the next
// screen.
class ConfigVCTest : public PloverboxFixture {
protected:
    void SetUp() override {
        PloverboxFixture::SetUp();
        // Comes before loadStandalone, so that a key nothing has stored yet reads as its
        // registered value.
        platform::Defaults::standard().registerDefaults(GeneratorPanel::appDefaultsDictionary());
        loadStandalone();
    }
    // The stand-alone values as start-up loads them.
    static void loadStandalone() {
        // The variables are not members of the test object, so without this reload a value left by
        // one test could reach the next.
        auto& d = platform::Defaults::standard();
        standaloneLineRange = int32_t(d.integerForKey("configLineInputRange"));
        standaloneStereoInput = d.boolForKey("configInputModeStereo");
        standaloneMicRange = int32_t(d.integerForKey("configMicRange"));
        standaloneInputRoute = int32_t(d.integerForKey("configInputRoute"));
        standaloneOutputMode = int32_t(d.integerForKey("configOutputMode"));
        standaloneVolumeSwitch = d.boolForKey("configEnableVolumeSwitch");
        standalonePhantom = d.boolForKey("configPhantomEnabled");
        standaloneDigitalOut = d.boolForKey("configDigitalOutputEnabled");
        standaloneMicHardwareGain = int32_t(d.integerForKey("configMicHardwareGain"));
    }
    std::unique_ptr<ConfigVC> open() {
        auto vc = std::make_unique<ConfigVC>();
        vc->loadViewIfNeeded();
        return vc;
    }
    // Done, then the frames it put on the wire.
    std::string done(ConfigVC& vc, platform::AccessoryEmulator& e) {
        return framesOf(e, [&] { vc.doneButton->click(); });
    }
    std::string pressAlertButton(platform::AccessoryEmulator& e) {
        // ASSERT_TRUE returns without a value, which this lambda allows but the enclosing
        // function, returning a string, would not. Call it straight after Done: opening a screen
        // can raise the first-use warning, which would then be the last alert.
        return framesOf(e, [this] {
            ASSERT_TRUE(alerts.last());
            EXPECT_TRUE(alerts.last()->tap(platform::localized("DismissKey")));
        });
    }
};

TEST_F(ConfigVCTest, DoneOnTheSecondGenerationWithRegisteredDefaults) {
    auto e = attach("MW5806");
    // Keeps battery requests from landing among the frames compared below.
    driver->batteryTimer.stop();
    currentLineRange = 1;
    stereoLineInputMode = 0;
    auto vc = open();
    // The byte sent after 0A 10 is sent again after 0A 08: AB here, BA in
    // HardwareGainAndOpticalOutput. Dismissing the alert repeats the whole sequence without the
    // closing 0A 08 00, so the last save value the accessory holds is AB.
    EXPECT_EQ(done(*vc, *e), "0A 14 00, 0A 12 00, 0A 09 21, 0A 10 AB, 0A 08 AB, 0A 08 00");
    ASSERT_EQ(alerts.countTitled(platform::localized("Settings Applied")), 1);
    EXPECT_EQ(pressAlertButton(*e), "0A 14 00, 0A 12 00, 0A 09 21, 0A 10 AB, 0A 08 AB");
    EXPECT_EQ(e->state().lastSaveValue, 0xAB);
    EXPECT_TRUE(e->state().standaloneSaved);

    // Live stereo at line range 1: the left-channel gain goes before each save.
    stereoLineInputMode = 1;
    auto again = open();
    EXPECT_EQ(done(*again, *e), "0A 14 00, 0A 12 00, 0A 09 21, 0A 10 AB, 0A 9C D2, 0A 08 AB, 0A 08 00");
    EXPECT_EQ(pressAlertButton(*e), "0A 14 00, 0A 12 00, 0A 09 21, 0A 10 AB, 0A 9C D2, 0A 08 AB");
}

TEST_F(ConfigVCTest, PhantomAndInputMode) {
    auto e = attach("MW5806");
    driver->batteryTimer.stop();
    struct Case {
        bool phantom;
        int inputMode;
        const char* frames;
    } cases[] = {
        {true, 0, "0A 09 61, 0A 10 AF"},
        {true, 1, "0A 09 21, 0A 10 AB"},
        {false, 2, "0A 09 71, 0A 10 AB"},
    };
    // The cases share one fixture, so each screen starts from what the case before it stored; that
    // is why the phantom switch is clicked only when it differs. The second case stores phantom as
    // on, yet sends 0A 09 21 and 0A 10 AB, the same pair as the registered defaults.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inputMode);
        auto vc = open();
        if (vc->phantomSwitch->isChecked() != c.phantom) vc->phantomSwitch->click();
        vc->inputModeControl->segment(c.inputMode)->click();
        const std::string frames = done(*vc, *e);
        // A substring search, so the two frames must be neighbours and in this order, while the
        // frames around them are left to the other tests.
        EXPECT_NE(frames.find(c.frames), std::string::npos) << frames;
        EXPECT_EQ(platform::Defaults::standard().boolForKey("configPhantomEnabled"), c.phantom);
        // Two keys hold the three segments: segment 0 stores stereo false and route 0, segment 1
        // true and 0, segment 2 false and 1.
        EXPECT_EQ(platform::Defaults::standard().boolForKey("configInputModeStereo"), c.inputMode == 1);
        EXPECT_EQ(platform::Defaults::standard().integerForKey("configInputRoute"), c.inputMode == 2 ? 1 : 0);
        // Stereo hides the microphone controls.
        EXPECT_EQ(vc->phantomSwitch->isHidden(), c.inputMode == 1);
        EXPECT_EQ(vc->micHardwareGainControl->isHidden(), c.inputMode == 1);
    }
}

TEST_F(ConfigVCTest, HardwareGainAndOpticalOutput) {
    auto e = attach("MW5806");
    driver->batteryTimer.stop();
    auto vc = open();
    EXPECT_TRUE(vc->micGainRangeControl->isHidden());
    vc->inputModeControl->segment(0)->click();
    vc->micHardwareGainControl->segment(4)->click();
    vc->opticalOutputSwitch->click();
    vc->outputModeControl->segment(0)->click();  // balanced
    // Checked before Done is clicked: the controls update the variables and the stored defaults at
    // once, and Done only has to send them.
    EXPECT_EQ(standaloneMicHardwareGain, 4);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("configOutputMode"), 1);
    EXPECT_EQ(done(*vc, *e), "0A 14 00, 0A 12 01, 0A 09 68, 0A 10 BA, 0A 08 BA, 0A 08 00");
    EXPECT_EQ(e->state().standalone.outputBalanced, 1);
    EXPECT_EQ(e->state().standalone.digitalOut, 1);
}

TEST_F(ConfigVCTest, FirstGenerationAndNoInterface) {
    {
        auto e = attach("MW5802");
        auto vc = open();
        EXPECT_TRUE(vc->phantomSwitch->isHidden());
        EXPECT_TRUE(vc->opticalOutputSwitch->isHidden());
        EXPECT_TRUE(vc->micHardwareGainControl->isHidden());
        EXPECT_FALSE(vc->micGainRangeControl->isHidden());
        EXPECT_EQ(done(*vc, *e), "0A 08 21, 0A 08 00");
        EXPECT_EQ(pressAlertButton(*e), "0A 08 21");
        // First-generation Done hands the accessory its stand-alone byte.
        EXPECT_EQ(e->state().standalone.stateByte, 0x21);
    }
    // The block above has already destroyed its screen and emulator. This pair gives the second
    // half a fresh fixture and still leaves one SetUp for the framework's own final TearDown.
    TearDown();
    SetUp();
    for (const char* model : {"", "MW5814"}) {
        SCOPED_TRACE(model);
        // For the empty name the emulator is made but not attached; it only gives the frame checks
        // something to look at. MW5814 is attached, yet has to behave the same way.
        std::shared_ptr<platform::AccessoryEmulator> e = *model ? attach(model) : makeEmulator("MW5802");
        drain();
        e->clearFrames();
        alerts.alerts.clear();
        auto vc = open();
        // Drops what opening raised, such as the first-use warning, so the counts below concern
        // Done alone.
        alerts.alerts.clear();
        vc->doneButton->click();
        drain();
        EXPECT_TRUE(e->frames().empty()) << hexFrames(e->frames());
        EXPECT_EQ(alerts.countTitled(platform::localized("Settings Applied")), 0);
        ASSERT_EQ(alerts.countTitled(platform::localized("Settings Saved")), 1);
        alerts.last()->tap(platform::localized("DismissKey"));
        drain();
        EXPECT_TRUE(e->frames().empty());
    }
}

TEST_F(ConfigVCTest, RoundTrip) {
    for (const char* model : {"MW5806", "MW5802"}) {
        SCOPED_TRACE(model);
        TearDown();
        SetUp();
        attach(model);
        {
            // Done is not clicked here: choosing the segment must be enough to store it.
            auto vc = open();
            vc->inputModeControl->segment(2)->click();
        }
        loadStandalone();
        auto vc = open();
        EXPECT_EQ(vc->inputModeControl->selectedSegmentIndex(), 2);
        EXPECT_EQ(standaloneInputRoute, 1);
        EXPECT_EQ(standaloneStereoInput, 0);
    }
    // Output mode: stored 1 shows the first segment, 0 (the default) the second.
    EXPECT_EQ(open()->outputModeControl->selectedSegmentIndex(), 1);
    // The stored value alone does not reach the screen; loadStandalone has to copy it into the
    // variable first.
    platform::Defaults::standard().setInteger("configOutputMode", 1);
    loadStandalone();
    EXPECT_EQ(open()->outputModeControl->selectedSegmentIndex(), 0);
}

TEST_F(ConfigVCTest, FirstUseWarningTheFirstSixOpenings) {
    const QString title = "Non-Quorvex Configuration";
    // One opening more than the limit, so the seventh must neither warn nor raise the counter.
    // Each screen is destroyed at once, but its alert stays recorded.
    for (int i = 1; i <= 7; ++i) open();
    EXPECT_EQ(alerts.countTitled(title), 6);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("configWarningsViewed"), 6);
    // The reworded text, naming the screens as the Settings menu does.
    EXPECT_EQ(alerts.last()->message,
              "These settings apply only when Quorvex is not running. To change any device settings for use in this "
              "app, use Microphone Setup, Line Input Setup or Line Output Setup in the Settings menu. Use these "
              "settings as the defaults for other apps.");
}

TEST_F(ConfigVCTest, SerialLabelIsPlainTextAndTheBatteryDotShows) {
    platform::AccessoryInfo info;
    info.name = "Ploverbox2";
    info.modelNumber = "MW5806";
    // Markup in the serial number must appear literally; a QLabel left to detect the format itself
    // could render it as bold.
    info.serialNumber = "<b>X</b>";
    info.firmwareRevision = "1.2";
    info.protocolStrings = {Ploverbox::kProtocolString};
    auto e = plugIdentity(info);
    e->setBatteryLevel(231);
    auto vc = open();
    EXPECT_EQ(vc->snLabel->text(), "SN <b>X</b>   v1.2");
    EXPECT_EQ(vc->snLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(vc->batteryLevelImageview->pixmap().isNull());  // no reply yet
    clock.advance(3.6);                                         // battery request, reply, then the 0.5 s refresh
    EXPECT_FALSE(vc->batteryLevelImageview->pixmap().isNull());
    // Done stops the refresh.
    vc->doneButton->click();
    // Changes the level so that a refresh still running would have something new to draw; one
    // second covers two of its 0.5 s periods.
    accessoryBatteryLevel = -1;
    clock.advance(1.0);
    EXPECT_FALSE(vc->batteryLevelImageview->pixmap().isNull());
}

TEST_F(ConfigVCTest, DelegateClosesTheScreen) {
    // Declared before the screen, so it outlives the delegate pointer set below. The flag starts
    // as true, so a false can only come from the call.
    struct Host : SettingsChildModalViewControllerDelegate {
        int calls = 0;
        bool animated = true;
        void dismissSettingsChildModalVC(bool a) override {
            ++calls;
            animated = a;
        }
    } host;
    auto e = attach("MW5802");
    auto vc = open();
    vc->delegate = &host;
    vc->doneButton->click();
    alerts.last()->tap(platform::localized("DismissKey"));
    EXPECT_EQ(host.calls, 1);
    EXPECT_FALSE(host.animated);
    // Other alerts (the first-use warning) do not close it.
    vc->alertViewClickedButtonAtIndex(vc->alertView.get(), 0);
    EXPECT_EQ(host.calls, 1);
}

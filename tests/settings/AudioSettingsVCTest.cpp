// The audio settings page: the two typed fields (read in the "C" locale whatever the user's
// locale), the high range shown while the page is up and the range's own gain after Done, and
// the controls' keys and mirror variables.
#include <clocale>
#include <memory>

#include <QLabel>
#include <QCheckBox>
#include <QLineEdit>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "generator/GeneratorState.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"
#include "settings/AudioSettingsVC.h"
#include "settings/info/GeneralInfoVC.h"

namespace {

// Drives the audio settings page, presented from a plain host controller, and checks what its
// controls leave in the defaults store, the mirror variables and the input gain. The page takes
// its first state from stored values and globals, so a test sets those before it calls open().
// SetUp makes the virtual device current before the calibrations are restored for the current
// route. The microphone range and accessory flags are process-wide, so SetUp clears them and no
// test starts from another's values.
class AudioSettingsVCTest : public ::testing::Test {
protected:
    void SetUp() override {
        device = useSteppedVirtualDevice();
        calibrations = Calibrations::initWithFile();
        // The global is a plain pointer to the object the fixture owns, and code reached from the
        // page reads it.
        calibrationsStore = calibrations.get();
        calibrations->restoreCalibrationsForCurrentRoute();
        // A registered default is only a fallback: it answers while nothing is stored, which is
        // why a fresh page shows "94.0 dB".
        store().registerDefaults({{"defaultCalibratorValue", 94.0}});
        currentMicRange = 0;
        precisionAccessoryPresent = 0;
        usbPrecisionMicActive = 0;
        interfaceAccessoryPresent = 0;
        host.loadViewIfNeeded();
    }
    void TearDown() override {
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(nullptr);
        // Cleared before the owner frees the object, so the global never points at a dead one.
        calibrationsStore = nullptr;
        calibrations.reset();
        currentMicRange = 0;
        precisionAccessoryPresent = 0;
        usbPrecisionMicActive = 0;
    }
    AudioSettingsVC* open() {
        auto* page = new AudioSettingsVC;
        host.presentViewController(page, false);
        return page;
    }
    // Setting the text does not press Enter, so the signal is emitted by hand. This also passes
    // over the line edit's own input checks, so even "abc" reaches the page.
    static void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->returnPressed();
    }
    static platform::Defaults& store() { return platform::Defaults::standard(); }
    TempDataDir dir;
    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<Calibrations> calibrations;
    platform::ViewController host;
};

TEST_F(AudioSettingsVCTest, TypedFieldsUnderACommaLocale) {
    // A null locale only asks for the current name. It is copied into a string because a later
    // setlocale call may overwrite the returned buffer.
    const std::string old = std::setlocale(LC_NUMERIC, nullptr);
    // When the locale is missing the call changes nothing; the cases still run under the old
    // locale and the test reports itself skipped at the end.
    const bool haveGerman = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    AudioSettingsVC* page = open();
    EXPECT_EQ(page->calibratorValue->text(), "94.0 dB");  // the registered default

    // The rows run in order on one page. A gain of 1.5 is held to 1.0, while -3 and "abc" store 0
    // and blank the field. The last row expects 104.5 because the row before it stored that.
    struct Case {
        QLineEdit* field;
        const char* typed;
        double stored;
        const char* shown;
    } cases[] = {
        {page->gainOverrideField, "1.5", 1.0, "1.0000"},   {page->gainOverrideField, "-3", 0.0, ""},
        {page->gainOverrideField, "0.25", 0.25, "0.2500"}, {page->gainOverrideField, "abc", 0.0, ""},
        {page->calibratorValue, "114", 114.0, "114.0 dB"}, {page->calibratorValue, "104.5 dB", 104.5, "104.5 dB"},
        {page->calibratorValue, "abc", 104.5, "104.5 dB"},  // no number: the level is kept
    };
    for (const Case& c : cases) {
        type(c.field, c.typed);
        const char* key = c.field == page->calibratorValue ? "defaultCalibratorValue" : "gainOverride";
        EXPECT_NEAR(store().doubleForKey(key), c.stored, 1e-6) << c.typed;
        EXPECT_EQ(c.field->text(), c.shown) << c.typed;
    }
    // The locale belongs to the whole process, so it is put back before the skip, which returns
    // from the test.
    std::setlocale(LC_NUMERIC, old.c_str());
    if (!haveGerman) GTEST_SKIP() << "de_DE.UTF-8 locale not installed (scripts/setup makes it)";
}

TEST_F(AudioSettingsVCTest, HighRangeWhileShownAndTheRangesOwnGainAfterDone) {
    device->setInputGainSettable(true);  // a phone's analogue input gain
    auto cal = calibrationsStore->currentCalibration();
    ASSERT_TRUE(cal);
    cal->gainCanBeChanged = 1;
    cal->lowGain = 200;  // thousandths
    cal->highGain = 800;
    // Changing currentMicRange moves no gain by itself; this call applies the gain of the range
    // now set. Both gains are read back from the helper, so the test needs no knowledge of how the
    // device rounds 0.2 and 0.8.
    AvHelper::setCurrentInternalMicGain();
    const float lowGain = AvHelper::inputGain();
    currentMicRange = 2;
    AvHelper::setCurrentInternalMicGain();
    const float highGain = AvHelper::inputGain();
    // Back on the low range, so the high gain seen after open() can only come from the page.
    currentMicRange = 0;
    AvHelper::setCurrentInternalMicGain();
    ASSERT_NE(lowGain, highGain) << "the device gives both ranges one gain; the test shows nothing";

    AudioSettingsVC* page = open();
    EXPECT_EQ(currentMicRange.load(), 2);
    EXPECT_FLOAT_EQ(AvHelper::inputGain(), highGain);
    page->donePressed();
    EXPECT_EQ(currentMicRange.load(), 0);
    EXPECT_FLOAT_EQ(AvHelper::inputGain(), lowGain);
}

TEST_F(AudioSettingsVCTest, ControlsWriteKeyAndVariableAtOnce) {
    AudioSettingsVC* page = open();
    // Key and variable are compared with each other and not with a fixed number, so the check
    // holds whichever way the switch stood at first.
    page->dcStrippingFilterButton->click();
    EXPECT_EQ(store().integerForKey("enableDcStrippingFilter"), dcStripEnabled.load());
    page->smptePinkSwitch->click();
    EXPECT_EQ(store().integerForKey("smptePink"), smptePinkEnabled.load());
    page->alloMixingSwitch->click();
    EXPECT_EQ(store().integerForKey("allowsMixWithOthers"), mixWithOthersOn.load());
    page->limitSrSwitch->click();
    EXPECT_EQ(store().boolForKey("limitSampleRate"), sampleRateLimitOn.load());
    page->measurementModeSwitch->click();
    EXPECT_EQ(store().integerForKey("measurementMode"), measurementModeOn.load());

    // Selecting a segment in code does not run the page's handler, so it is called next. Segment 1
    // gives output mode 3 and segment 0 gives mode 2.
    page->monoBalControl->setSelectedSegmentIndex(1);
    page->monoBalChanged();
    EXPECT_EQ(store().integerForKey("outputMode"), 3);
    EXPECT_EQ(genOutputMode.load(), 3);
    page->monoBalControl->setSelectedSegmentIndex(0);
    page->monoBalChanged();
    EXPECT_EQ(genOutputMode.load(), 2);

    int cancels = 0;
    // Declared after the counter, so the observers go first and the lambda's reference to it stays
    // valid. The notification name must match letter for letter, odd spelling included.
    platform::ObserverSet observers;
    observers.add("cancelQserverPicker", [&](const platform::Notification&) { ++cancels; });
    page->bitModeControl->setSelectedSegmentIndex(1);
    page->bitModeChanged();
    EXPECT_EQ(store().integerForKey("fftBitMode"), 1);
    EXPECT_EQ(cancels, 1);
}

TEST_F(AudioSettingsVCTest, BitDepthIsFixedWithThePrecisionMicrophone) {
    store().setInteger("fftBitMode", 1);
    usbPrecisionMicActive = 1;
    AudioSettingsVC* page = open();
    // The control is locked but still shows the stored choice: the 1 written above appears as
    // segment 1.
    EXPECT_FALSE(page->bitModeControl->isEnabled());
    EXPECT_EQ(page->bitModeControl->selectedSegmentIndex(), 1);
}

// The compensation control keeps the setting; its label tells when the input in use reads
// without the curves (every desktop input: they are the phone microphone's).
TEST_F(AudioSettingsVCTest, TheCompensationLabelTellsWhenTheInputReadsWithoutTheCurves) {
    // The note is due only when compensation is on and the input is not the phone microphone. With
    // the setting off there is nothing to explain, so the third row expects no note.
    const struct Case {
        int setting, phoneMic;
        bool told;
    } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << c.phoneMic);
        micCompensationEnabled = c.setting;
        inputIsPhoneMicrophone = c.phoneMic;
        AudioSettingsVC* page = open();
        EXPECT_EQ(page->compensationFilterControl->selectedSegmentIndex(), c.setting);
        EXPECT_EQ(page->micCompLabel->text().contains("not used for this input"), c.told);
        page->donePressed();
    }
    inputIsPhoneMicrophone = 0;
}

TEST_F(AudioSettingsVCTest, TheHelpPageHasEverySectionInOrder) {
    AudioSettingsVC* page = open();
    page->showInfo();
    auto* info = qobject_cast<GeneralInfoVC*>(page->presentedViewController());
    ASSERT_TRUE(info);
    const QString text = info->textView->toPlainText();
    // Matched literally, so the uneven stars of the first two headings matter.
    const QStringList headings = {"** Default Calibrator Output ***",
                                  "** Mic Compensation Filters ***",
                                  "*** Audio Bitrate ***",
                                  "*** Output Mode ***",
                                  "*** Maximum Sample Rate ***",
                                  "*** Disable Automatic Mic Calibration ***",
                                  "*** Allow Mixing Audio with Other Apps ***",
                                  "*** Limit Sample Rate to 44.1kHz ***",
                                  "*** DC Stripping Filters ***",
                                  "*** Measurement Mode ***",
                                  "*** Use SMPTE Pink Noise ***"};
    // Holds the end of the last heading found, and each search starts there, so a heading out of
    // order is not found. A miss gives -1, fails the check and leaves the position alone, so later
    // headings are still tested.
    qsizetype at = 0;
    for (const QString& h : headings) {
        const qsizetype found = text.indexOf(h + "\n", at);
        EXPECT_GE(found, at) << h.toStdString();
        if (found >= 0) at = found + h.size();
    }
    // Every section says something under its heading.
    EXPECT_FALSE(text.section("*** Maximum Sample Rate ***\n", 1).section("\n", 0, 0).trimmed().isEmpty());
}

}  // namespace

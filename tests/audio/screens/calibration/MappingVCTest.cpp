// The channel mapping screen: what it offers for each input, the chosen channels on a
// four-channel input, what Done saves, and a unit it did not build.
#include <cmath>

#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "../../calibration/LineCalFixture.h"
#include "audio/screens/calibration/MappingVC.h"

// Adds the switch for the sample format to the line calibration fixture. The tests set the input,
// this switch and any accessory first, then build the store, then present the screen, because
// titles, choosers and audioBitMode24 are checked straight after presentation.
class MappingVCTest : public LineCalFixture {
protected:
    void setMultichannel(bool on) { platform::Defaults::standard().setInteger("fftBitMode", on ? 1 : 0); }
};

namespace {

// Reports success and leaves the buffers untouched. It exists to give a test a unit that the
// mapping screen did not create.
int32_t silentCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t,
                       uint32_t, platform::AudioBufferList*) {
    return 0;
}

}  // namespace

TEST_F(MappingVCTest, WhatIsOfferedForEachInput) {
    // Choosers appear in just one row: two channels with the multichannel format on. Four channels
    // with the interface attached still get none, so the channel count alone does not decide it.
    struct Case {
        int channels;
        bool multichannel;
        bool interface;
        const char* title;  // null: the title is hidden and the interface file's labels show
        bool choosers;
    } cases[] = {
        {2, true, false, "2 Available Input Channels", true},
        {2, false, false, nullptr, false},
        {4, true, true, "Ploverbox channels cannot be swapped.", false},
        {1, true, false, "There is only one input channel active at this time.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << (c.multichannel ? " 8.24" : " 16-bit")
                                        << (c.interface ? " interface" : ""));
        setUsbInput(c.channels);
        setMultichannel(c.multichannel);
        interfaceAccessoryPresent = c.interface ? 1 : 0;
        makeStore();
        auto* vc = present<MappingVC>();
        // While presented over no other unit, the screen runs its own, counts itself in
        // screenAudioUnitsActive and switches the global bit mode to match the setting. The checks
        // after Done expect all of this undone.
        EXPECT_EQ(vc->audio().running(), true);
        EXPECT_EQ(audioBitMode24.load(), c.multichannel ? 1 : 0);
        EXPECT_EQ(screenAudioUnitsActive.load(), 1);
        if (c.title) {
            EXPECT_FALSE(vc->titleLabel->isHidden());
            EXPECT_EQ(vc->titleLabel->text(), c.title);
        } else {
            EXPECT_TRUE(vc->titleLabel->isHidden());
        }
        // The title and the two labels exclude each other: a null title in the table means both
        // labels must show.
        EXPECT_EQ(vc->channelLabel->isHidden(), c.title != nullptr);
        EXPECT_EQ(vc->settingsLabel->isHidden(), c.title != nullptr);
        EXPECT_EQ(vc->micInStack->isHidden(), !c.choosers);
        EXPECT_EQ(vc->lineInStack->isHidden(), !c.choosers);
        EXPECT_EQ(vc->applyMappingButton->isHidden(), !c.choosers);
        EXPECT_EQ(vc->inputStepperMic->minimum(), 1);
        // The stepper ranges are checked even in rows where the choosers are hidden. With one
        // channel the line stepper stops at 1 while its label still reads 2, so the label cannot
        // come from the clamped stepper value.
        EXPECT_EQ(vc->inputStepperMic->maximum(), c.channels);
        EXPECT_EQ(vc->inputStepperLine->maximum(), c.channels);
        EXPECT_EQ(vc->sourceInputForMic->text(), "Source Input 1");
        EXPECT_EQ(vc->sourceInputForLine->text(), "Source Input 2");
        vc->donePressed();
        EXPECT_EQ(audioBitMode24.load(), 0);
        EXPECT_EQ(screenAudioUnitsActive.load(), 0);
        EXPECT_EQ(remoteIOUnit.load(), nullptr);
        // Drops the finished screen before the next pass builds another store; vc must not be used
        // after this.
        screens.clear();
    }
}

TEST_F(MappingVCTest, FourChannelInputWithAToneOnChannelThree) {
    setUsbInput(4);
    setMultichannel(true);
    QString error;
    // About -10 dBFS at 1 kHz on the third channel only.
    ASSERT_TRUE(device->setWavFile(writeWav("ch3.wav", 4, 4800,
                                            [](int i, int ch) {
                                                // Channels count from 0 here, so 2 is the third one.
                                                // At 48 samples per cycle the 4800 frames hold 100
                                                // whole cycles, so the tone meets itself without a
                                                // jump if the file repeats.
                                                return ch == 2
                                                           ? float(0.316 * std::sin(2 * M_PI * 1000.0 * i / 48000.0))
                                                           : 0.0f;
                                            }),
                                   &error))
        << error.toStdString();
    makeStore();
    auto* vc = present<MappingVC>();
    ASSERT_EQ(vc->audio().running(), true);
    run(1.0);
    EXPECT_EQ(vc->micDbLabel->text(), "-999.9 dB");  // channel 1 is silent

    // The stepper counts from 1 and mappedChannel from 0, so 3 on the screen is stored as 2.
    vc->inputStepperMic->setValue(3);
    EXPECT_EQ(store->currentCalibration()->mappedChannel, 2);
    EXPECT_EQ(activeCalMappedChannel.load(), 2);  // the input readers take it at once
    EXPECT_EQ(vc->sourceInputForMic->text(), "Source Input 3");
    vc->inputStepperLine->setValue(3);
    EXPECT_EQ(store->currentLineCalibration->mappedChannel, 2);
    EXPECT_EQ(vc->sourceInputForLine->text(), "Source Input 3");
    // Time has to pass before the labels are read again, so that they show the new channel and not
    // the silent one.
    run(1.5);
    // The meter shows RMS, so the peak is divided by the square root of 2: 0.316 / 1.414 = 0.2234,
    // about -13.0 dB. The line label should then read about -7.0 dB.
    const double toneDb = 20.0 * std::log10(0.316 / std::sqrt(2.0));
    EXPECT_NEAR(vc->micDbLabel->text().remove(" dB").toDouble(), toneDb + currentInputCalOffsetDb(), 0.2);
    // The line level goes through the external line conversion (+6 dB).
    EXPECT_NEAR(vc->lineDbLabel->text().remove(" dB").toDouble(), toneDb + 6.0, 0.2);

    vc->donePressed();
    // A second store object read back from storage shows that Done saved the choice, and did not
    // merely leave it in the live store.
    auto reloaded = Calibrations::initWithFile();
    ASSERT_EQ(reloaded->calibs.size(), 4u);
    EXPECT_EQ(reloaded->calibs[0]->mappedChannel, 2);
    ASSERT_TRUE(reloaded->currentLineCalibration);
    EXPECT_EQ(reloaded->currentLineCalibration->mappedChannel, 2);
}

TEST_F(MappingVCTest, MissingProfilesAreGuarded) {
    setUsbInput(2);
    setMultichannel(true);
    {
        // Microphone profiles without line profiles. The line stepper then rests at its minimum of
        // 1, and moving it must not dereference the missing profile.
        makeStore(true, false);
        auto* vc = present<MappingVC>();
        EXPECT_EQ(vc->sourceInputForLine->text(), "No line input calibration entry");
        EXPECT_EQ(vc->inputStepperLine->value(), 1);
        vc->inputStepperLine->setValue(2);  // nothing to store it in
        vc->testPressed();
        vc->donePressed();
        // The screen goes before the next makeStore replaces the store it was presented with.
        screens.clear();
    }
    {
        // Line profiles only: whatever the store makes current, nothing breaks.
        makeStore(false, true);
        auto* vc = present<MappingVC>();
        vc->inputStepperMic->setValue(2);
        run(0.5);
        vc->donePressed();
        screens.clear();
    }
    // No store at all: no microphone profile to show or change.
    store.reset();
    // Resetting the owner does not clear this global pointer, so it is set to null by hand;
    // otherwise the screen would find a destroyed store.
    calibrationsStore = nullptr;
    auto* vc = present<MappingVC>();
    EXPECT_EQ(vc->sourceInputForMic->text(), "No microphone calibration entry");
    EXPECT_EQ(vc->inputStepperMic->value(), 1);
    vc->inputStepperMic->setValue(2);
    vc->inputStepperLine->setValue(2);
    run(0.5);
    vc->showInfo();
    // An assertion that ends the test, because the next line dereferences the alert.
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Channel Mapping");
    vc->donePressed();
}

TEST_F(MappingVCTest, OpenedOverARunningUnitLeavesItAndItsBitModeAlone) {
    setInputChannels(2);
    setMultichannel(false);
    // Chosen to disagree with the setting, which asks for 0. If the screen applied its own bit
    // mode over the running unit, the value would change and the later checks would fail.
    audioBitMode24 = 1;
    platform::AURenderCallbackStruct cb;
    cb.inputProc = silentCallback;
    platform::AudioUnit* unit = AvHelper::SetupRemoteIOcallBack(cb, 48000.0);
    ASSERT_NE(unit, nullptr);
    AvHelper::startAudioUnit();
    makeStore();
    auto* vc = present<MappingVC>();
    // The screen notices remoteIOUnit is already taken and starts nothing itself, so Done has
    // nothing to stop.
    EXPECT_EQ(vc->audio().running(), false);
    EXPECT_EQ(remoteIOUnit.load(), unit);
    EXPECT_EQ(audioBitMode24.load(), 1);
    vc->donePressed();
    EXPECT_EQ(remoteIOUnit.load(), unit);
    EXPECT_EQ(audioBitMode24.load(), 1);
    // Done must not lower a count that this screen never raised; an unconditional decrement would
    // give -1 here.
    EXPECT_EQ(screenAudioUnitsActive.load(), 0);
}

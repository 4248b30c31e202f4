// The multiplexer screen on the virtual device: its status line by channel count and bit mode,
// the selected row's level line on a four-channel input, closing (model saved, mapping restored,
// one notice), an input that loses channels, and what a store save keeps meanwhile.
#include <cmath>
#include <functional>

#include <QCoreApplication>
#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

#include "../spl/MeterFixture.h"
#include "meters/mux/Mux.h"
#include "support/files/WavWriter.h"
#include "audio/calibration/Calibrations.h"
#include "meters/mux/MuxCell.h"
#include "meters/mux/MuxVC.h"
#include "platform/Localized.h"

namespace {

// Drives a real MuxVC against the virtual input device. The tests select or include rows, let
// audio run, then read the labels, the shared Mux, the file it is saved to and
// activeCalMappedChannel. A test that needs a calibration profile calls storeWithProfile before
// open, so that the screen starts with that profile's mapping in place.
class MuxVCTest : public MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        QDir().mkpath(dir.documents() + "/public/calibration");
        attachMuxToAudio();
        dismissals = 0;
        // The handler captures this fixture, which is why TearDown clears the observers before
        // anything else goes.
        observers.add("MuxVcDismissed", [this](const platform::Notification&) { ++dismissals; });
    }
    // The order matters. With the observers gone, a notice posted while the screen is destroyed no
    // longer reaches the counter. The screen goes before the shared Mux is cleared, and the raw
    // calibrationsStore pointer is cleared before the store it points to is freed.
    void TearDown() override {
        observers.clear();
        vc.reset();
        setSharedMux(nullptr);
        calibrationsStore = nullptr;
        store.reset();
        MeterFixture::TearDown();
    }
    MuxVC* open(bool bits24) {
        // Written before the screen is built and appears, so the mode is in place for each step
        // that may read it.
        defaults().setInteger("fftBitMode", bits24 ? 1 : 0);
        host = std::make_unique<QWidget>();
        host->resize(800, 600);
        vc = std::make_unique<MuxVC>(host.get());
        host->show();
        // The host is a plain QWidget that does not drive a controller's appearance, so the two
        // appearance calls are made by hand, as a pair.
        vc->beginAppearance(true, false);
        vc->endAppearance(true, false);
        return vc.get();
    }
    static platform::AudioPortDescription usb(int channels) {
        return platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio,
                                                      QString("USB Audio %1").arg(channels),
                                                      QString("usb-audio-%1").arg(channels), channels);
    }
    // A four-channel USB input whose channel c carries a 1 kHz tone 10 dB above channel c - 1.
    void fourChannelTones() {
        device->setInputPorts({usb(4)});
        const QString path = dir.file("four.wav");
        // A failed ASSERT leaves this helper and not the test that called it, so the test goes on
        // with whatever the device then has.
        ASSERT_TRUE(writeTestWav(path, 4, 4800, [](int i, int ch) {
            // Each channel's amplitude is the square root of 10 times the one before, which is 10
            // dB: 0.01, 0.032, 0.1 and 0.32, all below full scale. A cycle takes 48 samples, so
            // 4800 samples hold 100 whole cycles.
            return float(0.01 * std::pow(10.0, ch / 2.0) * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
        }));
        QString error;
        ASSERT_TRUE(device->setWavFile(path, &error)) << error.toStdString();
    }
    // The store with the current route's profile, its channel mapping set to `mapped`.
    Calibrations::CalibrationRef storeWithProfile(int mapped) {
        store = Calibrations::initWithFile();
        // This is a plain pointer to what the fixture's store member owns.
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
        auto cal = store->currentCalibration();
        // ASSERT cannot be used in a function that returns a value, so a missing profile is
        // recorded as a failure and handed back as null.
        EXPECT_TRUE(cal);
        if (cal) cal->mappedChannel = mapped;
        return cal;
    }
    // Selects a zero-based row, lets audio run so the reading can follow the new channel, and
    // takes the number before the first space of the level line. Row 3 must read "... dBA Channel
    // 4". Text that is no number gives 0.
    double levelOfRow(MuxVC* m, int row) {
        m->setSelectedChannelTo(row);
        run(3.0);
        const QString text = m->dbaLabel()->text();
        EXPECT_TRUE(text.endsWith(QString("dBA Channel %1").arg(row + 1))) << text.toStdString();
        return text.section(' ', 0, 0).toDouble();
    }
    int dismissals = 0;
    platform::ObserverSet observers;
    std::unique_ptr<MuxVC> vc;
    std::unique_ptr<Calibrations> store;
};

TEST_F(MuxVCTest, StatusOnTwoChannelsAndSelectedRowLevel) {
    device->setInputPorts({platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "USB Audio",
                                                                  "usb-audio-1", 2)});
    auto* m = open(true);
    ASSERT_TRUE(m->unitIsRunning());
    ASSERT_EQ(MuxVC::nChans(), 2);
    EXPECT_FALSE(m->hideMapper());
    EXPECT_EQ(m->titleLabel()->text(), "2 Available Input Channels, 0 Active");
    EXPECT_EQ(m->table()->rowCount(), 2);
    EXPECT_EQ(sharedMux()->running(), 1);
    // Including a channel also selects its row, so this one call moves both the active count and
    // the selected index to 1.
    m->includeControlChanged(1, true);
    EXPECT_EQ(m->titleLabel()->text(), "2 Available Input Channels, 1 Active");
    EXPECT_EQ(m->selectedIndex(), 1);
    run(1.0);
    EXPECT_TRUE(m->dbaLabel()->text().endsWith("dBA Channel 2")) << m->dbaLabel()->text().toStdString();

    m->donerPressed();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(sharedMux()->running(), 0);
    EXPECT_EQ(activeCalMappedChannel.load(), 0);
    // Read back from the file, which shows that closing saved the model and did not just change
    // the shared one.
    EXPECT_EQ(Mux::initFromFile()->includes()[1], 1);
    run(1.0);  // no tick after closing
    EXPECT_EQ(dismissals, 1);
}

TEST_F(MuxVCTest, WithoutTheTwentyFourBitModeTheMultiplexerIsSwitchedOffAndSaved) {
    auto saved = std::make_unique<Mux>();
    // Saved as on, so that the 0 read at the end can come only from the screen switching it off
    // and saving.
    saved->setEnabled(1);
    ASSERT_TRUE(saved->saveFile());
    auto* m = open(false);
    EXPECT_TRUE(m->hideMapper());
    EXPECT_EQ(m->titleLabel()->text(), "Check Settings->Global Audio page.");
    EXPECT_FALSE(m->globalEnableSwitch()->isEnabled());
    EXPECT_TRUE(m->table()->isHidden());
    m->donerPressed();
    EXPECT_EQ(Mux::initFromFile()->enabled(), 0);
}

TEST_F(MuxVCTest, AOneChannelInputHasNothingToSwitch) {
    device->setInputPorts({usb(1)});
    auto* m = open(true);
    EXPECT_EQ(m->titleLabel()->text(), "There is only one input channel active at this time.");
    m->donerPressed();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(MuxVCTest, EachRowMetersItsOwnChannelOfAFourChannelInput) {
    fourChannelTones();
    auto* m = open(true);
    ASSERT_TRUE(m->unitIsRunning());
    ASSERT_EQ(MuxVC::nChans(), 4);
    // The loop runs one past the last channel on purpose: channel 4 has no row on this input, and
    // the title must still count 4 active.
    for (int ch = 0; ch < 5; ++ch) m->includeControlChanged(ch, true);
    EXPECT_EQ(m->titleLabel()->text(), "4 Available Input Channels, 4 Active");
    const double ch4 = levelOfRow(m, 3);
    const double ch2 = levelOfRow(m, 1);
    const double ch1 = levelOfRow(m, 0);
    // Channels 4 and 2 are two 10 dB steps apart, channels 2 and 1 one step. If the rows all
    // metered the same channel, both differences would be near 0.
    EXPECT_NEAR(ch4 - ch2, 20.0, 0.5);
    EXPECT_NEAR(ch2 - ch1, 10.0, 0.5);
}

TEST_F(MuxVCTest, AStoreSaveWhileARowIsChosenKeepsTheProfilesMapping) {
    fourChannelTones();
    // The profile maps channel 2 and the chosen row is 3, so the value in the file tells which of
    // the two was saved.
    storeWithProfile(2);
    auto* m = open(true);
    m->setSelectedChannelTo(3);
    EXPECT_EQ(activeCalMappedChannel.load(), 3);
    ASSERT_TRUE(store->saveCalibrations());  // what leaving the foreground does
    // A second store read from the file, because the one in memory would show its own value
    // whether or not it was written.
    auto reread = Calibrations::initWithFile();
    reread->restoreCalibrationsForCurrentRoute();
    ASSERT_TRUE(reread->currentCalibration());
    EXPECT_EQ(reread->currentCalibration()->mappedChannel, 2);
    m->donerPressed();
    EXPECT_EQ(activeCalMappedChannel.load(), 2);
}

TEST_F(MuxVCTest, AnInputThatLosesChannelsClosesTheScreenOnItsNextTick) {
    fourChannelTones();
    // Three different channels keep the outcomes apart: 2 in the old profile, 3 for the chosen row
    // and 1 in the new profile. An active mapping of 1 at the end can come only from the profile
    // that is current at closing.
    auto original = storeWithProfile(2);
    auto* m = open(true);
    m->includeControlChanged(3, true);
    ASSERT_EQ(activeCalMappedChannel.load(), 3);

    // Unplugged for a two-channel input, whose profile becomes current.
    device->changeRoute({usb(2)}, device->currentRoute().outputs,
                        platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    // Done before audio runs again, so the tick that finds too few channels already sees the new
    // route's profile.
    store->restoreCalibrationsForCurrentRoute();
    auto now = store->currentCalibration();
    ASSERT_TRUE(now);
    // Were both routes to share one profile object, setting its mapping to 1 would also change the
    // original, and the check for 2 below would mean nothing.
    ASSERT_NE(now, original);
    now->mappedChannel = 1;
    run(0.3);
    EXPECT_TRUE(m->closed());
    EXPECT_EQ(dismissals, 1);
    // The switch of channel 3 is saved although the input now has just two channels.
    EXPECT_EQ(Mux::initFromFile()->includes()[3], 1);
    EXPECT_EQ(activeCalMappedChannel.load(), 1);  // the profile current now
    EXPECT_EQ(original->mappedChannel, 2);
    EXPECT_EQ(now->mappedChannel, 1);
    run(1.0);  // no tick after closing
    EXPECT_EQ(dismissals, 1);
}

TEST_F(MuxVCTest, EachRowsSwitchTrimAndTapReachTheModelForItsChannel) {
    fourChannelTones();
    auto* m = open(true);
    ASSERT_EQ(m->table()->rowCount(), 4);
    sharedMux()->setTrimVal(0, 30.0f);
    sharedMux()->setTrimVal(2, -15.0f);
    // The trims were set on the model directly, after the screen opened. Selecting a row is what
    // brings the cells up to date with them.
    m->setSelectedChannelTo(0);
    // The trims are kept, and kept out of sight; channel 0 has none.
    EXPECT_EQ(m->muxCell(0)->cellStepper->value(), 0);
    EXPECT_EQ(m->muxCell(2)->cellStepper->value(), -15);
    EXPECT_TRUE(m->muxCell(2)->cellStepper->isHidden());
    EXPECT_EQ(m->muxCell(2)->trimLabel->text(), "");
    EXPECT_EQ(m->muxCell(2)->theCellDetailLabel->text(), "Channel 3");
    EXPECT_EQ(m->muxCell(2)->detailLabel->text(), "Adjust hardware to match channel 1");

    // A stepper's change goes through the screen with the row's channel.
    m->muxCell(3)->cellStepper->setValue(12);
    EXPECT_FLOAT_EQ(sharedMux()->trims()[3], 12.0f);
    EXPECT_EQ(m->selectedIndex(), 3);
    EXPECT_TRUE(m->dbaLabel()->text().endsWith("dBA Channel 4"));

    // The click moves the selection from row 3 to row 1. The title counts 1 active, because
    // changing the trim of row 3 did not include that channel.
    m->muxCell(1)->cellSwitch->click();
    EXPECT_EQ(sharedMux()->includes()[1], 1);
    EXPECT_EQ(m->selectedIndex(), 1);
    EXPECT_EQ(m->titleLabel()->text(), "4 Available Input Channels, 1 Active");

    // A tap on the row's text selects its channel and colours the row.
    QTest::mouseClick(m->muxCell(2)->detailLabel, Qt::LeftButton);
    EXPECT_EQ(m->selectedIndex(), 2);
    EXPECT_EQ(m->muxCell(2)->palette().color(QPalette::Window), QColor(Qt::yellow));
    EXPECT_EQ(m->muxCell(1)->palette().color(QPalette::Window), QColor(Qt::white));
    m->donerPressed();
    EXPECT_FLOAT_EQ(Mux::initFromFile()->trims()[3], 12.0f);
}

TEST_F(MuxVCTest, TheRowsRangeControlTakesTheInputSourceListsForms) {
    // The cell's microphone control depends on the current profile's gainCanBeChanged, so the
    // store has to exist before the first case runs.
    auto cal = storeWithProfile(0);
    ASSERT_TRUE(cal);
    MuxCell cell;
    using platform::localized;
    struct Case {
        const char* name;
        // Run inside the loop and not while the table is built, so each case sets the profile's
        // flag just before the control is filled.
        std::function<void()> set;
        QStringList titles;
        // The expected segment index, with -1 for no selection.
        int selected;
    };
    const Case cases[] = {
        {"microphone, gain changeable",
         [&] {
             cal->gainCanBeChanged = true;
             cell.setMicRangeControl(1);
         },
         {localized("Low Range"), localized("HighRangeLabelKey")},
         1},
        {"microphone",
         [&] {
             cal->gainCanBeChanged = false;
             cell.setMicRangeControl(2);
         },
         {localized("Low"), localized("HighLabelKey"), localized("AutoLabelKey")},
         2},
        {"line",
         [&] { cell.setLineRangeControl(3); },
         {localized("Low"), localized("Mid"), localized("HighLabelKey"), localized("AutoLabelKey")},
         3},
        // A segment the control lacks is not chosen.
        {"microphone, gain changeable, auto asked",
         [&] {
             cal->gainCanBeChanged = true;
             cell.setMicRangeControl(2);
         },
         {localized("Low Range"), localized("HighRangeLabelKey")},
         -1},
        {"none", [&] { cell.setNoRangeControl(); }, {}, -1},
    };
    // The cases share one cell, so each must fully replace the segments and the selection left by
    // the case before it. The last one starts from two segments and must end empty and hidden.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        QStringList titles;
        for (int i = 0; i < cell.cellSegementedControl->numberOfSegments(); ++i)
            titles << cell.cellSegementedControl->segmentTitle(i);
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(cell.cellSegementedControl->selectedSegmentIndex(), c.selected);
        EXPECT_EQ(cell.cellSegementedControl->isHidden(), c.titles.isEmpty());
    }
}

}  // namespace

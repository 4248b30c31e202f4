// The meter's audio chain on the stepped virtual device: levels, maximum hold, switches, overs,
// input loss, render errors, route changes, interruptions and dropping a running meter.
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <QLabel>
#include <QTest>

#include "support/files/WavWriter.h"
#include "support/peers/LinkedCompanion.h"
#include "MeterFixture.h"
#include "support/WaitFor.h"
#include "audio/engine/MeasurementFilters.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/SplMeterRender.h"

using SplMeterAudioTest = MeterFixture;

TEST_F(SplMeterAudioTest, ToneReadsItsLevelAndTwentyDbLower) {
    defaults().setBool("fastMode", true);
    device->setTone(1000, -20);
    auto* m = show(1024, 768);
    ASSERT_EQ(m->unitIsRunning(), 1);
    ASSERT_TRUE(m->hasBargraphTimer());
    EXPECT_EQ(splSamplesPerBlock.load(), 48);
    run(2.0);
    const float at20 = m->currentDb();
    // A peak of 0.1 is an rms of -23.01 dB; no calibration offset here.
    EXPECT_NEAR(at20, -23.01f, 0.1f);
    EXPECT_EQ(m->dbLabel()->text(), QString::asprintf("%3.1f", double(m->currentDb())));

    device->setTone(1000, -40);
    run(2.0);
    EXPECT_NEAR(at20 - m->currentDb(), 20.0f, 0.1f);

    // The input's calibration offset (trim plus profile offset) is added to every reading.
    activeCalLowCal = 7.0;
    activeCalLowOffset = 1.5;
    run(0.5);
    EXPECT_NEAR(m->currentDb(), -43.01f + 8.5f, 0.1f);
}

// One display tick with a given peak mean square.
static void tick(SplMeterViewController* m, double meanSquare) {
    splPeakMeanSquare.store(meanSquare);
    m->updateSplData();
}

TEST_F(SplMeterAudioTest, MaximumHoldAndItsResetInFastAndSlow) {
    struct Case {
        bool fast;
        int followTicks;
    } cases[] = {{true, 4}, {false, 22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fast ? "Fast" : "Slow");
        defaults().setBool("fastMode", c.fast);
        auto* m = show(1024, 768);
        AvHelper::resetForTesting();  // the ticks below are driven by hand
        tick(m, 1e-2);
        EXPECT_NEAR(m->currentDb(), -20.0f, 1e-3);
        tick(m, 1e-4);
        EXPECT_NEAR(m->maxDb(), -20.0f, 1e-3);  // held

        m->resetMax();
        EXPECT_EQ(m->maxResets(), 22);
        for (int i = 1; i <= c.followTicks; ++i) {
            tick(m, i % 2 ? 1e-6 : 1e-4);
            EXPECT_FLOAT_EQ(m->maxDb(), m->currentDb()) << i;
        }
        EXPECT_EQ(m->maxResets(), 0);
        const float held = m->maxDb();
        tick(m, 1e-8);
        EXPECT_FLOAT_EQ(m->maxDb(), held);
        // A tick in which no block closed keeps the level; no level only once the input has
        // stopped for longer than the time weighting's window.
        const float last = m->currentDb();
        tick(m, 0.0);
        EXPECT_FLOAT_EQ(m->currentDb(), last);
        clock.advance(c.fast ? 0.1 : 0.9);
        tick(m, 0.0);
        EXPECT_FLOAT_EQ(m->currentDb(), last);
        clock.advance(0.1);
        tick(m, 0.0);
        EXPECT_FLOAT_EQ(m->currentDb(), -999.9f);
        meter.reset();
    }
}

TEST_F(SplMeterAudioTest, DoubleClickInTheUpperHalfResetsTheMaximumLater) {
    auto* m = show(1024, 768);
    QWidget* v = m->meterView();
    QTest::mouseDClick(v, Qt::LeftButton, {}, QPoint(195, 600));  // lower half: kept
    clock.advance(1.0);
    EXPECT_EQ(m->maxResets(), 0);
    QTest::mouseDClick(v, Qt::LeftButton, {}, QPoint(195, 150));
    EXPECT_EQ(m->maxResets(), 0);
    AvHelper::resetForTesting();
    clock.advance(0.79);
    EXPECT_EQ(m->maxResets(), 0);
    clock.advance(0.02);
    EXPECT_GT(m->maxResets(), 0);
    m->resetPressed();
    EXPECT_EQ(m->maxResets(), 22);
}

TEST_F(SplMeterAudioTest, WeightingSwitchReadsOddValuesAsCAndStores) {
    struct Case {
        long long stored;
        int index;
        const char* image;
        long long afterToggle;
    } cases[] = {{0, 2, "switchRight.png", 1},
                 {5, 2, "switchRight.png", 1},
                 {13, 2, "switchRight.png", 1},
                 {1, 1, "switchLeft.png", 2},
                 {2, 2, "switchRight.png", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        defaults().setInteger("filterValue", c.stored);
        weightingFilterIndex = int32_t(c.stored);
        auto* m = show(1024, 768);
        EXPECT_EQ(weightingFilterIndex.load(), c.index);
        EXPECT_EQ(m->weightingButton()->imageName(), c.image);
        QTest::mouseClick(m->weightingButton(), Qt::LeftButton);
        EXPECT_EQ(defaults().integerForKey("filterValue"), c.afterToggle);
        EXPECT_EQ(weightingFilterIndex.load(), c.afterToggle);
        EXPECT_EQ(m->weightingButton()->imageName(), c.afterToggle == 1 ? "switchLeft.png" : "switchRight.png");
        meter.reset();
    }
}

TEST_F(SplMeterAudioTest, SpeedSwitchTogglesFastModeAndStoresIt) {
    defaults().setBool("fastMode", false);
    auto* m = show(1024, 768);
    EXPECT_FALSE(m->renderState().fastMode.load());
    EXPECT_EQ(m->decayButton()->imageName(), "switchLeft.png");
    QTest::mouseClick(m->decayButton(), Qt::LeftButton);
    EXPECT_TRUE(m->renderState().fastMode.load());
    EXPECT_TRUE(defaults().boolForKey("fastMode"));
    EXPECT_TRUE(defaults().hasStoredValue("fastMode"));
    EXPECT_EQ(m->decayButton()->imageName(), "switchRight.png");
    m->decayButtonChanged();
    EXPECT_FALSE(defaults().boolForKey("fastMode"));
    EXPECT_EQ(m->decayButton()->imageName(), "switchLeft.png");
}

// A mono 16-bit WAV of one buffer (960 frames) with overs at the given frames.
static QString writeOversWav(const QString& path, std::initializer_list<std::pair<int, float>> overs) {
    std::vector<float> s(960, 0.0f);
    for (const auto& [i, v] : overs) s[size_t(i)] = v;
    writeTestWav(path, 1, 960, [&](int i, int) { return s[size_t(i)]; });
    return path;
}

TEST_F(SplMeterAudioTest, FourthOverAcrossBuffersLightsTheClipHold) {
    QString error;
    ASSERT_TRUE(device->setWavFile(writeOversWav(dir.file("overs.wav"), {{10, -1.0f}, {500, 0.97f}}), &error))
        << error.toStdString();
    auto* m = show(1024, 768);
    ASSERT_EQ(device->step(960), 960);
    EXPECT_EQ(m->splOvers(), 2);
    EXPECT_EQ(clipHoldTicks.load(), 0);
    device->step(960);
    EXPECT_EQ(clipHoldTicks.load(), 24);
    EXPECT_EQ(m->splOvers(), 0);
    device->step(960);
    EXPECT_EQ(m->splOvers(), 2);
}

TEST_F(SplMeterAudioTest, WithoutInputTheMeterReadsSilenceNotTheBuffer) {
    device->setInputAvailable(false);
    auto* m = show(1024, 768);
    EXPECT_EQ(audioInputAvailable.load(), 0);
    // A buffer handed over full of 0x7FFF is never measured.
    std::vector<int16_t> data(2 * 960, 0x7FFF);
    platform::AudioBufferList list;
    list.numberBuffers = 1;
    list.buffers[0] = {2, uint32_t(data.size() * 2), data.data()};
    platform::AudioTimeStamp ts;
    platform::AudioUnitRenderActionFlags flags = 0;
    for (int i = 0; i < 50; ++i) {
        std::fill(data.begin(), data.end(), int16_t(0x7FFF));
        EXPECT_EQ(splMeterRenderCallback(m, &flags, &ts, 0, 960, &list), 0);
        EXPECT_EQ(data[0], 0);  // the output is silent
    }
    m->updateSplData();
    EXPECT_FLOAT_EQ(m->currentDb(), -999.9f);
    EXPECT_EQ(m->splOvers(), 0);
    // A frame count beyond the buffer is cut to what it holds.
    EXPECT_EQ(splMeterRenderCallback(m, &flags, &ts, 0, 100000, &list), 0);
}

TEST_F(SplMeterAudioTest, RenderErrorIsLoggedFromTheTimer) {
    auto* m = show(1024, 768);
    platform::LogCapture log;
    m->renderState().renderError.store(-10863);
    clock.advance(0.05);
    EXPECT_EQ(log.count("PerformThru: error -10863"), 1);
    clock.advance(0.05);
    EXPECT_EQ(log.count("PerformThru: error"), 1);
}

TEST_F(SplMeterAudioTest, RouteChangeSameInputIgnoredNewInputRebuildsOnce) {
    auto* m = show(1024, 768);
    ASSERT_EQ(m->unitIsRunning(), 1);
    platform::LogCapture log;
    const QString builds = " ********************SetupRemoteIOcallBack";

    // Reasons other than a device coming or going are not looked at.
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonCategoryChange);
    EXPECT_EQ(log.count("routeChanged"), 0);

    // The first change learns the input and rebuilds; the same input again is ignored.
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(log.count(builds.toStdString()), 1);
    const QString uid = m->prevRte();
    EXPECT_FALSE(uid.isEmpty());
    auto* unit = remoteIOUnit.load();
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonOldDeviceUnavailable);
    EXPECT_EQ(log.count(" ignored"), 1);
    EXPECT_EQ(remoteIOUnit.load(), unit);
    EXPECT_EQ(log.count(builds.toStdString()), 1);

    // A new input: the unit is rebuilt once.
    auto usb = platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "USB Mic", "usb-mic-1", 2);
    device->changeRoute({usb}, platform::AudioSession::sharedInstance().currentRoute().outputs,
                        platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(log.count(" portDesc UID usb-mic-1"), 1);
    EXPECT_EQ(log.count(builds.toStdString()), 2);
    EXPECT_EQ(m->prevRte(), "usb-mic-1");
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_NE(remoteIOUnit.load(), nullptr);

    // Not running and gone from the window: nothing happens.
    m->beginAppearance(false, false);
    m->endAppearance(false, false);
    device->injectRouteChange(platform::AudioSessionRouteChangeReasonOldDeviceUnavailable);
    EXPECT_EQ(log.count(builds.toStdString()), 2);
    EXPECT_EQ(m->unitIsRunning(), 0);
}

TEST_F(SplMeterAudioTest, InterruptionShutsDownAndResumes) {
    auto* m = show(1024, 768);
    platform::LogCapture log;
    device->injectInterruption(true);
    EXPECT_TRUE(log.contains("*-* Interrupted"));
    EXPECT_EQ(m->unitIsRunning(), 0);
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    device->injectInterruption(false, false);
    EXPECT_TRUE(log.contains("*-* Resumed"));
    EXPECT_EQ(m->unitIsRunning(), 0);
    device->injectInterruption(false, true);
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_NE(remoteIOUnit.load(), nullptr);
    // The timer kept running meanwhile.
    EXPECT_TRUE(m->hasBargraphTimer());
}

TEST_F(SplMeterAudioTest, ResignAndActivateFollowTheApplication) {
    auto* m = show(1024, 768);
    platform::NotificationCenter::defaultCenter().post("applicationWillResignActive");
    EXPECT_EQ(m->unitIsRunning(), 0);
    run(0.2);
    EXPECT_FLOAT_EQ(m->currentDb(), -999.9f);
    platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    EXPECT_EQ(m->unitIsRunning(), 1);
}

TEST_F(SplMeterAudioTest, LowSampleRateShowsTheAlertAndStillRuns) {
    device->setSupportedSampleRates({32000});
    device->setHardwareSampleRate(32000);
    auto* m = show(1024, 768);
    EXPECT_EQ(m->unitIsRunning(), 1);
    ASSERT_EQ(alerts.countTitled("Low Sample Rate"), 1);
    EXPECT_TRUE(alerts.last()->message.contains("32000"));
    EXPECT_EQ(splSamplesPerBlock.load(), 32);
}

TEST_F(SplMeterAudioTest, DroppingARunningChildMeterWaitsForItsLastCallback) {
    device->setPacing(platform::VirtualAudioDevice::Pacing::FreeRunning);
    device->setTone(1000, -10);
    auto* m = show(1024, 768);
    const int start = device->cyclesRun();
    EXPECT_TRUE(pollFor([&] { return device->cyclesRun() >= start + 20; }));
    m->doneButtonPressed();
    EXPECT_EQ(m->unitIsRunning(), 0);
    EXPECT_FALSE(m->hasBargraphTimer());
    const int after = device->cyclesRun();
    meter.reset();
    // Gone with the meter: no cycle follows its destructor.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device->cyclesRun(), after);

    // Dropped while running, without the done button: the destructor shuts the unit down.
    meter.reset();
    show(1024, 768);
    const int running = device->cyclesRun();
    EXPECT_TRUE(pollFor([&] { return device->cyclesRun() > running; }));
    meter.reset();
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
}

TEST_F(SplMeterAudioTest, AUnitThatCannotOpenOrStartIsReportedAndNotClaimed) {
    for (const bool failOpen : {true, false}) {
        SCOPED_TRACE(failOpen ? "open" : "start");
        device->setStreamFailures(failOpen, !failOpen);
        alerts.alerts.clear();
        auto* m = show(1024, 768);
        EXPECT_EQ(m->unitIsRunning(), 0);
        EXPECT_EQ(remoteIOUnit.load(), nullptr);
        ASSERT_EQ(alerts.countTitled("Audio Device Not Working"), 1);
        EXPECT_TRUE(alerts.last()->message.contains("Built-In Microphone"));
        // The device works again: the next activation builds the unit.
        device->setStreamFailures(false, false);
        platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
        EXPECT_EQ(m->unitIsRunning(), 1);
        meter.reset();
        AvHelper::resetForTesting();
    }
}

TEST_F(SplMeterAudioTest, FilterResetIsTakenByTheCallbackBeforeItsNextBuffer) {
    micCompensationEnabled = 0;  // A through its cascade, which leaves the direct-form histories alone
    auto* m = show(1024, 768);
    for (int i = 0; i < 12; ++i) device->step(960);  // past the pass-through of the first A
    ASSERT_EQ(weightFilterStateL.passThrough, 0);
    // Marks in the direct-form histories.
    weightFilterStateL.dfIn[0] = 0.5;
    weightFilterStateL.dfOut[3] = 0.25;
    appearAgain();  // asks for the reset
    EXPECT_EQ(weightFilterStateL.dfIn[0], 0.5) << "the main thread leaves the audio thread's state alone";
    EXPECT_EQ(m->renderState().filterResetRequest.load(), 1);
    device->step(960);
    EXPECT_EQ(weightFilterStateL.dfIn[0], 0.0);
    EXPECT_EQ(weightFilterStateL.dfOut[3], 0.0);
    EXPECT_EQ(m->renderState().filterResetRequest.load(), 0);
    // Taken once: later buffers leave the histories to the filters.
    weightFilterStateL.dfIn[0] = 0.5;
    device->step(960);
    EXPECT_EQ(weightFilterStateL.dfIn[0], 0.5);
}

TEST_F(SplMeterAudioTest, ResetsRequestedWhileTheAudioThreadRunsKeepTheLevel) {
    device->setPacing(platform::VirtualAudioDevice::Pacing::FreeRunning);
    defaults().setBool("fastMode", true);
    device->setTone(1000, -10);
    auto* m = show(1024, 768);
    // Each reset asked for while the audio thread runs: a cycle of it between any two.
    for (int i = 0; i < 200; ++i) {
        appearAgain();
        const int cycles = device->cyclesRun();
        ASSERT_TRUE(pollFor([&] { return device->cyclesRun() > cycles; })) << i;
    }
    const int start = device->cyclesRun();
    ASSERT_TRUE(pollFor([&] { return device->cyclesRun() >= start + 50; }));
    clock.advance(0.05);
    // A peak of 0.316 is an rms of -13.01 dB.
    EXPECT_NEAR(m->currentDb(), -13.01f, 0.2f);
}

TEST_F(SplMeterAudioTest, DiagnosticLabelShowsTheLinkStatisticsWhileLinked) {
    auto* m = show(1024, 768);
    LinkedCompanion companion;
    ASSERT_TRUE(companion.linked());
    companion.peer.sendSetup("Mic", "", {1, 2, 48000, 1000, 0, 2, 0, 0x0010});
    companion.peer.sendTone(false, false, 1000.0, 0.5, 48000, 12288, 4096);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return companion.link->samplesReceived() == 12288; }));
    run(2.3);  // the label follows every 44th tick
    EXPECT_EQ(m->debugLabel()->text(), "12ks 0err");
    companion.peer.close();
    ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
    run(2.3);
    EXPECT_EQ(m->debugLabel()->text(), "");
}

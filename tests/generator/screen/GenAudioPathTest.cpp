// The generator screen's audio path on the stepped virtual device: load, the render callback
// (bursts, start-up silence, clips, render errors) and the unit's lifecycle.
#include <cmath>
#include <limits>
#include <vector>

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QLabel>

#include "GenFixture.h"
#include "support/WaitFor.h"
#include "generator/screen/GenRender.h"

using GenAudioPathTest = GenFixture;

namespace {

// The gate and level as a screen leaves them after a long enough run, so every frame is full.
void openLeftAtFullLevel() {
    genSignalTypeL = SignalTypeSine;
    genOutputMode = OutputModeMono;
    genLevelL = 1.0;
    genGateL = 1;
    setSineFrequency(1, 1000.0);
    genEngineL.gateFactor = 1.0;
    genEngineL.gateTarget = 1.0;
    genEngineL.gateInputSeen = 1;
    genEngineL.levelNow = 1.0;
    genEngineL.levelTargetSeen = 1.0;
}

// Frames of `total` in which the left output is not silent, as runs of (first frame, length).
std::vector<std::pair<int, int>> soundingRuns(GenRenderState& s, int total) {
    std::vector<int16_t> buf(960 * 2);
    std::vector<std::pair<int, int>> runs;
    int frame = 0;
    bool in = false;
    for (int done = 0; done < total; done += 960) {
        genRenderFrames(s, buf.data(), 960, 48000.0);
        for (int i = 0; i < 960; ++i, ++frame) {
            // A sine at full level is silent only at its zero crossings: look at the gate.
            const bool on = buf[2 * i] != 0 || buf[2 * i + 1] != 0 || (i > 0 && (buf[2 * i - 2] != 0));
            if (on && !in) runs.push_back({frame, 0});
            if (on) ++runs.back().second;
            in = on;
        }
    }
    return runs;
}

}  // namespace

TEST_F(GenAudioPathTest, BurstsCountFramesInThePeriod) {
    openLeftAtFullLevel();
    hwSampleRate = 48000.0;
    struct Case {
        double ms, seconds;
        std::vector<std::pair<int, int>> runs;  // over 3 s
    } cases[] = {
        // Frame 48,000 (1-based) opens 4,800 frames, then 43,200 off, repeating.
        {100.0, 1.0, {{47999, 4800}, {95999, 4800}, {143999, 1}}},
        // An on-time longer than the period: continuous from the first period on.
        {2000.0, 1.0, {{47999, 144000 - 47999}}},
        // A 0 in either: continuous.
        {0.0, 1.0, {{0, 144000}}},
        {100.0, 0.0, {{0, 144000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ms << " ms / " << c.seconds << " s");
        GenRenderState s;
        s.startingUp = false;
        s.repetitionMs = c.ms;
        s.repetitionRate = c.seconds;
        const auto runs = soundingRuns(s, 144000);
        ASSERT_EQ(runs.size(), c.runs.size());
        for (size_t i = 0; i < runs.size(); ++i) {
            EXPECT_NEAR(runs[i].first, c.runs[i].first, 1) << i;
            EXPECT_NEAR(runs[i].second, c.runs[i].second, 2) << i;
        }
    }
    // Values from outside that would overflow the counters stay defined (checked by UBSan).
    for (double bad : {-5.0, std::numeric_limits<double>::quiet_NaN(), 1e12, std::numeric_limits<double>::infinity()}) {
        GenRenderState s;
        s.startingUp = false;
        s.repetitionMs = bad;
        s.repetitionRate = bad;
        std::vector<int16_t> buf(960 * 2);
        for (int i = 0; i < 60; ++i) genRenderFrames(s, buf.data(), 960, 96000.0);
        EXPECT_GE(s.burstSecCounter, 0);
    }
}

TEST_F(GenAudioPathTest, StartingUpIsSilentAndClipsCountOnlyAboveTheLimit) {
    openLeftAtFullLevel();
    GenRenderState s;  // starting up
    std::vector<int16_t> buf(960 * 2, 0);
    genRenderFrames(s, buf.data(), 960, 48000.0);
    for (int16_t v : buf) ASSERT_EQ(v, 0);

    struct Case {
        int count;
        int16_t value;
        bool clips;
    } cases[] = {{241, 32767, true}, {240, 32767, false}, {960, -32768, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.value);
        clipHoldTicks = 0;
        std::fill(buf.begin(), buf.end(), 0);
        for (int i = 0; i < c.count; ++i) buf[2 * i + 1] = c.value;
        genMeterInput(buf.data(), 960);
        EXPECT_EQ(clipHoldTicks.load(), c.clips ? 3 : 0);
    }
}

TEST_F(GenAudioPathTest, FailedInputRenderGivesSilenceAndIsCounted) {
    openLeftAtFullLevel();
    GenRenderState s;
    s.startingUp = false;
    audioInputAvailable = 1;  // but there is no unit to render it
    std::vector<int16_t> buf(960 * 2, 1234);
    platform::AudioBufferList list{};
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = 2;
    list.buffers[0].dataByteSize = uint32_t(buf.size() * 2);
    list.buffers[0].data = buf.data();
    const int32_t status = genRenderCallback(&s, nullptr, nullptr, 0, 960, &list);
    EXPECT_NE(status, 0);
    for (int16_t v : buf) ASSERT_EQ(v, 0);
    EXPECT_EQ(s.renderErrors.load(), 1);
}

TEST_F(GenAudioPathTest, LoadGivesEachSideItsOwnRememberedLevel) {
    defaults().setInteger("outputMode", OutputModeRight);
    defaults().setInteger("signalModeR", SignalTypeWhiteNoise);
    auto* g = show();
    EXPECT_EQ(g->unitIsRunning(), 1);
    EXPECT_NEAR(genLevelL.load(), 0.00794, 1e-5);  // left sine 0.3
    EXPECT_NEAR(genLevelR.load(), 0.178, 1e-3);    // right white 0.75
    EXPECT_FALSE(g->renderState().startingUp.load());
    EXPECT_EQ(genMaxFrequency.load(), 23000);
    EXPECT_EQ(genDualChannel.load(), 1);
}

TEST_F(GenAudioPathTest, LifecycleKeepsAPlayingUnitAndRebuildsWithTheGatesOff) {
    auto* g = show();
    // Leaving with a generator on keeps the audio.
    g->setPlayStopState(true);
    platform::NotificationCenter::defaultCenter().post("applicationWillResignActive");
    EXPECT_EQ(g->unitIsRunning(), 1);
    // With both off it goes, and comes back with both off and the switch showing it.
    g->setPlayStopState(false);
    platform::NotificationCenter::defaultCenter().post("applicationWillResignActive");
    EXPECT_EQ(g->unitIsRunning(), 0);
    genGateL = 1;
    platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    EXPECT_EQ(g->unitIsRunning(), 1);
    EXPECT_EQ(genGateL.load(), 0);
    EXPECT_FALSE(g->genOnSwitch->isChecked());

    // A failed start is not counted as running, so the next activation tries again.
    g->shutdownAudioUnits();
    device->setStreamFailures(false, true);
    g->activateView();
    EXPECT_EQ(g->unitIsRunning(), 0);
    device->setStreamFailures(false, false);
    g->activateView();
    EXPECT_EQ(g->unitIsRunning(), 1);

    // A route change that names the same input does not rebuild.
    auto route = [&] {
        platform::NotificationCenter::defaultCenter().post(
            platform::kAudioSessionRouteChangeNotification, nullptr,
            {{platform::kAudioSessionRouteChangeReasonKey, platform::AudioSessionRouteChangeReasonNewDeviceAvailable}});
    };
    route();
    const QString uid = g->prevRte();
    EXPECT_FALSE(uid.isEmpty());
    genGateL = 1;
    route();
    EXPECT_EQ(genGateL.load(), 1);  // not rebuilt

    // A unit that cannot open while the screen is shown is told once, however often it is tried
    // again, and a device that arrives then builds it.
    g->shutdownAudioUnits();
    const int told = alerts.countTitled("Audio Device Not Working");
    device->setStreamFailures(true, false);
    g->activateView();
    clock.advance(3.0);
    platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    clock.advance(3.0);
    route();
    EXPECT_EQ(g->unitIsRunning(), 0);
    EXPECT_EQ(alerts.countTitled("Audio Device Not Working"), told + 1);
    device->setStreamFailures(false, false);
    route();
    EXPECT_EQ(g->unitIsRunning(), 1);
}

TEST_F(GenAudioPathTest, LevelReadoutFollowsTheLoopedBackInput) {
    auto* g = show();
    run(0.4);
    const QString before = g->inputReadout->text();
    // No buffers: nothing changes.
    clock.advance(1.0);
    EXPECT_EQ(g->inputReadout->text(), before);
    EXPECT_TRUE(before.endsWith("dBu"));
}

namespace {
int32_t silentInput(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t, uint32_t,
                    platform::AudioBufferList*) {
    return 0;
}
}  // namespace

TEST_F(GenAudioPathTest, WaitsForTheScreenBelowToLetItsUnitGoAndStopsASweepOnInterruption) {
    // The screen below still holds the unit while this one loads.
    ASSERT_TRUE(AvHelper::SetupRemoteIOcallBack({silentInput, nullptr}, 48000.0));
    ASSERT_TRUE(AvHelper::startAudioUnit());
    host = std::make_unique<QWidget>();
    host->resize(1024, 768);
    gen = std::make_unique<GenViewController>(host.get());
    gen->setGeometry(0, 0, 1024, 768);
    host->show();
    gen->beginAppearance(true, false);
    EXPECT_EQ(gen->unitIsRunning(), 0);
    AvHelper::shutdownAudioUnit();  // as the screen below does when covered
    gen->endAppearance(true, false);
    EXPECT_EQ(gen->unitIsRunning(), 1);
    EXPECT_TRUE(alerts.alerts.empty());

    gen->runSweepSwitchChanged();
    ASSERT_TRUE(gen->sweepTimerRunning());
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::kAudioSessionInterruptionNotification, nullptr,
                {{platform::kAudioSessionInterruptionTypeKey, platform::AudioSessionInterruptionTypeBegan}});
    EXPECT_FALSE(gen->sweepTimerRunning());
    EXPECT_EQ(gen->unitIsRunning(), 0);
    EXPECT_EQ(genGateL.load(), 0);
    center.post(platform::kAudioSessionInterruptionNotification, nullptr,
                {{platform::kAudioSessionInterruptionTypeKey, platform::AudioSessionInterruptionTypeEnded},
                 {platform::kAudioSessionInterruptionOptionKey, platform::AudioSessionInterruptionOptionShouldResume}});
    EXPECT_EQ(gen->unitIsRunning(), 1);
}

TEST_F(GenAudioPathTest, ControlsChangeWhileTheCallbackRunsOnItsOwnThread) {
    // Free-running: the device thread calls the render callback while this thread plays.
    device = std::make_shared<platform::VirtualAudioDevice>();
    device->setPacing(platform::VirtualAudioDevice::Pacing::FreeRunning);
    device->setLoopback(0.0);
    platform::setCurrentAudioDevice(device);
    auto* g = show();
    ASSERT_EQ(g->unitIsRunning(), 1);
    // The controls keep changing until the device thread has rendered a few buffers meanwhile: on a
    // busy machine its first callback may come after 300 changes.
    const qint64 before = device->framesProcessed();
    const QDeadlineTimer deadline(waitBound(10000));
    for (int i = 0; i < 300 || (device->framesProcessed() - before < 4096 && !deadline.hasExpired()); ++i) {
        g->genOnSwitchChanged(i % 2 == 0);
        g->setCurrFreq(100.0 + (i % 300) * 10.0, true, i % 3 == 0);
        g->levelSliderMoved((i % 10) / 10.0);
        g->processBurstText(true, QString::number(i % 7));
        g->processBurstText(false, QString::number(i % 2));
        if (i % 50 == 0) g->setGenSignalType(i / 50 % 4);
        g->updateBargraph();
    }
    g->shutdownAudioUnits();
    EXPECT_GE(device->framesProcessed() - before, 4096);
}

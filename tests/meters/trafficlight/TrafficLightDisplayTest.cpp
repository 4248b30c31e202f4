// The display's tick on the stepped virtual device and on injected sums: the light, vibration,
// zone thresholds, overload hold, the Leq windows and their labels.
#include <cmath>

#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "../../link/remotelog/RemoteLogFixture.h"
#include "support/peers/LinkedCompanion.h"
#include "support/WaitFor.h"
#include "audio/engine/RemoteAudio.h"
#include "link/remotelog/screens/RemoteLoggingVC.h"
#include "TrafficLightFixture.h"
#include "audio/engine/AudioState.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/TrafficLightModel.h"
#include "platform/Localized.h"

namespace {

// Drives the display in two ways. load() lets the stepped device and the timer run, so a tone
// passes through the callback into the shared sums and the tick turns them into a level, a light
// and labels. tickAt() puts a settled level straight into those sums and calls the tick itself.
// Tests that fill the sums by hand first call AvHelper::resetForTesting() or shut the unit down,
// so that the tick reads the values they set.
class TrafficLightDisplayTest : public TrafficLightFixture {
protected:
    // Shows the display and lets its first second of loading pass (reset and timer).
    TrafficLightSPL* load() {
        auto* s = show();
        run(1.0);
        return s;
    }
    // One tick with a given Fast/Slow mean square already settled.
    void tickAt(TrafficLightSPL* s, double db) {
        // The sum over one sample equals the mean square already held, so the smoothing has
        // nothing to move and the tick shows the level at once. For 85 dB both are 10^8.5, about
        // 3.16e8.
        tlMeanSquare = std::pow(10.0, db / 10.0);
        tlSumSquares = tlMeanSquare.load();
        barSampleCount = 1.0;
        s->updateBargraph();
    }
};

}  // namespace

// The light is chosen from the unrounded level and the text from the rounded one: 84.99 reads "85"
// but is still yellow, while 85.0 is red. Likewise 64.99 reads "65" with no light, and -120 leaves
// the text blank.
TEST_F(TrafficLightDisplayTest, LightByThresholds) {
    defaults().setInteger("trafficLightDecayMode", 0);
    auto* s = show();
    AvHelper::resetForTesting();  // the ticks below are driven by hand
    struct Case {
        double db;
        int image;  // -1 none
        QColor colour;
        const char* text;
    } cases[] = {
        {85.0, 2, QColor(255, 0, 0), "85"},
        {84.99, 1, QColor(255, 255, 0), "85"},
        {74.99, 0, QColor::fromRgbF(0.192f, 0.475f, 0.0f), "75"},
        {64.99, -1, QColor::fromRgbF(0.5f, 0.5f, 0.5f), "65"},
        {-120.0, -1, QColor::fromRgbF(0.5f, 0.5f, 0.5f), ""},
    };
    const char* images[] = {"GreenStopLight.png", "YellowStopLight.png", "RedStopLight.png"};
    for (const Case& c : cases) {
        tickAt(s, c.db);
        EXPECT_EQ(s->lightColor(), c.colour) << c.db;
        EXPECT_EQ(s->lightImageName(), c.image < 0 ? QString() : QString(images[c.image])) << c.db;
        EXPECT_EQ(s->dbValue()->text(), c.text) << c.db;
    }
}

// tlRedVibrated remembers that the current red has vibrated. Falling from 90 to 80, a yellow
// level, arms it again, so 90, 80, 90 vibrates twice. Falling to 50, where no light is on, does
// not, so 90, 50, 90 vibrates once.
TEST_F(TrafficLightDisplayTest, VibratesOncePerRedPeriodInFastAndSlowOnly) {
    auto* s = show();
    AvHelper::resetForTesting();
    struct Case {
        int mode;
        bool vibrate;
        std::vector<float> levels;
        int expected;
    } cases[] = {
        {0, true, {90, 80, 90}, 2},  {0, true, {90, 90, 90, 90}, 1}, {1, true, {90, 50, 90}, 1},
        {0, false, {90, 80, 90}, 0}, {11, true, {90, 80, 90}, 0},
    };
    for (const Case& c : cases) {
        // The latch and the counter outlive a case; without clearing them, a red left by one case
        // would silence the first red of the next.
        tlRedVibrated = 0;
        tlVibrateEnabled = c.vibrate;
        vibrations.count = 0;
        // The second argument is what permits vibration by mode: true for modes 0 and 1, false for
        // mode 11, which stays silent even with vibration enabled.
        for (float v : c.levels) s->setLightForLevel(v, c.mode < 2);
        EXPECT_EQ(vibrations.count, c.expected) << c.mode << " " << c.vibrate << " " << c.levels.size();
    }
}

TEST_F(TrafficLightDisplayTest, ZoneChangeMovesTheLimiterThreshold) {
    // The two lists run in parallel: the entry whose start time is in force picks the red level at
    // the same index. With these values index 0 (95) holds at 17:59:59 and index 1 (75) from
    // 18:00:00.
    defaults().setObject("splTrafficLightTimeZones", QVariantList{0, 21600, 0, 0});
    defaults().setObject("splTrafficLightRedLevels", QVariantList{95.0, 75.0, 85.0, 85.0});
    wall.setTime(17, 59, 59);
    auto* s = show();
    AvHelper::resetForTesting();
    s->updateBargraph();
    // The first tick takes the zone list, not "redTriggerLevel" (85).
    EXPECT_EQ(slcThresholdDb.load(), 95.0f);
    wall.setTime(18, 0, 0);
    // The limiter threshold follows the clock through the tick, so it moves on the first tick
    // after the boundary.
    s->updateBargraph();
    EXPECT_EQ(slcThresholdDb.load(), 75.0f);
    EXPECT_EQ(s->tlModel()->timeZone, 1);
}

TEST_F(TrafficLightDisplayTest, OverloadHoldLightsForExactlyTwentyTicks) {
    auto* s = show();
    AvHelper::resetForTesting();
    // A tick shows the label while the count is above zero and takes one off. Ticks 0 to 19 are
    // lit, tick 20 finds zero and hides it, and the remaining ticks must not push the count below
    // zero.
    clipHoldTicks = 20;
    int lit = 0;
    for (int i = 0; i < 40; ++i) {
        s->updateBargraph();
        lit += s->overloadLabel()->isVisibleTo(s);
        EXPECT_EQ(s->overloadLabel()->isVisibleTo(s), i < 20) << i;
    }
    EXPECT_EQ(lit, 20);
    EXPECT_EQ(clipHoldTicks.load(), 0);
}

TEST_F(TrafficLightDisplayTest, ElapsedTimeAndResetButtonForLongLeqOnly) {
    auto* s = show();
    AvHelper::resetForTesting();
    for (int mode : {6, 7, 30}) {
        setTlDecayMode(mode);
        s->viewWillAppear(false);
        s->doResetLeq();
        // At five ticks a second, 3100 ticks are 620 seconds. Mode 30 has then passed its ten
        // minutes, so its label stays at 00:10:00 instead of reading 00:10:20.
        for (int i = 0; i < 3100; ++i) {
            barSampleCount = 1.0;
            s->updateBargraph();
        }
        EXPECT_EQ(s->restLeqButton()->isVisibleTo(s), mode >= 7) << mode;
        EXPECT_EQ(s->leqTimeLabel()->isVisibleTo(s), mode >= 7) << mode;
        EXPECT_TRUE(s->realTimeSplLabel()->isVisibleTo(s));
        if (mode == 30) { EXPECT_EQ(s->leqTimeLabel()->text(), "00:10:00"); }
    }
    // Modes 1 and 2 are the two sides of the boundary for the real-time label: hidden in 1, where
    // the main value is itself the live level, and shown from 2. viewWillAppear() applies the
    // visibility for the new mode.
    setTlDecayMode(1);
    s->viewWillAppear(false);
    EXPECT_FALSE(s->realTimeSplLabel()->isVisibleTo(s));
    setTlDecayMode(2);
    s->viewWillAppear(false);
    EXPECT_TRUE(s->realTimeSplLabel()->isVisibleTo(s));
}

TEST_F(TrafficLightDisplayTest, HistoryTakesOneLevelASecondAndWrapsAfterADay) {
    defaults().setInteger("trafficLightDecayMode", 0);
    auto* s = show();
    AvHelper::resetForTesting();
    for (int tick = 1; tick <= 10; ++tick) tickAt(s, 70.0);
    EXPECT_EQ(s->leqPointIndex(), 2);  // the 5th and 10th ticks
    EXPECT_NEAR(s->leqPoint()[1], 70.0f, 0.01f);
    // Places the index one past the last slot, as after a full day. The next stored second must go
    // to slot 0 and leave the index at 1, not write beyond the buffer.
    s->setLeqPointIndex(TrafficLightSPL::kHistorySeconds);
    for (int tick = 1; tick <= 5; ++tick) tickAt(s, 80.0);
    EXPECT_EQ(s->leqPointIndex(), 1);
    EXPECT_NEAR(s->leqPoint()[0], 80.0f, 0.5f);
}

// A tick moves the mean square towards the new average by 1 - exp(-t/tau), with t = 0.2 s. Mode 0
// has tau = 0.125 s, giving 1 - exp(-1.6) = 0.798; mode 1 has tau = 1 s, giving 1 - exp(-0.2) =
// 0.181.
TEST_F(TrafficLightDisplayTest, FirstTickFromSilenceReachesTheStepShare) {
    auto* s = show();
    AvHelper::resetForTesting();
    for (const auto& [mode, share] : {std::pair{0, 0.798103482}, std::pair{1, 0.181269247}}) {
        setTlDecayMode(mode);
        tlMeanSquare = 0.0;
        // The samples only form the average, 240 / 960 = 0.25; the share does not depend on their
        // number. The count must be zero afterwards, so that the next tick does not average them
        // again.
        tlSumSquares = 0.25 * 960;
        barSampleCount = 960;
        s->fastSlowLevel();
        EXPECT_NEAR(tlMeanSquare.load() / 0.25, share, 1e-9) << mode;
        EXPECT_EQ(barSampleCount.load(), 0.0);
    }
}

TEST_F(TrafficLightDisplayTest, NegativeRollingSumShowsBlank) {
    defaults().setInteger("trafficLightDecayMode", 4);  // 3 s
    defaults().setInteger("trafficLightLeqRestartMode", 1);
    auto* s = show();
    // Stops the callback before the seconds are stored by hand, so that it cannot add seconds of
    // its own to the same window.
    s->shutdownAudioUnits();
    s->doResetLeq();
    // A rolling sum adds the new second and subtracts the one that leaves. In float arithmetic
    // 7.2414547e-10 vanishes beside 0.62 but is later subtracted in full, so three silent seconds
    // can leave the sum slightly below zero. Its logarithm would be nan, which must appear as a
    // blank value with no light.
    for (float m : {0.62088776f, 7.2414547e-10f, 4.4138019e-4f, 0.0f, 0.0f, 0.0f})
        tlLeqStoreSecond(s->leqState(), s->leqBuffer(), m, 3, TrafficLightLeqRolling);
    barSampleCount = 1.0;
    s->updateBargraph();
    EXPECT_EQ(s->dbValue()->text(), "");
    EXPECT_FALSE(s->dbValue()->text().contains("nan"));
    EXPECT_EQ(s->lightImageName(), "");
}

TEST_F(TrafficLightDisplayTest, ToneBetweenYellowAndRedShowsYellowTenDbMoreRed) {
    activeCalLowCal = 100.0;  // a -20 dBFS peak reads 76.99 dB
    device->setTone(1000, -20);
    defaults().setInteger("trafficLightDecayMode", 0);
    auto* s = load();
    ASSERT_EQ(s->unitIsRunning(), 1);
    ASSERT_TRUE(s->hasBargraphTimer());
    // Two seconds are 16 time constants of the Fast average, so the reading has settled. At 1 kHz
    // the A weighting is 0 dB and does not shift it.
    run(2.0);
    EXPECT_NEAR(s->fastSlowLevel(), 76.99f, 0.1f);
    EXPECT_EQ(s->lightImageName(), "YellowStopLight.png");
    EXPECT_EQ(s->dbLabel()->text(), "dBA");
    // Ten decibels more give 86.99, which is above the red level of 85 and rounds to "87".
    device->setTone(1000, -10);
    run(2.0);
    EXPECT_EQ(s->lightImageName(), "RedStopLight.png");
    EXPECT_EQ(s->dbValue()->text(), "87");
}

TEST_F(TrafficLightDisplayTest, RollingTenSecondLeqOfASteadyTone) {
    activeCalLowCal = 100.0;
    device->setTone(1000, -20);
    defaults().setInteger("trafficLightDecayMode", 11);
    defaults().setInteger("trafficLightLeqRestartMode", 1);
    auto* s = load();
    ASSERT_EQ(tlLeqSeconds.load(), 10);
    // The first second after the reset is blank.
    run(0.8);
    EXPECT_EQ(s->dbValue()->text(), "");
    // Before a whole second has been stored there is no Leq, and the level holds a value at or
    // below -999 instead of a reading.
    EXPECT_LE(s->leqLevel(), -999.0f);
    run(0.4);
    const float steady = s->leqLevel();
    EXPECT_NEAR(steady, 76.99f, 0.05f);
    for (int second = 2; second <= 10; ++second) {
        run(1.0);
        if (second == 5) { EXPECT_NEAR(s->leqLevel(), steady, 0.05f); }
    }
    EXPECT_NEAR(s->leqLevel(), steady, 0.05f);
    // Once ten seconds are held, the title changes from elapsed time to the length of the window.
    // Further seconds replace the oldest ones, so the time label stays at 00:00:10.
    EXPECT_EQ(s->leqState().leqBufferFull.load(), 1);
    EXPECT_EQ(s->leqTimeTitleLabel()->text(), platform::localized("LeqForLastKey"));
    run(3.0);
    EXPECT_NEAR(s->leqLevel(), steady, 0.05f);
    EXPECT_EQ(s->leqTimeLabel()->text(), "00:00:10");
}

// Without the rolling setting, a full window is thrown away when the next second arrives. That
// second alone gives 66.99 dB; averaged with the five louder ones it would read 76.99 + 10
// log10(5.1 / 6), about 76.3 dB.
TEST_F(TrafficLightDisplayTest, FiveSecondRestartStartsTheWindowAgain) {
    activeCalLowCal = 100.0;
    device->setTone(1000, -20);
    defaults().setInteger("trafficLightDecayMode", 6);
    auto* s = load();
    run(5.0);
    EXPECT_EQ(s->leqState().leqHeldSeconds.load(), 5);
    EXPECT_EQ(s->elapsedSeconds(), 5);
    device->setTone(1000, -30);
    run(1.0);  // the 6th second restarts the window with itself
    EXPECT_EQ(s->leqState().leqHeldSeconds.load(), 1);
    EXPECT_NEAR(s->leqLevel(), 66.99f, 0.05f);
    EXPECT_LE(s->elapsedSeconds(), 1);
    // The restarted window holds one second of five, so it is not full and the title still speaks
    // of elapsed time.
    EXPECT_EQ(s->leqState().leqBufferFull.load(), 0);
    EXPECT_EQ(s->leqTimeTitleLabel()->text(), platform::localized("Elapsed Time:"));
}

TEST_F(TrafficLightDisplayTest, ResetFromTheButtonAsksFirst) {
    auto* s = load();
    const int before = s->leqResets();
    s->resetLeqButtonPressed();
    // The button only raises the alert. The reset count moves when its single action is tapped,
    // and the time label returns to zero without waiting for a tick.
    ASSERT_EQ(alerts.countTitled(platform::localized("ResetLeqKey")), 1);
    EXPECT_EQ(alerts.last()->actions.size(), 1u);
    EXPECT_EQ(s->leqResets(), before);
    alerts.last()->tap(platform::localized("OK"));
    EXPECT_EQ(s->leqResets(), before + 1);
    EXPECT_EQ(s->leqTimeLabel()->text(), "00:00:00");
}

TEST_F(TrafficLightDisplayTest, DoneShutsTheUnitAndAsksTheHost) {
    struct Host : ModalSPLChildViewControllerDelegate {
        int calls = 0;
        void dismissSPLChildModalVC(int) override { ++calls; }
    } hostDelegate;
    auto* s = load();
    s->setDelegate(&hostDelegate);
    EXPECT_EQ(currentTrafficLight, s);
    s->doneButtonPressed();
    // The host is told once, and by then the audio unit, the Leq buffer, the timer and the global
    // pointer to the display are all gone.
    EXPECT_EQ(hostDelegate.calls, 1);
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    EXPECT_EQ(s->leqBuffer(), nullptr);
    EXPECT_FALSE(s->hasBargraphTimer());
    EXPECT_EQ(currentTrafficLight, nullptr);
    // A reset asked for after closing is dropped.
    const int resets = s->leqResets();
    // The Leq buffer no longer exists at this point, so a late reset must return without counting
    // or touching it.
    s->resetLeq();
    EXPECT_EQ(s->leqResets(), resets);
}

TEST_F(TrafficLightDisplayTest, CallbackOnItsOwnThreadWhileTheDisplayTicksAndResets) {
    // The device runs the callback on its own thread as fast as it can; the display ticks,
    // resets and changes modes meanwhile (a check for the thread sanitizer).
    device->setPacing(platform::VirtualAudioDevice::Pacing::FreeRunning);
    device->setTone(1000, -20);
    defaults().setInteger("trafficLightDecayMode", 2);
    defaults().setInteger("trafficLightLeqRestartMode", 1);
    auto* s = show();
    ASSERT_EQ(s->unitIsRunning(), 1);
    slcActive = 1;
    // The intervals 50, 97 and 13 make resets, mode changes and weighting changes fall at
    // differing points of the callback's work. The mode alternates between 3 (i = 0, 194, 388) and
    // 0 (i = 97, 291), so the buffered and the Fast path both run.
    for (int i = 0; i < 400; ++i) {
        s->updateBargraph();
        if (i % 50 == 0) s->doResetLeq();
        if (i % 97 == 0) setTlDecayMode(i % 2 ? 0 : 3);
        if (i % 13 == 0) tlWeighting = i % 7;
    }
    // The unit is closed before the state is read, so the final mean square is no longer being
    // written by the callback.
    s->doneButtonPressed();
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    EXPECT_FALSE(std::isnan(s->leqState().leqMeanSquare.load()));
}

TEST_F(TrafficLightDisplayTest, DiagnosticLabelShowsTheLinkStatisticsWhileLinked) {
    auto* s = load();
    LinkedCompanion companion;
    ASSERT_TRUE(companion.linked());
    companion.peer.sendSetup("Mic", "", {1, 2, 48000, 1000, 0, 2, 0, 0x0010});
    companion.peer.sendTone(false, false, 1000.0, 0.5, 48000, 12288, 4096);
    // Samples arrive on the link independently of the stepped clock. The test waits for all 12288,
    // three blocks of 4096, before letting the display tick; the label then gives them in
    // thousands, "12ks".
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return companion.link->samplesReceived() == 12288; }));
    run(0.5);
    EXPECT_EQ(s->debugLabel()->text(), "12ks 0err");
    companion.peer.close();
    // The label is cleared by a tick that finds the stream inactive, so the stream must have ended
    // before the clock moves on.
    ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
    run(0.5);
    EXPECT_EQ(s->debugLabel()->text(), "");
}

// While the link delivers the peer's audio, the 16-bit path measures it with the peer's offset (it
// once measured the local microphone with the peer's offset).
TEST_F(TrafficLightDisplayTest, MeasuresThePeersAudioWithThePeersOffsetWhileLinked) {
    defaults().setInteger("trafficLightDecayMode", 0);
    device->setTone(1000, -60);  // the local microphone, far below
    auto* s = load();
    LinkedCompanion companion;
    ASSERT_TRUE(companion.linked());
    companion.peer.sendSetup("Mic", "", {1, 2, 48000, 1000, 0, 2, 0, 0x0010});  // offset 100.0 dB
    companion.peer.sendTone(false, false, 1000.0, 0.5, 48000, 96000, 4096);
    ASSERT_TRUE(waitFor([] { return isRemoteAudioRunning(); }));
    // Three Fast ticks leave exp(-4.8), about 0.8 %, of the way to go. That is some 0.04 dB and
    // lies inside the tolerance of 0.2.
    run(0.6);
    EXPECT_NEAR(s->fastSlowLevel(), 90.97f, 0.2f);  // a 0.5 peak is -9.03 dB rms
}

namespace {

// The seconds the service received, in order: secsSince1970 of every point of every upload.
std::vector<qint64> uploadedSeconds(const RecordingRestServer& server, std::vector<int>* batches = nullptr) {
    std::vector<qint64> out;
    // Uploads answered with an error are counted as well, so a batch that is sent again appears
    // twice in the result.
    for (const auto& r : server.requestsFor("PUT")) {
        const QJsonArray points = QJsonDocument::fromJson(r.body).object().value("splDatum").toArray();
        if (batches) batches->push_back(int(points.size()));
        for (const auto& p : points)
            out.push_back(qint64(std::llround(p.toObject().value("secsSince1970").toDouble())));
    }
    return out;
}

}  // namespace

TEST_F(TrafficLightDisplayTest, UploadsItsSecondsWhileRemoteLoggingIsOn) {
    RecordingRestServer server;
    RemoteLogFixture::setOnline(true);
    defaults().setString(RemoteLog::kServerKey, server.endpoint());
    const auto at = [](const QByteArray& p) { return RemoteLogFixture::at(p); };
    // The answers form a chain: the email gives member 5, member 5 has location 3, and location 3
    // has event 70, the id that the uploads must carry.
    server.route("GET", at("members/IdFromEmail/ann%40example.org"), 200, R"({"id":5})");
    server.route("GET", at("members/json/5"), 200,
                 "[{\"email\":\"ann@example.org\",\"name\":\"Ann\",\"hashedSaltedPassword\":\"" +
                     RemoteLogFixture::hashFor("pw-ok") + "\"}]");
    server.route("GET", at("locations/json/5"), 200, R"([{"id":3,"locationName":"Hall"}])");
    server.route("GET", at("events/location/header/json/3"), 200, R"([{"id":70,"name":"Run 1"}])");
    server.route("GET", at("devices/json"), 200, "[]");
    server.route("PUT", at("rest/events/update"), 500, "{}");  // down at first
    auto* s = load();
    const auto client = s->remoteLog();
    ASSERT_TRUE(client);
    client->setAccountEmail("ann@example.org");
    client->setAccountPassword("pw-ok");
    ASSERT_TRUE(client->loginToAccount());
    // Logged in, switch off: nothing goes while the history grows past one batch.
    run(1600.0);
    client->waitForIdle();
    EXPECT_TRUE(server.requestsFor("PUT").empty());

    // The account screen from the display's button; its switch on.
    s->remoteLogging();
    auto* account = dynamic_cast<RemoteLoggingVC*>(s->presentedViewController());
    ASSERT_NE(account, nullptr);
    account->setButtonTitles();
    ASSERT_TRUE(account->enableLoggingSwitch->isEnabled());
    account->enableLoggingSwitch->click();
    ASSERT_TRUE(client->loggingEnabled());
    // One second of display time, then the network, then the main queue. The outcome of an upload
    // has to be handled before the next tick, which uses it to decide where the next batch starts.
    const auto second = [&] {
        run(1.0);
        client->waitForIdle();
        return drainMainQueue();
    };
    // The service fails the first batch: the next one starts at the same second.
    ASSERT_TRUE(second());
    server.route("PUT", at("rest/events/update"), 200, "{}");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(second());
    // Caught up, the seconds go a minute at a time, not one request a second.
    const size_t caughtUp = server.requestsFor("PUT").size();
    // Four seconds gave three requests: the full batch that failed, the same batch again, and the
    // rest of the history. The fourth second found too little new data to send.
    ASSERT_EQ(caughtUp, 3u);
    // Ten seconds short of a batch nothing may go out; twenty more pass the mark by ten, and
    // exactly one request must follow.
    for (int i = 0; i < TrafficLightSPL::kRemoteLogBatchSeconds - 10; ++i) ASSERT_TRUE(second());
    EXPECT_EQ(server.requestsFor("PUT").size(), caughtUp);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(second());
    EXPECT_EQ(server.requestsFor("PUT").size(), caughtUp + 1);
    const auto all = server.requestsFor("PUT");
    std::vector<int> batches;
    const std::vector<qint64> secs = uploadedSeconds(server, &batches);
    EXPECT_GE(batches.back(), TrafficLightSPL::kRemoteLogBatchSeconds);
    EXPECT_EQ(batches[0], TrafficLightSPL::kRemoteLogPoints);
    EXPECT_EQ(batches[1], TrafficLightSPL::kRemoteLogPoints);
    // The first point of the second request repeats the first point of the failed one, so the
    // failure lost no seconds.
    EXPECT_EQ(secs[0], secs[size_t(batches[0])]);
    // From the confirmed batch on, each starts one second after the last confirmed point.
    int gaps = 0;
    // Starts inside the second batch, because the step back from the failed batch to its repeat is
    // intended. Within and across the later batches each second must follow the last by one.
    for (size_t i = size_t(batches[0]) + 1; i < secs.size(); ++i) gaps += secs[i] != secs[i - 1] + 1;
    EXPECT_EQ(gaps, 0);
    for (int b : batches) EXPECT_LE(b, TrafficLightSPL::kRemoteLogPoints);
    // The span includes the 1600 seconds recorded before the switch was on: turning it on sends
    // the history already held, not just new seconds.
    EXPECT_GE(secs.back() - secs.front(), 1600);
    EXPECT_TRUE(all.front().body.contains("\"eventId\":70"));
    // Switched off: no more uploads.
    account->enableLoggingSwitch->click();
    client->waitForIdle();
    ASSERT_TRUE(drainMainQueue());
    // Counted after the client is idle and the queue is drained, so an upload already under way at
    // the switch is not mistaken for a new one.
    const size_t before = server.requestsFor("PUT").size();
    run(3.0);
    client->waitForIdle();
    EXPECT_EQ(server.requestsFor("PUT").size(), before);
    account->doneButtonPressed();
    client->logOut();
}

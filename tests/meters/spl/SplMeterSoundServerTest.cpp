// The root meter on a real sound server (a PulseAudio daemon of the test's own): a tone in a
// pipe source reads at its level through the server, the stream, the unit and the meter; a USB
// microphone plugged in and chosen during the measurement rebuilds the meter on it; pulling it
// out falls back to the built-in microphone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QTest>
#include <QWidget>

#include "PulseTestDaemon.h"
#include "TempDataDir.h"
#include "WaitFor.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/ui/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"

namespace {

class SplMeterSoundServerTest : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        platform::setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));
        QString error;
        device = platform::PulseAudioDevice::create(daemon.server(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        platform::setCurrentAudioDevice(device);
        platform::AudioSession::sharedInstance().reset();
        AvHelper::resetForTesting();
        inputMuteDone = 1;
        for (auto* v : {&splPeakMeanSquare, &splTimeWeightedMeanSquare, &splFastMeanSquare, &splMaxBlockMeanSquare,
                        &splBlockSumSquares})
            v->store(0.0);
        weightFilterStateL = WeightFilterBankState{};
        dcStripStateL = DcStripStateL{};
        for (auto* v : {&activeCalLowCal, &activeCalLowOffset, &activeCalHighCal, &activeCalHighOffset}) *v = 0.0;
        currentMicRange = 0;
        calibrationsStore = nullptr;
        GeneratorPanel::setAppDefaults();
        platform::Defaults::standard().setBool("fastMode", true);
        startupDone = 1;
        isIPad = 1;
        SplMeterViewController::resetLastRangeSetForTesting();
        routeChanges.add(platform::kAudioSessionRouteChangeNotification, [this](const platform::Notification& n) {
            reasons.push_back(n.userInfo.value(platform::kAudioSessionRouteChangeReasonKey).toInt());
        });
    }
    void TearDown() override {
        routeChanges.clear();
        meter.reset();
        host.reset();
        AvHelper::resetForTesting();
        platform::NotificationCenter::defaultCenter().removeAll();
        platform::setCurrentAudioDevice(nullptr);
        device.reset();
        startupDone = 0;
        isIPad = 0;
    }
    SplMeterViewController* show() {
        host = std::make_unique<QWidget>();
        host->resize(1024, 768);
        meter = std::make_unique<SplMeterViewController>(host.get());
        meter->setGeometry(0, 0, 1024, 768);
        host->show();
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
        return meter.get();
    }
    // The meter's reading once it has settled on a steady tone: near the level on 20 looks in
    // a row, the event loop turning between them.
    float settledReading(float expected) {
        int inRow = 0;
        waitFor([&] {
            inRow = std::abs(meter->currentDb() - expected) < 0.05f ? inRow + 1 : 0;
            return inRow >= 20;
        }, 15000);
        return meter->currentDb();
    }
    // Waits for the route change of a server event, then reads the server once more: a route
    // change still owed is posted now, and the events still coming bring none.
    void settleRoute() {
        ASSERT_TRUE(waitFor([&] { return !reasons.empty(); }, 10000));
        device->refreshNow();
    }
    QString routeInput() const {
        const auto r = platform::AudioSession::sharedInstance().currentRoute();
        return r.inputs.isEmpty() ? QString() : r.inputs.first().UID;
    }

    TempDataDir dir;
    std::shared_ptr<platform::PulseAudioDevice> device;
    platform::RecordingAlertSink alerts;
    platform::ObserverSet routeChanges;
    std::vector<int> reasons;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<SplMeterViewController> meter;
};

TEST_P(SplMeterSoundServerTest, ToneReadsItsLevelAndTheMeterFollowsAPluggedUsbMicrophone) {
    // A peak of 0.1 is an rms of -23.01 dB; no calibration offset is active.
    PipeToneWriter internal(daemon.fifo("internal_mic"), 1, 1000.0, 0.1);
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    EXPECT_EQ(routeInput(), "internal_mic");
    EXPECT_NEAR(settledReading(-23.01f), -23.01f, 0.1f);

    // Plugged in and chosen: a new device (one server event where the server applies both at
    // once, two where it lists the device before it takes it as the default), and the meter
    // reads the new microphone's tone (a peak of 0.5: -9.03 dB).
    const PulseTestDaemon::Source usb{"usb_mic", "USB Measurement Microphone", "Umik-1", "usb", "microphone", 2};
    const int module = daemon.loadPipeSourceAsDefault(usb);
    ASSERT_GE(module, 0);
    PipeToneWriter external(daemon.fifo("usb_mic"), 2, 1000.0, 0.5);
    ASSERT_TRUE(waitFor([&] { return routeInput() == "usb_mic"; }, 10000));
    settleRoute();
    EXPECT_GE(reasons.size(), 1u);
    EXPECT_LE(reasons.size(), 2u);
    for (int reason : reasons) EXPECT_EQ(reason, platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_EQ(usbInputActive.load(), 1);
    EXPECT_NEAR(settledReading(-9.03f), -9.03f, 0.1f);

    // Pulled out mid-stream: the stream stops cleanly and the meter is back on the built-in
    // microphone.
    reasons.clear();
    ASSERT_TRUE(daemon.unloadModule(module));
    settleRoute();
    EXPECT_EQ(reasons, std::vector<int>{platform::AudioSessionRouteChangeReasonOldDeviceUnavailable});
    EXPECT_EQ(routeInput(), "internal_mic");
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_EQ(usbInputActive.load(), 0);
    EXPECT_NEAR(settledReading(-23.01f), -23.01f, 0.1f);
    EXPECT_EQ(alerts.countTitled("Audio Device Not Working"), 0);
}

INSTANTIATE_SOUND_SERVER_TESTS(SplMeterSoundServerTest);

}  // namespace

// The root meter on a real sound server (a PulseAudio daemon of the test's own): a tone in a
// pipe source reads at its level through the server, the stream, the unit and the meter; a USB
// microphone plugged in and chosen during the measurement rebuilds the meter on it; pulling it
// out falls back to the built-in microphone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <QTest>
#include <QWidget>

#include "support/sound/MeterChainState.h"
#include "MeterFixture.h"
#include "support/sound/SoundServerDevice.h"
#include "support/screens/ShownScreen.h"
#include "support/screens/StallProbe.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"

namespace {

class SplMeterSoundServerTest : public SoundServerDeviceTest {
protected:
    void SetUp() override {
        SoundServerDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        AvHelper::resetForTesting();
        resetMeterChain();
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
        closeMeter(meter, host);
        calibrationsStore = nullptr;
        SoundServerDeviceTest::TearDown();
    }
    SplMeterViewController* show() { return showInHost(host, meter, 1024, 768); }
    // The meter's reading once it has settled on a steady tone: near the level on 20 looks in
    // a row, the event loop turning between them.
    float settledReading(float expected) {
        int inRow = 0;
        waitFor(
            [&] {
                inRow = std::abs(meter->currentDb() - expected) < 0.05f ? inRow + 1 : 0;
                return inRow >= 20;
            },
            15000);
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
    platform::RecordingAlertSink alerts;
    platform::ObserverSet routeChanges;
    std::vector<int> reasons;
    std::unique_ptr<Calibrations> store;  // goes after the meter, whose callback reads it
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

// A microphone plugged in and chosen while the meter runs: a route the calibration store has
// never seen, whose profiles are made on the spot. The window goes on meanwhile: the stall
// bench's 5 ms timer never waits more than 50 ms while the meter moves to the new input, beyond
// the bounded wait for the server to make the new streams (a few ms on a PulseAudio daemon,
// tens on PipeWire's front, which answers a stream once its graph has taken it).
TEST_P(SplMeterSoundServerTest, ANewDefaultSourceHoldsTheWindowNoLongerThan50Ms) {
    store = std::make_unique<Calibrations>();
    calibrationsStore = store.get();
    PipeToneWriter internal(daemon.fifo("internal_mic"), 1, 1000.0, 0.1);
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    const int profiles = store->nTotalCalibrations();
    ASSERT_GE(profiles, 1) << "the built-in microphone's route has its profile";

    StallProbe probe;
    probe.start();
    // Plugged in from another program while the main thread turns.
    const PulseTestDaemon::Source usb{"usb_mic", "USB Measurement Microphone", "Umik-1", "usb", "microphone", 1};
    auto plugged = std::async(std::launch::async, [&] { return daemon.loadPipeSourceAsDefault(usb); });
    const bool followed = waitForAwake(
        [&] {
            return plugged.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
                   routeInput() == "usb_mic" && m->unitIsRunning() == 1 && store->nTotalCalibrations() > profiles;
        },
        10000);
    const double stallMs = probe.stop();
    ASSERT_GE(plugged.get(), 0);
    ASSERT_TRUE(followed) << "route " << routeInput().toStdString() << ", running " << m->unitIsRunning();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)stallMs;  // a sanitizer's speed is no desktop's; the plain run holds the bound
#else
    EXPECT_LE(stallMs, 50.0 + device->streamWaitMs()) << device->streamWaitMs() << " ms of it the server's";
#endif
}

// An idle meter on a PulseAudio daemon, which tells every connection of every new default: the
// program keeps the one connection it made, through several periods of the defaults watch and a
// read of the devices. The server's own account of its clients (pactl subscribe) says so.
TEST_P(SplMeterSoundServerTest, AnIdleMeterKeepsItsOneConnectionToAPulseAudioDaemon) {
    if (GetParam() == SoundServer::PipeWire)
        GTEST_SKIP() << "PipeWire's front may keep a stale default: its defaults are asked on connections of their own";
    QProcess events;
    events.setProcessEnvironment(daemon.clientEnvironment());
    events.start("pactl", {"subscribe"});
    ASSERT_TRUE(events.waitForStarted());
    QString seen;
    auto count = [&](const QString& event, qsizetype from) {
        seen += QString::fromUtf8(events.readAllStandardOutput());
        return int(seen.mid(from).count(event));
    };
    // A mark in the server's events: the sink changed by a pactl of the test's own (itself one
    // client, seen before its change), once the events up to it have come.
    const QString sinkChange = QStringLiteral("Event 'change' on sink #");
    const QString newClient = QStringLiteral("Event 'new' on client #");
    auto mark = [&](int ms) {
        const int before = count(sinkChange, 0);
        daemon.pactl({"set-sink-mute", "speaker", "toggle"});
        return waitFor([&] { return count(sinkChange, 0) > before; }, ms) ? seen.lastIndexOf(sinkChange) : -1;
    };
    // Marked again until pactl has subscribed.
    ASSERT_TRUE(waitFor([&] { return mark(1000) >= 0; }, 20000));
    const qsizetype from = mark(10000);
    ASSERT_GE(from, 0);

    // The program from its start: its device, then the meter on it.
    platform::setCurrentAudioDevice(nullptr);
    device.reset();
    QString error;
    device = platform::PulseAudioDevice::create(daemon.server(), &error);
    ASSERT_TRUE(device) << error.toStdString();
    platform::setCurrentAudioDevice(device);
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.1);
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    // Idle for three periods of the meter's own display (0.05 s a tick), a change of the source
    // in the middle, which the program reads.
    const int ticks = int(std::lround(3 * platform::PulseAudioDevice::kDefaultsWatchSeconds / 0.05));
    const int start = m->bargraphTicks();
    ASSERT_TRUE(waitFor([&] { return m->bargraphTicks() >= start + ticks / 2; }, 20000));
    daemon.pactl({"set-source-volume", "internal_mic", "90%"});
    ASSERT_TRUE(waitFor([&] { return m->bargraphTicks() >= start + ticks; }, 20000));
    const qsizetype to = mark(10000);
    ASSERT_GE(to, 0);

    // Between the marks: the program's connection, the volume's pactl and the last mark's.
    EXPECT_EQ(count(newClient, from) - int(seen.mid(to).count(newClient)), 3) << seen.mid(from).toStdString();
    EXPECT_EQ(m->unitIsRunning(), 1);
    events.kill();
    events.waitForFinished();
}

// A sine written into a pipe source's fifo in pieces of a given length, each as a whole when its
// time has come: what a server with large buffers hands over.
class ChunkedToneWriter {
public:
    ChunkedToneWriter(const QString& fifo, int chunkMs, double amplitude) : chunkMs_(chunkMs), amplitude_(amplitude) {
        ::signal(SIGPIPE, SIG_IGN);
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) thread_ = std::thread([this, fd] { run(fd); });
    }
    ~ChunkedToneWriter() {
        quit_.store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    void run(int fd) {
        const int frames = 48 * chunkMs_;
        std::vector<float> chunk(static_cast<size_t>(frames), 0.0f);
        double phase = 0.0;
        const double step = 2.0 * M_PI * 1000.0 / 48000.0;
        auto next = std::chrono::steady_clock::now();
        while (!quit_.load()) {
            for (float& v : chunk) {
                v = float(amplitude_ * std::sin(phase));
                phase = std::fmod(phase + step, 2.0 * M_PI);
            }
            for (size_t done = 0; done < chunk.size() * sizeof(float) && !quit_.load();) {
                const ssize_t n = ::write(fd, reinterpret_cast<const char*>(chunk.data()) + done,
                                          chunk.size() * sizeof(float) - done);
                if (n > 0)
                    done += size_t(n);
                else
                    break;  // full or gone: the rest of the piece is dropped
            }
            next += std::chrono::milliseconds(chunkMs_);
            std::this_thread::sleep_until(next);
        }
        ::close(fd);
    }
    int chunkMs_;
    double amplitude_;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

int moduleOf(const PulseTestDaemon& daemon, const QString& module, const QString& device) {
    for (const QString& line : daemon.pactl({"list", "short", "modules"}).split('\n')) {
        const QStringList f = line.split('\t');
        if (f.size() >= 3 && f[1] == module && f[2].contains(device)) return f[0].toInt();
    }
    return -1;
}

int audioAlerts(const platform::RecordingAlertSink& alerts) {
    return alerts.countTitled("Audio Input Not Available") + alerts.countTitled("Audio Device Not Working");
}

TEST_P(SplMeterSoundServerTest, ReadingIsTheSameForLargeServerPiecesAsForSmallOnes) {
    // The readings of 40 display ticks in a row.
    auto readings = [&](int ticks) {
        std::vector<float> seen;
        int last = meter->bargraphTicks();
        waitFor(
            [&] {
                if (meter->bargraphTicks() != last) {
                    last = meter->bargraphTicks();
                    seen.push_back(meter->currentDb());
                }
                return int(seen.size()) >= ticks;
            },
            20000);
        return seen;
    };
    float small = 0.0f;
    {
        ChunkedToneWriter tone(daemon.fifo("internal_mic"), 10, 0.1);
        auto* m = show();
        ASSERT_EQ(m->unitIsRunning(), 1);
        small = settledReading(-23.01f);
        EXPECT_NEAR(small, -23.01f, 0.1f);
    }
    ChunkedToneWriter tone(daemon.fifo("internal_mic"), 100, 0.1);
    // Settled on the large pieces (the switch-over may leave a gap), then every tick reads the
    // level: no tick without a closed block shows "no level" while the input keeps arriving.
    settledReading(-23.01f);
    // A busy machine may let a piece arrive late, which the server fills with silence: single
    // ticks may dip a little, the reading as a whole is the small pieces' one.
    auto seen = readings(40);
    ASSERT_EQ(seen.size(), 40u);
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], small, 1.0f) << "tick " << i;
    std::sort(seen.begin(), seen.end());
    EXPECT_NEAR(seen[seen.size() / 2], small, 0.1f);
}

TEST_P(SplMeterSoundServerTest, StartedWithoutAnyDeviceTellsOnceAndMeasuresADeviceLoadedLater) {
    // An empty server: no microphone, no speaker.
    for (const auto& [module, device] : {std::pair{QString("module-pipe-source"), QString("internal_mic")},
                                         std::pair{QString("module-null-sink"), QString("speaker")}}) {
        const int index = moduleOf(daemon, module, device);
        ASSERT_GE(index, 0) << module.toStdString();
        ASSERT_TRUE(daemon.unloadModule(index));
    }
    device->refreshNow();
    ASSERT_EQ(routeInput(), "");
    // Launch: loading, appearing and becoming active each try to start the meter.
    auto* m = show();
    platform::NotificationCenter::defaultCenter().post("applicationDidBecomeActive");
    EXPECT_EQ(m->unitIsRunning(), 0);
    EXPECT_EQ(audioAlerts(alerts), 1);

    // A microphone plugged in after launch is measured without a restart, and nothing more is
    // told.
    const PulseTestDaemon::Source usb{"usb_mic", "USB Measurement Microphone", "Umik-1", "usb", "microphone", 1};
    ASSERT_GE(daemon.loadPipeSourceAsDefault(usb), 0);
    PipeToneWriter tone(daemon.fifo("usb_mic"), 1, 1000.0, 0.1);
    ASSERT_TRUE(waitFor([&] { return m->unitIsRunning() == 1; }, 10000));
    EXPECT_EQ(routeInput(), "usb_mic");
    EXPECT_NEAR(settledReading(-23.01f), -23.01f, 0.1f);
    EXPECT_EQ(audioAlerts(alerts), 1);
}

TEST_P(SplMeterSoundServerTest, RestartedServerIsMeasuredAgainWithinTwoSecondsOfItsReturn) {
    auto tone = std::make_unique<PipeToneWriter>(daemon.fifo("internal_mic"), 1, 1000.0, 0.1);
    auto* m = show();
    ASSERT_EQ(m->unitIsRunning(), 1);
    EXPECT_NEAR(settledReading(-23.01f), -23.01f, 0.1f);

    // The server goes: the meter loses its unit and tells it once.
    tone.reset();
    daemon.stop();
    ASSERT_TRUE(waitFor([&] { return m->unitIsRunning() == 0 && routeInput().isEmpty(); }, 10000));
    ASSERT_TRUE(waitFor([&] { return audioAlerts(alerts) >= 1; }, 5000));

    // It comes back with the same microphone: the meter measures again within 2 s.
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    tone = std::make_unique<PipeToneWriter>(daemon.fifo("internal_mic"), 1, 1000.0, 0.1);
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(waitFor([&] { return m->unitIsRunning() == 1 && std::abs(m->currentDb() + 23.01f) < 0.5f; }, 2000))
        << "running " << m->unitIsRunning() << ", reading " << m->currentDb() << " after " << back.elapsed() << " ms";
    EXPECT_EQ(routeInput(), "internal_mic");
    EXPECT_NEAR(settledReading(-23.01f), -23.01f, 0.1f);
    EXPECT_EQ(audioAlerts(alerts), 1);
}

INSTANTIATE_SOUND_SERVER_TESTS(SplMeterSoundServerTest);

}  // namespace

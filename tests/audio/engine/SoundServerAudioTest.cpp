// The audio engine on a real sound server of the test's own (PulseAudio, PipeWire), as a desktop
// user has it: the samples are measured as the server delivers them and the user's volumes are
// left alone, one tone reads the same in every range, a meter lets the output device sleep, the speaker
// override moves a playing stream, measurement mode asks for no voice processing, a server
// with only a monitor gives no input, and a generator plays thirty seconds without a gap.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <QProcess>
#include <QThread>

#include "support/sound/CycleLevels.h"
#include "support/sound/RouteState.h"
#include "support/sound/SoundServerDevice.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "audio/calibration/CalibrationHooks.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"
#include "platform/Alert.h"
#include "platform/PlatformState.h"

using platform::AudioUnit;

namespace {

// Declared after the object a running unit calls into, so that the unit stops before that object
// goes (the fixture's tear-down comes only after the test's locals are gone).
struct StopsTheUnitFirst {
    ~StopsTheUnitFirst() { AvHelper::shutdownAudioUnit(); }
};

// The input side of a meter: the level of the left input channel.
struct Meter {
    CycleLevels levels;
    static int32_t render(void* ref, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts,
                          uint32_t, uint32_t frames, platform::AudioBufferList* io) {
        auto* self = static_cast<Meter*>(ref);
        AudioUnit* unit = remoteIOUnit.load();
        if (!unit || unit->render(flags, ts, 1, frames, io) != platform::kAudioNoErr) return 0;
        self->levels.add(static_cast<const int16_t*>(io->buffers[0].data), frames);
        std::memset(io->buffers[0].data, 0, io->buffers[0].dataByteSize);  // a meter plays nothing
        return 0;
    }
    // The calibrated level of the next half second.
    double readDb() {
        levels.clear();
        if (!waitFor([&] { return levels.frames() >= 24000; }, 10000)) return -999.0;
        return levels.medianDb() + double(currentInputCalOffsetDb());
    }
};

// A generator: a sine of peak 0.5 on both output channels, the input pulled and ignored.
struct Generator {
    double phase = 0.0;
    static int32_t input(void*, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts,
                         uint32_t bus, uint32_t frames, platform::AudioBufferList*) {
        pullInputChannels(flags, ts, bus, frames);
        return 0;
    }
    static int32_t output(void* ref, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t,
                          uint32_t frames, platform::AudioBufferList* io) {
        auto* self = static_cast<Generator*>(ref);
        auto* s = static_cast<int16_t*>(io->buffers[0].data);
        const uint32_t ch = io->buffers[0].numberChannels;
        for (uint32_t i = 0; i < frames; ++i) {
            const auto v = int16_t(std::lround(16384.0 * std::sin(self->phase)));
            self->phase += 2.0 * M_PI * 1000.0 / 48000.0;
            if (self->phase > 2.0 * M_PI) self->phase -= 2.0 * M_PI;
            for (uint32_t c = 0; c < ch; ++c) s[i * ch + c] = v;
        }
        return 0;
    }
};

// One busy process per core for the object's life: other programs working beside ours.
struct BusyCores {
    BusyCores() {
        for (int i = 0, n = QThread::idealThreadCount(); i < n; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start("sh", {"-c", "while :; do :; done"});
            if (p->waitForStarted()) busy.push_back(std::move(p));
        }
    }
    ~BusyCores() {
        for (auto& p : busy) {
            p->kill();
            p->waitForFinished();
        }
    }
    std::vector<std::unique_ptr<QProcess>> busy;
};

class SoundServerAudioTest : public SoundServerDeviceTest {
protected:
    void SetUp() override {
        SoundServerDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        AvHelper::resetForTesting();
        // The desktop's row of the device table: gains 0.50 and 0.20, offsets 120 and 132.
        resetRouteState(QStringLiteral("x86_64"));
        inputMuteDone = 1;
        startupDone = 1;
        store = std::make_unique<Calibrations>();
        calibrationsStore = store.get();
    }
    void TearDown() override {
        if (!device) return;
        AvHelper::shutdownAudioUnit();
        AvHelper::resetForTesting();
        calibrationsStore = nullptr;
        CalibrationHooks::shared().reset();
        platform::Defaults::standard().setBool("measurementMode", false);
        platform::resetPlatformState();
        SoundServerDeviceTest::TearDown();
    }
    // The screens' pattern up to the start, with the input-only builder or the duplex one.
    AudioUnit* buildMeter(Meter& meter) {
        AvHelper::setAudioInputIsAvailable();
        AvHelper::setAudioSessionType();
        AvHelper::setBufferDuration(0.02f);
        const float rate = AvHelper::setNormalSampleRate();
        AudioUnit* unit = AvHelper::SetupRemoteIOcallBack({&Meter::render, &meter}, rate);
        if (!unit) return nullptr;
        AvHelper::verifySelectedMicType();
        return unit->start() == platform::kAudioNoErr ? unit : nullptr;
    }
    AudioUnit* buildGenerator(Generator& gen) {
        AvHelper::setAudioInputIsAvailable();
        AvHelper::setAudioSessionType();
        AvHelper::setBufferDuration(0.02f);
        const float rate = AvHelper::setNormalSampleRate();
        AudioUnit* unit = AvHelper::SetupRemoteIOcallBackInput({&Generator::input, &gen}, {&Generator::output, &gen},
                                                               rate, 0);
        return unit && unit->start() == platform::kAudioNoErr ? unit : nullptr;
    }
    QString sinkOfOurStream() const { return daemon.pactl({"list", "short", "sink-inputs"}).section('\t', 1, 1); }
    QString sinkIndex(const QString& name) const {
        for (const QString& line : daemon.pactl({"list", "short", "sinks"}).split('\n'))
            if (line.section('\t', 1, 1) == name) return line.section('\t', 0, 0);
        return {};
    }
    QString sinkState(const QString& name) const {
        for (const QString& line : daemon.pactl({"list", "short", "sinks"}).split('\n'))
            if (line.section('\t', 1, 1) == name) return line.section('\t', 4, 4).trimmed();
        return {};
    }

    TempDataDir dir;
    std::unique_ptr<Calibrations> store;
    platform::RecordingAlertSink alerts;
};

TEST_P(SoundServerAudioTest, RangesReadOneToneAlikeAndTheUsersVolumesStayAsTheyWere) {
    ASSERT_FALSE(daemon.pactl({"set-source-volume", "internal_mic", "73%"}).contains("Failure"));
    ASSERT_FALSE(daemon.pactl({"set-sink-volume", "speaker", "64%"}).contains("Failure"));
    const QString sourceVolume = daemon.pactl({"get-source-volume", "internal_mic"});
    const QString sinkVolume = daemon.pactl({"get-sink-volume", "speaker"});
    ASSERT_TRUE(sourceVolume.contains("73%")) << sourceVolume.toStdString();

    // A peak of 0.5 is -9.03 dB at the source's own 73 %: what the server hands over.
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    Meter meter;
    const StopsTheUnitFirst stopsTheUnitFirst;
    ASSERT_TRUE(buildMeter(meter));
    const double atSource = -9.03 + 60.0 * std::log10(0.73);

    AvHelper::setNewMicRange(InputRangeLow);
    const double low = meter.readDb();
    // The samples as the server delivers them, the table's offset 120 and the profile's trim.
    EXPECT_NEAR(low, atSource + 120.0 + activeCalLowCal.load(), 0.1);
    AvHelper::setNewMicRange(InputRangeHigh);
    meter.readDb();  // past the change
    const double high = meter.readDb();
    EXPECT_NEAR(high, low, 0.1) << "the ranges are one signal";
    AvHelper::setNewMicRange(InputRangeLow);
    EXPECT_NEAR(meter.readDb(), low, 0.1);
    AvHelper::shutdownAudioUnit();

    EXPECT_EQ(daemon.pactl({"get-source-volume", "internal_mic"}), sourceVolume);
    EXPECT_EQ(daemon.pactl({"get-sink-volume", "speaker"}), sinkVolume);
}

TEST_P(SoundServerAudioTest, AMicrophoneWithoutGainReadsAlikeInEveryRange) {
    // A USB microphone keeps its own gain: the profile's 118 and 127 would read one sound
    // 9 dB apart.
    const PulseTestDaemon::Source umik{"umik", "Umik-1 Gain: 18dB", "Umik-1", "usb", "microphone", 2};
    ASSERT_GE(daemon.loadPipeSource(umik), 0);
    ASSERT_TRUE(daemon.setDefaultSource("umik"));
    ASSERT_TRUE(waitFor([&] { return device->defaultSourceName() == "umik"; }, 10000));
    PipeToneWriter tone(daemon.fifo("umik"), 2, 1000.0, 0.1);
    Meter meter;
    const StopsTheUnitFirst stopsTheUnitFirst;
    ASSERT_TRUE(buildMeter(meter));
    ASSERT_EQ(usbInputActive.load(), 1);
    AvHelper::setNewMicRange(InputRangeLow);
    const double low = meter.readDb();
    EXPECT_NEAR(low, -23.01 + 118.0 + activeCalLowCal.load(), 0.1);
    AvHelper::setNewMicRange(InputRangeHigh);
    meter.readDb();
    EXPECT_NEAR(meter.readDb(), low, 0.1);
}

TEST_P(SoundServerAudioTest, AMeterLetsTheOutputDeviceSleep) {
    // PulseAudio lets an idle output sleep through its module; PipeWire's session manager does
    // it of its own accord.
    if (daemon.kind() == SoundServer::PulseAudio) {
        bool ok = false;
        daemon.pactl({"load-module", "module-suspend-on-idle", "timeout=1"}, &ok);
        ASSERT_TRUE(ok);
    }
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    Meter meter;
    const StopsTheUnitFirst stopsTheUnitFirst;
    ASSERT_TRUE(buildMeter(meter));
    ASSERT_GT(meter.readDb(), 0.0) << "the meter measures";
    EXPECT_TRUE(waitFor([&] { return sinkState("speaker") == "SUSPENDED"; }, 20000))
        << sinkState("speaker").toStdString();
    EXPECT_GT(meter.readDb(), 0.0) << "and goes on measuring";
}

TEST_P(SoundServerAudioTest, TheSpeakerOverrideMovesAPlayingStreamAtOnce) {
    ASSERT_GE(daemon.loadNullSink("phones", "Headphones", "headphone"), 0);
    ASSERT_TRUE(daemon.setDefaultSink("phones"));
    ASSERT_TRUE(waitFor([&] { return device->defaultSinkName() == "phones"; }, 10000));
    Generator gen;
    const StopsTheUnitFirst stopsTheUnitFirst;
    ASSERT_TRUE(buildGenerator(gen));
    ASSERT_TRUE(waitFor([&] { return sinkOfOurStream() == sinkIndex("phones"); }, 10000));

    AvHelper::setOutputToSpeaker(true);
    EXPECT_EQ(sinkOfOurStream(), sinkIndex("speaker")) << "moved before the call returned";
    EXPECT_EQ(platform::AudioSession::sharedInstance().currentRoute().outputs.value(0).UID, "speaker");
    AvHelper::setOutputToSpeaker(false);
    EXPECT_EQ(sinkOfOurStream(), sinkIndex("phones"));
}

TEST_P(SoundServerAudioTest, MeasurementModeAsksTheServerForNoVoiceProcessing) {
    for (bool measurement : {true, false}) {
        SCOPED_TRACE(measurement);
        platform::Defaults::standard().setBool("measurementMode", measurement);
        Meter meter;
        const StopsTheUnitFirst stopsTheUnitFirst;
        ASSERT_TRUE(buildMeter(meter));
        const QString outputs = daemon.pactl({"list", "source-outputs"});
        EXPECT_EQ(outputs.contains("media.role = \"production\""), measurement) << outputs.toStdString();
        EXPECT_EQ(outputs.contains("filter.suppress = \"echo-cancel\""), measurement);
        AvHelper::shutdownAudioUnit();
    }
}

TEST_P(SoundServerAudioTest, AServerWithOnlyASpeakersMonitorHasNoInput) {
    int module = -1;
    for (const QString& line : daemon.pactl({"list", "short", "modules"}).split('\n'))
        if (line.contains("module-pipe-source") && line.contains("internal_mic"))
            module = line.section('\t', 0, 0).toInt();
    ASSERT_GE(module, 0);
    ASSERT_TRUE(daemon.unloadModule(module));
    ASSERT_TRUE(waitFor([&] { return device->sources().isEmpty(); }, 10000)) << "only the speaker's monitor is left";

    AvHelper::setAudioInputIsAvailable();
    EXPECT_EQ(audioInputAvailable.load(), 0);
    EXPECT_EQ(alerts.countTitled("Audio Input Not Available"), 1);
    EXPECT_TRUE(platform::AudioSession::sharedInstance().currentRoute().inputs.isEmpty());
    Meter meter;
    const StopsTheUnitFirst stopsTheUnitFirst;
    buildMeter(meter);
    EXPECT_TRUE(daemon.pactl({"list", "short", "source-outputs"}).isEmpty()) << "nothing records the monitor";

    // Named, the monitor is measured: what the desktop plays.
    AvHelper::shutdownAudioUnit();
    ASSERT_TRUE(device->pinDevice("speaker.monitor"));
    EXPECT_EQ(platform::AudioSession::sharedInstance().currentRoute().inputs.value(0).UID, "speaker.monitor");
}

TEST_P(SoundServerAudioTest, AGeneratorPlaysThirtySecondsWithoutAGap) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's speed is no desktop's; the plain run listens for gaps";
#endif
    // A microphone that delivers nothing (no tone is written): the output may not wait for it.
    // The desktop is busy: one busy process per core (the test runs alone).
    const BusyCores busy;
    // The fixture's PipeWire runs its graph without the real-time priority a desktop gives it:
    // a busy machine makes it miss cycles of a few milliseconds and play silence for them, our
    // stream full. A longer cycle gives it the slack a real-time server has.
    ASSERT_TRUE(daemon.setMinimumCycle(2048));
    Generator gen;
    const StopsTheUnitFirst stopsTheUnitFirst;
    ASSERT_TRUE(buildGenerator(gen));
    QString said;
    const QByteArray raw = daemon.recordAll("speaker.monitor", 2, 31, &said);
    const auto* x = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / qsizetype(2 * sizeof(float));
    ASSERT_GT(frames, 48000 * 28) << said.toStdString();
    // Every 10 ms block after the first half second holds the tone (a mean square of 0.125).
    int gaps = 0, blocks = 0;
    qsizetype firstGap = -1;
    for (qsizetype start = 24000; start + 480 <= frames; start += 480) {
        double sum = 0.0;
        ++blocks;
        for (qsizetype i = start; i < start + 480; ++i) sum += double(x[2 * i]) * x[2 * i];
        if (10.0 * std::log10(sum / 480.0 + 1e-12) < 10.0 * std::log10(0.125) - 3.0) {
            if (firstGap < 0) firstGap = start;
            ++gaps;
        }
    }
    EXPECT_EQ(device->playbackUnderruns(), 0) << "our stream never ran dry";
    // Even so a rare missed cycle of the server's is let pass there.
    const int allowed = daemon.kind() == SoundServer::PipeWire ? blocks / 300 : 0;
    EXPECT_LE(gaps, allowed) << "of " << blocks << " blocks; the first at " << double(firstGap) / 48000.0 << " s";
}

INSTANTIATE_SOUND_SERVER_TESTS(SoundServerAudioTest);

}  // namespace

// The sound-server device against a server of the test's own: the route and its ports from the
// server's devices, route changes on plugging, unplugging, a new default and a port switch, the
// input gain on our own stream, a new default the server never announces, streams through the
// unit, and a server that stalls.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include "support/sound/CycleLevels.h"
#include "support/sound/DefaultAnnouncementFilter.h"
#include "support/sound/PulseTestDaemon.h"
#include "support/WaitFor.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnit.h"
#include "platform/audio/PulseAudioDevice.h"

using namespace platform;

namespace {

const PulseTestDaemon::Source kQuillet{"quillet_mic", "Quillet USB Test Microphone", "Quillet", "usb", "microphone", 1};
const PulseTestDaemon::Source kUmik{"umik_mic", "Umik-1 Gain: 18dB", "Umik-1", "usb", "microphone", 2};
const PulseTestDaemon::Source kHeadset{"headset_mic", "Headset Microphone", "", "pci", "headset", 1};

class PulseAudioDeviceTest : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));
        QString error;
        device = PulseAudioDevice::create(daemon.server(), &error);
        ASSERT_TRUE(device) << error.toStdString();
        setCurrentAudioDevice(device);
        AudioSession::sharedInstance().reset();
        observers.add(kAudioSessionRouteChangeNotification, [this](const Notification& n) {
            reasons.push_back(n.userInfo.value(kAudioSessionRouteChangeReasonKey).toInt());
        });
    }
    void TearDown() override {
        observers.clear();
        setCurrentAudioDevice(nullptr);
        device.reset();
        setLogEcho(true);
    }
    // Waits for the route change of a server event, then reads the server once more: the
    // server has applied the change (pactl waits for that), so a route change still owed is
    // posted now and the events still coming bring none.
    void settle(int minimum = 1) {
        ASSERT_TRUE(waitFor([&] { return int(reasons.size()) >= minimum; }, 10000));
        device->refreshNow();
    }
    static const AudioPortDescription* find(const QList<AudioPortDescription>& ports, const QString& uid) {
        for (const auto& p : ports)
            if (p.UID == uid) return &p;
        return nullptr;
    }

    std::shared_ptr<PulseAudioDevice> device;
    ObserverSet observers;
    std::vector<int> reasons;
};

// A unit whose render callback keeps the level of the left input channel.
struct InputLevel {
    CycleLevels levels;
    AudioUnit* unit = nullptr;
    static int32_t render(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, uint32_t,
                          uint32_t frames, AudioBufferList* io) {
        auto* self = static_cast<InputLevel*>(ref);
        if (self->unit->render(flags, ts, 1, frames, io) != kAudioNoErr) return 0;
        self->levels.add(static_cast<const int16_t*>(io->buffers[0].data), frames);
        std::memset(io->buffers[0].data, 0, io->buffers[0].dataByteSize);
        return 0;
    }
    long frames() const { return levels.frames(); }
    double db() const { return levels.medianDb(); }
    void clear() { levels.clear(); }
};

AudioStreamBasicDescription stereo16(double rate) {
    AudioStreamBasicDescription f;
    f.sampleRate = rate;
    f.formatFlags = kAudioFormatFlagsCanonical16;
    f.bytesPerPacket = f.bytesPerFrame = 4;
    f.framesPerPacket = 1;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    return f;
}

AudioUnit* startInputUnit(InputLevel& level) {
    AudioUnit* u = nullptr;
    if (AudioUnit::newInstance(&u) != kAudioNoErr) return nullptr;
    level.unit = u;
    u->enableIO(AudioUnitScope::Input, 1, true);
    u->setStreamFormat(AudioUnitScope::Output, 1, stereo16(48000));
    u->setStreamFormat(AudioUnitScope::Input, 0, stereo16(48000));
    u->setRenderCallback(AudioUnitScope::Input, 0, {&InputLevel::render, &level});
    if (u->initialize() != kAudioNoErr || u->start() != kAudioNoErr) {
        AudioUnit::dispose(u);
        return nullptr;
    }
    return u;
}

}  // namespace

TEST_P(PulseAudioDeviceTest, RouteListsTheServersDevicesWithNamesTypesChannelsAndUIDs) {
    for (const auto& s : {kQuillet, kUmik, kHeadset}) ASSERT_GE(daemon.loadPipeSource(s), 0) << s.name.toStdString();
    // Read until the program's own connection lists them: a PipeWire server tells each client in
    // its own time.
    ASSERT_TRUE(waitFor(
        [&] {
            device->refreshNow();
            return AudioSession::sharedInstance().availableInputs().size() == 4;
        },
        10000));

    const auto inputs = AudioSession::sharedInstance().availableInputs();
    struct Row {
        QString uid, name, type;
        int channels;
    } rows[] = {
        {"internal_mic", "Internal Microphone", kAudioPortBuiltInMic, 1},
        {"quillet_mic", "Quillet", kAudioPortUSBAudio, 1},  // a USB device is named by its product name
        {"umik_mic", "Umik-1", kAudioPortUSBAudio, 2},
        {"headset_mic", "Headset Microphone", kAudioPortHeadsetMic, 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.uid.toStdString());
        const AudioPortDescription* p = find(inputs, r.uid);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->portName, r.name);
        EXPECT_EQ(p->portType, r.type);
        EXPECT_EQ(p->channels, r.channels);
    }
    EXPECT_FALSE(find(inputs, "speaker.monitor")) << "a sink's monitor is no microphone";
    EXPECT_FALSE(device->pinDevice("Monitor of Speakers")) << "a monitor is taken by its own name only";

    // The route is the server's default source and sink.
    const auto route = AudioSession::sharedInstance().currentRoute();
    ASSERT_EQ(route.inputs.size(), 1);
    EXPECT_EQ(route.inputs[0].UID, "internal_mic");
    ASSERT_EQ(route.outputs.size(), 1);
    EXPECT_EQ(route.outputs[0].UID, "speaker");
    EXPECT_EQ(route.outputs[0].portType, kAudioPortBuiltInSpeaker);
    EXPECT_EQ(route.outputs[0].channels, 2);
    EXPECT_EQ(AudioSession::sharedInstance().inputNumberOfChannels(), 1);

    // A preferred input holds the route; clearing it follows the default again.
    const AudioPortDescription umik = *find(inputs, "umik_mic");
    ASSERT_TRUE(AudioSession::sharedInstance().setPreferredInput(&umik));
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "umik_mic");
    EXPECT_EQ(AudioSession::sharedInstance().inputNumberOfChannels(), 2);
    ASSERT_TRUE(AudioSession::sharedInstance().setPreferredInput(nullptr));
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "internal_mic");

    // --audio by port name or server name pins the route.
    EXPECT_TRUE(device->pinDevice("Quillet"));
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "quillet_mic");
    EXPECT_FALSE(device->pinDevice("nosuchdevice"));
}

TEST_P(PulseAudioDeviceTest, PluggingUnpluggingAndANewDefaultPostOneRouteChangeEach) {
    const int module = daemon.loadPipeSource(kQuillet);
    ASSERT_GE(module, 0);
    settle();
    ASSERT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonNewDeviceAvailable});
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "internal_mic") << "not the default yet";

    reasons.clear();
    ASSERT_TRUE(daemon.setDefaultSource("quillet_mic"));
    settle();
    EXPECT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonNewDeviceAvailable});
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "quillet_mic");

    // A volume change is no route change.
    reasons.clear();
    daemon.pactl({"set-source-volume", "quillet_mic", "50%"});
    auto quilletVolume = [&] {
        for (const auto& d : device->sources())
            if (d.uid == "quillet_mic") return d.volume;
        return -1.0f;
    };
    ASSERT_TRUE(waitFor([&] { return std::abs(quilletVolume() - 0.5f) < 0.01f; }, 10000)) << "the change has been read";
    EXPECT_TRUE(reasons.empty());

    ASSERT_TRUE(daemon.unloadModule(module));
    settle();
    EXPECT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonOldDeviceUnavailable});
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "internal_mic");
}

// A server that never tells a connection of a new default, as PipeWire's front now and then
// leaves one: the route follows the new default all the same. A PulseAudio daemon tells every
// connection of every new default, so the device asks it nothing on connections of their own:
// there a default whose announcement was lost is taken with the next thing the server announces.
TEST_P(PulseAudioDeviceTest, ANewDefaultTheServerNeverAnnouncesIsFollowed) {
    QString error;
    const int port = daemon.listenTcp(&error);
    ASSERT_GE(port, 0) << error.toStdString();
    DefaultAnnouncementFilter filter(port);
    ASSERT_TRUE(filter.listening());
    setCurrentAudioDevice(nullptr);
    device = PulseAudioDevice::create(filter.server(), &error);
    ASSERT_TRUE(device) << error.toStdString();
    setCurrentAudioDevice(device);
    ASSERT_GE(daemon.loadPipeSource(kQuillet), 0);
    settle();
    ASSERT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "internal_mic");

    reasons.clear();
    const int droppedBefore = filter.dropped();
    ASSERT_TRUE(daemon.setDefaultSource("quillet_mic"));
    if (GetParam() == SoundServer::PulseAudio) {
        ASSERT_TRUE(waitFor([&] { return filter.dropped() > droppedBefore; }, 10000))
            << "the server's announcement went by";
        daemon.pactl({"set-source-volume", "quillet_mic", "50%"});
    }
    EXPECT_TRUE(waitFor([&] { return !reasons.empty(); }, 10000));
    EXPECT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonNewDeviceAvailable});
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "quillet_mic");
    // The device's connections go before the relay.
    setCurrentAudioDevice(nullptr);
    device.reset();
}

// A headset plugged into the laptop's jack: the server switches the onboard source to its
// headset port. That is another microphone (its own profile, gain and offsets), told as a new
// device; switching back is one too.
TEST_P(PulseAudioDeviceTest, APortSwitchInsideOneSourceIsANewInput) {
    QString why;
    if (!PulseTestDaemon::portedSources(GetParam(), &why)) GTEST_SKIP() << why.toStdString();
    ASSERT_TRUE(daemon.startPortedSource("onboard_mic", "Built-in Audio Analog Mono"));
    ASSERT_TRUE(daemon.setDefaultSource("onboard_mic"));
    ASSERT_TRUE(waitFor(
        [&] {
            device->refreshNow();
            return AudioSession::sharedInstance().currentRoute().inputs.value(0).UID == "onboard_mic";
        },
        10000));

    const struct Row {
        const char* port;
        QString name, type;
    } rows[] = {
        {"analog-input-headset-mic", "Headset Microphone", kAudioPortHeadsetMic},
        {"analog-input-internal-mic", "Internal Microphone", kAudioPortBuiltInMic},
    };
    QString identity = AudioSession::sharedInstance().currentRoute().inputs.value(0).identity();
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs.value(0).portType, kAudioPortBuiltInMic);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.port);
        reasons.clear();
        ASSERT_TRUE(daemon.setSourcePort("onboard_mic", r.port));
        settle();
        EXPECT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonNewDeviceAvailable});
        const AudioPortDescription input = AudioSession::sharedInstance().currentRoute().inputs.value(0);
        EXPECT_EQ(input.UID, "onboard_mic");
        EXPECT_EQ(input.portName, r.name);
        EXPECT_EQ(input.portType, r.type);
        EXPECT_NE(input.identity(), identity);
        identity = input.identity();
    }
}

TEST_P(PulseAudioDeviceTest, TheInputArrivesAsTheServerDeliversItAndItsGainIsNotOursToSet) {
    AudioSession& s = AudioSession::sharedInstance();
    const QString volume = daemon.pactl({"get-source-volume", "internal_mic"});
    EXPECT_FALSE(s.isInputGainSettable());
    QString error;
    EXPECT_FALSE(s.setInputGain(0.5f, &error));
    EXPECT_FALSE(error.isEmpty());
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.02);
    InputLevel level;
    AudioUnit* u = startInputUnit(level);
    ASSERT_TRUE(u);
    level.clear();
    ASSERT_TRUE(waitFor([&] { return level.frames() >= 9600; }, 10000));
    level.clear();
    ASSERT_TRUE(waitFor([&] { return level.frames() >= 24000; }, 10000));
    // A peak of 0.5 is a mean square of 0.125 (-9.03 dB): no factor of ours on the way.
    EXPECT_NEAR(level.db(), 10.0 * std::log10(0.125), 0.1);
    EXPECT_EQ(daemon.pactl({"get-source-volume", "internal_mic"}), volume) << "the user's volume";
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST_P(PulseAudioDeviceTest, AStalledServerHoldsTheMainThreadNoLongerThanTheBound) {
    InputLevel level;
    ASSERT_TRUE(daemon.freeze());
    QElapsedTimer t;
    t.start();
    device->refreshNow();
    EXPECT_LT(t.elapsed(), PulseAudioDevice::kServerWaitMs + 500) << "reading the devices";
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs.value(0).UID, "internal_mic")
        << "a stalled server keeps its devices";
    t.restart();
    AudioUnit* u = startInputUnit(level);
    EXPECT_LT(t.elapsed(), PulseAudioDevice::kServerWaitMs + 500) << "opening a stream";
    EXPECT_FALSE(u) << "a stream the server did not open counts as failed";
    t.restart();
    QString error;
    EXPECT_FALSE(PulseAudioDevice::create(daemon.server(), &error)) << "connecting at start-up";
    EXPECT_LT(t.elapsed(), PulseAudioDevice::kServerWaitMs + 500);

    // Back: the device answers and streams again.
    ASSERT_TRUE(daemon.thaw());
    device->refreshNow();
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    u = startInputUnit(level);
    ASSERT_TRUE(u);
    EXPECT_TRUE(waitFor([&] { return level.frames() >= 9600; }, 10000));
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST_P(PulseAudioDeviceTest, AServerThatStopsAnsweringNeverHoldsTheMainThread) {
    LogCapture log;
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    InputLevel level;
    AudioUnit* u = startInputUnit(level);
    ASSERT_TRUE(u);
    ASSERT_TRUE(waitFor([&] { return level.frames() >= 4800; }, 10000));
    // A device arrives and the server stops before (or just after) telling us.
    ASSERT_GE(daemon.loadNullSink("phones", "Headphones", "headphone"), 0);
    ASSERT_TRUE(daemon.freeze());
    // The main thread keeps turning: its own question to the server goes unanswered, and it
    // learns so without waiting.
    ASSERT_TRUE(waitFor([&] { return device->serverStalled(); }, 10000));
    InputLevel second;
    AudioUnit::dispose(u);
    u = startInputUnit(second);
    EXPECT_FALSE(u) << "a stream on a server that does not answer counts as failed";
    EXPECT_TRUE(log.contains("has not answered")) << "and is not waited for";

    ASSERT_TRUE(daemon.thaw());
    EXPECT_TRUE(waitFor([&] { return !reasons.empty(); }, 10000));
    EXPECT_EQ(reasons.empty() ? -1 : reasons.front(), AudioSessionRouteChangeReasonNewDeviceAvailable)
        << "the answer came";
    EXPECT_FALSE(log.contains("did not answer within")) << "nothing timed out waiting for the server";
    EXPECT_FALSE(device->serverStalled());
    u = startInputUnit(level);
    ASSERT_TRUE(u) << "back: streams open again";
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST(SoundDevicePortTest, TheActivePortNamesAndTypesAnOnboardInput) {
    SoundDevice d;
    d.uid = "alsa_input.pci-0000_00_1f.3.analog-stereo";
    d.description = "Built-in Audio Analog Stereo";
    d.bus = "pci";
    d.formFactor = "internal";
    d.channels = 2;
    for (const char* name : {"Internal Microphone", "Headset Microphone", "Microphone", "Line In"}) {
        AudioDataSourceDescription source;
        source.dataSourceID = int(d.dataSources.size());
        source.dataSourceName = QString::fromLatin1(name);
        d.dataSources << source;
    }
    const struct Row {
        int port;
        SoundDevice::PortKind kind;
        const char* name;
        const QString& type;
    } rows[] = {
        {0, SoundDevice::PortKind::InternalMic, "Internal Microphone", kAudioPortBuiltInMic},
        {1, SoundDevice::PortKind::Headset, "Headset Microphone", kAudioPortHeadsetMic},
        {2, SoundDevice::PortKind::Mic, "Microphone", kAudioPortHeadsetMic},
        {3, SoundDevice::PortKind::Line, "Line In", kAudioPortLineIn},
    };
    QStringList identities;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        d.selectedDataSource = r.port;
        d.activePortKind = r.kind;
        EXPECT_EQ(d.portName(), r.name);
        EXPECT_EQ(d.portType(), r.type) << "the port, not the device's form factor";
        EXPECT_EQ(d.port().UID, d.uid);
        identities << d.port().identity();
    }
    identities.removeDuplicates();
    EXPECT_EQ(identities.size(), 4) << "each port is an input of its own";
}

TEST_P(PulseAudioDeviceTest, ToneThroughTheServerReadsItsLevelAndARemovedDeviceStopsCleanly) {
    const int module = daemon.loadPipeSource(kUmik);
    ASSERT_GE(module, 0);
    settle();
    ASSERT_TRUE(daemon.setDefaultSource("umik_mic"));
    settle(2);
    ASSERT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "umik_mic");

    PipeToneWriter tone(daemon.fifo("umik_mic"), 2, 1000.0, 0.5);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.02);
    InputLevel level;
    AudioUnit* u = startInputUnit(level);
    ASSERT_TRUE(u);
    EXPECT_GT(device->grantedInputFrames(), 0);
    // Past the stream's start (half a second of it), then a second of the steady tone.
    ASSERT_TRUE(waitFor([&] { return level.frames() >= 24000; }, 10000));
    level.clear();
    ASSERT_TRUE(waitFor([&] { return level.frames() >= 48000; }, 10000));
    // A peak of 0.5 is a mean square of 0.125 (the 16-bit format costs nothing at this level).
    EXPECT_NEAR(level.db(), 10.0 * std::log10(0.125), 0.1);

    // The device goes mid-stream: no further cycles, a route change, and the unit goes quietly.
    reasons.clear();
    ASSERT_TRUE(daemon.unloadModule(module));
    settle();
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.front(), AudioSessionRouteChangeReasonOldDeviceUnavailable);
    // The server ended the stream before it reported the device gone (one connection, in
    // order): no cycle may follow. A question to the server on that connection and its answer
    // come after anything it still had to send, so whatever it sent has been handled by then.
    const long frames = level.frames();
    device->refreshNow();
    device->refreshNow();
    EXPECT_EQ(level.frames(), frames);
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs[0].UID, "internal_mic");
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST_P(PulseAudioDeviceTest, OutputFollowsTheDefaultSinkAndItsChangeIsAnOverride) {
    ASSERT_GE(daemon.loadNullSink("phones", "Headphones", "headphone"), 0);
    settle();
    reasons.clear();

    AudioUnit* u = nullptr;
    ASSERT_EQ(AudioUnit::newInstance(&u), kAudioNoErr);
    u->setStreamFormat(AudioUnitScope::Input, 0, stereo16(48000));
    std::atomic<int> renders{0};
    u->setRenderCallback(AudioUnitScope::Input, 0,
                         {[](void* ref, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                             AudioBufferList*) -> int32_t {
                              static_cast<std::atomic<int>*>(ref)->fetch_add(1);
                              return 0;
                          },
                          &renders});
    ASSERT_EQ(u->initialize(), kAudioNoErr);
    ASSERT_EQ(u->start(), kAudioNoErr);
    EXPECT_TRUE(waitFor([&] { return renders.load() > 5; }, 10000));
    EXPECT_GT(renders.load(), 5) << "an output-only unit runs on the sink's requests";

    auto sinkOfOurStream = [&] {
        const QString line = daemon.pactl({"list", "short", "sink-inputs"}).section('\n', 0, 0);
        return line.section('\t', 1, 1);
    };
    auto sinkIndex = [&](const QString& name) {
        for (const QString& line : daemon.pactl({"list", "short", "sinks"}).split('\n'))
            if (line.section('\t', 1, 1) == name) return line.section('\t', 0, 0);
        return QString();
    };
    EXPECT_EQ(sinkOfOurStream(), sinkIndex("speaker"));
    ASSERT_TRUE(daemon.setDefaultSink("phones"));
    settle();
    EXPECT_EQ(reasons, std::vector<int>{AudioSessionRouteChangeReasonOverride});
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().outputs[0].portType, kAudioPortHeadphones);
    EXPECT_TRUE(waitFor([&] { return sinkOfOurStream() == sinkIndex("phones"); }, 10000));
    EXPECT_EQ(sinkOfOurStream(), sinkIndex("phones"));
    const int before = renders.load();
    EXPECT_TRUE(waitFor([&] { return renders.load() > before + 5; }, 10000)) << "still playing after the move";
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST_P(PulseAudioDeviceTest, DuplexUnitPlaysWhatItHears) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the two real-time streams drop buffers at a sanitizer's speed; the plain run measures them";
#endif
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.02);
    struct Through {
        AudioUnit* unit = nullptr;
        std::atomic<long> frames{0};
        static int32_t render(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, uint32_t,
                              uint32_t frames, AudioBufferList* io) {
            auto* self = static_cast<Through*>(ref);
            self->frames.fetch_add(long(frames));
            return self->unit->render(flags, ts, 1, frames, io);
        }
    } through;
    ASSERT_EQ(AudioUnit::newInstance(&through.unit), kAudioNoErr);
    AudioUnit* u = through.unit;
    u->enableIO(AudioUnitScope::Input, 1, true);
    u->setStreamFormat(AudioUnitScope::Output, 1, stereo16(48000));
    u->setStreamFormat(AudioUnitScope::Input, 0, stereo16(48000));
    u->setRenderCallback(AudioUnitScope::Input, 0, {&Through::render, &through});
    ASSERT_EQ(u->initialize(), kAudioNoErr);
    ASSERT_EQ(u->start(), kAudioNoErr);
    ASSERT_TRUE(waitFor([&] { return through.frames.load() >= 14400; }, 10000)) << "300 ms through the unit";

    // The speaker's monitor carries the microphone's tone on both channels. Recorded as the sink
    // has it (stereo): a mono recording is the server's own downmix, which servers do not agree on.
    const auto rec = daemon.record("speaker.monitor", 2, 3);
    ASSERT_TRUE(rec->waitForStarted());
    EXPECT_TRUE(waitFor([&] { return rec->state() == QProcess::NotRunning; }, 10000));
    const QByteArray raw = rec->readAllStandardOutput();
    const auto* x = reinterpret_cast<const float*>(raw.constData());
    const qsizetype n = raw.size() / qsizetype(2 * sizeof(float));
    ASSERT_GT(n, 24000) << rec->exitCode() << " " << rec->readAllStandardError().toStdString();
    // The loudest 10 ms block (ten periods of the tone) of each channel: on a busy machine the two
    // streams drop buffers (silence), which only lowers blocks; a wrong gain or a lost channel
    // moves every block.
    for (int channel : {0, 1}) {
        SCOPED_TRACE(channel);
        std::vector<double> blocks;
        for (qsizetype start = n / 4; start + 480 <= n; start += 480) {
            double sum = 0.0;
            for (qsizetype i = start; i < start + 480; ++i) sum += double(x[2 * i + channel]) * x[2 * i + channel];
            blocks.push_back(sum / 480.0);
        }
        ASSERT_FALSE(blocks.empty());
        const double loudest = *std::max_element(blocks.begin(), blocks.end());
        EXPECT_NEAR(10.0 * std::log10(loudest), 10.0 * std::log10(0.125), 0.1);
    }
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

TEST_P(PulseAudioDeviceTest, AServerThatStopsAndComesBackIsFollowed) {
    InputLevel level;
    AudioUnit* u = startInputUnit(level);
    ASSERT_TRUE(u);
    daemon.stop();
    settle();
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.front(), AudioSessionRouteChangeReasonOldDeviceUnavailable);
    EXPECT_TRUE(AudioSession::sharedInstance().currentRoute().inputs.isEmpty());
    EXPECT_FALSE(AudioSession::sharedInstance().isInputAvailable());
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr) << "a unit on a vanished server goes quietly";

    reasons.clear();
    QString error;
    ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    EXPECT_TRUE(waitFor([&] { return !reasons.empty(); }, 10000));
    ASSERT_FALSE(reasons.empty());
    EXPECT_EQ(reasons.front(), AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs.value(0).UID, "internal_mic");
    PipeToneWriter tone(daemon.fifo("internal_mic"), 1, 1000.0, 0.5);
    InputLevel again;
    u = startInputUnit(again);
    ASSERT_TRUE(u);
    EXPECT_TRUE(waitFor([&] { return again.frames() >= 9600; }, 10000));
    EXPECT_GE(again.frames(), 9600);
    EXPECT_EQ(AudioUnit::dispose(u), kAudioNoErr);
}

INSTANTIATE_SOUND_SERVER_TESTS(PulseAudioDeviceTest);

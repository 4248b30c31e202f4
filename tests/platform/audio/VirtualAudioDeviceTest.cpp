// The virtual device behind the audio session and the unit: sources, ports, rates, scripted
// failures, notifications, and the unit's formats, bounds and stop guarantee.

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

#include "support/files/WavWriter.h"
#include "support/files/TempDataDir.h"
#include "platform/accessory/AccessoryEmulator.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioUnit.h"
#include "platform/audio/VirtualAudioDevice.h"

using namespace platform;

namespace {

// Describes interleaved 16-bit samples: one frame holds every channel side by side, so its byte
// count grows with the channels, 4 bytes for stereo. With one frame per packet, the packet and
// frame sizes must agree.
AudioStreamBasicDescription pcm16(double rate, int channels) {
    AudioStreamBasicDescription f;
    f.sampleRate = rate;
    f.formatFlags = kAudioFormatFlagsCanonical16;
    f.bytesPerPacket = f.bytesPerFrame = uint32_t(2 * channels);
    f.framesPerPacket = 1;
    f.channelsPerFrame = uint32_t(channels);
    f.bitsPerChannel = 16;
    return f;
}

// Here each channel has a buffer of its own, so a frame stays 4 bytes whatever the channel count.
// Code that reads such a buffer steps one sample per frame, not one per channel.
AudioStreamBasicDescription fixed824(double rate, int channels) {
    AudioStreamBasicDescription f;
    f.sampleRate = rate;
    f.formatFlags = kAudioFormatFlagsFixed824;
    f.bytesPerPacket = f.bytesPerFrame = 4;
    f.framesPerPacket = 1;
    f.channelsPerFrame = uint32_t(channels);
    f.bitsPerChannel = 32;
    return f;
}

// An input-only unit whose render callback pulls the input into its own output buffers and
// keeps the first channel as floats (the callback never allocates: `kept` is reserved).
struct Rig {
    std::shared_ptr<VirtualAudioDevice> dev = std::make_shared<VirtualAudioDevice>();
    // Owned by the rig: whatever is stored here is disposed of in the destructor. A test that
    // disposes of the unit itself must set this back to null.
    AudioUnit* unit = nullptr;
    std::vector<float> kept;
    // The callback itself returns 0 whatever happens, so a failed pull shows only here, and only
    // until the next callback overwrites it.
    int32_t lastRenderStatus = 0;
    // Set by build() to match the stream format; render() relies on it to choose the sample type
    // and stride.
    bool fixed = false;
    std::function<void(AudioBufferList*, uint32_t)> after;  // optional: writes the output

    // Stepped pacing lets a test decide through step() how many frames run, which makes exact
    // sample counts possible. Tests that need a running thread change the pacing before they build
    // the unit. The session is a singleton shared by the tests, so it is reset here and again in
    // the destructor.
    Rig() {
        dev->setPacing(VirtualAudioDevice::Pacing::Stepped);
        // No emulated accessory sits ahead of the input, whatever an earlier test attached.
        emulatedAccessoryInputGain[0] = emulatedAccessoryInputGain[1] = 1.0f;
        setCurrentAudioDevice(dev);
        AudioSession::sharedInstance().reset();
        // Room for 1048576 frames, about 21 seconds at 48 kHz. The longest run here keeps 480000.
        kept.reserve(1 << 20);
    }
    // The unit goes first, while the device and the members its callback reaches through `this`
    // still exist; only then is the current device cleared.
    ~Rig() {
        if (unit) AudioUnit::dispose(unit);
        setCurrentAudioDevice(nullptr);
        AudioSession::sharedInstance().reset();
    }

    // Static because the unit takes a plain function with an opaque pointer; build() passes the
    // rig as that pointer.
    static int32_t render(void* ref, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* ts, uint32_t bus,
                          uint32_t frames, AudioBufferList* io) {
        auto* r = static_cast<Rig*>(ref);
        // Pulls from element 1, the input, not from the `bus` the callback was called for. The
        // input lands in the callback's own output buffers, so it is also what gets played unless
        // `after` overwrites it.
        r->lastRenderStatus = r->unit->render(flags, ts, 1, frames, io);
        // Stopping at the capacity keeps push_back from reallocating inside the callback; frames
        // beyond it are dropped without notice.
        for (uint32_t i = 0; i < frames && r->kept.size() < r->kept.capacity(); ++i) {
            // Both branches scale full scale to 1.0: 8.24 divides by 2^24, so 0x00800000 becomes
            // 0.5, and 16-bit divides by 2^15, so 16384 becomes 0.5. The 16-bit buffer is
            // interleaved stereo, hence the index 2 * i for the left sample.
            if (r->fixed)
                r->kept.push_back(float(static_cast<int32_t*>(io->buffers[0].data)[i]) / 16777216.0f);
            else
                r->kept.push_back(float(static_cast<int16_t*>(io->buffers[0].data)[2 * i]) / 32768.0f);
        }
        // Runs after the samples were copied, so a hook that overwrites the buffers changes what
        // is played but not what `kept` holds.
        if (r->after) r->after(io, frames);
        return 0;
    }

    // Creates and sets up the unit and returns the status of initialize(), so a test can expect a
    // refusal there; failures of the earlier steps with a checked status are recorded on the spot.
    // It overwrites `unit`, so an earlier unit must be disposed of before a second call.
    int32_t build(double rate, bool use824 = false) {
        fixed = use824;
        EXPECT_EQ(AudioUnit::newInstance(&unit), kAudioNoErr);
        unit->enableIO(AudioUnitScope::Input, 1, true);
        const auto f = use824 ? fixed824(rate, 2) : pcm16(rate, 2);
        // The same format goes on the side that feeds the output and the side that delivers the
        // input, because render() pulls one straight into the buffers of the other.
        EXPECT_EQ(unit->setStreamFormat(AudioUnitScope::Input, 0, f), kAudioNoErr);
        EXPECT_EQ(unit->setStreamFormat(AudioUnitScope::Output, 1, f), kAudioNoErr);
        unit->setRenderCallback(AudioUnitScope::Input, 0, {&Rig::render, this});
        return unit->initialize();
    }
};

// A sine of peak A has a mean square of A * A / 2, so a peak of 0.1 gives 0.005, the reference
// used below. `from` must be less than the size: with no samples left this is 0 / 0, and the NaN
// fails any EXPECT_NEAR.
double meanSquare(const std::vector<float>& v, size_t from = 0) {
    double s = 0;
    for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
    return s / double(v.size() - from);
}

// Zero counts as positive, so a sample that lands exactly on zero adds no extra crossing when it
// follows a positive one. A sine changes sign twice a period.
int signChanges(const std::vector<float>& v) {
    int n = 0;
    for (size_t i = 1; i < v.size(); ++i) n += (v[i - 1] < 0) != (v[i] < 0);
    return n;
}

}  // namespace

TEST(VirtualAudioDevice, SpecParsing) {
    struct Case {
        const char* spec;
        bool ok;
        VirtualAudioDevice::Source source;
    };
    // A rejected row has no device to compare, so its source is only a filler; what is checked
    // instead is that an error text was given.
    const Case cases[] = {
        {"", true, VirtualAudioDevice::Source::Silence},
        {"sine=1000,dbfs=-20", true, VirtualAudioDevice::Source::Tone},
        {"noise=-30", true, VirtualAudioDevice::Source::Noise},
        {"loopback,gain=-6", true, VirtualAudioDevice::Source::Loopback},
        {"silence,rate=44100,refuse=48000,channels=4,stepped", true, VirtualAudioDevice::Source::Silence},
        {"wav=/nonexistent/x.wav", false, {}},
        {"sine=abc", false, {}},
        {"channels=9", false, {}},
        {"bogus", false, {}},
    };
    for (const auto& c : cases) {
        QString error;
        auto dev = VirtualAudioDevice::fromSpec(QString::fromLatin1(c.spec), &error);
        EXPECT_EQ(bool(dev), c.ok) << c.spec;
        if (dev)
            EXPECT_EQ(dev->source(), c.source) << c.spec;
        else
            EXPECT_FALSE(error.isEmpty()) << c.spec;
    }
    // The error pointer may be null. The refused 48000 then leaves the rate at 44100, and
    // applyPreferredSampleRate() returns the rate in force rather than the one asked for.
    auto dev = VirtualAudioDevice::fromSpec("silence,rate=44100,refuse=48000,channels=4,stepped", nullptr);
    EXPECT_EQ(dev->hardwareSampleRate(), 44100.0);
    EXPECT_EQ(dev->applyPreferredSampleRate(48000.0), 44100.0);
    EXPECT_EQ(dev->currentRoute().inputs.first().channels, 4);
    EXPECT_EQ(dev->pacing(), VirtualAudioDevice::Pacing::Stepped);
}

TEST(VirtualAudioDevice, ToneLevelAndFrequencyThroughA16BitUnit) {
    Rig rig;
    rig.dev->setTone(1000.0, -20.0);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.02);
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    ASSERT_EQ(rig.unit->start(), kAudioNoErr);
    // 0.02 s at 48000 Hz is 960 frames, so the 48000 frames stepped next are 50 whole buffers.
    EXPECT_EQ(rig.dev->streamRequest().framesPerBuffer, 960);
    EXPECT_EQ(rig.dev->step(48000), 48000);
    ASSERT_EQ(rig.kept.size(), 48000u);
    EXPECT_EQ(rig.lastRenderStatus, kAudioNoErr);
    // -20 dBFS peak: mean square 0.01 / 2.
    EXPECT_NEAR(10 * std::log10(meanSquare(rig.kept) / 0.005), 0.0, 0.01);
    // One second of 1000 Hz is 2000 half periods with 1999 edges between them; the tolerance of 1
    // covers the ends.
    EXPECT_NEAR(signChanges(rig.kept), 2000, 1);
}

// The tone is one sine from the stream's start, whatever the buffer: no step in phase or level
// at a buffer's edge, and none built up over ten seconds of 17-frame buffers.
TEST(VirtualAudioDevice, TheToneIsOneSineAcrossBuffers) {
    Rig rig;
    // 997 Hz does not divide the rate evenly, so the samples do not repeat every few periods and a
    // phase error cannot hide behind a repeating pattern.
    rig.dev->setTone(997.0, -6.0);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(17 / 48000.0);
    // Uses 8.24 because one 16-bit step is about 3e-5, far above the 1e-6 allowed below; an 8.24
    // step is about 6e-8.
    ASSERT_EQ(rig.build(48000.0, true), kAudioNoErr);
    ASSERT_EQ(rig.unit->start(), kAudioNoErr);
    ASSERT_EQ(rig.dev->streamRequest().framesPerBuffer, 17);
    // 480000 frames are 28235 buffers of 17 and 5 frames over, so step() has to count frames and
    // not round to whole buffers.
    EXPECT_EQ(rig.dev->step(480000), 480000);
    ASSERT_EQ(rig.kept.size(), 480000u);
    // A level in dBFS is a peak amplitude here: -6 dB is about 0.501. Each sample is compared with
    // the sine computed from its absolute index, so a drift that grows from buffer to buffer is
    // seen at the end.
    const double amp = std::pow(10.0, -6.0 / 20.0);
    double worst = 0;
    for (size_t i = 0; i < rig.kept.size(); ++i)
        worst = std::max(worst, std::fabs(rig.kept[i] - amp * std::sin(2.0 * M_PI * 997.0 * double(i) / 48000.0)));
    EXPECT_LT(worst, 1e-6);
}

TEST(VirtualAudioDevice, AnEmulatedAccessorysGainScalesTheInput) {
    Rig rig;
    rig.dev->setTone(1000.0, -20.0);
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    ASSERT_EQ(rig.unit->start(), kAudioNoErr);
    // Set after start(), so the device has to read the gain while running and not just when the
    // stream opens. An amplitude of 0.1 is a power of 0.01, which is the -20 dB expected below.
    emulatedAccessoryInputGain[0] = 0.1f;  // a 20 dB lower range
    rig.dev->step(4800);
    // The gain is a global that outlives the rig, so it is put back to unity at once.
    emulatedAccessoryInputGain[0] = 1.0f;
    EXPECT_NEAR(10 * std::log10(meanSquare(rig.kept) / 0.005), -20.0, 0.05);
}

TEST(VirtualAudioDevice, NoiseLevelMatchesASineOfTheSameDbfs) {
    Rig rig;
    rig.dev->setNoise(-20.0);
    ASSERT_EQ(rig.build(48000.0, true), kAudioNoErr);
    rig.unit->start();
    // The mean square of random samples strays a little from its expected value, so the noise gets
    // a longer run than the tone and a tolerance of 0.1 dB instead of 0.01.
    rig.dev->step(96000);
    EXPECT_NEAR(10 * std::log10(meanSquare(rig.kept) / 0.005), 0.0, 0.1);
}

TEST(VirtualAudioDevice, WavFileIsPlayedAndLooped) {
    TempDataDir dir;
    const QString path = dir.file("in.wav");
    std::vector<float> ramp(100);
    // Each frame has a different value, so a sample tells which frame of the file it came from. i
    // / 128 is a whole number of 16-bit steps, 256 * i, so writing the file need not round it.
    for (int i = 0; i < 100; ++i) ramp[i] = float(i) / 128.0f;
    ASSERT_TRUE(writeTestWav(path, 1, 100, [&](int i, int) { return ramp[size_t(i)]; }));

    Rig rig;
    ASSERT_TRUE(rig.dev->setWavFile(path));
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    rig.unit->start();
    // The source file cannot be swapped under a running stream; the call is refused even for the
    // same path.
    EXPECT_FALSE(rig.dev->setWavFile(path)) << "not while running";
    // Two and a half passes through the 100 frames: frame 100 is the file's frame 0 again, and
    // frame 237 is its frame 37.
    rig.dev->step(250);
    ASSERT_EQ(rig.kept.size(), 250u);
    // 16-bit file and 16-bit client format: within one step of the written value.
    for (int i : {0, 1, 50, 99}) EXPECT_NEAR(rig.kept[i], ramp[i], 1.0 / 16384) << i;
    EXPECT_NEAR(rig.kept[100], ramp[0], 1.0 / 16384);
    EXPECT_NEAR(rig.kept[237], ramp[37], 1.0 / 16384);
    // The last frame before the wrap is the highest, 99 / 128 = 0.773, so this fails if the loop
    // cuts the end short.
    EXPECT_GT(rig.kept[99], 0.77f);
}

// Headers come from the file: the loader sizes nothing from a count it has not checked.
TEST(VirtualAudioDevice, WavHeadersAreBoundedBeforeAnythingIsAllocated) {
    TempDataDir dir;
    // These helpers write integers with the low byte first, as WAV requires; le32 and le64 are
    // built from the next smaller one, low half first.
    auto le16 = [](int v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char((v >> 8) & 0xFF)); };
    auto le32 = [&](uint32_t v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); };
    auto le64 = [&](uint64_t v) { return le32(uint32_t(v)) + le32(uint32_t(v >> 32)); };
    // A plain PCM format chunk: the 16 counts the body after the chunk's name and size. The byte
    // rate and the block size are derived from the channel count, so the header is consistent and
    // only the count itself is out of bounds.
    auto fmt = [&](int channels) {
        return QByteArray("fmt ") + le32(16) + le16(1) + le16(channels) + le32(48000) + le32(48000 * 2 * channels) +
               le16(2 * channels) + le16(16);
    };
    auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return dir.file(name);
    };
    // 65 channels: more than the virtual input takes.
    const QByteArray pcm(65 * 2 * 4, '\0');
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data header make 36, plus the samples, 520 bytes for 4 frames. The sizes are true, so the
    // refusal must come from the channel count.
    const QString wide = write("wide.wav", "RIFF" + le32(uint32_t(36 + pcm.size())) + "WAVE" + fmt(65) + "data" +
                                               le32(pcm.size()) + pcm);
    Rig rig;
    QString error;
    EXPECT_FALSE(rig.dev->setWavFile(wide, &error));
    EXPECT_TRUE(error.contains(wide)) << qPrintable(error);
    EXPECT_TRUE(error.contains("too large")) << qPrintable(error);

    // A 112-byte file whose header claims 2^36 frames of 8 channels: only what it holds is read.
    const QByteArray ds64 = le64(0xFFFFFFFF) + le64((1ULL << 36) * 16) + le64(1ULL << 36) + le32(0);
    // In RF64 a 32-bit size of 0xFFFFFFFF means that the real one is in the ds64 chunk, here 2^36
    // * 16 = 2^40 bytes. The file has just 32 bytes of samples, two frames of 8 channels.
    const QString liar = write("liar.wav", "RF64" + le32(0xFFFFFFFF) + "WAVE" + "ds64" + le32(uint32_t(ds64.size())) +
                                               ds64 + fmt(8) + "data" + le32(0xFFFFFFFF) + QByteArray(32, '\0'));
    error.clear();
    // Either outcome is accepted, loading what is there or refusing the file. What matters is that
    // the call returns instead of trying to reserve the claimed size; a refusal must name the
    // file.
    const bool loaded = rig.dev->setWavFile(liar, &error);
    if (!loaded) { EXPECT_TRUE(error.contains(liar)) << qPrintable(error); }
}

TEST(VirtualAudioDevice, LoopbackReturnsTheOutputOneBufferLaterWithGain) {
    Rig rig;
    rig.dev->setLoopback(-6.0206);  // x 0.5
    // 1 ms at 48000 Hz is 48 frames, so the three buffers stepped below meet at frames 48 and 96.
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.001);
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    // The callback plays a constant 0.5 on both channels over whatever it rendered.
    rig.after = [](AudioBufferList* io, uint32_t frames) {
        // The buffer is interleaved stereo, so filling both channels takes 2 * frames samples.
        // 16384 is 0.5 of full scale.
        auto* s = static_cast<int16_t*>(io->buffers[0].data);
        for (uint32_t i = 0; i < 2 * frames; ++i) s[i] = 16384;
    };
    rig.unit->start();
    rig.dev->step(48 * 3);
    ASSERT_EQ(rig.kept.size(), 144u);
    // Nothing had been played before the first buffer, so all 48 of its frames are silent. From
    // frame 48 on the input is the 0.5 played one buffer earlier, halved to 0.25.
    EXPECT_EQ(rig.kept[0], 0.0f);
    EXPECT_EQ(rig.kept[47], 0.0f);
    EXPECT_NEAR(rig.kept[48], 0.25f, 1e-4);
    EXPECT_NEAR(rig.kept[143], 0.25f, 1e-4);
}

// A 16-bit stereo unit on a two-channel input keeps the channels apart: what was played on the
// left comes back on the left only.
TEST(VirtualAudioDevice, StereoInputKeepsLeftAndRightApart) {
    Rig rig;
    // Needs an explicit two-channel input: a mono input feeds the same signal to both sides and
    // would hide a mix-up.
    rig.dev->setInputPorts({VirtualAudioDevice::makePort(kAudioPortUSBAudio, "Interface", "usb-1", 2)});
    rig.dev->setLoopback(0.0);
    AudioSession::sharedInstance().setPreferredIOBufferDuration(0.001);
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    std::vector<std::pair<int16_t, int16_t>> heard;
    rig.after = [&heard](AudioBufferList* io, uint32_t frames) {
        auto* s = static_cast<int16_t*>(io->buffers[0].data);
        // The input is read before the loop below writes over the same buffer; the other way round
        // the test would only hear what it had just written.
        for (uint32_t i = 0; i < frames; ++i) heard.emplace_back(s[2 * i], s[2 * i + 1]);
        for (uint32_t i = 0; i < frames; ++i) {
            // The two values differ in size and sign, so swapped, mixed or duplicated channels
            // cannot pass for the right ones.
            s[2 * i] = 8192;
            s[2 * i + 1] = -20000;
        }
    };
    rig.unit->start();
    rig.dev->step(48 * 3);
    ASSERT_EQ(heard.size(), 144u);
    // Skips the first buffer of 48 frames, which comes before anything was played. Exact equality
    // can be asked for since the gain is 0 dB, a factor of 1, and a float holds any 16-bit value
    // exactly.
    for (size_t i = 48; i < heard.size(); ++i) {
        ASSERT_EQ(heard[i].first, 8192) << i;
        ASSERT_EQ(heard[i].second, -20000) << i;
    }
}

TEST(VirtualAudioDevice, RefusedRateFallsBackAndAUnitCannotOpenAtIt) {
    Rig rig;
    rig.dev->setHardwareSampleRate(44100.0);
    rig.dev->refuseSampleRate(48000.0);
    auto& s = AudioSession::sharedInstance();
    // Asking succeeds although the hardware refuses the rate: the preference is stored as asked,
    // and only sampleRate() tells what is in force. A caller has to read it back.
    EXPECT_TRUE(s.setPreferredSampleRate(48000.0));
    EXPECT_EQ(s.preferredSampleRate(), 48000.0);
    EXPECT_EQ(s.sampleRate(), 44100.0);
    // The formats themselves are accepted at 48000 inside build(); the mismatch with the 44100 of
    // the hardware comes out in initialize(), which must leave no stream open behind it.
    EXPECT_EQ(rig.build(48000.0), kAudioUnitErrFormatNotSupported);
    EXPECT_FALSE(rig.unit->isInitialized());
    EXPECT_FALSE(rig.dev->isStreamOpen());

    // Narrowing the list to rates without the current one moves the hardware at once, with no new
    // request from the session.
    rig.dev->setSupportedSampleRates({96000.0});
    EXPECT_EQ(s.sampleRate(), 96000.0);
    EXPECT_TRUE(s.setPreferredSampleRate(48000.0));
    EXPECT_EQ(s.sampleRate(), 96000.0);
}

TEST(VirtualAudioDevice, BufferDurationAndChannelCounts) {
    Rig rig;
    auto& s = AudioSession::sharedInstance();
    s.setPreferredSampleRate(48000.0);
    // Both durations are whole frame counts at 48000 Hz, 960 and 240, so the duration in force
    // equals the one asked for.
    for (double d : {0.02, 0.005}) {
        ASSERT_TRUE(s.setPreferredIOBufferDuration(d));
        EXPECT_EQ(s.preferredIOBufferDuration(), d);
        EXPECT_DOUBLE_EQ(s.IOBufferDuration(), d);
    }
    EXPECT_FALSE(s.setPreferredIOBufferDuration(-1.0));
    rig.dev->setInputPorts({VirtualAudioDevice::makePort(kAudioPortUSBAudio, "Interface", "usb-1", 6)});
    rig.dev->setOutputPorts({VirtualAudioDevice::makePort(kAudioPortUSBAudio, "Interface", "usb-1", 4)});
    EXPECT_EQ(s.inputNumberOfChannels(), 6);
    EXPECT_EQ(s.maximumInputNumberOfChannels(), 6);
    EXPECT_EQ(s.outputNumberOfChannels(), 4);
    EXPECT_EQ(s.maximumOutputNumberOfChannels(), 4);
    // Without an input the channel count is 0 and the route has no input entry, so code must not
    // take the first input of a route unchecked.
    rig.dev->setInputAvailable(false);
    EXPECT_FALSE(s.isInputAvailable());
    EXPECT_EQ(s.inputNumberOfChannels(), 0);
    EXPECT_TRUE(s.currentRoute().inputs.isEmpty());
}

TEST(VirtualAudioDevice, PortsPreferredInputDataSourcesAndScriptedFailures) {
    Rig rig;
    auto& s = AudioSession::sharedInstance();
    // A copy, which stays usable after setInputPorts() replaces the list it came from.
    auto builtIn = s.availableInputs().first();
    EXPECT_EQ(builtIn.portType, kAudioPortBuiltInMic);
    EXPECT_EQ(builtIn.UID, "Built-In Microphone");
    ASSERT_EQ(builtIn.dataSources.size(), 3);
    auto headset = VirtualAudioDevice::makePort(kAudioPortHeadsetMic, "Headset Microphone", "wired-1", 1);
    rig.dev->setInputPorts({builtIn, headset});
    // With no preference set, the first port in the list is the one routed.
    EXPECT_EQ(s.currentRoute().inputs.first().UID, builtIn.UID);

    EXPECT_TRUE(s.setPreferredInput(&headset));
    EXPECT_EQ(s.currentRoute().inputs.first().portName, "Headset Microphone");
    EXPECT_EQ(s.preferredInput()->UID, "wired-1");
    // Null withdraws the preference, and the route goes back to the first port.
    EXPECT_TRUE(s.setPreferredInput(nullptr));
    EXPECT_EQ(s.currentRoute().inputs.first().UID, builtIn.UID);

    const auto front = builtIn.dataSources[1];
    EXPECT_TRUE(s.setPreferredDataSource(builtIn, &front));
    EXPECT_EQ(s.currentRoute().inputs.first().selectedSource()->dataSourceName, "Front");
    EXPECT_TRUE(s.setPreferredPolarPattern(builtIn, front, "Cardioid"));
    // Polar patterns belong to a data source: the source at index 0 does not take the pattern that
    // "Front" just took.
    EXPECT_FALSE(s.setPreferredPolarPattern(builtIn, builtIn.dataSources[0], "Cardioid"));

    // Pairs a call that can be made to fail with a closure that performs it, so one loop can check
    // them all alike.
    struct Case {
        AudioSessionCall call;
        std::function<bool(QString*)> run;
    };
    const Case cases[] = {
        {AudioSessionCall::SetPreferredInput, [&](QString* e) { return s.setPreferredInput(&headset, e); }},
        {AudioSessionCall::SetPreferredDataSource,
         [&](QString* e) { return s.setPreferredDataSource(builtIn, &front, e); }},
        {AudioSessionCall::SetPreferredPolarPattern,
         [&](QString* e) { return s.setPreferredPolarPattern(builtIn, front, "Cardioid", e); }},
        {AudioSessionCall::SetActive, [&](QString* e) { return s.setActive(true, e); }},
        {AudioSessionCall::SetCategory,
         [&](QString* e) { return s.setCategory(AudioSessionCategory::PlayAndRecord, 0, e); }},
        {AudioSessionCall::SetInputGain, [&](QString* e) { return s.setInputGain(0.5f, e); }},
    };
    // Without this the gain call would be refused even when no failure is scripted, and the
    // success check at the end of the loop would fail.
    rig.dev->setInputGainSettable(true);
    for (const auto& c : cases) {
        rig.dev->setFailing(c.call, true);
        QString error;
        EXPECT_FALSE(c.run(&error)) << int(c.call);
        EXPECT_FALSE(error.isEmpty());
        // The failure is lifted before the second run, which shows that it leaves nothing behind
        // and that the call would have worked with the same arguments.
        rig.dev->setFailing(c.call, false);
        EXPECT_TRUE(c.run(nullptr)) << int(c.call);
    }
}

TEST(VirtualAudioDevice, InputGainRangeAndSettableFlag) {
    Rig rig;
    auto& s = AudioSession::sharedInstance();
    // Its samples never follow a gain: fixed, unless a test stands it in for an analogue gain.
    EXPECT_FALSE(s.isInputGainSettable());
    EXPECT_FALSE(s.setInputGain(0.3f));
    rig.dev->setInputGainSettable(true);
    EXPECT_TRUE(s.isInputGainSettable());
    EXPECT_TRUE(s.setInputGain(0.3f));
    EXPECT_FLOAT_EQ(s.inputGain(), 0.3f);
    // NAN is in the list because it compares false with everything: a check written as "below 0 or
    // above 1" would let it through.
    for (float bad : {-0.01f, 1.01f, 1.5f, NAN}) EXPECT_FALSE(s.setInputGain(bad)) << bad;
    EXPECT_FLOAT_EQ(s.inputGain(), 0.3f);
    EXPECT_TRUE(s.setInputGain(1.0f));
    rig.dev->setInputGainSettable(false);
    EXPECT_FALSE(s.isInputGainSettable());
    // Once the flag is off, even a value in range is refused and the last gain stays in place.
    EXPECT_FALSE(s.setInputGain(0.5f));
    EXPECT_FLOAT_EQ(s.inputGain(), 1.0f);
}

TEST(VirtualAudioDevice, RouteChangesAndInterruptionsArePostedWithReasons) {
    Rig rig;
    std::vector<QVariantMap> routes, interruptions;
    // Declared after the vectors its closures write to, so it is destroyed before them.
    ObserverSet obs;
    obs.add(kAudioSessionRouteChangeNotification, [&](const Notification& n) { routes.push_back(n.userInfo); });
    obs.add(kAudioSessionInterruptionNotification, [&](const Notification& n) { interruptions.push_back(n.userInfo); });

    const auto usb = VirtualAudioDevice::makePort(kAudioPortUSBAudio, "Quillet", "usb-q", 1);
    rig.dev->changeRoute({usb}, rig.dev->currentRoute().outputs, AudioSessionRouteChangeReasonNewDeviceAvailable);
    // Posts a notification without touching the route: the USB port is still current afterwards,
    // which is why it also appears as the previous route of this second notice.
    rig.dev->injectRouteChange(AudioSessionRouteChangeReasonOldDeviceUnavailable);
    // One begin and two ends. Only an end carries the option, and the second argument arrives
    // there as 1 or 0; for a begin the key is absent, not zero.
    rig.dev->injectInterruption(true);
    rig.dev->injectInterruption(false, true);
    rig.dev->injectInterruption(false, false);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].value(kAudioSessionRouteChangeReasonKey).toInt(), 1);
    EXPECT_EQ(routes[0].value(kAudioSessionOutputDeviceDidChangeReasonKey).toInt(), 1);
    EXPECT_TRUE(routes[0].value(kAudioSessionRouteChangePreviousRouteKey).toString().contains("Built-In Microphone"));
    EXPECT_EQ(routes[1].value(kAudioSessionRouteChangeReasonKey).toInt(), 2);
    EXPECT_TRUE(routes[1].value(kAudioSessionRouteChangePreviousRouteKey).toString().contains("Quillet"));
    EXPECT_EQ(AudioSession::sharedInstance().currentRoute().inputs.first().portName, "Quillet");
    ASSERT_EQ(interruptions.size(), 3u);
    EXPECT_EQ(interruptions[0].value(kAudioSessionInterruptionTypeKey).toInt(), AudioSessionInterruptionTypeBegan);
    EXPECT_FALSE(interruptions[0].contains(kAudioSessionInterruptionOptionKey));
    EXPECT_EQ(interruptions[1].value(kAudioSessionInterruptionTypeKey).toInt(), AudioSessionInterruptionTypeEnded);
    EXPECT_EQ(interruptions[1].value(kAudioSessionInterruptionOptionKey).toInt(), 1);
    EXPECT_EQ(interruptions[2].value(kAudioSessionInterruptionOptionKey).toInt(), 0);
}

TEST(AudioUnitRender, FixedPointBuffersAreFilledPerBufferAndNeverPastTheirSize) {
    // Two 8.24 buffers of frames x 4 bytes, marked as two channels each, with guards behind.
    Rig rig;
    rig.dev->setTone(1000.0, -6.0);
    ASSERT_EQ(rig.build(48000.0, true), kAudioNoErr);
    constexpr uint32_t frames = 64;
    // Sixteen extra words behind each buffer hold a known pattern, so a write past the end shows
    // up as a changed word.
    static int32_t store[2][frames + 16];
    static AudioBufferList list;
    static int32_t status;
    for (auto& row : store)
        for (auto& v : row) v = 0x5A5A5A5A;
    list.numberBuffers = 2;
    // The byte size covers one sample per frame, 256 bytes, although the buffer claims two
    // channels. A renderer that went by the channel count would write 512 bytes and run over the
    // guard.
    for (int b = 0; b < 2; ++b) list.buffers[b] = {2, frames * 4, store[b]};
    // render() works only while a callback is running, so the second pull, into the test's own
    // list, is made from the hook. It takes the same 64 frames that the rig has just pulled.
    rig.after = [&](AudioBufferList*, uint32_t) { status = rig.unit->render(nullptr, nullptr, 1, frames, &list); };
    AudioSession::sharedInstance().setPreferredIOBufferDuration(frames / 48000.0);
    rig.unit->start();
    rig.dev->step(int(frames));
    EXPECT_EQ(status, kAudioNoErr);
    for (int b = 0; b < 2; ++b) {
        for (uint32_t i = frames; i < frames + 16; ++i) ASSERT_EQ(store[b][i], 0x5A5A5A5A) << b << " " << i;
        EXPECT_EQ(store[b][10], store[0][10]) << "a mono input feeds both channels";
    }
    // Rules out that the buffers above agreed only because both were silent.
    EXPECT_NE(store[0][10], 0);
    // Outside a callback there is nothing to render.
    EXPECT_EQ(rig.unit->render(nullptr, nullptr, 1, frames, &list), kAudioUnitErrCannotDoInCurrentContext);
    // The element is checked before the context: outside a callback too, element 0 gives the
    // element error and not the context error.
    EXPECT_EQ(rig.unit->render(nullptr, nullptr, 0, frames, &list), kAudioUnitErrInvalidElement);
}

TEST(AudioUnitRender, ConversionsSaturate) {
    // The 16-bit range is lopsided: -1.0 maps exactly to -32768, but 1.0 would be 32768 and is
    // held at 32767. NaN needs a case of its own, since converting it to an integer is undefined
    // in C++.
    EXPECT_EQ(AudioUnit::floatToInt16(1.5f), 32767);
    EXPECT_EQ(AudioUnit::floatToInt16(1.0f), 32767);
    EXPECT_EQ(AudioUnit::floatToInt16(-1.0f), -32768);
    EXPECT_EQ(AudioUnit::floatToInt16(-4.0f), -32768);
    EXPECT_EQ(AudioUnit::floatToInt16(NAN), 0);
    EXPECT_EQ(AudioUnit::floatToInt16(0.5f), 16384);
    // Rounded as rint rounds: to nearest, ties to even.
    for (const auto& [steps, want] : {std::pair{1.5f, 2}, {2.5f, 2}, {-1.5f, -2}, {0.5f, 0}, {32766.5f, 32766}})
        EXPECT_EQ(AudioUnit::floatToInt16(steps / 32768.0f), want) << steps;
    EXPECT_EQ(AudioUnit::floatToInt16(INFINITY), 32767);
    EXPECT_EQ(AudioUnit::floatToInt16(-INFINITY), -32768);
    // 8.24 has 2^24 steps to 1.0, so 0.5 is 0x00800000. Its range reaches to about 128 either way,
    // so it takes a far larger value than 1.5 to saturate it.
    EXPECT_EQ(AudioUnit::floatToFixed824(0.5f), 0x00800000);
    EXPECT_EQ(AudioUnit::floatToFixed824(-1.0f), int32_t(0xFF000000));
    EXPECT_EQ(AudioUnit::floatToFixed824(1e9f), INT32_MAX);
    EXPECT_EQ(AudioUnit::floatToFixed824(-1e9f), INT32_MIN);
    EXPECT_EQ(AudioUnit::floatToFixed824(NAN), 0);
}

TEST(AudioUnitLifecycle, FormatsAndFailures) {
    Rig rig;
    AudioUnit* u = nullptr;
    ASSERT_EQ(AudioUnit::newInstance(&u), kAudioNoErr);
    // Handed to the rig right away, so the unit is disposed of even if a later assertion leaves
    // the test early.
    rig.unit = u;
    auto bad = pcm16(48000, 2);
    // Two interleaved 16-bit channels need 4 bytes a frame; with 2 the description contradicts
    // itself and is refused.
    bad.bytesPerFrame = 2;
    EXPECT_EQ(u->setStreamFormat(AudioUnitScope::Input, 0, bad), kAudioUnitErrFormatNotSupported);
    // The output side of element 0 faces the hardware, so its format cannot be set from here.
    // Element 2 does not exist at all, which gives a different error.
    EXPECT_EQ(u->setStreamFormat(AudioUnitScope::Output, 0, pcm16(48000, 2)), kAudioUnitErrPropertyNotWritable);
    EXPECT_EQ(u->setStreamFormat(AudioUnitScope::Input, 2, pcm16(48000, 2)), kAudioUnitErrInvalidElement);
    // Eight channels are the most a format may have; nine are refused.
    EXPECT_EQ(u->setStreamFormat(AudioUnitScope::Output, 1, fixed824(48000, 8)), kAudioNoErr);
    EXPECT_EQ(u->setStreamFormat(AudioUnitScope::Output, 1, fixed824(48000, 9)), kAudioUnitErrFormatNotSupported);
    EXPECT_EQ(u->start(), kAudioUnitErrUninitialized);
    AudioUnit::dispose(u);
    // Cleared so that the destructor does not dispose of the unit a second time, and because
    // build() is about to store a new one here.
    rig.unit = nullptr;

    // The two flags script different stages. The first makes opening the stream fail, which
    // already shows in build(); the second lets build() succeed and makes start() fail.
    rig.dev->setStreamFailures(true, false);
    EXPECT_NE(rig.build(48000.0), kAudioNoErr);
    EXPECT_FALSE(rig.dev->isStreamOpen());
    AudioUnit::dispose(rig.unit);
    rig.unit = nullptr;
    rig.dev->setStreamFailures(false, true);
    ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
    EXPECT_NE(rig.unit->start(), kAudioNoErr);
    EXPECT_FALSE(rig.unit->isRunning());
    // The unit never got running, so stepping the device delivers no frames.
    EXPECT_EQ(rig.dev->step(960), 0);
}

// Sleeps of one thread so far (its voluntary context switches).
long sleepsOf(pid_t tid) {
    QFile f(QStringLiteral("/proc/self/task/%1/status").arg(tid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    // The match is on the start of the line, since the count of involuntary switches has a name
    // that ends the same way. The label with its colon is 24 characters long, and the number
    // follows it.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLong();
    return -1;
}

// Short buffers share a wake-up of the device's thread: about one for four 5 ms buffers, and
// with a screen's display interval of 0.2 s one for as many as fit in most of it.
TEST(AudioUnitLifecycle, RealTimeShortBuffersShareAWakeUp) {
    struct Case {
        double displayInterval;
        int buffersPerWake;  // at least, on average
    } cases[] = {{0.0, 2}, {0.2, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.displayInterval);
        Rig rig;
        // Replaces the rig's stepped pacing before the unit is built, so that a thread of the
        // device calls the callback at the pace of the clock.
        rig.dev->setPacing(VirtualAudioDevice::Pacing::RealTime);
        ASSERT_TRUE(AudioSession::sharedInstance().setPreferredIOBufferDuration(0.005));
        AudioSession::sharedInstance().setDisplayInterval(c.displayInterval);
        static std::atomic<pid_t> tid{0};
        static std::atomic<int> buffers{0}, odd{0};
        // The counters are static so that a closure without captures can use them, which means
        // that they keep their values from the previous case and have to be cleared by hand.
        tid = 0;
        buffers = odd = 0;
        rig.after = [](AudioBufferList*, uint32_t frames) {
            // The thread's number is stored before the buffer is counted. Whoever has seen a count
            // of 1 can therefore rely on the number being set.
            if (tid.load() == 0) tid = pid_t(::gettid());
            buffers.fetch_add(1);
            if (frames != 240) odd.fetch_add(1);
        };
        ASSERT_EQ(rig.build(48000.0), kAudioNoErr);
        ASSERT_EQ(rig.unit->start(), kAudioNoErr);
        // Polls for about three seconds at the least before giving up and returns the count
        // reached, so the caller has to check whether it got enough buffers.
        const auto waitBuffers = [](int n) {
            for (int i = 0; i < 3000 && buffers.load() < n; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return buffers.load();
        };
        waitBuffers(1);
        const long before = sleepsOf(tid.load());
        const int from = buffers.load();
        const int to = waitBuffers(from + 200);  // a second of 5 ms buffers
        // Read before stop(), because a thread's entry under /proc disappears when the thread ends
        // and the result would then be -1.
        const long slept = sleepsOf(tid.load()) - before;
        rig.unit->stop();
        ASSERT_GE(before, 0);
        ASSERT_GE(to - from, 200);
        // Every buffer the size asked for.
        EXPECT_EQ(odd.load(), 0);
        // For 200 buffers the limit is 100 sleeps in the first case and 12 in the second. Both
        // leave room for a busy machine: sharing by four would need about 50, and 0.2 s holds 40
        // buffers of 5 ms.
        EXPECT_LE(slept, (to - from) / c.buffersPerWake) << "wake-ups for " << (to - from) << " buffers";
    }
}

TEST(AudioUnitLifecycle, StopReturnsOnlyAfterTheRunningCallbackReturned) {
    Rig rig;
    rig.dev->setPacing(VirtualAudioDevice::Pacing::FreeRunning);
    static std::atomic<int> inside{0};
    static std::atomic<int> calls{0};
    AudioUnit* u = nullptr;
    AudioUnit::newInstance(&u);
    rig.unit = u;
    u->enableIO(AudioUnitScope::Input, 1, true);
    u->setRenderCallback(AudioUnitScope::Input, 0,
                         {[](void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t,
                             AudioBufferList*) -> int32_t {
                              // The flag is up for the whole 2 ms sleep, so a stop() that returned
                              // early would almost surely find it still set.
                              inside.store(1);
                              calls.fetch_add(1);
                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                              inside.store(0);
                              return 0;
                          },
                          nullptr});
    ASSERT_EQ(u->initialize(), kAudioNoErr);
    for (int round = 0; round < 20; ++round) {
        ASSERT_EQ(u->start(), kAudioNoErr);
        while (inside.load() == 0) std::this_thread::yield();
        // The loop above has just seen a callback in progress, so stop() is called in the middle
        // of one. Repeating this 20 times varies the moment.
        u->stop();
        EXPECT_EQ(inside.load(), 0);
        const int after = calls.load();
        // Longer than the 2 ms a callback takes, so one that started late would have raised the
        // count by the time it is compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        EXPECT_EQ(calls.load(), after) << "no callback after stop";
    }
}

TEST(AudioDeviceSelection, OptionValues) {
    // The log echo is a global setting; it is turned off because the bad names below are expected
    // to log errors, and turned on again at the end.
    setLogEcho(false);
    ASSERT_TRUE(selectAudioDevice("virtual:sine=440,dbfs=-30"));
    // The cast gives null for any other kind of device, so it checks which kind was selected as
    // well as giving access to its source.
    auto v = std::dynamic_pointer_cast<VirtualAudioDevice>(currentAudioDeviceShared());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->source(), VirtualAudioDevice::Source::Tone);
    EXPECT_TRUE(selectAudioDevice("virtual"));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualAudioDevice>(currentAudioDeviceShared()));

    // A bad virtual spec or an unknown device name fails and leaves the virtual device in place.
    LogCapture log;
    EXPECT_FALSE(selectAudioDevice("virtual:bogus"));
    EXPECT_TRUE(log.contains("bad virtual audio item"));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualAudioDevice>(currentAudioDeviceShared()));
    EXPECT_FALSE(selectAudioDevice("No Such Sound Card 12345"));
    EXPECT_TRUE(std::dynamic_pointer_cast<VirtualAudioDevice>(currentAudioDeviceShared()));

    // The default: a real device when there is one, else the virtual device; either way a device.
    EXPECT_TRUE(selectAudioDevice("default"));
    EXPECT_FALSE(currentAudioDevice().name().isEmpty());
    // There is no rig here to clean up, so the test removes the device it selected itself.
    setCurrentAudioDevice(nullptr);
    setLogEcho(true);
}

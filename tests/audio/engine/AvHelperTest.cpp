// The audio session helper on the virtual device: rate negotiation, the two unit builders and
// their formats, failures, the delayed start steps, input-availability alerts and shutting
// down while the real-time thread is inside the callback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

using platform::AudioUnit;
using platform::VirtualAudioDevice;

namespace {

// The callback writes these counters on the device's thread while a test reads them from its own,
// hence the atomics. gInside is 1 from the callback's first statement to its last, so reading 0
// means no call was in progress at that moment.
std::atomic<int> gCalls{0};
std::atomic<int> gInside{0};
std::atomic<int> gRenderErrors{0};

// Pulls the captured frames from input bus 1 into the buffers it was handed and passes them on to
// copyInputBuffer16. A missing unit or a failed render is only counted, because a gtest assertion
// has no place on a real-time thread; the tests read the count afterwards.
int32_t inputOnlyCallback(void*, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts,
                          uint32_t, uint32_t frames, platform::AudioBufferList* io) {
    gInside.store(1);
    gCalls.fetch_add(1);
    // The pointer is loaded once, so the null check and the render call work on the same unit even
    // if remoteIOUnit changes in between.
    AudioUnit* unit = remoteIOUnit.load();
    if (!unit || unit->render(flags, ts, 1, frames, io) != 0) gRenderErrors.fetch_add(1);
    copyInputBuffer16(io, frames);
    gInside.store(0);
    return 0;
}

// Stands in where a builder only needs a non-null callback. It leaves the buffers untouched, and
// no test here starts a unit that was built with it.
int32_t nopCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t, uint32_t,
                    platform::AudioBufferList*) {
    return 0;
}

class AvHelperTest : public ::testing::Test {
protected:
    // The helper keeps its state in globals, so each test begins by putting a stepped device in
    // place and resetting those globals; without this, results would depend on the order in which
    // the tests run.
    void SetUp() override {
        platform::setLogEcho(false);
        device_ = useSteppedVirtualDevice();
        CalibrationHooks::shared().reset();
        Calibrations::resetClassStateForTesting();
        calibrationsStore = nullptr;
        resetAccessoryState();
        resetAudioState();
        gCalls = 0;
        gRenderErrors = 0;
    }
    // The unit is shut down while the test's device is still the current one. The fresh device
    // then drops scripted failures, refused rates and port lists, so none of them reach the next
    // test.
    void TearDown() override {
        AvHelper::shutdownAudioUnit();
        AvHelper::resetForTesting();
        platform::setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
        platform::setLogEcho(true);
    }

    // Availability is queried first because setAudioSessionType chooses the category from
    // audioInputAvailable. The 0.02 s buffer is 960 frames at 48000 Hz and 882 at 44100 Hz.
    // Returns null when the build is refused or fails, so callers must check it before use.
    AudioUnit* buildInputOnly(double sr) {
        AvHelper::setAudioInputIsAvailable();
        AvHelper::setAudioSessionType();
        AvHelper::setBufferDuration(0.02f);
        return AvHelper::SetupRemoteIOcallBack({&inputOnlyCallback, nullptr}, sr);
    }

    TempDataDir dir_;
    // Delayed steps run on this clock and fire only when a test advances it, so no test has to
    // wait for them. As fixture members, the clock, alert sink and log capture are still alive
    // while TearDown shuts the unit down.
    FakeTimerQueue clock_;
    platform::RecordingAlertSink alerts_;
    platform::LogCapture log_;
    std::shared_ptr<VirtualAudioDevice> device_;
};

}  // namespace

TEST_F(AvHelperTest, MaxSampleRateFromTheSettings) {
    struct Case {
        bool limit;
        int setting;
        int expected;
    };
    // With the limit on, the setting makes no difference: both 0 and 1 give 44100. With it off, 1
    // gives 96000, while 0 and the additional value 2 give 48000.
    for (const Case c : {Case{true, 0, 44100}, Case{true, 1, 44100}, Case{false, 1, 96000}, Case{false, 0, 48000},
                         Case{false, 2, 48000}}) {
        sampleRateLimitOn = c.limit;
        maxSampleRateSetting = c.setting;
        AvHelper::setMaxSampleRate();
        EXPECT_EQ(maxSampleRate.load(), c.expected) << c.limit << " " << c.setting;
    }
}

TEST_F(AvHelperTest, RateNegotiation) {
    // Limit on: 44100 requested and granted.
    sampleRateLimitOn = true;
    AvHelper::setMaxSampleRate();
    EXPECT_EQ(AvHelper::setNormalSampleRate(), 44100.0f);
    EXPECT_TRUE(log_.contains(" &*&* override 48k to 44100"));
    EXPECT_EQ(platform::AudioSession::sharedInstance().preferredSampleRate(), 44100.0);

    // 96 kHz setting still asks for 48 kHz.
    sampleRateLimitOn = false;
    maxSampleRateSetting = 1;
    AvHelper::setMaxSampleRate();
    EXPECT_EQ(AvHelper::setNormalSampleRate(), 48000.0f);

    // 48 kHz refused, 44.1 offered: 48000 asked, then 44100.
    maxSampleRateSetting = 0;
    AvHelper::setMaxSampleRate();
    // The hardware sits at 44100 and will not move, so the first request for 48000 leaves it
    // there. The helper then asks for the rate it actually got, which is why the preferred rate
    // ends at 44100 and not 48000.
    device_->setHardwareSampleRate(44100.0);
    device_->refuseSampleRate(48000.0);
    // Cleared so that the matches below can only come from this negotiation and not from the steps
    // before it.
    log_.clear();
    EXPECT_EQ(AvHelper::setNormalSampleRate(), 44100.0f);
    EXPECT_TRUE(log_.contains("setSampleRateTo got hw sr=44100.000000, tried to set rate=48000.000000"));
    EXPECT_TRUE(log_.contains(" -^& adjusted SR to 44100"));
    EXPECT_EQ(platform::AudioSession::sharedInstance().preferredSampleRate(), 44100.0);

    // Only 96 kHz: kept, and the build records it.
    device_ = std::make_shared<VirtualAudioDevice>();
    // A new device does not inherit the fixture's pacing or the refusal scripted above, so
    // stepping has to be chosen again before it becomes current.
    device_->setPacing(VirtualAudioDevice::Pacing::Stepped);
    device_->setSupportedSampleRates({96000.0});
    platform::setCurrentAudioDevice(device_);
    log_.clear();
    const float rate = AvHelper::setNormalSampleRate();
    EXPECT_EQ(rate, 96000.0f);
    EXPECT_FALSE(log_.contains("adjusted SR"));
    ASSERT_NE(buildInputOnly(rate), nullptr);
    EXPECT_EQ(hwSampleRate.load(), 96000.0);
    EXPECT_EQ(genSampleRate.load(), 96000.0f);
}

TEST_F(AvHelperTest, SessionTypeCategoryModeAndOptions) {
    auto& s = platform::AudioSession::sharedInstance();
    auto& d = platform::Defaults::standard();
    audioInputAvailable = 1;
    d.setBool("measurementMode", true);
    AvHelper::setAudioSessionType();
    EXPECT_EQ(s.category(), platform::AudioSessionCategory::PlayAndRecord);
    EXPECT_EQ(s.mode(), platform::AudioSessionMode::Measurement);
    // Mixing with others adds just the lowest bit to this value: 0x68 | 0x01 = 0x69, as checked
    // further down.
    EXPECT_EQ(s.categoryOptions(), 0x68u);
    EXPECT_EQ(measurementModeOn.load(), 1);
    mixWithOthersOn = 1;
    d.setBool("measurementMode", false);
    AvHelper::setAudioSessionType();
    EXPECT_EQ(s.categoryOptions(), 0x69u);
    EXPECT_EQ(s.mode(), platform::AudioSessionMode::Default);
    audioInputAvailable = 0;
    AvHelper::setAudioSessionType();
    EXPECT_EQ(s.category(), platform::AudioSessionCategory::Playback);

    // A refused category is reported in the log only. The options print as 0069 because
    // mixWithOthersOn is still 1 from the step above.
    device_->setFailing(platform::AudioSessionCall::SetCategory, true);
    audioInputAvailable = 1;
    AvHelper::setAudioSessionType();
    EXPECT_TRUE(log_.contains("couldn't set play&record category options:0069 mode:"));
}

TEST_F(AvHelperTest, InputOnlyBuildFormatsPolesAndVariables) {
    // The 13.5 Hz corner is the phone's own microphone's (the virtual device's built-in one on a
    // phone); an accessory's input keeps its low end, as does every desktop input below.
    CalibrationHooks::shared().platformString = [] { return QStringLiteral("iPhone12,1"); };
    for (int mode : {0, 1}) {
        // Has to be set before every build, since shutdownAudioUnit puts it back to 0, as the end
        // of this loop checks.
        audioBitMode24 = mode;
        testMicAccessoryPresent = mode;  // the accessory pole on the second pass
        AudioUnit* unit = buildInputOnly(48000.0);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(remoteIOUnit.load(), unit);
        platform::AudioStreamBasicDescription in, out;
        // Output scope of bus 1 is what the app receives from the microphone; input scope of bus 0
        // is what it hands to the speaker. Both must carry the same format here.
        unit->getStreamFormat(platform::AudioUnitScope::Output, 1, &in);
        unit->getStreamFormat(platform::AudioUnitScope::Input, 0, &out);
        for (const auto& f : {in, out}) {
            // 0xC is signed integer (0x4) plus packed (0x8). 0xC2C adds non-interleaved (0x20) and
            // 24 fraction bits, stored as 24 << 7 = 0xC00. A frame is 4 bytes either way: two
            // interleaved 16-bit samples, or one 32-bit sample in each channel's own buffer.
            EXPECT_EQ(f.formatFlags, mode ? 0xC2Cu : 0xCu);
            EXPECT_EQ(f.bytesPerPacket, 4u);
            EXPECT_EQ(f.bytesPerFrame, 4u);
            EXPECT_EQ(f.channelsPerFrame, 2u);
            EXPECT_EQ(f.bitsPerChannel, mode ? 32u : 16u);
            EXPECT_EQ(f.sampleRate, 48000.0);
        }
        // A pole p has its corner near (1 - p) * rate / 2π. At 48000 Hz, 0.998234 gives about 13.5
        // Hz and 0.9999 about 0.8 Hz. Only the first channel's pole depends on the microphone
        // here; the second stays at 0.9999.
        EXPECT_FLOAT_EQ(dcStripCoeffs[0].load(), mode ? 0.9999f : 0.998234f);
        EXPECT_FLOAT_EQ(dcStripCoeffs[1].load(), 0.9999f);
        EXPECT_TRUE(log_.contains(" ********************SetupRemoteIOcallBack au:48000.000000"));
        AvHelper::shutdownAudioUnit();
        EXPECT_EQ(remoteIOUnit.load(), nullptr);
        EXPECT_EQ(audioBitMode24.load(), 0);
    }
    interfaceAccessoryPresent = 1;
    ASSERT_NE(buildInputOnly(48000.0), nullptr);
    EXPECT_FLOAT_EQ(dcStripCoeffs[0].load(), 0.9999f);
    AvHelper::shutdownAudioUnit();
    interfaceAccessoryPresent = 0;
    CalibrationHooks::shared().platformString = [] { return QStringLiteral("x86_64"); };
    ASSERT_NE(buildInputOnly(48000.0), nullptr);
    EXPECT_FLOAT_EQ(dcStripCoeffs[0].load(), 0.9999f);
}

TEST_F(AvHelperTest, DuplexBuildFormats) {
    device_->setInputPorts({VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Box", "usb-box", 6)});
    device_->setOutputPorts({VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Box", "usb-box", 4)});
    struct Case {
        int mode, canonicl;
        uint32_t inChannels, outChannels, inBytesPerFrame, outBytesPerFrame;
    };
    // In 16-bit mode both directions stay stereo whatever the box offers. In 24-bit mode the
    // output takes all 4 channels, while the input takes all 6 only with canonicl set and 2
    // otherwise. Six channels still make 4 bytes per frame, because each channel has its own
    // buffer.
    for (const Case c : {Case{0, 0, 2, 2, 4, 4}, Case{1, 1, 6, 4, 4, 4}, Case{1, 0, 2, 4, 4, 4}}) {
        audioBitMode24 = c.mode;
        // Both are given values the build must overwrite, so the checks below prove that it wrote
        // them.
        muxRunningForInput = 1;
        genSampleRate = 0.0f;
        AudioUnit* unit = AvHelper::SetupRemoteIOcallBackInput({&nopCallback, nullptr}, {&nopCallback, nullptr},
                                                               44100.0, c.canonicl);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(muxRunningForInput.load(), 0);
        EXPECT_EQ(genSampleRate.load(), 44100.0f);
        // Records what the device offers, so it is 6 even in the passes where the stream itself
        // carries 2 channels.
        EXPECT_EQ(maxInputChannels.load(), 6);
        platform::AudioStreamBasicDescription in, out;
        unit->getStreamFormat(platform::AudioUnitScope::Output, 1, &in);
        unit->getStreamFormat(platform::AudioUnitScope::Input, 0, &out);
        EXPECT_EQ(in.channelsPerFrame, c.inChannels);
        EXPECT_EQ(out.channelsPerFrame, c.outChannels);
        EXPECT_EQ(in.bytesPerFrame, c.inBytesPerFrame);
        EXPECT_EQ(out.bytesPerFrame, c.outBytesPerFrame);
        EXPECT_EQ(in.formatFlags, c.mode ? 0xC2Cu : 0xCu);
        AvHelper::shutdownAudioUnit();
    }
    // One missing callback of the pair is enough to refuse the whole build.
    EXPECT_EQ(AvHelper::SetupRemoteIOcallBackInput({&nopCallback, nullptr}, {nullptr, nullptr}, 48000.0, 0), nullptr);
    EXPECT_TRUE(log_.contains(" xxx inRenderProc.inputProc or out is nil"));
}

TEST_F(AvHelperTest, BuildsThatCannotRunReturnNoUnit) {
    EXPECT_EQ(AvHelper::SetupRemoteIOcallBack({nullptr, nullptr}, 48000.0), nullptr);
    EXPECT_TRUE(log_.contains(" xxx inRenderProc.inputProc is nil"));
    accessoryClaimedElsewhere = 1;
    EXPECT_EQ(buildInputOnly(48000.0), nullptr);
    EXPECT_TRUE(log_.contains(" xxx !audioAvailableToApp"));
    accessoryClaimedElsewhere = 0;

    // A unit that cannot be initialised is reported and not kept.
    device_->setStreamFailures(true, false);
    EXPECT_EQ(buildInputOnly(48000.0), nullptr);
    EXPECT_TRUE(log_.contains("initialize failed error=-10875 kAudioUnitErr_FailedInitialization"));
    EXPECT_EQ(AvHelper::SetupRemoteIOcallBackInput({&nopCallback, nullptr}, {&nopCallback, nullptr}, 48000.0, 0),
              nullptr);
    EXPECT_TRUE(log_.contains("AudioUnitSetProperty 7 error="));
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    EXPECT_FALSE(device_->isStreamOpen());
    // A failed build tells the user which device failed and why (the same failure twice in a
    // row once); the refused builds above (no callback, the accessory held elsewhere) do not.
    ASSERT_EQ(alerts_.countTitled("Audio Device Not Working"), 1);
    EXPECT_EQ(alerts_.last()->message,
              "The audio device \"Built-In Microphone\" cannot be used: scripted open failure.");

    // A rate the device refuses.
    device_->setStreamFailures(false, false);
    device_->refuseSampleRate(48000.0);
    EXPECT_EQ(buildInputOnly(48000.0), nullptr);
    EXPECT_TRUE(log_.contains("kAudioUnitErr_FormatNotSupported"));

    // A start that fails is a failure, and its delayed steps never run.
    device_->setStreamFailures(false, true);
    int posted = 0;
    platform::ObserverSet obs;
    obs.add("Ploverbox2SetupComplete", [&](const platform::Notification&) { ++posted; });
    // Built at 44100 because the refusal of 48000 is still in force. Only the start is scripted to
    // fail now, so the build itself must succeed.
    ASSERT_NE(buildInputOnly(44100.0), nullptr);
    EXPECT_FALSE(AvHelper::startAudioUnit());
    EXPECT_TRUE(log_.contains("couldn't start remote i/o unit error="));
    EXPECT_EQ(alerts_.last()->message,
              "The audio device \"Built-In Microphone\" cannot be used: scripted start failure.");
    // Well past the 3 seconds within which a successful start posts its notification, so a step
    // left queued would show up here.
    clock_.advance(5.0);
    EXPECT_EQ(posted, 0);
}

TEST_F(AvHelperTest, DelayedStartStepsRunOnlyForTheUnitStillInPlace) {
    int posted = 0;
    platform::ObserverSet obs;
    obs.add("Ploverbox2SetupComplete", [&](const platform::Notification& n) {
        ++posted;
        EXPECT_EQ(n.object, nullptr);
    });
    ASSERT_NE(buildInputOnly(48000.0), nullptr);
    ASSERT_TRUE(AvHelper::startAudioUnit());
    // Brackets the delay: nothing after 2.8 s, exactly one notification by 3.0 s.
    clock_.advance(2.8);
    EXPECT_EQ(posted, 0);
    clock_.advance(0.2);
    EXPECT_EQ(posted, 1);

    // Shut down before the steps fire: nothing happens, also after a rebuild without a start.
    ASSERT_TRUE(AvHelper::startAudioUnit());
    clock_.advance(0.5);
    AvHelper::shutdownAudioUnit();
    // A unit is in place again when the old steps would come due, so merely finding some unit must
    // not be enough to run them. The count stays at 1 because this one was never started.
    ASSERT_NE(buildInputOnly(48000.0), nullptr);
    clock_.advance(5.0);
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(clock_.pending(), 0);
}

TEST_F(AvHelperTest, InputUnavailableAlertsAtMostSixInARow) {
    device_->setInputAvailable(false);
    // Seven failures in a row give seven log lines but only six alerts. One successful query in
    // between resets the run, so the next failure alerts again and brings the total to 7.
    for (int i = 0; i < 7; ++i) AvHelper::setAudioInputIsAvailable();
    EXPECT_EQ(alerts_.countTitled("Audio Input Not Available"), 6);
    EXPECT_EQ(log_.count("^&*^&* Audio Input Not Available"), 7);
    EXPECT_EQ(alerts_.last()->message,
              "Check the desktop's sound settings: an input device must be present and enabled, and no other program "
              "may hold it for itself.");
    EXPECT_EQ(audioInputAvailable.load(), 0);
    device_->setInputAvailable(true);
    AvHelper::setAudioInputIsAvailable();
    EXPECT_EQ(audioInputAvailable.load(), 1);
    device_->setInputAvailable(false);
    AvHelper::setAudioInputIsAvailable();
    EXPECT_EQ(alerts_.countTitled("Audio Input Not Available"), 7) << "the count starts again";
}

TEST_F(AvHelperTest, CheckStatusNamesTheCode) {
    AvHelper::checkStatus(0, "quiet");
    EXPECT_FALSE(log_.contains("quiet"));
    struct Case {
        int32_t code;
        const char* name;
    };
    // Each code makes a different log line, such as "step error=-10879
    // kAudioUnitErr_InvalidProperty", so the log needs no clearing between passes. -50 covers a
    // code without a name in the helper.
    for (const Case c :
         {Case{-10879, "kAudioUnitErr_InvalidProperty"}, Case{-10863, "kAudioUnitErr_CannotDoInCurrentContext"},
          Case{-10847, "kAudioUnitErr_Unauthorized"}, Case{-50, "unknown error"}}) {
        AvHelper::checkStatus(c.code, "step");
        EXPECT_TRUE(log_.contains(QString("step error=%1 %2").arg(c.code).arg(c.name).toStdString())) << c.code;
    }
}

TEST_F(AvHelperTest, InputOnlyUnitSynthesisesAtItsOwnRate) {
    // Line-output calibration plays through the input-only unit: at 44.1 kHz the 1 kHz tone
    // must be 1 kHz.
    device_->setHardwareSampleRate(44100.0);
    device_->refuseSampleRate(48000.0);
    const float rate = AvHelper::setNormalSampleRate();
    ASSERT_EQ(rate, 44100.0f);
    ASSERT_NE(buildInputOnly(rate), nullptr);
    EXPECT_EQ(genSampleRate.load(), 44100.0f);
    genSignalTypeL = SignalTypeSine;
    setSineFrequency(1, 1000.0);
    setSineFrequency(0, 1000.0);
    genGateL = 1;
    genLevelL = 1.0;
    // As an output callback would: the level ramp is set up per 0.02 s buffer.
    int changes = 0;
    int16_t prev = 0;
    // 44100 samples are one second, so 1000 cycles change sign about 2000 times, give or take one
    // for the starting phase. Had the generator assumed 48000 Hz, the tone would come out at 1000
    // * 44100 / 48000 = 918.75 Hz, or roughly 1837 changes.
    for (int i = 0; i < 44100; ++i) {
        // 0.02 s at 44100 Hz is 882 samples, and the ramp is set up before the first sample of
        // each such block.
        if (i % 882 == 0) genLevelRampSetup(882);
        const int16_t s = genSampleL();
        if (i > 0) changes += (s < 0) != (prev < 0);
        prev = s;
    }
    EXPECT_NEAR(changes, 2000, 1);
}

TEST_F(AvHelperTest, ShutDownWhileTheRealTimeThreadIsInsideTheCallback) {
    // Callbacks now come from the device's own thread without being stepped, so shutdown really
    // competes with them. The many rounds let it land at different points of a callback.
    device_->setPacing(VirtualAudioDevice::Pacing::FreeRunning);
    device_->setTone(1000.0, -20.0);
    for (int round = 0; round < 1000; ++round) {
        ASSERT_NE(buildInputOnly(48000.0), nullptr) << round;
        ASSERT_TRUE(AvHelper::startAudioUnit());
        // Waiting for one more call after this reading makes sure the device thread is actually
        // running callbacks when shutdown begins.
        const int before = gCalls.load();
        while (gCalls.load() == before) std::this_thread::yield();
        AvHelper::shutdownAudioUnit();
        // Shutdown must not return while a callback is still running, otherwise the next round
        // would build a unit underneath it.
        EXPECT_EQ(gInside.load(), 0);
        ASSERT_EQ(remoteIOUnit.load(), nullptr);
    }
    const int calls = gCalls.load();
    // Leaves time for a late callback to show itself; the count must not move once the last unit
    // is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(gCalls.load(), calls);
    // The callback also counts an error when remoteIOUnit is null, so zero means the pointer
    // stayed valid during every callback of all the rounds.
    EXPECT_EQ(gRenderErrors.load(), 0);
}

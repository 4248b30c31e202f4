// Route detection, the built-in microphone's data source, the input gain from the current
// profile, the microphone range, input selection by kind and the multiplexer timer, all on
// the virtual device's scripted ports.
#include <gtest/gtest.h>

#include <memory>

#include <QCoreApplication>
#include <QRegularExpression>

#include "support/desktop/FakeTimerQueue.h"
#include "support/sound/RouteState.h"
#include "support/files/TempDataDir.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/InputFetch.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

using platform::AudioPortDescription;
using platform::AudioSessionCall;
using platform::VirtualAudioDevice;

namespace {

// Runs AvHelper's route, gain, range, selection and multiplexer code against a virtual device
// whose ports, gain and failures each test scripts. Much of the state is global: input flags, the
// current range, the active calibration figures and the shared audio session. SetUp therefore
// installs a new device and resets that state, and a test that goes on to another case puts its
// flags back by hand. Typically a test sets ports or a profile, calls AvHelper, then reads the
// globals, the device's gain or the captured log.
class AudioRouteTest : public ::testing::Test {
protected:
    // The device is installed before the session and route state are reset, so the reset does not
    // work on an earlier test's device. The model name has no entry in the gain table, which is
    // why the gain tests see the general fallbacks of 0.375 and 0.0178.
    void SetUp() override {
        platform::setLogEcho(false);
        device_ = std::make_shared<VirtualAudioDevice>();
        device_->setPacing(VirtualAudioDevice::Pacing::Stepped);
        // A phone's session, whose input gain is an analogue gain the program sets.
        device_->setInputGainSettable(true);
        platform::setCurrentAudioDevice(device_);
        platform::AudioSession::sharedInstance().reset();
        resetRouteState(QStringLiteral("NoSuchModel9,9"));
        startupDone = 1;
    }
    void TearDown() override {
        // Ended while the profile store still exists, because ending the multiplexer returns to
        // the current profile's mapped channel.
        AvHelper::endMux();
        AvHelper::muxHooks() = {};
        // The global pointer does not own the store; store_ is destroyed with the fixture, after
        // TearDown, so the pointer is cleared here.
        calibrationsStore = nullptr;
        CalibrationHooks::shared().reset();
        // Replaces the scripted device, so failures and ports set by this test do not reach the
        // next one.
        platform::setCurrentAudioDevice(std::make_shared<VirtualAudioDevice>());
        platform::setLogEcho(true);
    }

    // Makes one input port the route's only input, with the given output channel count.
    void route(const QString& type, const QString& name, int outputChannels = 2) {
        // Type and name together form the port's UID, so two ports that differ in either count as
        // different devices. Both lists are replaced, not added to.
        device_->setInputPorts({VirtualAudioDevice::makePort(type, name, type + ":" + name, 2)});
        device_->setOutputPorts({VirtualAudioDevice::makePort(platform::kAudioPortBuiltInSpeaker,
                                                              QStringLiteral("Speaker"), QStringLiteral("Speaker"),
                                                              outputChannels)});
    }

    // A store whose current microphone profile is returned for editing.
    std::shared_ptr<Calibration> profile(int gainCanBeChanged = 1, int lowGain = 0, int highGain = 0) {
        // Frees the store of an earlier call, so a profile obtained before is no longer the
        // current one; calibrationsStore is pointed at the new store before returning. The gains
        // are in thousandths (250 means 0.25), and 0 means the profile has none.
        store_ = std::make_unique<Calibrations>();
        auto cal = std::make_shared<Calibration>();
        cal->gainCanBeChanged = gainCanBeChanged;
        cal->lowGain = lowGain;
        cal->highGain = highGain;
        store_->calibs.push_back(cal);
        store_->calIndices = {0};
        store_->currentCalIndex = 0;
        calibrationsStore = store_.get();
        return cal;
    }

    // Declared first, so it is destroyed after the device and the store.
    TempDataDir dir_;
    std::shared_ptr<VirtualAudioDevice> device_;
    std::unique_ptr<Calibrations> store_;
};

// ---------------------------------------------------------------------------------------------
// Route detection

TEST_F(AudioRouteTest, ScriptedPortsSetTheRouteFlags) {
    // The usb column is usbInputActive, which is wider than its name: wired Sandry, Quillet2 and
    // Lapel set it too, while a plain headset microphone does not. USB rows expect a fixed gain
    // although the device reports a settable one, unless an accessory flag is set. Names are
    // trimmed, Tarnwick is shown as Merrowind, and Bluetooth shows its port type.
    const struct Case {
        const char* type;
        const char* name;
        int testMicAccessory;
        int interfaceAccessory;
        int usb, testMic, precision, gainSettable, typeCode;
        const char* shownName;
    } cases[] = {
        {"USBAudio", "Quillet", 0, 0, 1, 1, 0, 0, 0, "Quillet"},
        {"USBAudio", " QK4571\n", 0, 0, 1, 1, 0, 0, 0, "QK4571"},
        {"USBAudio", "Quillet", 1, 0, 0, 0, 0, 1, 0, "Quillet"},  // the accessory drives it
        {"USBAudio", "Sandry", 0, 0, 1, 0, 1, 0, 0, "Sandry"},    // code unchanged over USB
        {"USBAudio", "Focusrite 2i2", 0, 0, 1, 0, 0, 0, 0, "Focusrite 2i2"},
        {"USBAudio", "Tarnwick", 0, 0, 1, 0, 0, 0, 0, "Merrowind"},
        {"USBAudio", "Tarnwick", 0, 1, 0, 0, 0, 1, 0, "Merrowind"},
        {"MicrophoneWired", "Sandry", 0, 0, 1, 0, 1, 1, 9, "Sandry"},
        {"MicrophoneWired", "Quillet2", 0, 0, 1, 1, 0, 1, 0, "Quillet2"},
        {"MicrophoneWired", "Headset Microphone", 0, 0, 0, 0, 0, 1, 0, "Headset Microphone"},
        {"MicrophoneWired", "Lapel", 0, 0, 1, 0, 0, 1, 0, "Lapel"},
        {"BluetoothHFP", "Earbuds", 0, 0, 0, 0, 0, 1, 0, "BluetoothHFP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.name);
        // Both accessory flags are inputs to the detection, so they have to be set before
        // getRouteName() runs.
        testMicAccessoryPresent = c.testMicAccessory;
        interfaceAccessoryPresent = c.interfaceAccessory;
        // Cleared for each row because detection can leave the code as it was; otherwise a 9 from
        // the wired Sandry row could carry over into a later one.
        accessoryTypeCode = 0;
        route(c.type, c.name);
        AvHelper::getRouteName();
        EXPECT_EQ(usbInputActive, c.usb);
        EXPECT_EQ(usbTestMicActive, c.testMic);
        EXPECT_EQ(usbPrecisionMicActive, c.precision);
        EXPECT_EQ(inputGainSettable, c.gainSettable);
        EXPECT_EQ(accessoryTypeCode, c.typeCode);
        EXPECT_EQ(inputPortName, c.shownName);
        EXPECT_EQ(inputPortType, c.type);
        // Holds for every row because route() gives two output channels unless told otherwise.
        EXPECT_EQ(stereoOutputRoute, 1);
        EXPECT_TRUE(AvHelper::portTypeHasBeenSet());
    }
}

TEST_F(AudioRouteTest, RouteDetectionLogs) {
    platform::LogCapture log;
    route(platform::kAudioPortHeadsetMic, QStringLiteral("Lapel"));
    AvHelper::getRouteName();
    EXPECT_TRUE(log.contains("MicrophoneWired route Lapel"));
    route(platform::kAudioPortBluetoothHFP, QStringLiteral("Earbuds"));
    AvHelper::getRouteName();
    // Bluetooth falls through the known port types: the route is still read, but the type is
    // logged as undetermined.
    EXPECT_TRUE(log.contains(" ->*** Undetermined globalPortType"));
}

TEST_F(AudioRouteTest, BuiltInMicrophoneWithOneOutputIsNotAStereoRoute) {
    // Only the output channel count differs between the two halves; the input keeps the two
    // channels route() gives it, so the stereo flag must come from the output side.
    route(platform::kAudioPortBuiltInMic, QStringLiteral("iPhone Microphone"), 1);
    AvHelper::getRouteName();
    EXPECT_EQ(stereoOutputRoute, 0);
    EXPECT_EQ(outputChannelCount, 1);
    EXPECT_EQ(inputChannelCount, 2);
    route(platform::kAudioPortBuiltInMic, QStringLiteral("iPhone Microphone"), 2);
    AvHelper::getRouteName();
    EXPECT_EQ(stereoOutputRoute, 1);
}

TEST_F(AudioRouteTest, ActivationPostsNoDeviceArrivalOrDeparture) {
    // Screens rebuild their unit on reasons 1 and 2; choosing the preferred input and data
    // source at every activation must not post them, or the rebuilds never end.
    int rebuildReasons = 0;
    const auto token =
        platform::NotificationCenter::defaultCenter().addObserver(platform::kAudioSessionRouteChangeNotification,
                                                                  [&](const platform::Notification& n) {
                                                                      // Adds 1 for a notification whose reason calls for a
                                                                      // rebuild and 0 for the rest.
                                                                      rebuildReasons +=
                                                                          AvHelper::needsAudioReset(n.userInfo);
                                                                  });
    // Repeated because the loop to guard against is activation causing a rebuild, which activates
    // again.
    for (int i = 0; i < 3; ++i) AvHelper::getRouteName();
    EXPECT_TRUE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Front")));
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 2, 1), SelectInputSuccess);
    // Delivers queued notifications while the observer is still registered; removing it first
    // would let a wrongly posted one go uncounted.
    QCoreApplication::processEvents();
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(rebuildReasons, 0);
}

TEST_F(AudioRouteTest, NeedsAudioResetOnlyForDevicesArrivingOrGoing) {
    // Covers reasons 0 to 8 so that neighbours such as 0 and 3 are shown to be ignored.
    for (int reason = 0; reason <= 8; ++reason) {
        QVariantMap info{{platform::kAudioSessionOutputDeviceDidChangeReasonKey, reason}};
        EXPECT_EQ(AvHelper::needsAudioReset(info), reason == 1 || reason == 2) << reason;
    }
}

// ---------------------------------------------------------------------------------------------
// Built-in microphone data source

TEST_F(AudioRouteTest, BuiltInDataSourceByNameWithFallback) {
    auto& s = platform::AudioSession::sharedInstance();
    // The result says whether the named data source was found; the fallback further down still
    // selects a microphone but returns false.
    EXPECT_TRUE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Front")));
    ASSERT_TRUE(s.preferredInput());
    EXPECT_EQ(s.preferredInput()->UID, "Built-In Microphone");
    // preferredDataSource is an index into the port's own dataSources list, not a source ID.
    EXPECT_EQ(s.preferredInput()->dataSources[s.preferredInput()->preferredDataSource].dataSourceName, "Front");

    // An unknown name is not found, but the bottom microphone is chosen.
    EXPECT_FALSE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Left")));
    EXPECT_EQ(s.preferredInput()->dataSources[s.preferredInput()->preferredDataSource].dataSourceName, "Bottom");
}

TEST_F(AudioRouteTest, BuiltInDataSourceLeavesOtherRoutesAlone) {
    auto& s = platform::AudioSession::sharedInstance();
    platform::LogCapture log;
    usbInputActive = 1;
    // With an external input active the call reports success without touching the session, so no
    // preferred input appears.
    EXPECT_TRUE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Bottom")));
    EXPECT_FALSE(s.preferredInput());
    usbInputActive = 0;

    // The route's input is a USB device while the built-in microphone is available.
    auto builtIn = device_->availableInputs().first();
    auto usb = VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Interface", "usb-1", 2);
    // The USB port comes first and so is the route's input; the built-in port is merely available,
    // which is not enough to have its source changed.
    device_->setInputPorts({usb, builtIn});
    EXPECT_FALSE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Bottom")));
    EXPECT_FALSE(s.preferredInput());

    device_->setInputPorts({usb});
    EXPECT_FALSE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Bottom")));
    EXPECT_TRUE(log.contains(" NO built in mic port"));

    // No input at all is a separate case from a missing built-in port, with its own log message.
    device_->setInputAvailable(false);
    EXPECT_FALSE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Bottom")));
    EXPECT_TRUE(log.contains(" no session or input"));
}

TEST_F(AudioRouteTest, BuiltInDataSourceFailuresAreLogged) {
    platform::LogCapture log;
    device_->setFailing(AudioSessionCall::SetPreferredDataSource, true);
    device_->setFailing(AudioSessionCall::SetPreferredInput, true);
    // Still true with both session calls refused: the result reports that the name was found, and
    // the refusals show up in the log alone.
    EXPECT_TRUE(AvHelper::setupInputForBuiltInMic(QStringLiteral("Bottom")));
    EXPECT_TRUE(log.contains(" setPreferredDataSource failed"));
    EXPECT_TRUE(log.contains(" setPreferredInput failed"));
}

// ---------------------------------------------------------------------------------------------
// Input gain

TEST_F(AudioRouteTest, InternalMicGainFallbacks) {
    // With no profile gain, range 0 falls back to 0.375 and ranges 1 and 2 to 0.0178. Mode 2, from
    // the setting or from inputGainFixOverride, raises these to 0.85 and 0.7. "gainOverride" acts
    // on range 2 but not on range 0, beats mode 2 there, and is ignored at 0.0005. Profile gains
    // are thousandths, so 300 gives 0.3 for range 2 and 250 gives 0.25 for range 0.
    const struct Case {
        int range;
        int lowGain, highGain;
        int fixMode;      // "iOS8GainFix"
        float override_;  // "gainOverride"
        int fixOverride;  // inputGainFixOverride
        float expected;
    } cases[] = {
        {0, 0, 0, 0, 0.0f, 0, 0.375f}, {2, 0, 0, 0, 0.0f, 0, 0.0178f}, {1, 0, 0, 0, 0.0f, 0, 0.0178f},
        {2, 0, 0, 0, 0.5f, 0, 0.5f},   {0, 0, 0, 0, 0.5f, 0, 0.375f},  {2, 0, 0, 0, 0.0005f, 0, 0.0178f},
        {0, 0, 0, 2, 0.0f, 0, 0.85f},  {2, 0, 0, 2, 0.0f, 0, 0.7f},    {2, 0, 0, 2, 0.5f, 0, 0.5f},
        {2, 0, 0, 0, 0.0f, 2, 0.7f},   {2, 0, 300, 0, 0.0f, 0, 0.3f},  {0, 250, 0, 0, 0.0f, 0, 0.25f},
        {0, 1, 0, 0, 0.0f, 0, 0.375f},  // 0.001 is not above 0.001
    };
    auto& defaults = platform::Defaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " mode " << c.fixMode << " override " << c.override_
                                        << " fix " << c.fixOverride);
        profile(1, c.lowGain, c.highGain);
        currentMicRange = c.range;
        defaults.setInteger("iOS8GainFix", c.fixMode);
        defaults.setFloat("gainOverride", c.override_);
        inputGainFixOverride = c.fixOverride;
        // A starting gain that matches none of the expected values, so a call that sets nothing
        // can't pass.
        ASSERT_TRUE(device_->setInputGain(0.01f, nullptr));
        AvHelper::setCurrentInternalMicGain();
        EXPECT_NEAR(device_->inputGain(), c.expected, 1e-6);
        EXPECT_EQ(currentMicRange, c.range);
    }
}

TEST_F(AudioRouteTest, InternalMicGainFromTheDeviceTable) {
    // A model the gain table does hold: its 0.75 and 0.25 replace the general 0.375 and 0.0178.
    // TearDown resets the hook.
    CalibrationHooks::shared().platformString = [] { return QStringLiteral("iPhone1,1"); };
    profile();
    currentMicRange = 0;
    AvHelper::setCurrentInternalMicGain();
    EXPECT_NEAR(device_->inputGain(), 0.75f, 1e-6);
    currentMicRange = 2;
    AvHelper::setCurrentInternalMicGain();
    EXPECT_NEAR(device_->inputGain(), 0.25f, 1e-6);
}

// A route whose gain is not ours (every desktop input) keeps the range the user chose, sets no
// gain, and reads every range with the low range's figures; an analogue gain that was set keeps
// the profile's own high figures.
TEST_F(AudioRouteTest, AFixedGainRouteKeepsItsRangeAndReadsEveryRangeAlike) {
    platform::LogCapture log;
    profile();
    // The offset read is the sum of a range's two figures: 1 + 120 = 121 for low and -4 + 132 =
    // 128 for high. The sums differ, so the result shows which pair was used.
    activeCalLowCal = 1.0;
    activeCalLowOffset = 120.0;
    activeCalHighCal = -4.0;
    activeCalHighOffset = 132.0;
    for (bool settable : {false, true}) {
        SCOPED_TRACE(settable);
        device_->setInputGainSettable(settable);
        currentMicRange = 2;
        AvHelper::setCurrentInternalMicGain();
        EXPECT_EQ(currentMicRange, 2);
        EXPECT_EQ(activeCalRangesAlike, settable ? 0 : 1);
        EXPECT_FLOAT_EQ(currentInputCalOffsetDb(), settable ? 128.0f : 121.0f);
    }
    // Leaving a fixed gain alone is normal and must not be logged as a failed attempt.
    EXPECT_FALSE(log.contains("couldn't set input gain:"));
}

TEST_F(AudioRouteTest, GainIsNotSetWhenLockedRefusedOrNotAllowed) {
    platform::LogCapture log;
    // 0.01 is the marker for an untouched gain; each refused case below must leave it in place.
    ASSERT_TRUE(device_->setInputGain(0.01f, nullptr));

    profile();
    inputGainLocked = 1;
    AvHelper::setCurrentInternalMicGain();
    EXPECT_TRUE(log.contains(" disableInputGainChanges active"));
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);
    inputGainLocked = 0;

    // A profile gain above full scale is refused by the session and logged.
    profile(1, 0, 1500);
    // Range 2 reads the high gain, and 1500 thousandths is 1.5, beyond the session's full scale of
    // 1.
    currentMicRange = 2;
    AvHelper::setCurrentInternalMicGain();
    EXPECT_TRUE(log.contains("couldn't set input gain:"));
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);

    // The profile does not allow gain changes.
    profile(0);
    // The profile's permission also holds for a direct call, not just for the gain worked out from
    // the range.
    AvHelper::setInputGain(0.4f);
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);

    // A route without profiles has no current calibration: nothing is set, nothing breaks.
    store_.reset();
    // Cleared together with the store it pointed to, since the calls below look the profile up
    // through it.
    calibrationsStore = nullptr;
    // Drops the earlier messages, so the two checks below can be met only by the next call.
    log.clear();
    AvHelper::setCurrentInternalMicGain();
    EXPECT_TRUE(log.contains(" -no cal"));
    EXPECT_TRUE(log.contains(" gain fallback!"));
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);
    // A store without profiles is a different case from no store: the pointer is valid but there
    // is no current calibration behind it.
    auto empty = std::make_unique<Calibrations>();
    calibrationsStore = empty.get();
    AvHelper::setCurrentInternalMicGain();
    AvHelper::setNewMicRange(1);
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);
    // The local store dies at the end of this test body, before TearDown would clear the pointer.
    calibrationsStore = nullptr;
}

TEST_F(AudioRouteTest, InternalMicGainSkipsExternalAndPrecisionInputs) {
    // Both ranges carry the same gain, so the final 0.375 does not depend on which range is
    // current.
    profile(1, 375, 375);
    ASSERT_TRUE(device_->setInputGain(0.01f, nullptr));
    // Each flag is raised alone, then lowered again, which shows that any one of the four is
    // enough to keep the gain untouched.
    for (auto* flag : {&interface2Present, &precisionAccessoryPresent, &usbPrecisionMicActive, &usbInputActive}) {
        *flag = 1;
        AvHelper::setCurrentInternalMicGain();
        EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);
        *flag = 0;
    }
    // The USB test microphone takes its gain like the built-in one.
    usbInputActive = 1;
    // usbInputActive on its own blocked the gain in the loop above; adding the test microphone
    // flag lifts that block.
    usbTestMicActive = 1;
    AvHelper::setCurrentInternalMicGain();
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.375f);
}

TEST_F(AudioRouteTest, GainSettableFollowsTheLock) {
    device_->setInputGainSettable(true);
    inputGainLocked = 1;
    AvHelper::getInputGainSetting();
    EXPECT_EQ(inputGainSettable, 1);  // the built-in microphone ignores the lock
    usbInputActive = 1;
    // The same lock that the built-in microphone ignored now counts, because an external input is
    // active.
    AvHelper::getInputGainSetting();
    EXPECT_EQ(inputGainSettable, 0);
    inputGainLocked = 0;
    AvHelper::getInputGainSetting();
    EXPECT_EQ(inputGainSettable, 1);
    // With the lock off, the device's own answer decides: a gain it can't set stays reported as
    // fixed.
    device_->setInputGainSettable(false);
    AvHelper::getInputGainSetting();
    EXPECT_EQ(inputGainSettable, 0);
}

// ---------------------------------------------------------------------------------------------
// Microphone range and input-source settings

TEST_F(AudioRouteTest, PrecisionMicrophoneRangeSelectsTheChannel) {
    auto cal = profile();
    usbInputActive = 1;
    usbPrecisionMicActive = 1;
    platform::LogCapture log;
    // Ranges 1 and 2 both use channel 1 and range 0 uses channel 0. Ending on 0 makes the channel
    // change back as well.
    for (int range : {1, 2, 0}) {
        AvHelper::setNewMicRange(range);
        EXPECT_EQ(activeCalChannel, range ? 1 : 0);
        EXPECT_EQ(cal->channel, range ? 1 : 0);
        EXPECT_EQ(platform::Defaults::standard().integerForKey("micRange"), range);
    }
    EXPECT_TRUE(log.contains("set:1"));
    EXPECT_TRUE(log.contains("set:0"));
}

TEST_F(AudioRouteTest, AccessoryRangeGoesToTheAccessory) {
    profile(1, 0, 0);
    ASSERT_TRUE(device_->setInputGain(0.01f, nullptr));
    testMicAccessoryPresent = 1;
    // Compared with the length before the call rather than with zero, as the queue may already
    // hold commands.
    int queued = Ploverbox::qSize();
    AvHelper::setNewMicRange(2);
    EXPECT_GT(Ploverbox::qSize(), queued);  // the accessory's gain command
    EXPECT_EQ(currentMicRange, 2);
    testMicAccessoryPresent = 0;
    interfaceAccessoryPresent = 1;
    interface2Present = 1;
    queued = Ploverbox::qSize();
    AvHelper::setNewMicRange(0);
    EXPECT_GT(Ploverbox::qSize(), queued);
    // Checked after both accessory cases: the gain went out as an accessory command, so the
    // session's gain is still the 0.01 set at the start.
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);
    interfaceAccessoryPresent = 0;

    // The built-in microphone switches the session gain.
    interface2Present = 0;
    AvHelper::setNewMicRange(0);
    // With the accessories gone and no gains in the profile, range 0 gives the general fallback of
    // 0.375.
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.375f);
    EXPECT_EQ(platform::Defaults::standard().integerForKey("micRange"), 0);
}

TEST_F(AudioRouteTest, SecondModelInterfaceCopiesProfileSettingsAndLineTrims) {
    // The interface receives these gains as the plain numbers 3 and 6, not divided by 1000 as the
    // session gain is.
    auto cal = profile(1, 3, 6);
    cal->phantomOn = true;
    auto line = [](float low, float mid, float high) {
        auto p = std::make_shared<Calibration>();
        p->inputType = CalibrationInputLine;
        p->lowCal = low;
        p->midCal = mid;
        p->highCal = high;
        return p;
    };
    store_->currentLineCalibration = line(1.0f, 2.0f, 3.0f);
    store_->currentLineCalibrationL = line(-1.5f, -2.5f, -3.5f);
    interface2Present = 1;
    interfaceAccessoryPresent = 1;
    // A stale value, so that the 0 expected below proves the trim was overwritten rather than left
    // alone. No right-line profile is added to the store on purpose.
    lineTrimRightMid = 9.0;
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_EQ(phantomPowerOn, 1);
    EXPECT_EQ(interfaceMicGainLow, 3);
    EXPECT_EQ(interfaceMicGainHigh, 6);
    EXPECT_DOUBLE_EQ(lineTrimLow, 1.0);
    EXPECT_DOUBLE_EQ(lineTrimMid, 2.0);
    EXPECT_DOUBLE_EQ(lineTrimHigh, 3.0);
    EXPECT_DOUBLE_EQ(lineTrimLeftLow, -1.5);
    EXPECT_DOUBLE_EQ(lineTrimLeftHigh, -3.5);
    EXPECT_DOUBLE_EQ(lineTrimRightMid, 0.0);  // no right-line profile reads 0

    // A line profile as the current one changes nothing.
    cal->inputType = CalibrationInputLine;
    cal->phantomOn = false;
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_EQ(phantomPowerOn, 1);
}

TEST_F(AudioRouteTest, InputSourceSettingsForExternalInputs) {
    profile(1, 0, 0);
    ASSERT_TRUE(device_->setInputGain(0.01f, nullptr));
    usbInputActive = 1;
    currentMicRange = 2;
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_EQ(currentMicRange, 0);  // another USB device: low range, gain untouched
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.01f);

    // The precision microphone keeps the chosen range, where the plain USB device above was put
    // back to 0. usbInputActive stays set throughout; the second flag makes the difference.
    usbPrecisionMicActive = 1;
    currentMicRange = 2;
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_EQ(currentMicRange, 2);
    usbPrecisionMicActive = 0;

    // The test microphone takes a session gain: range 0 with no profile gain gives 0.375 in place
    // of the 0.01 marker.
    usbTestMicActive = 1;
    currentMicRange = 0;
    AvHelper::setCurrentInputSourceSettingsForMic(0);
    EXPECT_FLOAT_EQ(device_->inputGain(), 0.375f);
}

// ---------------------------------------------------------------------------------------------
// Input selection

TEST_F(AudioRouteTest, SelectInputSourceReturnCodes) {
    auto& s = platform::AudioSession::sharedInstance();
    // Copied before the port list is replaced, so the device's own built-in port, with its data
    // sources, can be offered next to the headset.
    auto builtIn = device_->availableInputs().first();
    auto headset = VirtualAudioDevice::makePort(platform::kAudioPortHeadsetMic, "Headset Microphone", "wired-1", 1);
    device_->setInputPorts({builtIn, headset});
    platform::LogCapture log;

    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindUSBAudio, 0, 0), SelectInputPortNotAvailable);
    EXPECT_TRUE(log.contains("desired port 2 not available"));

    // Each step is made to fail alone and then restored, so every return code is tied to one
    // session call. The log has to name the same call.
    device_->setFailing(AudioSessionCall::SetPreferredDataSource, true);
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 1, 0), SelectInputDataSourceFailed);
    EXPECT_TRUE(log.contains("setPreferredDataSource failed"));
    device_->setFailing(AudioSessionCall::SetPreferredDataSource, false);

    device_->setFailing(AudioSessionCall::SetPreferredPolarPattern, true);
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 1, 1), SelectInputPolarPatternFailed);
    EXPECT_TRUE(log.contains("setPreferredPolarPattern failed"));
    // No pattern at that index: the pattern is not tried.
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 1, 7), SelectInputSuccess);
    device_->setFailing(AudioSessionCall::SetPreferredPolarPattern, false);

    device_->setFailing(AudioSessionCall::SetPreferredInput, true);
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindHeadsetMic, 0, 0), SelectInputPreferredInputFailed);
    EXPECT_TRUE(log.contains("setPreferredInput failed"));
    device_->setFailing(AudioSessionCall::SetPreferredInput, false);

    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindHeadsetMic, 0, 0), SelectInputSuccess);
    EXPECT_EQ(s.preferredInput()->UID, "wired-1");
    // Source index 2 is "Back" (0 is Bottom and 1 is Front), and pattern index 1 exists for it, so
    // all the steps run.
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 2, 1), SelectInputSuccess);
    EXPECT_EQ(s.preferredInput()->UID, "Built-In Microphone");
    EXPECT_EQ(s.preferredInput()->dataSources[s.preferredInput()->preferredDataSource].dataSourceName, "Back");

    // Any other kind means the built-in microphone; a refused category finds no port.
    EXPECT_EQ(AvHelper::audioPortForSource(7)->UID, "Built-In Microphone");
    device_->setFailing(AudioSessionCall::SetCategory, true);
    // A refused category gives the same code as an absent port, so a caller can tell the two apart
    // only from the log.
    EXPECT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 0, 0), SelectInputPortNotAvailable);
    EXPECT_TRUE(log.contains("setCategory failed"));
    device_->setFailing(AudioSessionCall::SetCategory, false);
    // Left failing at the end of the test; TearDown installs another device.
    device_->setFailing(AudioSessionCall::SetActive, true);
    EXPECT_FALSE(AvHelper::audioPortForSource(AudioPortKindBuiltInMic));
    EXPECT_TRUE(log.contains("setActive failed"));
}

TEST_F(AudioRouteTest, HardwareReport) {
    platform::LogCapture log;
    QString text = AvHelper::demonstrateInputSelection();
    EXPECT_TRUE(text.startsWith("     Device Audio Input Hardware\n"));
    // Matched by pattern because the text between "on" and the port count depends on where the
    // test runs; the count itself is fixed at 1.
    EXPECT_TRUE(text.contains(QRegularExpression("\n--- Ports available on .*: 1 ---\n")));
    EXPECT_TRUE(text
                    .contains("\n**********\nPort :\"Built-In Microphone\": UID:Built-In Microphone\n"
                              "Port has 3 data sources\nBuilt-in Mic found\n"));
    EXPECT_TRUE(text
                    .contains("\nName:Front (2) \nPolar:Omnidirectional \nType:Front \n"
                              "Patterns:(Omnidirectional, Cardioid, Subcardioid)\n"));
    EXPECT_TRUE(text.contains("\n----  Current Selected Ports ----\n"));
    EXPECT_TRUE(text.contains("\nInput Port :\"Built-In Microphone\":\n"));
    EXPECT_TRUE(text.contains("Selected data source:Bottom\n"));
    EXPECT_TRUE(text.contains("\nOutput Port :\"Speaker\":\n"));
    // Nothing has been selected so far, so the report must end with no preferred port. The
    // selection below changes that ending to the port and its source.
    EXPECT_TRUE(text.endsWith("\nNo Preferred Port set\n"));
    EXPECT_TRUE(log.contains("Headset Mic found") == false);

    ASSERT_EQ(AvHelper::selectInputSource(AudioPortKindBuiltInMic, 1, 0), SelectInputSuccess);
    text = AvHelper::demonstrateInputSelection();
    EXPECT_TRUE(text.endsWith("\nPreferred Port: Built-In Microphone Source:Front\n\n"));
}

// ---------------------------------------------------------------------------------------------
// Permission and multiplexer

TEST_F(AudioRouteTest, RefusedPermissionShowsTheAlertAfterStartUp) {
    platform::RecordingAlertSink alerts;
    device_->setRecordPermission(false);
    // Before start-up is done, a refusal must not raise the alert; this first check is there to
    // show that it stays silent.
    startupDone = 0;
    AvHelper::checkMicPermission();
    // The alert may arrive through the event loop, so pending events are run before the list is
    // read, in the empty case too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(alerts.alerts.empty());

    startupDone = 1;
    AvHelper::checkMicPermission();
    QCoreApplication::processEvents();
    ASSERT_EQ(alerts.countTitled("Microphone Access Denied"), 1);
    EXPECT_TRUE(alerts.last()->message.startsWith("This program needs access to the microphone.\n\n"));
    // The pending mark has to be down again once the alert has been shown.
    EXPECT_FALSE(micPermissionAlertPending);

    device_->setRecordPermission(true);
    AvHelper::checkMicPermission();
    QCoreApplication::processEvents();
    // Still the one alert from the refusal; a granted permission adds none.
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(AudioRouteTest, MultiplexerTimerStepsAndEndsOnTheMappedChannel) {
    // Created before startMux(), so that the multiplexer's timer runs on this clock and the test
    // does not wait in real time.
    FakeTimerQueue clock;
    auto cal = profile();
    cal->mappedChannel = 3;
    int steps = 0;
    AvHelper::muxHooks().nextChannel = [&] { ++steps; };
    // From here to the time per microphone, the conditions for starting are all met: eight
    // channels, "fftBitMode" at 1, the multiplexer present and enabled, and 1.0 second each.
    device_->setInputPorts({VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Eight", "usb-8", 8)});
    platform::Defaults::standard().setInteger("fftBitMode", 1);
    sharedMuxExists = 1;
    muxEnabled = 1;
    muxTimePerMicrophone = 1.0f;

    AvHelper::startMux();
    EXPECT_EQ(muxRunningForInput, 1);
    // With a period of 1.0 second there is no step at 0.5, the first at 1.0, and two more by 3.0.
    clock.advance(0.5);
    EXPECT_EQ(steps, 0);
    clock.advance(0.5);
    EXPECT_EQ(steps, 1);
    clock.advance(2.0);
    EXPECT_EQ(steps, 3);

    // Moved off the mapped channel, so that the return to 3 is endMux()'s doing and not left over.
    muxCurrentChannel = 5;
    AvHelper::endMux();
    EXPECT_EQ(muxRunningForInput, 0);
    EXPECT_EQ(muxCurrentChannel, 3);
    // Five more periods pass without a step, which shows that the timer was stopped and not merely
    // flagged as ended.
    clock.advance(5.0);
    EXPECT_EQ(steps, 3);

    // Too short a time per microphone, too few channels or 16-bit mode: nothing starts.
    muxTimePerMicrophone = 0.8f;
    AvHelper::startMux();
    EXPECT_EQ(muxRunningForInput, 0);
    // Each failing condition is put right before the next is broken, so one cause at a time stops
    // the start.
    muxTimePerMicrophone = 1.0f;
    platform::Defaults::standard().setInteger("fftBitMode", 0);
    AvHelper::startMux();
    EXPECT_EQ(muxRunningForInput, 0);
    platform::Defaults::standard().setInteger("fftBitMode", 1);
    device_->setInputPorts({VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Two", "usb-2", 2)});
    AvHelper::startMux();
    EXPECT_EQ(muxRunningForInput, 0);
    clock.advance(1.0);  // the settings store's write of the changes above
    // No timer may remain queued after the refused starts.
    EXPECT_EQ(clock.pending(), 0);
}

}  // namespace

namespace {

// A screen's answer to a route change on one onboard device whose active port changes: the
// headset plugged into the jack is a new input, the same port again is none.
TEST_F(AudioRouteTest, APortSwitchOnOneDeviceRebuildsTheScreensUnit) {
    // One port with one UID holds both microphones as data sources, so the port's identity alone
    // can't tell the headset from the internal microphone.
    AudioPortDescription onboard = VirtualAudioDevice::makePort(platform::kAudioPortBuiltInMic, "Built-in Audio",
                                                                "alsa_input.onboard", 2);
    for (const char* name : {"Internal Microphone", "Headset Microphone"}) {
        platform::AudioDataSourceDescription source;
        // The ID is the list's length before the append, so it equals the source's index: 0 for
        // internal, 1 for headset.
        source.dataSourceID = int(onboard.dataSources.size());
        source.dataSourceName = QString::fromLatin1(name);
        onboard.dataSources << source;
    }
    int rebuilds = 0;
    // Remembers the input between notifications and must outlive the observer that uses it. It
    // starts empty, so the first route counts as a new input.
    QString lastInput;
    platform::ObserverSet observers;
    observers.add(platform::kAudioSessionRouteChangeNotification, [&](const platform::Notification& n) {
        AvHelper::screenRouteChanged(
            n, lastInput, [] {}, [&] { ++rebuilds; });
    });
    const auto outputs = QList<AudioPortDescription>{
        VirtualAudioDevice::makePort(platform::kAudioPortBuiltInSpeaker, "Speaker", "Speaker", 2)};
    // The second number is the running total, not the rebuilds of that step: a repeated port
    // leaves it unchanged, and going back from 1 to 0 counts again, giving 3.
    const struct Step {
        int port;
        int rebuilds;
    } steps[] = {{0, 1}, {0, 1}, {1, 2}, {1, 2}, {0, 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.port);
        onboard.selectedDataSource = s.port;
        // The reason is the same in every step, including those that must not rebuild, so the
        // answer has to come from comparing the inputs.
        device_->changeRoute({onboard}, outputs, platform::AudioSessionRouteChangeReasonNewDeviceAvailable);
        // Lets the posted route change reach the observer before the total is read.
        QCoreApplication::processEvents();
        EXPECT_EQ(rebuilds, s.rebuilds);
    }
}

}  // namespace

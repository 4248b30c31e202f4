// The route detection and the profiles it leads to, on the devices a sound server reports:
// the maker's microphones are told by the product names their USB descriptors carry.
#include <gtest/gtest.h>

#include <memory>

#include "support/sound/RouteState.h"
#include "support/sound/SoundServerDevice.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "audio/calibration/Calibration.h"
#include "audio/calibration/CalibrationHooks.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/PulseAudioDevice.h"

namespace {

// Walks the default input through three USB microphones and back to the internal one, and checks
// what route detection and calibration make of each. The route state that getRouteName fills is
// shared and global, and the profile is built after it, so the order is source, route, flags,
// profile. The fixture resets that state only once the base class has a server running, and clears
// the calibration hooks before the base class tears down.
class SoundServerRouteTest : public SoundServerDeviceTest {
protected:
    void SetUp() override {
        SoundServerDeviceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns here as usual, so it has to be asked
        // for.
        if (IsSkipped() || HasFatalFailure()) return;
        resetRouteState(QStringLiteral("NoSuchModel9,9"));
    }
    void TearDown() override {
        CalibrationHooks::shared().reset();
        SoundServerDeviceTest::TearDown();
    }

    TempDataDir dir;
};

TEST_P(SoundServerRouteTest, MakerMicrophoneRulesFireForTheDevicesTheyAreWrittenFor) {
    const struct Row {
        PulseTestDaemon::Source source;  // empty name: the daemon's internal microphone
        const char* portType;
        int usb, testMic, precision;
        const char* model;
        float lowOffset;  // < 0: not checked
    } rows[] = {
        {{"quillet", "Quillet USB Test Microphone", "Quillet", "usb", "microphone", 1},
         "USBAudio",
         1,
         1,
         0,
         "MW5810",
         100.0f},
        {{"umik", "Umik-1 Gain: 18dB", "Umik-1", "usb", "microphone", 2}, "USBAudio", 1, 0, 0, "Umik-1", 118.0f},
        {{"sandry", "Sandry Precision", "Sandry", "usb", "microphone", 2}, "USBAudio", 1, 0, 1, "MW5830", 118.0f},
        {{"", "", "", "", "", 1}, "MicrophoneBuiltIn", 0, 0, 0, nullptr, -1.0f},
    };
    // The rows share one server and earlier sources stay loaded, so only the default decides the
    // route. The internal microphone comes last to show that the USB flags fall back to 0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.source.name.isEmpty() ? "internal" : r.source.name.toStdString());
        QString name = QStringLiteral("internal_mic");
        if (!r.source.name.isEmpty()) {
            ASSERT_GE(daemon.loadPipeSource(r.source), 0);
            name = r.source.name;
        }
        ASSERT_TRUE(daemon.setDefaultSource(name));
        // Read until the program's own connection has the new default: a PipeWire server tells
        // each client in its own time.
        ASSERT_TRUE(waitFor(
            [&] {
                device->refreshNow();
                return platform::AudioSession::sharedInstance().currentRoute().inputs.value(0).UID == name;
            },
            10000))
            << platform::AudioSession::sharedInstance().currentRoute().description().toStdString();
        // Must follow the wait: it works from the route as the program sees it at that moment.
        AvHelper::getRouteName();
        EXPECT_EQ(inputPortType, r.portType);
        EXPECT_EQ(usbInputActive, r.usb);
        EXPECT_EQ(usbTestMicActive, r.testMic);
        EXPECT_EQ(usbPrecisionMicActive, r.precision);
        EXPECT_EQ(inputGainSettable, 0) << "a source's gain is the user's volume, never ours";
        // Built anew in each pass, so the model and offset belong to the route just detected.
        auto profile = Calibration::initWithIndex(1, 0, 0);
        ASSERT_TRUE(profile);
        if (r.model) { EXPECT_EQ(profile->model, r.model); }
        if (r.lowOffset >= 0.0f) { EXPECT_EQ(profile->lowOffset, r.lowOffset); }
        // "Internal Microphone" is 19 characters long; whatever follows it in the name is left
        // open.
        if (!r.usb) { EXPECT_EQ(profile->name.left(19), QStringLiteral("Internal Microphone")); }
    }
}

// A TEST_P body runs only for the parameters it is instantiated with.
INSTANTIATE_SOUND_SERVER_TESTS(SoundServerRouteTest);

}  // namespace

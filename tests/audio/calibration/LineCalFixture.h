#pragma once
// The line calibration and channel-mapping screens on the stepped virtual device, with the
// accessory emulator available, a fake clock and a fresh data folder. A screen is presented
// from a host screen, as the settings menu does.
#include <memory>
#include <vector>

#include <QLineEdit>
#include <QTest>

#include "support/sound/SteppedAudio.h"
#include "../accessory/PloverboxFixture.h"
#include "support/files/WavWriter.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/MeasurementFilters.h"
#include "platform/ui/Application.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

class LineCalFixture : public PloverboxFixture {
protected:
    void SetUp() override {
        PloverboxFixture::SetUp();
        platform::setLogEcho(false);
        platform::Defaults::standard().registerDefaults(GeneratorPanel::appDefaultsDictionary());
        device = useSteppedVirtualDevice();
        // An emulator left attached by an earlier test would scale the input.
        for (auto& g : platform::emulatedAccessoryInputGain) g = 1.0f;
        resetInputSums();
        inputMuteDone = 1;
        resetFilterStates();
        optionalInputStereo = false;
        currentLineRange = 0;
        host = std::make_unique<platform::ViewController>();
        host->loadViewIfNeeded();
    }
    void TearDown() override {
        screens.clear();
        host.reset();
        store.reset();
        calibrationsStore = nullptr;
        AvHelper::resetForTesting();
        platform::NotificationCenter::defaultCenter().removeAll();
        PloverboxFixture::TearDown();
    }

    // Presents a screen from the host; the fixture keeps it until the test ends.
    template <class VC>
    VC* present() {
        auto vc = std::make_unique<VC>();
        VC* raw = vc.get();
        screens.push_back(std::move(vc));
        host->presentViewController(raw, false);
        return raw;
    }

    // The ways a screen closes other than by its Done: Esc, the program's window closing, the
    // opener dismissing it, the screen destroyed (every screen the fixture keeps).
    enum ClosePath { Escape, WindowClosed, OpenerDismisses, Destroyed };
    static constexpr ClosePath kClosePaths[] = {Escape, WindowClosed, OpenerDismisses, Destroyed};
    void closeBy(ClosePath path, QWidget* screen) {
        switch (path) {
        case Escape:
            QTest::keyClick(screen, Qt::Key_Escape);
            break;
        case WindowClosed:
            platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
            break;
        case OpenerDismisses:
            host->dismissViewController(false);
            break;
        case Destroyed:
            screens.clear();
            break;
        }
    }
    // The host shows nothing and the screens are gone, for the next path.
    void clearScreens() {
        if (host->presentedViewController()) host->dismissViewController(false);
        screens.clear();
    }

    // Runs the device and the clock together, one 20 ms buffer at a time.
    void run(double seconds) {
        for (int i = 0; i < int(seconds / 0.02 + 0.5); ++i) {
            device->step(960);
            clock.advance(0.02);
        }
    }

    // Types text into a field as the user would (replacing what it shows).
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // A store holding one microphone profile and the three line profiles, current.
    // Its profiles belong to the current route, so the route's restore keeps them.
    Calibrations* makeStore(bool withMic = true, bool withLine = true) {
        store = std::make_unique<Calibrations>();
        AvHelper::getRouteName();
        const uint64_t route = Calibration::uniqueIdForCurrentRoute();
        auto add = [this, route](int type, int mapped) {
            auto c = std::make_shared<Calibration>();
            c->inputType = type;
            c->mappedChannel = mapped;
            c->name = QString("profile %1").arg(type);
            c->routeID = route;
            store->calibs.push_back(c);
            store->calIndices.push_back(int(store->calibs.size()) - 1);
            return c;
        };
        if (withMic) add(CalibrationInputMic, 0);
        if (withLine) {
            store->currentLineCalibration = add(CalibrationInputLine, 1);
            store->currentLineCalibrationL = add(CalibrationInputLineLeft, 1);
            store->currentLineCalibrationR = add(CalibrationInputLineRight, 1);
        }
        store->currentCalIndex = 0;
        store->hasRouteList = true;
        calibrationsStore = store.get();
        return store.get();
    }

    // A 16-bit WAV of `frames` frames and `channels` channels; fill(frame, channel) gives the sample.
    QString writeWav(const QString& name, int channels, int frames, const std::function<float(int, int)>& fill) {
        const QString path = data.file(name);
        EXPECT_TRUE(writeTestWav(path, channels, frames, fill)) << path.toStdString();
        return path;
    }

    void setInputChannels(int channels) {
        auto inputs = device->availableInputs();
        inputs[0].channels = channels;
        device->setInputPorts(inputs);
    }
    // A USB audio input with that many channels, the only input.
    void setUsbInput(int channels) {
        device->setInputPorts({platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "USB Audio",
                                                                      "usb-audio-1", channels)});
    }

    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<platform::ViewController> host;
    std::vector<std::unique_ptr<QWidget>> screens;
    std::unique_ptr<Calibrations> store;
};

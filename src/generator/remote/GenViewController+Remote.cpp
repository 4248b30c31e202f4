// The generator and the wireless peer: every waveform, octave-mode, on/off and output-mode
// change goes to the companion's generator as it happens, and a full picture of both sides once
// after each connection. Received commands set this generator through StreamGenDelegate; the
// link lets them through only with the user's setting on and an accepted peer, and the
// signal type and output mode are checked again here (0..3).
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenFrequencyMath.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "link/StreamComm.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "generator/GeneratorSettingKeys.h"

void sendRemoteGenCommand(int command, int value) {
    switch (command) {
    case kCmdGenOn:
    case kCmdGenOff:
        sendRemoteGenOnState(command == kCmdGenOn);
        break;
    case kCmdOutputMode:
        sendRemoteGenOutputMode(value);
        break;
    case kCmdSignalType:
        sendRemoteGenSignalType(value);
        break;
    case kCmdOctaveMode:
        sendRemoteGenOctaveMode(value);
        break;
    default:
        break;
    }
}

void GenViewController::syncRemoteGen() {
    auto side = [](bool right) {
        sendRemoteGenSignalType(right ? genSignalTypeR.load() : genSignalTypeL.load());
        sendRemoteGenOctaveMode(right ? genOctaveModeR.load() : genOctaveModeL.load());
        sendRemoteGenFrequency(right ? genFrequencyR.load() : genFrequencyL.load());
        sendRemoteGenLevel(right ? genLevelR.load() : genLevelL.load());
    };
    // The local output mode is left as it is (no side switch between the groups, which would
    // replace a mono or balanced choice here); the closing command gives the peer this mode.
    if (genOutputMode.load() == OutputModeRight) {
        sendRemoteGenOutputMode(OutputModeLeft);
        side(false);
        side(true);
    } else {
        sendRemoteGenOutputMode(OutputModeRight);
        side(true);
        side(false);
        sendRemoteGenOutputMode(genOutputMode.load());
    }
}

void GenViewController::becomeLinkDelegate() {
    if (streamCommInstance && !closed_) streamCommInstance->setDelegate(this);
}

void GenViewController::openCommandWindow() {
    if (streamCommInstance && streamCommInstance->delegate() == this) streamCommInstance->checkCommandCapability();
}

void GenViewController::leaveLinkDelegate() {
    if (streamCommInstance && streamCommInstance->delegate() == this) streamCommInstance->setDelegate(nullptr);
}

void GenViewController::forceGenOnState(bool on) {
    platform::logf("forceOn:%d", on ? 1 : 0);
    if (genOnSwitch) {
        QSignalBlocker b(genOnSwitch);
        genOnSwitch->setChecked(on);
    }
    genOnSwitchChanged(on);  // applies the gate and tells the peer
}

void GenViewController::setGenFrequency(double hz, bool updateUI) {
    const auto f = genfreq::clampFrequency(hz, genMaxFrequency.load());
    if (!f) return;
    genFrequencyL = *f;
    setSineFrequency(0, *f);
    refreshWarble();
    const QString text = QString::asprintf("%1.0f Hz", *f);
    if (ringView) ringView->frequencyLabel->setText(text);
    platform::Defaults::standard().setDouble(generatorkeys::kCurrentFrequency, *f);
    setFilterFromFrequency(*f);
    if (updateUI) {
        if (frequencyField && !frequencyField->hasFocus()) frequencyField->setText(text);
        setRingsFromFrequency(*f);
        setSliderPositionFromFrequency(*f);
    }
    syncPanel();
}

void GenViewController::setGenOctaveMode(int32_t mode) {
    const bool noise = genSignalTypeL.load() > SignalTypeSquare;
    if (noise && mode >= 5) mode = OctaveModeOctaveBandNoise;
    if (!noise && mode >= 3) mode = OctaveModeOctave;
    if (mode < 0) return;
    genOctaveModeL = mode;
    auto& d = platform::Defaults::standard();
    (noise ? pinkModeSelection_ : sineModeSelection_) = mode;
    d.setInteger(noise ? generatorkeys::kPinkModeSelection : generatorkeys::kSineModeSelection, mode);
    d.setInteger(generatorkeys::kOctaveMode, mode);
    showOctaveControlImage();
    if (!rightEdited()) resnapEditedFrequency();  // the peer's mode is the left side's
    setFilterFromFrequency(genFrequencyL.load());
}

// The generator's waveform, frequency-mode, output, on/off, warble, phase, burst and speaker
// controls. Programmatic updates of a control never run its action (signals are blocked).
#include <cmath>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "audio/AudioSettingKeys.h"
#include "generator/GeneratorSettingKeys.h"

namespace {
platform::Defaults& defaults() { return platform::Defaults::standard(); }
}  // namespace

// ---- waveform ----

void GenViewController::setSignalType(int segment) {
    // Cleared here as well as in setGenSignalType, because that method returns early for a segment
    // outside 0..3 and would then leave the flag set.
    render_.bufferPlaybackRunning.store(false);
    setGenSignalType(segment);
}

// Stores the waveform for the edited side and brings back the octave mode last used with that kind
// of signal. The controls are updated before resnapEditedFrequency, because the snap goes by the
// button checked in octaveControl, not by the stored mode.
void GenViewController::setGenSignalType(int type) {
    if (type < SignalTypeSine || type > SignalTypePinkNoise) return;  // from the peer too: 0..3 only
    render_.bufferPlaybackRunning.store(false);
    platform::logf("new signalMode=%d", type);
    const bool right = rightEdited();
    // Waveforms above SignalTypeSquare count as noise. Tone and noise remember their modes
    // separately on each side, so pink noise on the right takes its mode from pinkModeSelectionR_.
    const int mode = modeSelection(right, type > SignalTypeSquare);
    if (type > SignalTypeSquare && mode == OctaveModeThirdOctave) platform::logf(" it's third");
    (right ? genSignalTypeR : genSignalTypeL) = type;
    (right ? genOctaveModeR : genOctaveModeL) = mode;
    defaults().setInteger(right ? generatorkeys::kSignalModeR : generatorkeys::kSignalMode, type);
    setSignalControlImage();
    setLevelSliderPosition(type);
    sendRemoteGenCommand(kCmdSignalType, type);
    showOctaveControlImage();
    resnapEditedFrequency();
    setPhaseText();
}

// Takes the same steps as setGenSignalType but leaves the checked button in signalControlNew
// alone. The panel is still synced, by way of resnapEditedFrequency and updateFrequencyField.
void GenViewController::setSignalTypeNew(int segment) {
    if (segment < SignalTypeSine || segment > SignalTypePinkNoise) return;
    render_.bufferPlaybackRunning.store(false);
    const bool right = rightEdited();
    (right ? genSignalTypeR : genSignalTypeL) = segment;
    const int mode = modeSelection(right, segment > SignalTypeSquare);
    (right ? genOctaveModeR : genOctaveModeL) = mode;
    if (ringView) ringView->refresh();
    sendRemoteGenCommand(kCmdSignalType, segment);
    defaults().setInteger(right ? generatorkeys::kSignalModeR : generatorkeys::kSignalMode, segment);
    // As in the ring layout, each waveform plays at its own remembered level.
    setLevelSliderPosition(segment);
    setPhaseText();
    showOctaveControlImage();
    resnapEditedFrequency();
}

void GenViewController::setSignalControlImage() {
    const int type = editedSignalType();
    if (type < 0 || type > 3) return;
    if (signalControlNew) {
        // The blocker silences the group, not the button itself, so actions connected to the
        // group's signals stay quiet.
        QSignalBlocker b(signalControlNew);
        if (auto* button = signalControlNew->button(type)) button->setChecked(true);
    }
    if (ringView) ringView->refresh();
    showOctaveControlImage();
    syncPanel();
}

// ---- frequency mode ----

void GenViewController::octaveControlChanged(int s) {
    const bool right = rightEdited();
    const int w = editedSignalType();
    const bool noise = w > SignalTypeSquare;
    // Stays -1 for segment 1 with noise, which has no third-octave mode, and for an unknown
    // segment. The current mode is then kept, and the steps below save and show that one.
    int mode = -1;
    if (s == 2)
        mode = noise ? OctaveModeOctaveBandNoise : OctaveModeOctave;
    else if (s == 1 && !noise)
        mode = OctaveModeThirdOctave;
    else if (s == 0)
        mode = noise ? OctaveModeFullBandNoise : OctaveModeFine;
    if (mode >= 0) {
        (right ? genOctaveModeR : genOctaveModeL) = mode;
        rememberModeSelection(right, noise, mode);
    }
    defaults().setInteger(right ? generatorkeys::kOctaveModeR : generatorkeys::kOctaveMode,
                          right ? genOctaveModeR.load() : genOctaveModeL.load());
    if (!right) sendRemoteGenCommand(kCmdOctaveMode, genOctaveModeL.load());
    showOctaveControlImage();
    // Has to follow showOctaveControlImage, since the snap reads the segment which that call has
    // just checked.
    resnapEditedFrequency();
}

// Steps the edited side through the modes of its signal kind. Tones go 0, 1, 2 and back to 0;
// noise alternates between 3 and 4.
void GenViewController::setNextMode() {
    const bool right = rightEdited();
    const bool noise = editedSignalType() > SignalTypeSquare;
    int mode = right ? genOctaveModeR.load() : genOctaveModeL.load();
    // The maximum lifts a leftover tone mode into the noise range: from mode 1 the next would be
    // 2, which becomes 3. From mode 4 the sum reaches 5 and wraps to 3.
    if (noise)
        mode = (mode + 1 >= 5) ? OctaveModeOctaveBandNoise : std::max(mode + 1, int(OctaveModeOctaveBandNoise));
    else
        mode = (mode + 1 >= 3) ? OctaveModeOctave : mode + 1;
    (right ? genOctaveModeR : genOctaveModeL) = mode;
    rememberModeSelection(right, noise, mode);
    defaults().setInteger(right ? generatorkeys::kOctaveModeR : generatorkeys::kOctaveMode, mode);
    showOctaveControlImage();
    resnapEditedFrequency();
}

// Returns a reference to one of four members, so rememberModeSelection can assign through it while
// other callers just read.
int& GenViewController::modeSelection(bool right, bool noise) {
    return noise ? (right ? pinkModeSelectionR_ : pinkModeSelection_)
                 : (right ? sineModeSelectionR_ : sineModeSelection_);
}

// The member and its setting are picked by the same two flags; keep both choices in step, or a
// mode is saved under another side's or signal kind's key.
void GenViewController::rememberModeSelection(bool right, bool noise, int mode) {
    modeSelection(right, noise) = mode;
    defaults().setInteger(noise ? (right ? generatorkeys::kPinkModeSelectionR : generatorkeys::kPinkModeSelection)
                                : (right ? generatorkeys::kSineModeSelectionR : generatorkeys::kSineModeSelection),
                          mode);
}

void GenViewController::setupOctaveMode() {
    const bool right = rightEdited();
    const bool noise = editedSignalType() > SignalTypeSquare;
    (right ? genOctaveModeR : genOctaveModeL) = modeSelection(right, noise);
    showOctaveControlImage();
    // The stored frequency stays as it was typed: opening the screen is no choice of a mode.
}

void GenViewController::showOctaveControlImage() {
    const int m = rightEdited() ? genOctaveModeR.load() : genOctaveModeL.load();
    struct Row {
        int segment;
        int segmentOneEnabled;  // 1 on, 0 off, -1 unchanged
    };
    // The row number is the mode. Mode 3, for example, checks segment 2 and disables segment 1,
    // while mode 0 checks the same segment with segment 1 enabled.
    static constexpr Row kRows[5] = {{2, 1}, {1, 1}, {0, -1}, {2, 0}, {0, 0}};
    if (octaveControl && m >= 0 && m < 5) {
        QSignalBlocker b(octaveControl);
        if (auto* button = octaveControl->button(kRows[m].segment)) button->setChecked(true);
        if (kRows[m].segmentOneEnabled >= 0)
            if (auto* one = octaveControl->button(1)) one->setEnabled(kRows[m].segmentOneEnabled == 1);
        const bool noise = m >= OctaveModeOctaveBandNoise;
        // Segments 0 and 2 mean different modes for tones and noise, so their labels change with
        // the mode. octaveControlChanged makes the matching choice when one is pressed.
        if (auto* b0 = octaveControl->button(0)) b0->setText(noise ? "Full" : "Fine");
        if (auto* b2 = octaveControl->button(2)) b2->setText(noise ? "Oct Band" : "Octave");
    }
    if (ringView) ringView->refresh();
}

void GenViewController::resnapEditedFrequency() {
    // The edited side to its mode's point at or above it; only a mode or waveform the user
    // (or the peer) chose does this, never a refresh of the controls.
    setClosestOctaveFrequencyTo(std::trunc(editedFrequency()));
}

// ---- output routing ----

void GenViewController::outputButtonPressed(int mode) {
    if (mode < OutputModeLeft || mode > OutputModeBalanced) return;
    genOutputMode = mode;
    defaults().setInteger(audiokeys::kOutputMode, mode);
    setupViewsForOrientation();
}

void GenViewController::genOutputModeChanged(int segment) {
    setGenOutputModeTo(segment);
    sendRemoteGenCommand(kCmdOutputMode, segment);
}

// Applies a mode without sending it, so one that came from the peer is not sent back;
// genOutputModeChanged does the sending for a local choice.
void GenViewController::setGenOutputModeTo(int mode) {
    if (mode < OutputModeLeft || mode > OutputModeBalanced) return;  // from the peer too: 0..3 only
    genOutputMode = mode;
    defaults().setInteger(audiokeys::kOutputMode, mode);
    if (interfaceAccessoryPresent.load()) Ploverbox::setOutputStereoMode(mode);
    setupViewsForOrientation();
}

// ---- on/off ----

void GenViewController::genOnSwitchChanged(bool on) {
    setPlayStopState(on);
    sendRemoteGenCommand(on ? kCmdGenOn : kCmdGenOff, 0);
}

void GenViewController::setPlayStopState(bool on) {
    const bool right = rightEdited();
    // Read before the gate changes and before the sweep is stopped, since those steps alter the
    // state tested here. A checked sweep switch counts even if neither running flag is set.
    const bool wasSweeping = continuousSweepRunning_ || (runSweepSwitch && runSweepSwitch->isChecked()) ||
                             sweepRunning_;
    (right ? genGateR : genGateL) = on ? 1 : 0;
    if (genGateL.load() || genGateR.load()) {
        if (wasSweeping) {
            // The sweep stops (its stop closes both gates); the side being edited plays.
            stopSweep();
            setSweepSwitches(false, false);
            (right ? genGateR : genGateL) = 1;
        }
        playing_ = true;
    } else {
        playing_ = false;
    }
    setPlayStopButton();
    setGenOnSwitch();
}

void GenViewController::setGenOnSwitch() {
    if (!genOnSwitch) return;
    // Without the blocker, showing the state could run genOnSwitchChanged, which would set the
    // gate again and send another command to the peer.
    QSignalBlocker b(genOnSwitch);
    genOnSwitch->setChecked((rightEdited() ? genGateR.load() : genGateL.load()) != 0);
    syncPanel();
}

void GenViewController::playStopButtonPressed() {
    // A reference is needed so that the toggle changes the shared gate itself. Just the edited
    // side is flipped; the other gate keeps its state.
    auto& gate = rightEdited() ? genGateR : genGateL;
    gate = gate.load() ? 0 : 1;
    setPlayStopButton();
    setGenOnSwitch();
}

// playing_ follows the edited side alone. With the left gate open and the closed right side being
// edited, it becomes false and the button reads Play.
void GenViewController::setPlayStopButton() {
    const bool on = (rightEdited() ? genGateR.load() : genGateL.load()) != 0;
    playing_ = on;
    if (ringView) ringView->playStopButton->setText(on ? "Pause" : "Play");
}

// ---- warble ----

void GenViewController::wobbleButtonPressed() {
    platform::logf("Wobble button touched");
    // The new state is stored before doWobble runs, because doWobble reads genWarbleOn to choose
    // between starting and stopping.
    genWarbleOn = genWarbleOn.load() ? 0 : 1;
    doWobble();
    defaults().setInteger(generatorkeys::kWobble, genWarbleOn.load());
}

void GenViewController::wobbleSwitchChanged(bool on) {
    genWarbleOn = on ? 1 : 0;
    doWobble();
    defaults().setInteger(generatorkeys::kWobble, genWarbleOn.load());
}

// Brings the warble and both of its controls into line with genWarbleOn, whichever control was
// used. Callers set the flag first and save it afterwards.
void GenViewController::doWobble() {
    if (genWarbleOn.load())
        startWarble();
    else
        stopWarble();
    if (ringView) ringView->wobbleButton->setChecked(genWarbleOn.load() != 0);
    if (wobbleSwitch) {
        // Keeps the switch from calling wobbleSwitchChanged again while its state is being shown.
        QSignalBlocker b(wobbleSwitch);
        wobbleSwitch->setChecked(genWarbleOn.load() != 0);
    }
}

// ---- phase ----

void GenViewController::setPhaseText() {
    const bool tone = genSignalTypeL.load() <= SignalTypeSquare;
    // The comparison is exact: 1000 Hz against 1000.5 Hz hides the phase controls and releases the
    // lock.
    const bool equal = genFrequencyL.load() == genFrequencyR.load();
    const int mode = genOutputMode.load();
    const bool shown = tone && mode == OutputModeRight && equal;
    if (phaseField) phaseField->setVisible(shown);
    if (phaseLabel) phaseLabel->setVisible(shown);
    if (speakerSwitch) speakerSwitch->hide();
    // The lock covers more than the visible field does: in OutputModeLeft the offset is applied
    // and the lock held while the field stays hidden.
    if (tone && (mode == OutputModeLeft || mode == OutputModeRight) && equal) {
        setGenPhaseOffset(genPhaseDeg.load());
        genPhaseLock = 1;
    } else {
        genPhaseLock = 0;
    }
    // A field with focus is left alone, so a refresh does not overwrite a phase that is being
    // typed.
    if (phaseField && !phaseField->hasFocus()) phaseField->setText(QString::asprintf("%g\u00ba", genPhaseDeg.load()));
}

void GenViewController::processPhaseText(const QString& text) {
    const auto typed = genctl::parseNumber(text);
    // Text that is no number and a number typedPhase turns down both end as an empty result, and
    // the stored phase then stays as it was.
    const auto p = typed ? genctl::typedPhase(*typed) : std::nullopt;
    if (p) {
        genPhaseDeg = *p;
        defaults().setDouble(generatorkeys::kGeneratorPhase, *p);
    }
    // Focus is dropped before setPhaseText, which skips a focused field; otherwise the typed text
    // would remain instead of the stored phase.
    if (phaseField) phaseField->clearFocus();
    setPhaseText();
}

// ---- bursts ----

void GenViewController::processBurstText(bool onTime, const QString& text) {
    const auto typed = genctl::parseNumber(text);
    if (typed) {
        // onTime picks the conversion, the target and the setting together. The converted value is
        // what gets stored, so it may differ from the number typed.
        const double v = onTime ? genctl::burstOnMs(*typed) : genctl::burstPeriod(*typed);
        (onTime ? render_.repetitionMs : render_.repetitionRate).store(v);
        defaults().setDouble(onTime ? generatorkeys::kRepetitionMs : generatorkeys::kRepetitionRate, v);
    }
    // Runs after failed input too, so text that could not be parsed gives way to the stored
    // values.
    showRepetitionFields();
}

void GenViewController::showRepetitionFields() {
    if (burstMsTextField) burstMsTextField->setText(QString::asprintf("%g ms", render_.repetitionMs.load()));
    // Despite its name, repetitionRate holds a period in seconds: it is filled from burstPeriod
    // and shown with the unit s.
    if (burstRepetitionRate) burstRepetitionRate->setText(QString::asprintf("%g s", render_.repetitionRate.load()));
}

// ---- speaker ----

void GenViewController::speakerChanged(bool on) {
    // Set before the route is forced, so code that reads speakerOverride during the route change
    // already finds the new choice.
    speakerOverride = on ? 1 : 0;
    AvHelper::forceAudioSpeakerOutput(on);
    defaults().setInteger(generatorkeys::kOutputOverride, speakerOverride.load());
}

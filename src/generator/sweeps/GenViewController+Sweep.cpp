// Logarithmic sweeps of the left sine on 50 ms steps, the sweep fields, and the four presets
// with their chooser. A sweep only retunes the oscillator: the set frequency never changes.
#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "audio/engine/Synthesis.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "generator/sweeps/sweepSaveTypeVC.h"
#include "platform/Defaults.h"
#include "generator/GeneratorSettingKeys.h"

namespace {
// Used both as the timer period and for the per-step factor in startSweep, so the two must stay
// equal for a sweep to last its set time. A 4 second sweep takes about 4 / 0.05 = 80 steps.
constexpr double kStepSeconds = 0.05;
// The three key tables share one index: entry i of each belongs to preset slot i (0 to 3).
const char* const kPresetLowKeys[4] = {generatorkeys::kSweepPresetLow1, generatorkeys::kSweepPresetLow2,
                                       generatorkeys::kSweepPresetLow3, generatorkeys::kSweepPresetLow4};
const char* const kPresetHighKeys[4] = {generatorkeys::kSweepPresetHigh1, generatorkeys::kSweepPresetHigh2,
                                        generatorkeys::kSweepPresetHigh3, generatorkeys::kSweepPresetHigh4};
const char* const kPresetTimeKeys[4] = {generatorkeys::kSweepPresetTime1, generatorkeys::kSweepPresetTime2,
                                        generatorkeys::kSweepPresetTime3, generatorkeys::kSweepPresetTime4};
}  // namespace

// Signals are blocked because runSweepSwitchChanged toggles the state: a signal sent by setting
// the switch from code could flip a sweep that has just been started or stopped.
void GenViewController::setSweepSwitches(bool single, bool continuous) {
    if (runSweepSwitch) {
        QSignalBlocker b(runSweepSwitch);
        runSweepSwitch->setChecked(single);
    }
    if (continuousSweepSwitch) {
        QSignalBlocker b(continuousSweepSwitch);
        continuousSweepSwitch->setChecked(continuous);
    }
}

// Both gates stay shut while the oscillator is retuned, and the left one opens at the end, so the
// jump to the low limit is not heard. The callers set the running flags themselves.
void GenViewController::startSweep() {
    genGateL = 0;
    genGateR = 0;
    setGenOnSwitch();
    if (genWarbleOn.load()) wobbleButtonPressed();  // the warble goes off (and its switch follows)
    // Stored limits are not trusted: the sweep runs inside the frequency and time ranges.
    const double maxF = genMaxFrequency.load();
    // A rejected value is replaced and written back, so the fields and modSweep use the corrected
    // limits. The high fallback respects the maximum: with a maximum of 15000 it is 15000, not
    // 20000.
    genSweepLowHz = genctl::sweepFrequency(genSweepLowHz.load(), maxF).value_or(20.0);
    genSweepHighHz = genctl::sweepFrequency(genSweepHighHz.load(), maxF).value_or(std::min(20000.0, maxF));
    genSweepSeconds = genctl::sweepSeconds(genSweepSeconds.load()).value_or(4.0);
    freqSweep_ = genSweepLowHz.load();
    setSineFrequency(1, freqSweep_);
    genSweepFactor_ = logSweepFactor(kStepSeconds);
    sweepTimer_.start(kStepSeconds, [this] { modSweep(); });
    genGateL = 1;
    playing_ = true;
    setPlayStopButton();
}

// Works as a toggle on sweepRunning_ and does not read the wanted state from the switch, so
// doSweepPreset can call it too. A continuous sweep also keeps sweepRunning_ true, so a call
// during one ends it.
void GenViewController::runSweepSwitchChanged() {
    const bool was = sweepRunning_;
    sweepRunning_ = !sweepRunning_;
    if (continuousSweepRunning_) {
        setSweepSwitches(runSweepSwitch && runSweepSwitch->isChecked(), false);
        continuousSweepRunning_ = false;
        if (sweepRunning_)
            startSweep();
        else
            stopSweep();
    } else if (was) {
        stopSweep();
    } else {
        startSweep();
    }
    // stopSweep may have cleared the flags, and a preset gets here without a click on the switch,
    // so both switches are set from the flags last.
    setSweepSwitches(sweepRunning_, continuousSweepRunning_);
}

void GenViewController::continuousSweepChanged(bool on) {
    if (genOnSwitch) {
        QSignalBlocker b(genOnSwitch);
        genOnSwitch->setChecked(false);
    }
    // stopSweep clears both running flags, so a single sweep has to be ended before
    // continuousSweepRunning_ and sweepRunning_ are set below.
    if (runSweepSwitch && runSweepSwitch->isChecked()) {
        setSweepSwitches(false, on);
        stopSweep();
    }
    continuousSweepRunning_ = on;
    if (!on) {
        stopSweep();
    } else {
        sweepRunning_ = true;
        startSweep();
    }
    setSweepSwitches(false, continuousSweepRunning_);
}

// Timer step: multiplying by a constant factor gives equal frequency ratios in equal times, which
// makes the sweep logarithmic. The first argument of setSineFrequency is 0 for these steps and 1
// where the frequency jumps: at the start, the wrap and the stop.
void GenViewController::modSweep() {
    freqSweep_ *= genSweepFactor_;
    setSineFrequency(0, freqSweep_);
    auto* panel = GeneratorPanelPopUp::shared();
    if (panelSweep_ && panel) {
        panel->currSweepFreq = float(freqSweep_);
        panel->updateSweepFreq();
    }
    // Slider, field and ring label follow the swept frequency, while genFrequencyL keeps the set
    // one for stopSweep to restore.
    auto show = [this](double f) {
        setSliderPositionFromFrequency(f);
        const QString t = QString::asprintf("%1.0f Hz", f);
        if (frequencyField) frequencyField->setText(t);
        if (ringView) ringView->frequencyLabel->setText(t);
    };
    show(freqSweep_);
    // The limit is tested after the step, so the last step may pass it: from 100 Hz with a factor
    // of 1.1 and a high limit of 120, the steps are 110 and 121, and then the sweep wraps to 100
    // or stops.
    if (freqSweep_ >= genSweepHighHz.load()) {
        if (continuousSweepRunning_) {
            freqSweep_ = genSweepLowHz.load();
            setSineFrequency(1, freqSweep_);
            show(freqSweep_);
        } else {
            stopSweep();
        }
    }
}

// Ends a single, continuous or panel sweep and puts the oscillator, slider and field back to the
// set left frequency.
void GenViewController::stopSweep() {
    // The flag is cleared before the panel is told, so if the panel calls back into this method it
    // is not told a second time.
    if (panelSweep_) {
        panelSweep_ = false;
        if (auto* panel = GeneratorPanelPopUp::shared()) panel->stopSweep();
    }
    sweepRunning_ = false;
    genGateL = 0;
    genGateR = 0;
    continuousSweepRunning_ = false;
    setSineFrequency(1, genFrequencyL.load());
    setSliderPositionFromFrequency(genFrequencyL.load());
    updateFrequencyField();
    setSweepSwitches(false, false);
    sweepTimer_.stop();
    setGenOnSwitch();
    setPlayStopButton();
}

void GenViewController::setSweepFields() {
    if (sweepLowTextField) sweepLowTextField->setText(QString::asprintf("%5.1f Hz", genSweepLowHz.load()));
    if (sweepHighTextField) sweepHighTextField->setText(QString::asprintf("%5.1f Hz", genSweepHighHz.load()));
    if (sweepTimeTextField) sweepTimeTextField->setText(QString::asprintf("%1.1f Sec", genSweepSeconds.load()));
}

// which is 0 for the low limit, 1 for the high limit and 2 for the time. Text that does not parse
// or is out of range changes neither the value nor the setting, and the field is rewritten with
// the value in force. During a sweep, a new high limit counts from the next step and a new low
// limit from the next wrap, but a new time waits for startSweep to compute the factor.
void GenViewController::processSweepText(int which, const QString& text) {
    auto& d = platform::Defaults::standard();
    const auto typed = genctl::parseNumber(text);
    if (which == 2) {
        if (const auto t = typed ? genctl::sweepSeconds(*typed) : std::nullopt) {
            genSweepSeconds = *t;
            d.setDouble(generatorkeys::kSweepTime, *t);
        }
        if (sweepTimeTextField) sweepTimeTextField->setText(QString::asprintf("%1.1f Sec", genSweepSeconds.load()));
        return;
    }
    auto& var = which == 0 ? genSweepLowHz : genSweepHighHz;
    if (const auto f = typed ? genctl::sweepFrequency(*typed, genMaxFrequency.load()) : std::nullopt) {
        var = *f;
        d.setDouble(which == 0 ? generatorkeys::kSweepLowFrequency : generatorkeys::kSweepHighFrequency, *f);
    }
    // Only the display is rounded: an accepted 99.6 is kept as 99.6 and shown as 100 Hz.
    if (QLineEdit* field = which == 0 ? sweepLowTextField : sweepHighTextField)
        field->setText(QString::asprintf("%1.0f Hz", var.load()));
}

// The values are taken as stored, without a range check; startSweep corrects them when a preset is
// run.
void GenViewController::loadSweepPresets() {
    auto& d = platform::Defaults::standard();
    for (int i = 0; i < 4; ++i) {
        presetLow_[i] = d.floatForKey(kPresetLowKeys[i]);
        presetHigh_[i] = d.floatForKey(kPresetHighKeys[i]);
        presetTime_[i] = d.floatForKey(kPresetTimeKeys[i]);
        if (sweepPresets[i])
            sweepPresets[i]->setText(genctl::sweepPresetTitle(presetLow_[i], presetHigh_[i], presetTime_[i]));
    }
}

void GenViewController::doSweepPreset(int index) {
    if (index < 0 || index > 3) return;
    genSweepLowHz = presetLow_[index];
    genSweepHighHz = presetHigh_[index];
    genSweepSeconds = presetTime_[index];
    // This toggles, so a preset chosen during a sweep stops that sweep. The fields are filled
    // afterwards because startSweep may have corrected the limits.
    runSweepSwitchChanged();
    setSweepFields();
}

void GenViewController::storeSweepPreset() {
    // One chooser at a time: the pointer is cleared again in popoverControllerDidDismissPopover.
    if (popoverController_) return;
    auto* chooser = new sweepSaveTypeVC(0);
    chooser->setGenVC(this);
    // Cleared before the chooser opens, so an earlier choice cannot make an outside click store a
    // preset.
    presetChosen_ = false;
    chooser->setResultPointer([this](int row) {
        sweepPresetNumber_ = row;
        presetChosen_ = true;
    });
    popoverController_ = new platform::PopoverController(chooser, this);
    popoverController_->setDelegate(this, this);
    popoverController_->setPopoverContentSize(QSize(260, 176));
    // The popover is anchored to at most the first 100 pixels of the button's width.
    QRect from = sweepSave ? sweepSave->rect() : QRect();
    if (from.width() > 100) from.setWidth(100);
    popoverController_->presentPopoverFromRect(from, sweepSave ? static_cast<QWidget*>(sweepSave) : this, true);
}

bool GenViewController::popoverControllerShouldDismissPopover(platform::PopoverController*) {
    // Only a row choice stores; a click outside the chooser just closes it.
    if (!presetChosen_) return true;
    // Consumed at once, so a second call for the same closing does not store again.
    presetChosen_ = false;
    const int n = sweepPresetNumber_;
    if (n < 0 || n > 3) return true;
    // Row n is the slot index, so row 0 fills "Sweep Preset 1". Memory, settings and button title
    // are updated together to stay in step.
    presetLow_[n] = float(genSweepLowHz.load());
    presetHigh_[n] = float(genSweepHighHz.load());
    presetTime_[n] = float(genSweepSeconds.load());
    auto& d = platform::Defaults::standard();
    d.setFloat(kPresetLowKeys[n], presetLow_[n]);
    d.setFloat(kPresetHighKeys[n], presetHigh_[n]);
    d.setFloat(kPresetTimeKeys[n], presetTime_[n]);
    if (sweepPresets[n])
        sweepPresets[n]->setText(genctl::sweepPresetTitle(presetLow_[n], presetHigh_[n], presetTime_[n]));
    return true;
}

void GenViewController::popoverControllerDidDismissPopover(platform::PopoverController* popover) {
    if (popover == popoverController_) popoverController_ = nullptr;
    // Deletion is deferred because the popover may still be running the code that made this call.
    if (popover) popover->deleteLater();
}

// ---- the pop-up panel hosted by this screen ----

void GenViewController::panelButtonPressed() {
    if (auto* panel = GeneratorPanelPopUp::shared()) panel->toggleGenerator(this);
    refreshControls();
}

void GenViewController::changeSweepState(bool running) {
    if (running) {
        // A running sweep is stopped first because stopSweep clears panelSweep_ and sweepRunning_,
        // which are set just below. The right gate is opened after startSweep, which shuts both
        // gates.
        if (sweepRunning_ || continuousSweepRunning_) stopSweep();
        panelSweep_ = true;
        sweepRunning_ = true;
        setSweepSwitches(true, false);
        startSweep();
        // The panel's sweep plays on both outputs, like the panel's on switch.
        genGateR = 1;
    } else if (sweepRunning_ || continuousSweepRunning_) {
        stopSweep();
    }
}

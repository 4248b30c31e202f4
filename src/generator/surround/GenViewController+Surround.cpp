// The generator screen as host of the surround signals: the pop-up panel's fifth segment plays
// the surround file of the channel chosen in its selector while the panel is on. A missing file
// is downloaded under the screen's loading view and turned on when it arrives.
#include "generator/GeneratorState.h"
#include "generator/screen/GenViewController.h"
#include "generator/surround/SurroundSignals.h"

SurroundSignals* GenViewController::surroundSignals() {
    if (!surround_) {
        surround_ = std::make_unique<SurroundSignals>();
        observers_.add(
            "surroundFileDownloaded", [this](const platform::Notification&) { surroundFileArrived(); },
            surround_.get());
    }
    return surround_.get();
}

void GenViewController::setupSurroundControl(QButtonGroup* selector, bool withStereo, bool withAll) {
    surroundSignals()->setupSurroundControl(selector, withStereo, withAll);
}

int GenViewController::surroundSglType() { return surroundSignals()->sgType; }

void GenViewController::adjustSurroundChannel(int channel) { surroundSignals()->adjustSurroundChannel(channel); }

void GenViewController::selectSurroundSignal(int channel) {
    if (genPanelSignal.load() != SignalTypeSurround) return;
    surroundSignals()->adjustSurroundChannel(channel);
    if (surroundOn_) setSurroundState(true);  // another channel: its file
}

void GenViewController::setSurroundState(bool on) {
    SurroundSignals* s = surroundSignals();
    if (!on) {
        if (surroundOn_) s->surroundModeOff();
        surroundOn_ = false;
        surroundWaiting_ = false;
        surroundPlaying_.clear();
        return;
    }
    const QString name = s->currentFilenameWithExt(true);
    if (surroundOn_ && name == surroundPlaying_) return;  // already on, or waiting for this file
    if (surroundOn_) s->surroundModeOff();
    surroundOn_ = true;
    surroundPlaying_ = name;
    surroundWaiting_ = s->loadFileIfNeededForVC(this, ensureLoadingOverlay());
    if (!surroundWaiting_) s->surroundModeOn();
}

void GenViewController::surroundFileArrived() {
    // Posted also while a file is loaded synchronously: only a wait is ended here.
    if (!surroundWaiting_ || !surroundOn_) return;
    surroundWaiting_ = false;
    surroundPlaying_.clear();
    surroundOn_ = false;
    setSurroundState(true);
}

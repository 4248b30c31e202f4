// The level fader: the fader law, the remembered position per waveform and side, the knob of
// the ring view, the landscape slider, the peer's level and the reference-level switch.
#include <cmath>

#include <QSignalBlocker>
#include <QSlider>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {
// Integer steps of the level slider: a position of 0 to 1 is multiplied by this, so 0.75 becomes
// 750000.
constexpr int kSliderScale = 1000000;
double knobCentreFor(double v) {
    return GenViewController::kFaderLow + v * (GenViewController::kFaderHigh - GenViewController::kFaderLow);
}
// Strict at both ends: a centre exactly on kFaderLow or kFaderHigh, as from v = 0 or v = 1, does
// not count as on the track.
bool onTrack(double x) { return x > GenViewController::kFaderLow && x < GenViewController::kFaderHigh; }
}  // namespace

void GenViewController::setLevelFromValue(double v) {
    if (!std::isfinite(v)) return;
    const double level = genctl::faderLevel(std::clamp(v, 0.0, 1.0));
    (rightEdited() ? genLevelR : genLevelL) = level;
    setLevelReadoutText();
}

void GenViewController::saveFaderKnobPosition(double v) {
    const int type = editedSignalType();
    if (type < 0 || type > 3 || !std::isfinite(v)) return;
    // Eight slots: the left side's four types come first, then the right's, so type 2 on the right
    // side is slot 6. startSignals reads the same layout.
    const int i = (rightEdited() ? 4 : 0) + type;
    platform::Defaults::standard().setDouble(GeneratorState::kFaderKeys[i], v);
    genFaderPositions[i] = v;
    setLevelFromValue(v);
}

void GenViewController::setFaderKnobPositionFromValue(double v) {
    if (!std::isfinite(v)) return;
    if (levelSliderNew) {
        QSignalBlocker b(levelSliderNew);
        levelSliderNew->setValue(int(std::lround(std::clamp(v, 0.0, 1.0) * kSliderScale)));
    }
    const double x = knobCentreFor(v);
    // Off the track the slider has already moved, but the knob, the stored position and the level
    // keep their last values.
    if (onTrack(x)) {
        knobX_ = x;
        saveFaderKnobPosition(v);
        if (ringView) ringView->update();
    }
}

void GenViewController::moveFaderKnob(double dx) {
    if (!std::isfinite(dx)) return;
    const double x = knobX_ + dx;
    // A step that would reach or pass an end is dropped whole, not shortened to fit.
    if (!onTrack(x)) return;
    knobX_ = x;
    const double v = (x - kFaderLow) / (kFaderHigh - kFaderLow);
    // Set here as well because saveFaderKnobPosition returns before setting the level when the
    // signal type is outside 0 to 3.
    setLevelFromValue(v);
    saveFaderKnobPosition(v);
    if (levelSliderNew) {
        QSignalBlocker b(levelSliderNew);
        levelSliderNew->setValue(int(std::lround(v * kSliderScale)));
    }
    if (ringView) ringView->update();
}

void GenViewController::levelSliderMoved(double v) {
    setFaderKnobPositionFromValue(v);
    // Needed for the slider's ends: at 0 or 1 the call above stores nothing and sets no level, so
    // the level is set here while the remembered position stays at the last one inside the track.
    setLevelFromValue(v);
}

void GenViewController::setLevelSliderPosition(int waveform) {
    if (waveform < 0 || waveform > 3) return;
    // With the interface accessory its own volume control sets the level: full level here,
    // the remembered positions kept for when it is gone.
    if (interfaceAccessoryPresent.load()) {
        (rightEdited() ? genLevelR : genLevelL) = referenceLevelOn_ ? refLevelFactor.load() : 1.0;
        setLevelReadoutText();
        return;
    }
    const double v = genFaderPositions[(rightEdited() ? 4 : 0) + waveform].load();
    // This saves under the type being edited, not under waveform, so callers must pass the edited
    // type or one slot's position is copied into another.
    setFaderKnobPositionFromValue(v);
    setLevelFromValue(v);
}

void GenViewController::setCurrentLevelSliderPosition() { setLevelSliderPosition(editedSignalType()); }

void GenViewController::setGenLevel(double level) {
    const auto l = genctl::peerLevel(level);
    if (!l) return;
    (rightEdited() ? genLevelR : genLevelL) = *l;
    // The knob and slider follow the peer's level, but no remembered position is written, so the
    // next setLevelSliderPosition brings the user's own setting back.
    const double v = genctl::faderPositionForLevel(*l);
    const double x = knobCentreFor(v);
    platform::logf("maxDb=%g, newDb =%g, newX=%g, newPix=%G", 60.0, 60.0 * v - 60.0, v, x);
    if (onTrack(x)) knobX_ = x;
    if (levelSliderNew) {
        QSignalBlocker b(levelSliderNew);
        levelSliderNew->setValue(int(std::lround(v * kSliderScale)));
    }
    setLevelReadoutText();
    if (ringView) ringView->update();
}

void GenViewController::referenceLevelOnOrOff(bool on) {
    referenceLevelOn_ = on;
    Ploverbox::enableVolumeControl(!on);
    const double level = on ? refLevelFactor.load() : 1.0;
    // Both sides take the level, whichever one is being edited.
    genLevelL = level;
    genLevelR = level;
    setLevelReadoutText();
}

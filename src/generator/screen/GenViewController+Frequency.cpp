// Frequency selection: the central setter, the noise band, the sample-rate limits, the
// landscape slider and stepper, the spot buttons, the typed field and the two rings.
#include <algorithm>
#include <cmath>
#include <numbers>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include "audio/engine/AudioState.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenFrequencyMath.h"
#include "generator/screen/GenRingView.h"
#include "generator/screen/GenViewController.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "generator/GeneratorSettingKeys.h"

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// QSlider holds whole numbers, so positions are scaled up: 0.5 is stored as 500000.
constexpr int kSliderScale = 1000000;
// Touches this close to the ring centre have no direction.
constexpr double kCentreDeadZone = 6.0;

// The test uses the unrounded value: 31.5 shows as 31.5 Hz and 125.4 as 125 Hz, while 99.96 still
// has its decimal and shows as 100.0 Hz.
QString frequencyText(double f) {
    return f < 100.0 ? QString::asprintf("%1.1f Hz", f) : QString::asprintf("%1.0f Hz", f);
}
}  // namespace

// Frequency changes from the rings, slider, stepper, buttons and typed text all end here. It
// returns the frequency now in force, which is the old one if clampFrequency gives no result. The
// noise band is updated even when sineToo is false; force is passed on to the sine setter as 1 or
// 0.
double GenViewController::setCurrFreq(double f, bool sineToo, bool force) {
    const auto clamped = genfreq::clampFrequency(f, genMaxFrequency.load());
    if (!clamped) return editedFrequency();
    f = *clamped;
    auto& d = platform::Defaults::standard();
    if (rightEdited()) {
        genFrequencyR = f;
        d.setDouble(generatorkeys::kCurrentFrequencyR, f);
        setFilterRightFromFrequency(f);
        if (sineToo) setSineFrequencyR(force ? 1 : 0, f);
    } else {
        genFrequencyL = f;
        refreshWarble();
        d.setDouble(generatorkeys::kCurrentFrequency, f);
        setFilterFromFrequency(f);
        if (sineToo) {
            setSineFrequency(force ? 1 : 0, f);
            refreshWarble();
        }
    }
    return f;
}

void GenViewController::storeEditedFrequency(double f) { setCurrFreq(f, true, true); }

void GenViewController::updateFrequencyField() {
    const QString text = bufferPlaybackRunning() ? playText() : frequencyText(editedFrequency());
    // A focused field is skipped so that typing is not overwritten. Callers that have just
    // accepted typed text must clear the focus first.
    if (frequencyField && !frequencyField->hasFocus()) frequencyField->setText(text);
    if (ringView) ringView->frequencyLabel->setText(text);
    setFilterFromFrequency(genFrequencyL);
    if (freqStepper) {
        QSignalBlocker b(freqStepper);
        // The maximum goes first because a spin box cuts its value to the range. If the limit
        // rises from 21131 to 23000, a frequency of 22000 set before it would show as 21131.
        freqStepper->setMaximum(std::max(5, genMaxFrequency.load()));
        freqStepper->setValue(editedFrequency());
    }
    syncPanel();
}

// The band depends on currentNumOctaves_ as well as the frequency, so a new octave count shows in
// the band from the next call on.
void GenViewController::setFilterFromFrequency(double f) {
    genNoiseBandL = genfreq::noiseBandForFrequency(f, currentNumOctaves_, genNoiseBandL.load());
}

void GenViewController::setFilterRightFromFrequency(double f) {
    genNoiseBandR = genfreq::noiseBandForFrequency(f, currentNumOctaves_, genNoiseBandR.load());
}

void GenViewController::setCurrentOctaves() {
    const double rate = hwSampleRate.load();
    if (rate < 44100.0) {
        limitMaxFrequency();
        currentNumOctaves_ = 7;
    } else {
        currentNumOctaves_ = 12;
    }
    // Keeps the limit below half the sample rate, the highest frequency a sampled signal can
    // carry. The fraction is cut off: 48000 gives 23000 and 44100 gives 21131.
    genMaxFrequency = int32_t(rate * 0.4791667);
}

// Moves the generator to octave index 7 with the fine ring at rest. The limit itself,
// genMaxFrequency, is set by setCurrentOctaves.
void GenViewController::limitMaxFrequency() {
    octaveFrequencyIndex_ = 7;
    setOctaveFrequencyFromIndex(true);
}

void GenViewController::frequencySliderChanged(double position) {
    setClosestOctaveFrequencyTo(genfreq::landscapeSliderFrequency(position));
}

void GenViewController::setClosestOctaveFrequencyTo(double f) {
    // The checked segment decides the snap, so the control must already show the mode. With no
    // control or no checked button the result is -1 and the frequency passes unsnapped.
    const int seg = octaveControl ? octaveControl->checkedId() : -1;
    if (seg == 2)
        f = genfreq::pickNearestOctaveToFrequency(f);
    else if (seg == 1)
        f = genfreq::pickNearestThirdOctaveToFrequency(f);
    setCurrFreq(f, true, false);
    updateFrequencyField();
}

void GenViewController::setSliderPositionFromFrequency(double f) {
    if (!frequencySlider) return;
    // Blocked because a reported move could come back through frequencySliderChanged and snap the
    // frequency that is being shown.
    QSignalBlocker b(frequencySlider);
    frequencySlider->setValue(int(std::lround(genfreq::landscapeSliderPosition(f) * kSliderScale)));
}

void GenViewController::freqStepperChanged(double value) {
    if (!std::isfinite(value)) return;
    // This resets the rings but also puts the frequency on an octave centre, so it must come
    // before the stepped value is set. value is a copy and survives the stepper being rewritten in
    // between.
    setOctaveFrequencyFromIndex(true);
    setCurrFreq(value, true, true);
    updateFrequencyField();
    setSliderPositionFromFrequency(genFrequencyL);
}

namespace {
struct Spot {
    int index;
    double hz;
    bool secondStep;  // the inner ring on the second third-octave step
};
// The index and secondStep place the rings; hz is the frequency set. The 10000 Hz row needs octave
// index 10 plus the second rest angle of the fine ring.
constexpr Spot kSpots[4] = {{2, 20.0, false}, {3, 100.0, false}, {7, 1000.0, false}, {10, 10000.0, true}};
}  // namespace

// The index and angle come in by reference because they are the view controller's own members, and
// the ring calls in between use the values just written.
static void spotPressed(GenViewController* vc, const Spot& s, int& octaveIndex, double& fineAngle) {
    octaveIndex = s.index;
    vc->setOctaveRingFromIndex();
    fineAngle = s.secondStep ? genfreq::kFineRestAngles[1] : 0.0;
    vc->setFineRingFromAngle();
    // Bypasses setClosestOctaveFrequencyTo, so the 100 Hz button gives 100 Hz even in octave mode.
    vc->setCurrFreq(s.hz, true, true);
    vc->updateFrequencyField();
    vc->setSliderPositionFromFrequency(genFrequencyL);
}

void GenViewController::twentyHzButtonPressed() {
    spotPressed(this, kSpots[0], octaveFrequencyIndex_, currentFineAngle_);
}
void GenViewController::oneHundredHzButtonPressed() {
    spotPressed(this, kSpots[1], octaveFrequencyIndex_, currentFineAngle_);
}
void GenViewController::onekButtonPressed() { spotPressed(this, kSpots[2], octaveFrequencyIndex_, currentFineAngle_); }
void GenViewController::tenkButtonPressed() { spotPressed(this, kSpots[3], octaveFrequencyIndex_, currentFineAngle_); }

void GenViewController::processFrequencyText(const QString& text) {
    const auto typed = genctl::parseNumber(text);
    const auto f = typed ? genfreq::clampFrequency(*typed, genMaxFrequency.load()) : std::nullopt;
    if (!f) {
        updateFrequencyField();  // not a number: the field shows the frequency again
        return;
    }
    platform::logf("freq=%6.0f, currentNumOctaves=%d", *f, currentNumOctaves_);
    setCurrFreq(*f, true, true);
    if (frequencyField) frequencyField->clearFocus();
    updateFrequencyField();
    // Uses the clamped value, so the rings and slider agree with the stored frequency when the
    // typed number was out of range.
    setRingsFromFrequency(*f);
    setSliderPositionFromFrequency(*f);
}

// ---- rings ----

void GenViewController::touchesBegan(QPointF p) {
    octaveRingMoved_ = false;
    if (!ringView) return;
    // The fader knob is tested first and wins wherever its frame overlaps the ring's.
    if (faderKnobVisible() && ringView->faderKnobFrame().contains(p)) {
        touchInFaderKnob_ = true;
    } else if (ringView->innerRingFrame().contains(p)) {
        touchInRing_ = true;
        platform::logf(" - in ring");
    }
}

void GenViewController::touchesMoved(QPointF previous, QPointF current) {
    if (!ringView) return;
    if (touchInFaderKnob_) {
        const double w = ringView->backgroundRect().width();
        // The movement is passed as a fraction of the background width: 30 points across a width
        // of 600 is 0.05.
        if (w > 0.0) moveFaderKnob((current.x() - previous.x()) / w);
        return;
    }
    if (!touchInRing_) return;
    const QPointF c = ringView->ringCentre();
    const auto g = genfreq::touchAngle(previous.x(), previous.y(), c.x(), c.y(), kCentreDeadZone);
    const auto h = genfreq::touchAngle(current.x(), current.y(), c.x(), c.y(), kCentreDeadZone);
    // If either point lies in the dead zone there is no angle to compare, so this movement is
    // dropped and the drag goes on with the next.
    if (!g || !h) return;
    const double step = genfreq::ringStep(*g, *h);
    const int mode = rightEdited() ? genOctaveModeR.load() : genOctaveModeL.load();
    if (mode == OctaveModeOctave || mode == OctaveModeOctaveBandNoise) {
        moveOctaveRing(step);
        octaveRingMoved_ = true;
    } else if (mode == OctaveModeThirdOctave || mode == OctaveModeFine) {
        moveFineRing(step);
    }
}

void GenViewController::touchesEnded() {
    touchInRing_ = false;
    touchInFaderKnob_ = false;
    // A dragged octave ring can stop between two octaves; on release it settles at the exact angle
    // of the chosen one.
    if (octaveRingMoved_) {
        octaveRingMoved_ = false;
        setOctaveFrequencyFromIndex(true);
    }
    if (fineRingMovedInThirdMode_) {
        fineRingMovedInThirdMode_ = false;
        // The third-octave frequency was set during the drag, so just the ring's angle has to move
        // to the rest position of the chosen step.
        currentFineAngle_ = genfreq::kFineRestAngles[std::clamp<int>(fineRingThirdIndex, 0, 2)];
        setFineRingFromAngle();
    }
}

void GenViewController::moveOctaveRing(double delta) {
    if (!allowRings_ || !std::isfinite(delta)) return;
    double a = currentOctaveAngle_ + delta;
    if (a < 0.0)
        a += kTwoPi;
    else if (a > kTwoPi)
        a -= kTwoPi;
    // Octave 2 is the lowest place on the ring. std::clamp requires the first angle to be no
    // greater than the second, so the last octave must not lie below it.
    a = std::clamp(a, genfreq::octaveRingAngle(2),
                   genfreq::octaveRingAngle(genfreq::lastOctaveIndex(currentNumOctaves_)));
    const int k = genfreq::pickNearestOctave(a, currentNumOctaves_);
    setOctaveFrequency(k, true);
    // The dragged angle is kept, not the octave's exact one, so that small movements add up until
    // the next octave is nearest.
    currentOctaveAngle_ = a;
    if (ringView) ringView->update();
}

void GenViewController::moveFineRing(double delta) {
    if (!allowRings_ || !std::isfinite(delta)) return;
    const int mode = rightEdited() ? genOctaveModeR.load() : genOctaveModeL.load();
    const bool third = mode != OctaveModeFine;
    const double f = editedFrequency();
    // At a limit just the outward direction is refused, so the ring can still be turned back.
    if (delta < 0.0 && f <= (third ? 8.0 : 5.0)) return;
    if (delta >= 0.0 && f >= genMaxFrequency.load()) return;
    const int last = genfreq::lastOctaveIndex(currentNumOctaves_);
    double a = currentFineAngle_ + delta;
    auto moveOctave = [this, last](int by) {
        const int k = std::clamp(octaveFrequencyIndex_ + by, 0, last);
        // The sine is left out here because setFreqFromAngle sets the final frequency right after;
        // otherwise it would jump to the octave centre on the way.
        setOctaveFrequency(k, false);
        setOctaveRingFromIndex();
    };
    if (!third) {
        if (a > kTwoPi) {
            a -= kTwoPi;
            if (octaveFrequencyIndex_ < last) moveOctave(+1);
        } else if (a < 0.0 && octaveFrequencyIndex_ >= 1) {
            // At octave 0 this branch is skipped and the angle stays negative, which lets fine
            // mode reach below the lowest centre.
            a += kTwoPi;
            moveOctave(-1);
        }
    } else {
        while (a < 0.0) a += kTwoPi;
        if (a > kTwoPi) {
            do a -= kTwoPi;
            while (a > kTwoPi);
        }
        const double prev = currentFineAngle_;
        const double w = genfreq::kThirdOctaveWrap;
        // The octave changes where the ring crosses w, not at a full turn. Requiring angles above
        // half a turn on both sides rules out a step back through zero: from 0.1 to -0.1, wrapped
        // to about 6.18, moves no octave.
        if (a >= w && prev > kPi && prev < w) {
            if (octaveFrequencyIndex_ < last) moveOctave(+1);
        } else if (a > kPi && a < w && prev > w) {
            if (octaveFrequencyIndex_ > 0) moveOctave(-1);
        }
    }
    currentFineAngle_ = a;
    setFreqFromAngle(a);
    if (ringView) ringView->update();
}

void GenViewController::setFreqFromAngle(double theta) {
    const int mode = rightEdited() ? genOctaveModeR.load() : genOctaveModeL.load();
    const int k = std::clamp(octaveFrequencyIndex_, 0, genfreq::kOctaveCount - 1);
    double f;
    if (mode == OctaveModeFine) {
        // One full turn is one octave: with a centre of 1000 Hz, half a turn gives about 1414 Hz.
        f = genfreq::kOctaveCentres[k] * std::pow(2.0, theta / kTwoPi);
    } else {
        fineRingMovedInThirdMode_ = true;
        const int t = genfreq::thirdStepForAngle(theta);
        fineRingThirdIndex = t;
        // Each octave has three neighbouring points, starting at 3k + 2: octave 7 with step 1
        // reads index 24. The clamp keeps the top octave inside the table.
        f = genfreq::kThirdOctavePoints[std::clamp(3 * k + 2 + t, 0, genfreq::kThirdOctaveCount - 1)];
    }
    // Written as a negated test so that NaN is turned away as well.
    if (!(f >= 5.0)) return;
    setCurrFreq(f, true, false);
    updateFrequencyField();
}

// Leaves the ring angle to the caller: moveOctaveRing keeps the dragged angle, while
// setOctaveFrequencyFromIndex uses the exact one.
void GenViewController::setOctaveFrequency(int index, bool sineToo) {
    index = std::clamp(index, 0, genfreq::kOctaveCount - 1);
    setCurrFreq(genfreq::kOctaveCentres[index], sineToo, false);
    octaveFrequencyIndex_ = index;
    updateFrequencyField();
}

void GenViewController::setOctaveFrequencyFromIndex(bool resetFine) {
    if (!allowRings_) return;
    octaveFrequencyIndex_ = std::clamp(octaveFrequencyIndex_, 0, genfreq::kOctaveCount - 1);
    currentOctaveAngle_ = genfreq::octaveRingAngle(octaveFrequencyIndex_);
    setOctaveFrequency(octaveFrequencyIndex_, true);
    if (resetFine) currentFineAngle_ = 0.0;
    if (ringView) ringView->update();
}

void GenViewController::setOctaveRingFromIndex() {
    // Octaves 0 and 1 have no place on the ring, so it stays where it is while the index still
    // goes down to them.
    if (!allowRings_ || octaveFrequencyIndex_ < 2) return;
    currentOctaveAngle_ = genfreq::octaveRingAngle(octaveFrequencyIndex_);
    if (ringView) ringView->update();
}

void GenViewController::setFineRingFromAngle() {
    if (!allowRings_) return;
    if (ringView) ringView->update();
}

void GenViewController::setRingsFromFrequency(double f) {
    if (!std::isfinite(f)) return;
    platform::logf("freq=%6.0f, currentNumOctaves=%d", f, currentNumOctaves_);
    int k = 0;
    // Finds the last centre not above f, which relies on the table rising. 1500 Hz belongs to the
    // 1000 Hz octave; anything below the first centre gives index 0.
    for (int i = 0; i <= genfreq::lastOctaveIndex(currentNumOctaves_); ++i)
        if (genfreq::kOctaveCentres[i] <= f) k = i;
    octaveFrequencyIndex_ = k;
    setOctaveRingFromIndex();
    currentFineAngle_ = genfreq::fineAngleForFrequency(f, genfreq::kOctaveCentres[k]);
    setFineRingFromAngle();
}

// Acts at once when called, and moves the rings without changing the frequency.
void GenViewController::setRingsLater() { setRingsFromFrequency(editedFrequency()); }

/*
 * Runs the line-output calibration screen: it plays a 1 kHz sine, measures the level and lets the
 * user set lineOutputCalibrationDb, typed directly, stepped, or worked out from the level really
 * present. viewDidLoad remembers the user's line range and output mode, the first viewDidAppear
 * prepares the generator and switches to balanced output, and closeScreen puts the remembered
 * settings back. A second group of methods keeps the reference level factor, its slider and the
 * generator levels in step. The generator settings are shared state, so leaving without
 * closeScreen would leave the tone and forced auto-range in effect.
 */
#include "audio/screens/calibration/CalOutputViewController.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/engine/Synthesis.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "audio/engine/GeneratorSignalState.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "audio/AudioSettingKeys.h"

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

using linecal::helvetica;

// A factor kept between one step and full scale (the label shows its logarithm).
double boundedFactor(double factor) {
    // Tested first because clamp passes NaN through. A factor that is not finite falls back to
    // full scale.
    if (!std::isfinite(factor)) return 1.0;
    return std::clamp(factor, CalOutputViewController::kReferenceStep, 1.0);
}

// The inverse of sliderFactor. Rounding matters: with 100 steps, 0.29 * 100 comes out just under
// 29 in floating point, and plain truncation would put the slider at 28.
int sliderPosition(double factor) {
    return int(std::round(boundedFactor(factor) * CalOutputViewController::kSliderSteps));
}

}  // namespace

CalOutputViewController::CalOutputViewController(QWidget* parent) : LineCalScreen(parent, "Line Output Calibration") {
    // The callback reads and writes 16-bit interleaved frames.
    audio_.spec().input = {outputCalRenderCallback, &render_};
}

// The callback holds the address of render_, so the unit is shut down here even if the screen was
// closed earlier.
CalOutputViewController::~CalOutputViewController() {
    // Closed by its opener without Done: the tone, the forced auto-range and the accessory
    // route are still put back.
    if (isViewLoaded() && !closed_) closeScreen();
    shutdownAudioUnits();
}

void CalOutputViewController::buildControls() {
    using UIMods::plainLabel;
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(linecal::topBar(this, "Line Output Calibration", infoButton, doneButton, &batteryLevelImageview));
    pbxInstalledLabel = plainLabel("Ploverbox Installed", this);
    outer->addWidget(pbxInstalledLabel);

    auto* grid = new QGridLayout;
    // row advances with the last widget of a line, so a widget added after a row++ lands on the
    // next line.
    int row = 0;
    grid->addWidget(plainLabel("Output level (dBu)", this), row, 0);
    dbField = new QLineEdit(this);
    grid->addWidget(dbField, row, 1);
    rangeLabel = plainLabel(QString(), this);
    grid->addWidget(rangeLabel, row++, 2);
    grid->addWidget(plainLabel("Output trim (dB)", this), row, 0);
    calibrationField = new QLineEdit(this);
    grid->addWidget(calibrationField, row, 1);
    trimStepper = new QDoubleSpinBox(this);
    // The stepper shows the trim itself, in dB, and steps it by 0.1 dB.
    trimStepper->setDecimals(2);
    trimStepper->setRange(-100.0, 100.0);
    trimStepper->setSingleStep(0.1);
    grid->addWidget(trimStepper, row++, 2);
    // The trim steps by the stepper; these buttons and the Balanced box are kept unshown, they
    // act on nothing (the output mode control sets balanced output).
    upButton = new QPushButton("+", this);
    downButton = new QPushButton("-", this);
    upButton->hide();
    downButton->hide();
    grid->addWidget(plainLabel("1 kHz tone", this), row, 0);
    generatorOutputSwitch = new QCheckBox(this);
    grid->addWidget(generatorOutputSwitch, row, 1);
    clippingLabel = plainLabel("CLIP", this);
    clippingLabel->setStyleSheet("color: red;");
    grid->addWidget(clippingLabel, row++, 2);
    balancedModeSwitch = new QCheckBox(this);
    balancedModeSwitch->hide();
    grid->addWidget(plainLabel("Output mode", this), row, 0);
    // genOutputMode is used directly as the segment index here and in outputModeChanged, so the
    // labels must stay in the order of the mode values.
    outputModeControl = new Segments({"Left", "Right", "Mono", "Balanced"}, this);
    grid->addWidget(outputModeControl, row++, 1, 1, 2);
    digitalOutLabel = plainLabel("Digital Output", this);
    digitalOutSwitch = new QCheckBox(this);
    grid->addWidget(digitalOutLabel, row, 0);
    grid->addWidget(digitalOutSwitch, row++, 1);
    referenceLevelLabel = plainLabel("Reference Level", this);
    referenceLevelSwitch = new QCheckBox(this);
    grid->addWidget(referenceLevelLabel, row, 0);
    grid->addWidget(referenceLevelSwitch, row++, 1);
    referenceLevelSlider = new QSlider(Qt::Horizontal, this);
    // The lowest position is one reference step rather than 0, which would mean silence and a
    // logarithm of minus infinity.
    referenceLevelSlider->setRange(int(kReferenceStep * kSliderSteps), kSliderSteps);
    UIMods::setKeyboardSteps(referenceLevelSlider);
    referenceMinusButton = new QPushButton("-", this);
    referencePlusButton = new QPushButton("+", this);
    auto* refRow = new QHBoxLayout;
    refRow->addWidget(referenceMinusButton);
    refRow->addWidget(referenceLevelSlider);
    refRow->addWidget(referencePlusButton);
    grid->addLayout(refRow, row++, 0, 1, 3);
    curRefTrimLabel = plainLabel(QString(), this);
    grid->addWidget(curRefTrimLabel, row++, 0, 1, 3);
    outer->addLayout(grid);
    outer->addStretch();

    // Both fields share the handlers. textEdited comes from the user's typing and not from
    // setText, so refreshing the level does not count as an edit.
    for (QLineEdit* f : {calibrationField, dbField}) {
        f->installEventFilter(this);
        connect(f, &QLineEdit::returnPressed, this, [this, f] { textFieldShouldReturn(f); });
        connect(f, &QLineEdit::textEdited, this, [this, f] { typedField_ = f; });
    }
    // valueChanged is also emitted when code calls setValue, so showTrim has to block the
    // stepper's signals while it refreshes it.
    connect(trimStepper, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!trimStepper->signalsBlocked()) trimStepperChanged();
    });
    // clicked is not emitted by setChecked, so resetting the box in viewDidLoad does not touch the
    // tone gate.
    connect(generatorOutputSwitch, &QCheckBox::clicked, this, [this] { generatorOutputSwitchChanged(); });
    outputModeControl->onChange = [this] { outputModeChanged(); };
    connect(digitalOutSwitch, &QCheckBox::clicked, this, [this] { digitalOutChanged(); });
    connect(referenceLevelSwitch, &QCheckBox::clicked, this, [this] { setReferenceModeOnOrOff(); });
    // Fires for dragging, for keys and for setValue in code; setFactor and viewDidLoad therefore
    // block it.
    connect(referenceLevelSlider, &QSlider::valueChanged, this, [this] {
        if (!referenceLevelSlider->signalsBlocked()) setReferenceLevel();
    });
    connect(referencePlusButton, &QPushButton::clicked, this, [this] { referencePlu(); });
    connect(referenceMinusButton, &QPushButton::clicked, this, [this] { referenceMinus(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { calDoneButtonPressed(); });
}

// Fills the controls from the shared state and remembers what closeScreen has to restore. The
// generator itself is left alone until the screen has appeared.
void CalOutputViewController::viewDidLoad() {
    buildControls();
    // Status bar and label fonts.
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixLabels(this);
    // Fields, trim and output mode.
    dbField->setFont(helvetica(28));
    calibrationField->setFont(helvetica(28));
    showTrim();
    outputModeControl->setSelectedSegmentIndex(genOutputMode);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    upButton->setFont(helvetica(36));
    downButton->setFont(helvetica(36));
    generatorOutputSwitch->setChecked(false);
    // The digital output, on the second-generation interface only.
    if (interface2Present) {
        digitalOutLabel->show();
        digitalOutSwitch->setChecked(digitalOutEnabled != 0);
    } else {
        digitalOutLabel->hide();
        digitalOutSwitch->hide();
    }
    if (interfaceAccessoryPresent) {
        pbxInstalledLabel->show();
    } else {
        for (QWidget* w :
             std::initializer_list<QWidget*>{pbxInstalledLabel, referenceLevelSwitch, referenceLevelSlider,
                                             referenceLevelLabel, referencePlusButton, referenceMinusButton})
            w->hide();
    }
    // The reference box starts unchecked, and the slider is enabled by checking it.
    referenceLevelSlider->setEnabled(false);
    // Bar smoothing, and the line input forced to auto-range.
    barSmoothOldWeight = 0.5;
    barSmoothNewWeight = 0.5;
    levelFieldEditing = 0;
    lineAutoRangeForced = 1;
    {
        // Without the blocker, setting the position would call setReferenceLevel, which changes
        // the generator levels and stores the factor rounded to a slider step.
        const QSignalBlocker block(referenceLevelSlider);
        referenceLevelSlider->setValue(sliderPosition(refLevelFactor));
    }
    // The unit is built when the screen has appeared.
    prevLineInputRange = currentLineRange;
    // Must be read before viewDidAppear switches genOutputMode to balanced; otherwise the user's
    // own mode would be lost.
    prevOutputMode_ = genOutputMode;
    bargraphTimer.start(0.2, [this] { updateBargraph(); });
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    audio_.observe();
    lifeObservers_.add(platform::kApplicationWillTerminateNotification, [this](const platform::Notification&) {
        if (!closed_) closeScreen();
    });
}

void CalOutputViewController::viewDidAppear(bool) {
    if (closed_) return;
    // The preparation is done once. Coming back from the help screen runs this method again, and
    // repeating it would undo the output mode and reference level chosen here.
    if (!generatorPrepared_) {
        generatorPrepared_ = true;
        clippingLabel->hide();
        genSignalTypeL = SignalTypeSine;
        genFrequencyL = 1000.0;
        genLevelL = 1.0;
        genLevelR = 1.0;
        // Both gates start closed, so there is no tone until the user checks the 1 kHz box, which
        // opens the left gate.
        genGateL = 0;
        genGateR = 0;
        lineAutoRangeForced = 1;
        genOutputMode = OutputModeBalanced;
        // Balanced is written to the store for the time being; closeScreen writes the remembered
        // mode over it if the two differ.
        store().setInteger(audiokeys::kOutputMode, OutputModeBalanced);
        setSineFrequency(1, genFrequencyL);
        stopWarble();
        // The control shows the mode that plays, not the one found at loading.
        outputModeControl->setSelectedSegmentIndex(genOutputMode);
    }
    // Comes after the preparation so that the callback starts with the new generator settings and
    // closed gates.
    setupAudioUnits();
}

void CalOutputViewController::viewWillDisappear(bool) {
    // Under the help screen just the unit goes: the range, mode and generator settings stay as
    // they are for the return.
    if (!presentedViewController() && !closed_) closeScreen();
    shutdownAudioUnits();
}

// ---------------------------------------------------------------------------------------
// Audio

void CalOutputViewController::setupPloverbox2() {
    // The route, gain and output mode are sent between switching volume control off and on, as on
    // the input screen.
    Ploverbox::enableVolumeControl(false);
    Ploverbox::setInputRoute(1);
    // Gain 1 is the range that updateBargraph labels Mid; closeScreen sends the remembered range
    // instead.
    Ploverbox::setLineInputGain(1);
    Ploverbox::setOutputStereoMode(OutputModeBalanced);
    Ploverbox::enableVolumeControl(true);
}

// Timer tick that refreshes the CLIP label, range, level, battery and reference correction.
void CalOutputViewController::updateBargraph() {
    if (!bargraphDue()) return;
    // Clip indicator hold.
    if (clipHoldTicks.load() != 0) {
        // Uses the value left after the subtraction: a hold of 1 becomes 0 on this tick and the
        // label is hidden.
        const int32_t left = clipHoldTicks.fetch_sub(1) - 1;
        clippingLabel->setVisible(left != 0);
    }
    double rms = 0.0;
    // A single RMS value is requested here, as the output trim is one number for both channels.
    // With no reading the rest of the display stays as it was.
    if (!takeRms(rms, nullptr)) return;
    // The range label.
    const int range = currentLineRange;
    rangeLabel->setText(platform::localized(range == 0 ? "Low Range" : range == 1 ? "Mid Range" : "High Range"));
    // The level field, unless the user is typing in it.
    inputLevelDb = lineOutBarDb(rms);
    // While the user types, the text stands still but inputLevelDb goes on changing, and
    // endEditing uses that latest value.
    if (!levelFieldEditing) dbField->setText(QString::asprintf("%4.2f", inputLevelDb.load()));
    // Battery and reference correction.
    if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(batteryLevelImageview);
    // A factor of 1.0 shows 0.0 dB and 0.5 shows -6.0 dB. The bound keeps the logarithm finite.
    curRefTrimLabel->setText(QString::asprintf("Reference level correction %3.1fdB",
                                               20.0 * std::log10(boundedFactor(refLevelFactor))));
}

// ---------------------------------------------------------------------------------------
// User actions

void CalOutputViewController::generatorOutputSwitchChanged() { genGateL = generatorOutputSwitch->isChecked() ? 1 : 0; }

// Applies the mode to the generator and the store, and to the accessory when one is present.
void CalOutputViewController::outputModeChanged() {
    genOutputMode = outputModeControl->selectedSegmentIndex();
    prevOutputMode_ = genOutputMode;  // the user's choice is the mode kept after Done
    store().setInteger(audiokeys::kOutputMode, genOutputMode.load());
    if (interfaceAccessoryPresent) Ploverbox::setOutputStereoMode(genOutputMode);
}

void CalOutputViewController::digitalOutChanged() {
    digitalOutEnabled = digitalOutSwitch->isChecked() ? 1 : 0;
    Ploverbox::setDigitalOutEnable(digitalOutEnabled != 0);
    store().setBool(audiokeys::kDigitalOutEnabled, digitalOutEnabled != 0);
}

// With the box checked both channels play at the reference factor; without it they return to full
// level. The factor itself is kept, so checking the box again restores the same level.
void CalOutputViewController::setReferenceModeOnOrOff() {
    const bool on = referenceLevelSwitch->isChecked();
    referenceLevelSlider->setEnabled(on);
    const double level = on ? boundedFactor(refLevelFactor) : 1.0;
    genLevelL = level;
    genLevelR = level;
    // Volume control is off while the reference level is on. closeScreen has to undo this if the
    // box is still checked.
    Ploverbox::enableVolumeControl(!on);
}

double CalOutputViewController::sliderFactor() const { return double(referenceLevelSlider->value()) / kSliderSteps; }

// Takes the factor from the slider and applies it to the generator at once. That needs no test of
// the reference box, because the slider is disabled while the box is unchecked.
void CalOutputViewController::setReferenceLevel() {
    const double f = sliderFactor();
    genLevelL = f;
    genLevelR = f;
    refLevelFactor = genLevelL.load();
    store().setDouble(audiokeys::kReferenceLevelFactor, refLevelFactor);
}

// Shared by the plus and minus buttons, which can be pressed with the reference box unchecked.
// Callers pass a factor already limited by boundedFactor.
void CalOutputViewController::setFactor(double factor) {
    refLevelFactor = factor;
    // Off, the generator stays at full level: only the factor the generator screens use moves.
    if (referenceLevelSwitch->isChecked()) {
        genLevelL = factor;
        genLevelR = factor;
    }
    {
        // A valueChanged from here would run setReferenceLevel, which sets the generator levels
        // even with the box unchecked and replaces the exact factor by the slider's rounded one.
        const QSignalBlocker block(referenceLevelSlider);
        referenceLevelSlider->setValue(sliderPosition(factor));
    }
    store().setDouble(audiokeys::kReferenceLevelFactor, factor);
}

void CalOutputViewController::referencePlu() {
    if (refLevelFactor >= 1.0 - kReferenceStep) return;
    // Stepped from the factor itself (not the generator level), and never past full scale.
    setFactor(boundedFactor(refLevelFactor + kReferenceStep));
}

void CalOutputViewController::referenceMinus() {
    // Already at the lowest step. From one and a half steps, the subtraction gives half a step and
    // boundedFactor raises it to one.
    if (refLevelFactor <= kReferenceStep) return;
    setFactor(boundedFactor(refLevelFactor - kReferenceStep));
}

// Shows the stored trim in the field and the stepper without changing it.
void CalOutputViewController::showTrim() {
    calibrationField->setText(QString::asprintf("%4.2f", lineOutputCalibrationDb.load()));
    // The stepper takes the field's two decimals: a trim of 1.234 shows as 1.23 in both. Blocking
    // the signal keeps trimStepperChanged from overwriting 1.234 with 1.23.
    const QSignalBlocker block(trimStepper);
    trimStepper->setValue(calibrationField->text().toDouble());
}

// A step starts from the two decimals shown, so a trim of 1.234 goes up to 1.33. The value is put
// into the store at once, and closeScreen has it saved.
void CalOutputViewController::trimStepperChanged() {
    lineOutputCalibrationDb = trimStepper->value();
    store().setDouble(audiokeys::kLineOutputCalibration, lineOutputCalibrationDb);
    calibrationField->setText(QString::asprintf("%4.2f", lineOutputCalibrationDb.load()));
}

void CalOutputViewController::infoButtonPressed() { linecal::presentCalInfo(this); }

void CalOutputViewController::calDoneButtonPressed() {
    // Closed before the dismissal, so that viewWillDisappear finds closed_ set and does not repeat
    // the restoring.
    if (!closed_) closeScreen();
    dismissViewController(true);
}

// Puts back what the screen changed and then stops its sources of callbacks. Callers test closed_
// first, so it runs once whichever way the screen ends.
void CalOutputViewController::closeScreen() {
    closed_ = true;
    store().saveInBackground();
    // Closes the left gate, the one the tone box opens, so the shared generator is not left
    // sounding.
    genGateL = 0;
    lineAutoRangeForced = 0;
    // Sends back the range noted in viewDidLoad, in place of the one set for calibration.
    Ploverbox::setLineInputGain(prevLineInputRange);
    Ploverbox::setInputRoute(0);
    // Reference mode turned the accessory's volume control off; it goes back on.
    if (interfaceAccessoryPresent && referenceLevelSwitch->isChecked()) Ploverbox::enableVolumeControl(true);
    // The output mode the user had (or chose here) comes back.
    if (genOutputMode != prevOutputMode_) {
        // prevOutputMode_ follows the user's choice in outputModeChanged, so this branch undoes
        // the automatic switch to balanced and not a deliberate selection.
        if (interfaceAccessoryPresent) Ploverbox::setOutputStereoMode(prevOutputMode_);
        genOutputMode = prevOutputMode_;
        store().setInteger(audiokeys::kOutputMode, prevOutputMode_);
    }
    // The output mode may have been written after the first save, so the store is saved again.
    store().saveInBackground();
    bargraphTimer.stop();
    levelFieldEditing = 0;
    // The observers' handlers hold this and must be gone before the object is.
    observers_.clear();
    lifeObservers_.clear();
    audio_.stopObserving();
    shutdownAudioUnits();
}

void CalOutputViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        calDoneButtonPressed();
        return;
    }
    platform::ViewController::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Editing

bool CalOutputViewController::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::FocusIn) textFieldDidBeginEditing(field);
    // Leaving a field without Return applies nothing; the field shows the live values again.
    if (field && event->type() == QEvent::FocusOut && !returning_) endEditing(field, false);
    return platform::ViewController::eventFilter(watched, event);
}

void CalOutputViewController::textFieldDidBeginEditing(QLineEdit* field) {
    // Stops updateBargraph from writing over the level field during typing. The trim field is not
    // refreshed by the timer and needs no such flag.
    if (field == dbField) levelFieldEditing = 1;
    // An edit counts from the moment the focus arrives, so an old mark on the same field is
    // dropped.
    if (typedField_ == field) typedField_ = nullptr;
}

bool CalOutputViewController::textFieldShouldReturn(QLineEdit* field) {
    returning_ = true;
    // Applied before the focus is cleared, while the field still holds the typed text.
    endEditing(field, true);
    field->clearFocus();
    returning_ = false;
    return true;
}

// Return passes apply as true, and losing the focus passes false. In both cases the field ends up
// showing the live value.
void CalOutputViewController::endEditing(QLineEdit* field, bool apply) {
    // An unchanged field applies nothing (the trim would shift by the level's drift).
    if (typedField_ != field) apply = false;
    if (typedField_ == field) typedField_ = nullptr;
    if (apply) {
        const std::optional<double> typed = linecal::typedNumber(field->text());
        if (typed && field == calibrationField) {
            lineOutputCalibrationDb = *typed;
        } else if (typed && field == dbField && !linecal::isNoSignal(inputLevelDb)) {
            // The difference between the true and the measured level is added to the present trim.
            // With 3.80 measured, 4.00 typed and a trim of 0.50, the result is 4.00 - 3.80 + 0.50
            // = 0.70.
            lineOutputCalibrationDb = *typed - inputLevelDb + lineOutputCalibrationDb;
        } else {
            apply = false;  // not a number, or no tone to calibrate against
        }
        // Reached with apply still true only when the trim was changed, so rejected text leaves
        // the stored value alone.
        if (apply) store().setDouble(audiokeys::kLineOutputCalibration, lineOutputCalibrationDb);
    }
    // Brings the field and the stepper back into line with the trim, and replaces text that was
    // not accepted.
    showTrim();
    levelFieldEditing = 0;
    // Writes the last measured level straight away instead of leaving the typed number until the
    // next tick.
    if (field == dbField) dbField->setText(QString::asprintf("%4.2f", inputLevelDb.load()));
}

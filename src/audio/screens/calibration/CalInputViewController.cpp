/*
 * Runs the line-input calibration screen: a repeating timer turns the measured RMS into
 * inputLevelDb and inputLevelDbRight, and a typed number becomes a trim in the slot that trimSlot
 * picks for the present route, range and input mode. Edits go from the Qt event filter through
 * finishEdit and processFields to the trim setters, and updateAllFields then redraws from the
 * shared state. viewDidLoad has to build the widgets first; viewDidAppear then builds the audio
 * unit. closeScreen stores the trims and stops the timer, observers and unit, with closed_ keeping
 * it to one run. The linecal helpers also serve the line-output screen.
 */
#include "audio/screens/calibration/CalInputViewController.h"

#include <cmath>

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "core/ui/CalInfo.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "audio/AudioSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace linecal {

using UIMods::plainLabel;

// Spaces around the number are accepted but a unit is not: " 3.5 " gives 3.5, while "3.5 dB" and
// an empty field give no value.
std::optional<double> typedNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A reading up to 0.05 dB above kNoLevelDb still counts as no signal. The finite test catches NaN,
// for which the second comparison is false.
bool isNoSignal(double db) { return !std::isfinite(db) || db <= kNoLevelDb + 0.05; }

QFont helvetica(int pixelSize) {
    QFont f("Helvetica");
    f.setPixelSize(pixelSize);
    return f;
}

// Passes the two buttons back through info and done so that the caller can connect them. The
// returned layout still has to be placed: both buildControls methods add it to their outer box.
QHBoxLayout* topBar(QWidget* owner, const QString& title, QPushButton*& info, QPushButton*& done, QLabel** battery) {
    const auto bar = screenparts::makeTopBar(owner, "Info", UIMods::screenTitle(title, owner), "Done");
    info = bar.left;
    done = bar.right;
    if (battery) {
        *battery = new QLabel(owner);
        (*battery)->setFixedSize(24, 24);
        // Inserting at the title's index plus one puts the battery directly after the title,
        // whatever else the bar holds.
        bar.layout->insertWidget(bar.layout->indexOf(bar.title) + 1, *battery);
    }
    return bar.layout;
}

// No pointer to the help screen is kept here, so deleteOnDismiss has to take care of freeing it.
// While it is up, the caller's viewWillDisappear finds a presented controller and drops the audio
// unit without closing the screen.
void presentCalInfo(platform::ViewController* screen) {
    auto* info = new CalInfo("calInfoPre");
    info->deleteOnDismiss = true;
    info->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    screen->presentViewController(info, true);
}

}  // namespace linecal

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

using linecal::helvetica;

}  // namespace

// The input callback gets the address of render_, so the audio unit must not outlive this object;
// the destructor shuts it down for that reason.
CalInputViewController::CalInputViewController(QWidget* parent) : LineCalScreen(parent, "Line Input Calibration") {
    // The callback reads 16-bit interleaved frames.
    audio_.spec().input = {lineCalInputCallback, &render_};
}

// closeScreen uses the widgets and needs viewDidLoad to have run, hence the isViewLoaded test.
CalInputViewController::~CalInputViewController() {
    // Closed by its opener without Done: the trims are still kept.
    if (isViewLoaded() && !closed_) closeScreen();
    // When closeScreen has run, the units were already shut down there, so shutdownAudioUnits has
    // to accept being called again.
    shutdownAudioUnits();
}

// Creates the widgets and connects their handlers, but fills in no values; viewDidLoad does that
// next through updateAllFields.
void CalInputViewController::buildControls() {
    using UIMods::plainLabel;
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(linecal::topBar(this, "Line Input Calibration", infoButton, doneButton, &batteryLevelImageview));

    pbxInstalledLabel = plainLabel("Ploverbox Installed", this);
    outer->addWidget(pbxInstalledLabel);
    instructionLabel = plainLabel(QString(), this);
    instructionLabel->setWordWrap(true);
    outer->addWidget(instructionLabel);

    auto* grid = new QGridLayout;
    leftLabel = plainLabel("Left", this);
    rightLabel = plainLabel("Right", this);
    grid->addWidget(leftLabel, 0, 1);
    grid->addWidget(rightLabel, 0, 2);
    grid->addWidget(plainLabel("dBu", this), 1, 0);
    dbField = new QLineEdit(this);
    dbRightField = new QLineEdit(this);
    grid->addWidget(dbField, 1, 1);
    grid->addWidget(dbRightField, 1, 2);
    grid->addWidget(plainLabel("Trim (dB)", this), 2, 0);
    calibrationField = new QLineEdit(this);
    calibrationRightField = new QLineEdit(this);
    grid->addWidget(calibrationField, 2, 1);
    grid->addWidget(calibrationRightField, 2, 2);
    // Trims are typed; the step buttons act on nothing and stay unshown.
    upButton = new QPushButton("+", this);
    downButton = new QPushButton("-", this);
    upButton->hide();
    downButton->hide();
    outer->addLayout(grid);

    clippingLabel = plainLabel("CLIP", this);
    clippingLabel->setStyleSheet("color: red;");
    outer->addWidget(clippingLabel);

    // The segment index is used directly as currentLineRange, and trimSlot reads 0, 1 and 2 as
    // low, mid and high. Reordering these labels would put trims into the wrong slots.
    lineInRangeControl = new Segments({"Low", "Mid", "High"}, this);
    outer->addWidget(lineInRangeControl);
    // Index 0 means mono and 1 stereo, as monoBalChanged and updateAllFields assume.
    monoBalControl = new Segments({"Mono", "Stereo"}, this);
    outer->addWidget(monoBalControl);
    auto* autoRow = new QHBoxLayout;
    autoRangeLabel = plainLabel("Auto Range", this);
    autorangeSwitch = new QCheckBox(this);
    autoRow->addWidget(autoRangeLabel);
    autoRow->addWidget(autorangeSwitch);
    autoRow->addStretch();
    outer->addLayout(autoRow);

    iPodTrimView = new QWidget(this);
    auto* trimRow = new QHBoxLayout(iPodTrimView);
    iPodTrim1Label = plainLabel("Line Trim", iPodTrimView);
    iPodTrimField = new QLineEdit(iPodTrimView);
    iPodTrim2Label = plainLabel("dB", iPodTrimView);
    IPodTrimUpButton = new QPushButton("+", iPodTrimView);
    IPodTrimDownButton = new QPushButton("-", iPodTrimView);
    // The element type is spelled out because labels and a line edit in one braced list have no
    // common type to deduce.
    for (QWidget* w : std::initializer_list<QWidget*>{iPodTrim1Label, iPodTrimField, iPodTrim2Label})
        trimRow->addWidget(w);
    IPodTrimUpButton->hide();
    IPodTrimDownButton->hide();
    outer->addWidget(iPodTrimView);
    outer->addStretch();

    for (QLineEdit* f : {calibrationField, dbField, dbRightField, calibrationRightField, iPodTrimField}) {
        f->installEventFilter(this);
        connect(f, &QLineEdit::returnPressed, this, [this, f] { textFieldShouldReturn(f); });
        // textEdited is emitted for the user's typing and not for setText, so the live level
        // written by updateBargraph does not mark a field as typed.
        connect(f, &QLineEdit::textEdited, this, [this, f] { typedField_ = f; });
    }
    lineInRangeControl->onChange = [this] { lineInRangeChanged(); };
    monoBalControl->onChange = [this] { monoBalChanged(); };
    // clicked, unlike toggled, is not emitted by setChecked, so loading the saved state in
    // viewDidLoad does not write it back to the store.
    connect(autorangeSwitch, &QCheckBox::clicked, this, [this] { autorangeSwitchChanged(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { calDoneButtonPressed(); });
}

// The order matters: the controls must exist before they are styled and filled, and the timer and
// observers start last because their handlers use those controls.
void CalInputViewController::viewDidLoad() {
    buildControls();
    // Status bar and screen style.
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    // With an accessory only the trim field is edited.
    if (interfaceAccessoryPresent || testMicAccessoryPresent || precisionAccessoryPresent) {
        iPodTrimField->setFont(helvetica(28));
        iPodTrimField->setText(QString::asprintf("%4.1f dB", iPodTrimRightDb.load()));
        // Both trim fields stay locked until setupPloverbox2 unlocks them on the
        // Ploverbox2SetupComplete notification.
        calibrationField->setEnabled(false);
        calibrationRightField->setEnabled(false);
    }
    // Stepper fonts, fields and the range controls.
    upButton->setFont(helvetica(36));
    downButton->setFont(helvetica(36));
    updateAllFields();
    autorangeSwitch->setChecked(lineAutoRangeEnabled.load());
    lineInRangeControl->setSelectedSegmentIndex(currentLineRange);
    clippingLabel->hide();
    levelFieldEditing = 0;
    // The pair adds up to 1. The output screen sets its own pair, 0.5 and 0.5, when it loads, so
    // these must be set again on loading here.
    barSmoothOldWeight = 0.65;
    barSmoothNewWeight = 0.35;
    // The unit is built when the screen has appeared (the screen below has let its own go).
    bargraphTimer.start(0.2, [this] { updateBargraph(); });
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    audio_.observe();
    // The window closing ends the screen as Done does.
    lifeObservers_.add(platform::kApplicationWillTerminateNotification, [this](const platform::Notification&) {
        if (!closed_) closeScreen();
    });
}

void CalInputViewController::viewDidAppear(bool) {
    // Also runs when the help screen is dismissed, which brings back the unit released in
    // viewWillDisappear. After closing, closed_ keeps a new unit from being built.
    if (!closed_) setupAudioUnits();
}

void CalInputViewController::viewWillDisappear(bool) {
    // Covered by a screen it presented: the unit goes and comes back when it reappears.
    // Closed by anything but Done: the work of Done is not lost.
    if (!presentedViewController() && !closed_) closeScreen();
    // Needed even when the screen is merely covered, a case in which closeScreen does not run.
    shutdownAudioUnits();
}

// ---------------------------------------------------------------------------------------
// Audio

// ---------------------------------------------------------------------------------------
// Display

std::atomic<double>* CalInputViewController::trimSlot(bool right) const {
    // Without the interface there is a single external trim, so asking for the right slot gives
    // null and callers must test for it.
    if (!interfaceAccessoryPresent) return right ? nullptr : &lineExternalCalibration;
    // Read once into a local, because currentLineRange is atomic and could change between the
    // bounds check and the choices below.
    const int range = currentLineRange;
    // Outside 0 to 2 there is no slot. The setters then write nothing and updateAllFields leaves
    // the old text in place.
    if (range < 0 || range > 2) return nullptr;
    if (!optionalInputStereo) {
        // Mono has one trim per range, and it is reached through the main slot.
        if (right) return nullptr;
        return range == 0 ? &lineTrimLow : range == 1 ? &lineTrimMid : &lineTrimHigh;
    }
    // In stereo the side and the range pick one of six trims: range 1 with right set gives
    // lineTrimRightMid, range 1 without it gives lineTrimLeftMid.
    if (right) return range == 0 ? &lineTrimRightLow : range == 1 ? &lineTrimRightMid : &lineTrimRightHigh;
    return range == 0 ? &lineTrimLeftLow : range == 1 ? &lineTrimLeftMid : &lineTrimLeftHigh;
}

// Redraws the trims and shows or hides controls from the shared state, without changing that
// state. It must be called after a change of route, range or input mode, since each of these
// changes which slots trimSlot returns.
void CalInputViewController::updateAllFields() {
    if (interfaceAccessoryPresent) {
        pbxInstalledLabel->show();
        if (interface2Present) pbxInstalledLabel->setText(platform::localized("Ploverbox2 Installed"));
        lineInRangeControl->show();
        autorangeSwitch->show();
        autoRangeLabel->show();
        monoBalControl->show();
        instructionLabel->setText(platform::localized(
            "Connect a known test signal to the line input, and adjust the trim until the dBu displayed matches the "
            "actual level."));
        // The separate line trim row is for the first interface alone; it goes away when
        // interface2Present is set.
        iPodTrimView->setVisible(!interface2Present);
        if (optionalInputStereo) {
            monoBalControl->setSelectedSegmentIndex(1);
            dbRightField->show();
            calibrationRightField->show();
            rightLabel->show();
            leftLabel->setText("Left");
            if (const auto* left = trimSlot(false)) calibrationField->setText(QString::asprintf("%4.2f", left->load()));
            if (const auto* right = trimSlot(true))
                calibrationRightField->setText(QString::asprintf("%4.2f", right->load()));
        } else {
            // In mono the main slot is the mono trim of the current range, so the same field that
            // shows the left trim in stereo shows this one.
            if (const auto* mono = trimSlot(false)) calibrationField->setText(QString::asprintf("%4.2f", mono->load()));
            monoBalControl->setSelectedSegmentIndex(0);
            dbRightField->hide();
            calibrationRightField->hide();
            rightLabel->hide();
            leftLabel->setText(platform::localized("MonoKey"));
        }
    } else {
        // Read directly from the external trim, the same value trimSlot(false) points to when no
        // interface is present.
        calibrationField->setText(QString::asprintf("%4.2f", lineExternalCalibration.load()));
        // These controls depend on the interface. Hiding the right-hand fields also keeps the user
        // from typing a right trim that has no slot.
        for (QWidget* w : std::initializer_list<QWidget*>{pbxInstalledLabel, lineInRangeControl, iPodTrimView,
                                                          autorangeSwitch, autoRangeLabel, monoBalControl, dbRightField,
                                                          calibrationRightField, rightLabel})
            w->hide();
        // Without the interface the screen reads the line's second channel.
        leftLabel->setText("Right");
    }
}

// One timer tick: it counts down the clip hold, fetches the RMS, converts it to dB and refreshes
// the fields.
void CalInputViewController::updateBargraph() {
    if (!bargraphDue()) return;
    // Clip indicator hold.
    if (clipHoldTicks.load() != 0) {
        // fetch_sub returns the value before the subtraction, so one more is taken off to get what
        // remains. From 2 the result is 1 and CLIP shows; from 1 it is 0 and CLIP is hidden.
        const int32_t left = clipHoldTicks.fetch_sub(1) - 1;
        // This comes before takeRms so that the hold runs out even on ticks with no new reading.
        clippingLabel->setVisible(left != 0);
    }
    double rms = 0.0, rmsRight = 0.0;
    // With no reading the levels and the fields keep their last values.
    if (!takeRms(rms, &rmsRight)) return;
    // Levels: each channel's own calibration in stereo.
    if (optionalInputStereo) {
        inputLevelDbRight = lineBarDbR(rmsRight);
        inputLevelDb = lineBarDbL(rms);
    } else {
        // In mono inputLevelDbRight is not updated; its field is hidden then.
        inputLevelDb = lineBarDb(rms);
    }
    // The level fields, unless the user is typing in them.
    if (!levelFieldEditing) {
        dbField->setText(QString::asprintf("%6.2f", inputLevelDb.load()));
        dbRightField->setText(QString::asprintf("%6.2f", inputLevelDbRight.load()));
    }
    // Battery.
    if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(batteryLevelImageview);
}

// Runs on the Ploverbox2SetupComplete notification and sends the current range and input mode to
// the accessory. The commands sit between switching volume control off and on again, so keep new
// ones inside that pair.
void CalInputViewController::setupPloverbox2() {
    Ploverbox::enableVolumeControl(false);
    Ploverbox::setLineInputGain(currentLineRange);
    if (optionalInputStereo) Ploverbox::configureLeftInput(true);
    Ploverbox::enableVolumeControl(true);
    calibrationField->setEnabled(true);
    calibrationRightField->setEnabled(true);
    // Redrawn here because the route flags may differ from what they were when the screen loaded.
    updateAllFields();
}

// ---------------------------------------------------------------------------------------
// User actions

void CalInputViewController::lineInRangeChanged() {
    currentLineRange = lineInRangeControl->selectedSegmentIndex();
    Ploverbox::setLineInputGain(currentLineRange);
    // This updates the store; closeScreen later asks for it to be saved.
    store().setInteger(audiokeys::kLineInputRange, currentLineRange.load());
    // Must follow the change of currentLineRange, or the fields would show the trims of the
    // previous range.
    updateAllFields();
    rangeChangeSettleTicks = 3;
}

void CalInputViewController::monoBalChanged() {
    // Set before updateAllFields, which reads it to choose between the mono trim and the left and
    // right pair.
    optionalInputStereo = monoBalControl->selectedSegmentIndex() != 0;
    Ploverbox::configureLeftInput(optionalInputStereo);
    store().setBool(audiokeys::kOptionalInputModeStereo, optionalInputStereo);
    updateAllFields();
}

void CalInputViewController::autorangeSwitchChanged() {
    lineAutoRangeEnabled = autorangeSwitch->isChecked();
    store().setBool(audiokeys::kLineInputAutoRangeEnabled, lineAutoRangeEnabled);
}

void CalInputViewController::infoButtonPressed() { linecal::presentCalInfo(this); }

void CalInputViewController::calDoneButtonPressed() {
    // Closing first sets closed_, so the viewWillDisappear that follows the dismissal does not
    // close a second time.
    if (!closed_) closeScreen();
    dismissViewController(true);
}

// Callers test closed_ before calling. It is set at the top so that the other ways out, namely
// Done, disappearing, termination and the destructor, find the work already taken.
void CalInputViewController::closeScreen() {
    closed_ = true;
    bargraphTimer.stop();
    if (interfaceAccessoryPresent) {
        // The interface's trims are stored together by the calibrations store; when there is no
        // such store they are not written here.
        if (calibrationsStore) calibrationsStore->storeGlobalLineInputCalibrations();
    } else {
        // Without the interface the trim has only this key; start-up reads it back.
        store().setDouble(audiokeys::kLineInputExternalCalibration, lineExternalCalibration.load());
    }
    // Comes after the external trim is set above, so that this save includes it.
    store().saveInBackground();
    if (viewShifted) shiftView(false);
    viewShifted = false;
    levelFieldEditing = 0;
    // The handlers hold this, so they are removed while the object still exists.
    observers_.clear();
    lifeObservers_.clear();
    audio_.stopObserving();
    shutdownAudioUnits();
}

void CalInputViewController::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        calDoneButtonPressed();
        return;
    }
    platform::ViewController::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Editing

bool CalInputViewController::eventFilter(QObject* watched, QEvent* event) {
    // Watches the five line edits for focus changes. The event is passed on to the base class
    // afterwards, so the field still handles its own focus.
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (field && event->type() == QEvent::FocusIn) textFieldDidBeginEditing(field);
    if (field && event->type() == QEvent::FocusOut) textFieldDidEndEditing(field);
    return platform::ViewController::eventFilter(watched, event);
}

// Moves the window by 165 pixels to make room for editing, and back again. In portrait, a top of 0
// becomes -165 going up and 0 again coming down; in landscape the left edge moves instead.
void CalInputViewController::shiftView(bool up) {
    // Coming down uses the orientation remembered from going up. If the device was turned in
    // between, the current one could pick the other axis and leave the window displaced.
    const int64_t orientation = up ? GeneratorPanel::interfaceOrientation() : currentOrientation;
    const bool landscape = orientation == 3 || orientation == 4;
    const int d = up ? 165 : -165;
    QRect g = geometry();
    if (landscape)
        g.moveLeft(g.left() + d);
    else
        g.moveTop(g.top() - d);
    setGeometry(g);
    if (up) currentOrientation = orientation;
}

void CalInputViewController::textFieldDidBeginEditing(QLineEdit* field) {
    // Locked while a field has focus, so that the user cannot switch the range, and with it the
    // target slot, between typing and applying. finishEdit unlocks it.
    lineInRangeControl->setEnabled(false);
    if (field == dbField || field == dbRightField) levelFieldEditing = 1;
    // The viewShifted test keeps a second FocusIn from moving the window another 165 pixels.
    if (field == iPodTrimField && !viewShifted) {
        shiftView(true);
        platform::logf("textFieldDidBeginEditing: currentOrientation=%d", int(currentOrientation));
        viewShifted = true;
    }
}

bool CalInputViewController::textFieldShouldReturn(QLineEdit* field) {
    finishEdit(field);
    // Clearing the focus sends FocusOut, which runs finishEdit a second time. By then typedField_
    // is null, so the number is not applied twice.
    field->clearFocus();
    return true;
}

// Leaving a field applies a typed number just as Return does; the output screen applies on Return
// alone.
void CalInputViewController::textFieldDidEndEditing(QLineEdit* field) { finishEdit(field); }

void CalInputViewController::finishEdit(QLineEdit* field) {
    // Applied once, and only when the user typed into the field.
    if (typedField_ == field) {
        // Cleared before applying. With the dBu fields a second pass would add the difference to
        // the trim again.
        typedField_ = nullptr;
        processFields(field);
    }
    lineInRangeControl->setEnabled(true);
    if (viewShifted) shiftView(false);
    viewShifted = false;
    // Qt sends FocusOut to the old field before FocusIn to the new one, so moving from one level
    // field to the other clears this flag and then sets it again.
    levelFieldEditing = 0;
    // Rewrites the trim fields from their slots, which is how rejected text disappears.
    updateAllFields();
    // A level field shows the measured level again, not what was typed.
    if (field == dbField) dbField->setText(QString::asprintf("%6.2f", inputLevelDb.load()));
    if (field == dbRightField) dbRightField->setText(QString::asprintf("%6.2f", inputLevelDbRight.load()));
}

// Trim fields give the trim itself; dBu fields give the true level, from which the trim is worked
// out.
bool CalInputViewController::processFields(QLineEdit* field) {
    const std::optional<double> typed = linecal::typedNumber(field->text());
    if (!typed) return true;  // not a number: nothing applied, the field reverts
    if (field == calibrationField) {
        setCalibrationValue(*typed);
    } else if (field == calibrationRightField) {
        setCalibrationValueRight(*typed);
    } else if (field == dbField) {
        // Without a signal the difference would be taken from the floor value and produce a huge
        // trim.
        if (linecal::isNoSignal(inputLevelDb)) return true;
        const auto* slot = trimSlot(false);
        // The error in the reading is added to the trim in force. With -2.00 measured, 0.00 typed
        // and a trim of 1.50, the new trim is 0.00 + 2.00 + 1.50 = 3.50. Without a slot the 0.0
        // has no effect, as the setter then writes nothing.
        setCalibrationValue(*typed - inputLevelDb + (slot ? slot->load() : 0.0));
    } else if (field == dbRightField) {
        if (linecal::isNoSignal(inputLevelDbRight)) return true;
        if (const auto* slot = trimSlot(true)) setCalibrationValueRight(*typed - inputLevelDbRight + slot->load());
    }
    return true;
}

void CalInputViewController::setCalibrationValue(double value) {
    // Guards the slot against a sum that is not finite. The trim changes in memory at once and is
    // stored when the screen closes.
    if (!std::isfinite(value)) return;
    if (auto* slot = trimSlot(false)) *slot = value;
}

void CalInputViewController::setCalibrationValueRight(double value) {
    // Without the interface trimSlot(true) is null anyway; the test states the rule up front.
    if (!std::isfinite(value) || !interfaceAccessoryPresent) return;
    if (auto* slot = trimSlot(true)) *slot = value;
}

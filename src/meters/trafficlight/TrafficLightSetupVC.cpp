/*
 * Edits the settings of the traffic-light display: thresholds and start times for four time zones,
 * weighting, averaging, Leq restart, vibration and full-screen colour. Threshold and time texts go
 * to tlModel for the zone in currentTimeZone, while the other choices are written to shared values
 * or to the display and saved in Defaults. A text edit opens when a field gains focus, which sets
 * currentTextField, and closes once, when that pointer is cleared and the text processed. The
 * averaging mode is picked in a popover and takes effect only when it closes after a row was
 * chosen. Done commits an open edit before it tells the rest of the program and dismisses the
 * screen.
 */
#include "meters/trafficlight/TrafficLightSetupVC.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/Merrowind.h"
#include "core/ui/UIMods.h"
#include "core/ui/XfrGraphTypeVC.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/SoundLevelControlSetupVC.h"
#include "meters/trafficlight/TrafficLightInfoVC.h"
#include "meters/trafficlight/TrafficLightModel.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "meters/MeterSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace {
// Relaxed order makes each load or store atomic by itself but gives no order between two settings,
// so a reader on another thread must not expect two of them to change together.
constexpr auto kRelaxed = std::memory_order_relaxed;
// Goes both to the chooser and to the popover that holds it, so the two agree on the height of a
// row.
constexpr float kDecayRowHeight = 40.0f;

QLineEdit* levelField(QWidget* parent) {
    auto* f = new QLineEdit(parent);
    f->setAlignment(Qt::AlignCenter);
    f->setMaximumWidth(110);
    return f;
}
}  // namespace

TrafficLightSetupVC::TrafficLightSetupVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Traffic Light Setup");
}

// The popover controller may already be gone or never made; deleting null does nothing.
TrafficLightSetupVC::~TrafficLightSetupVC() { delete popoverController_.data(); }

int TrafficLightSetupVC::supportedInterfaceOrientations() const { return isIPad.load(kRelaxed) ? 30 : 6; }

// Returns the layout for the caller to insert and hands the two buttons back through the reference
// parameters; the caller connects them.
QHBoxLayout* TrafficLightSetupVC::makeTopBar(QWidget* owner, const QString& title, QPushButton*& info,
                                             QPushButton*& done) {
    const auto bar = screenparts::makeTopBar(owner, "Info", new QLabel(title, owner), platform::localized("Done"));
    info = bar.left;
    done = bar.right;
    return bar.layout;
}

// Builds the widgets, connects them, then fills them from the current settings. The fields must
// exist before updateTextFields runs, since it returns early without them.
void TrafficLightSetupVC::viewDidLoad() {
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(TrafficLightSetupVC::makeTopBar(this, "Traffic Light Setup", infoButton, doneButton));

    // The position of a segment is the zone index used for the model's arrays, so "Zone 1" is 0
    // and "Zone 4" is 3.
    timeSelector = new ConfigVC::Segments({"Zone 1", "Zone 2", "Zone 3", "Zone 4"}, this);
    outer->addWidget(timeSelector);
    auto* grid = new QGridLayout;
    greenLevelTextField = levelField(this);
    yelloLevelTextField = levelField(this);
    redLevelTextField = levelField(this);
    timeField = levelField(this);
    timeLabel = new QLabel("Starts at", this);
    daysLabel = new QLabel("(each day)", this);
    grid->addWidget(new QLabel("Green", this), 0, 0);
    grid->addWidget(greenLevelTextField, 0, 1);
    grid->addWidget(new QLabel("Yellow", this), 1, 0);
    grid->addWidget(yelloLevelTextField, 1, 1);
    grid->addWidget(new QLabel("Red", this), 2, 0);
    grid->addWidget(redLevelTextField, 2, 1);
    grid->addWidget(timeLabel, 3, 0);
    grid->addWidget(timeField, 3, 1);
    grid->addWidget(daysLabel, 3, 2);
    outer->addLayout(grid);

    // The position is the value stored and saved as the weighting, so "dB" is 0 and "dBA" is 1.
    // Reordering the labels would change the meaning of settings already saved.
    weightingControl = new ConfigVC::Segments({"dB", "dBA", "dBC", "32Hz", "63Hz", "32+63", "125Hz"}, this);
    outer->addWidget(new QLabel("Weighting", this));
    outer->addWidget(weightingControl);
    auto* decayRow = new QHBoxLayout;
    decayRow->addWidget(new QLabel("Decay", this));
    decayButton = new QPushButton(this);
    decayRow->addWidget(decayButton, 1);
    outer->addLayout(decayRow);
    leqRestartModeControl = new ConfigVC::Segments({"Restart Leq", "Rolling Leq"}, this);
    outer->addWidget(leqRestartModeControl);
    auto* switches = new QHBoxLayout;
    vibrateLabel = new QLabel("Vibrate on red", this);
    vibrateSwitch = new QCheckBox(this);
    fullScreenSwitch = new QCheckBox("Full-screen colour", this);
    switches->addWidget(vibrateLabel);
    switches->addWidget(vibrateSwitch);
    switches->addStretch();
    switches->addWidget(fullScreenSwitch);
    outer->addLayout(switches);
    auto* buttons = new QHBoxLayout;
    soundLevelButton = new QPushButton("Level Control", this);
    inputButton = new QPushButton("Input Source", this);
    merrowindButton = new QPushButton("Modules", this);
    buttons->addWidget(soundLevelButton);
    buttons->addWidget(inputButton);
    buttons->addWidget(merrowindButton);
    outer->addLayout(buttons);
    outer->addStretch();

    // The event filter reports the start of an edit and the two signals its end. Return fires both
    // signals; the second finds no open edit and does nothing.
    for (QLineEdit* f : {greenLevelTextField, yelloLevelTextField, redLevelTextField, timeField}) {
        f->installEventFilter(this);
        connect(f, &QLineEdit::returnPressed, this, [this, f] { textFieldShouldReturn(f); });
        connect(f, &QLineEdit::editingFinished, this, [this, f] { textFieldDidEndEditing(f); });
    }
    timeSelector->onChange = [this] { timeChanged(); };
    weightingControl->onChange = [this] { weightingControlChanged(); };
    leqRestartModeControl->onChange = [this] { leqRestartModeChanged(); };
    // clicked comes from the user only, not from setChecked, so filling in the switches below does
    // not save them again.
    connect(vibrateSwitch, &QCheckBox::clicked, this, [this] { vibrateChanged(); });
    connect(fullScreenSwitch, &QCheckBox::clicked, this, [this] { fullScreenColorChanged(); });
    connect(decayButton, &QPushButton::clicked, this, [this] { showDecayPicker(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(merrowindButton, &QPushButton::clicked, this, [this] { MerrowindButtonPressed(); });
    connect(soundLevelButton, &QPushButton::clicked, this, [this] { soundLevelControlPressed(); });
    connect(inputButton, &QPushButton::clicked, this, [this] { selectInputSource(); });

    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    GeneratorPanel::hideStatusBarFor(this);
    setStyleSheet("TrafficLightSetupVC { border: 3px solid black; }");
    weightingControl->setSelectedSegmentIndex(tlWeighting.load(kRelaxed));
    updateTextFields();
    const bool phone = deviceIsIPhone();
    vibrateSwitch->setVisible(phone);
    vibrateLabel->setVisible(phone);
    vibrateSwitch->setChecked(tlVibrateEnabled.load(kRelaxed) != 0);
    leqRestartModeControl->setSelectedSegmentIndex(tlLeqRestartMode.load(kRelaxed));
    fullScreenSwitch->setChecked(currentTrafficLight && currentTrafficLight->fullScreenColor());
    // Lies outside the orientations 1 to 4, so the first valid one counts as a change and the size
    // gets measured.
    prevOrientation = -1;
    const QStringList labels = trafficLightDecayLabels();
    const int32_t mode = tlDecayMode.load(kRelaxed);
    // A mode without a label leaves the button text alone instead of indexing past the list.
    if (mode >= 0 && mode < labels.size()) decayButton->setText(labels[mode]);
    if (isIPad.load(kRelaxed))
        observers_.add(UIMods::kDeviceOrientationDidChangeNotification,
                       [this](const platform::Notification&) { handleOrientationDidChange(); });
    platform::logf("did load.");
}

void TrafficLightSetupVC::viewWillAppear(bool) {
    // Each showing starts from the model as it is now.
    if (isViewLoaded()) updateTextFields();
}

void TrafficLightSetupVC::viewDidAppear(bool) {
    platform::logf("did appear.");
    if (isIPad.load(kRelaxed)) {
        handleOrientationDidChange();
        platform::logf("set thisScreenWid=%f, thisScreenHt=%f", thisScreenWid, thisScreenHt);
    } else {
        thisScreenWid = 320;
        thisScreenHt = 480;
    }
    // One observer however often the screen appears.
    popoverObservers_.clear();
    popoverObservers_.add("DismissThePopover", [this](const platform::Notification&) { dismissThePopover(); });
}

// Measures the screen only when the orientation differs from the last one seen. A value outside 1
// to 4 is remembered but keeps the old size, so the sequence 1, 5, 1 measures twice, at each 1.
void TrafficLightSetupVC::handleOrientationDidChange() {
    const int64_t o = GeneratorPanel::interfaceOrientation();
    if (o == prevOrientation) return;
    prevOrientation = o;
    if (o >= 1 && o <= 4) {
        thisScreenWid = width();
        thisScreenHt = height();
        platform::logf("set wid=%f, ht=%f, or=%d", thisScreenWid, thisScreenHt, int(o));
    }
}

// Only notes the focus change and passes the event on, so the field still handles it as usual.
bool TrafficLightSetupVC::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn)
        if (auto* f = qobject_cast<QLineEdit*>(watched)) textFieldDidBeginEditing(f);
    return ViewController::eventFilter(watched, event);
}

void TrafficLightSetupVC::textFieldDidBeginEditing(QLineEdit* field) { currentTextField = field; }

void TrafficLightSetupVC::textFieldDidEndEditing(QLineEdit* field) {
    // Return, leaving the field and an alert taking the focus can all end one edit.
    if (field != currentTextField) return;
    // Cleared before processing, so if the processing itself moves the focus, the repeated end
    // signal returns at the check above instead of handling the text twice.
    currentTextField = nullptr;
    processTextFields(field);
    // Shows what the model now holds, which replaces the typed text in every field with the stored
    // value in its standard format.
    updateTextFields();
}

bool TrafficLightSetupVC::textFieldShouldReturn(QLineEdit* field) {
    textFieldDidEndEditing(field);
    // Losing focus signals the end of editing again; the edit is already closed by the line above,
    // so that signal has no effect.
    field->clearFocus();
    return true;
}

// The start time is processed alone, but an edit of one threshold sends all three texts, so the
// model gets the levels as a set. Note the argument order: green, red, yellow.
void TrafficLightSetupVC::processTextFields(QLineEdit* field) {
    if (!field || !tlModel) return;
    if (field == timeField)
        tlModel->processTimeTextField(timeField->text(), currentTimeZone);
    else
        tlModel->processTextFieldsGreen(greenLevelTextField->text(), redLevelTextField->text(),
                                        yelloLevelTextField->text(), currentTimeZone);
}

void TrafficLightSetupVC::updateTextFields() {
    if (!tlModel || !greenLevelTextField) return;
    // Keeps the index inside the four-entry range whatever the selector returned; -1, for
    // instance, reads zone 0.
    const int z = std::clamp(currentTimeZone, 0, 3);
    // The first zone has no start time to edit, so its time row is hidden.
    const bool timed = z != 0;
    timeLabel->setVisible(timed);
    timeField->setVisible(timed);
    daysLabel->setVisible(timed);
    // One decimal, padded to at least four characters: 85 becomes "85.0" and 7.5 becomes " 7.5".
    greenLevelTextField->setText(QString::asprintf("%4.1f", double(tlModel->greenLevel[z])));
    redLevelTextField->setText(QString::asprintf("%4.1f", double(tlModel->redLevel[z])));
    yelloLevelTextField->setText(QString::asprintf("%4.1f", double(tlModel->yellowLevel[z])));
    const int32_t start = tlModel->timeZoneTime[z];
    // A stored 0 is shown as an empty field, not as a time.
    timeField->setText(start != 0 ? GeneratorPanel::secondsToTimeField(start, true) : QString());
}

void TrafficLightSetupVC::timeChanged() {
    // An edit in progress belongs to the zone it was typed for.
    if (QLineEdit* f = currentTextField) {
        // Closing the edit here, while currentTimeZone is still the old zone, keeps a later end
        // signal from writing the text into the new one. Typing in Zone 2 and then choosing Zone 3
        // processes the text for index 1, and only then loads index 2.
        currentTextField = nullptr;
        processTextFields(f);
    }
    currentTimeZone = timeSelector->selectedSegmentIndex();
    updateTextFields();
}

void TrafficLightSetupVC::weightingControlChanged() {
    // The shared value changes the setting for the running program and the Defaults entry keeps it
    // for later; both hold the segment index.
    tlWeighting.store(weightingControl->selectedSegmentIndex(), kRelaxed);
    platform::Defaults::standard().setInteger(meterkeys::kTrafficLightWeighting, tlWeighting.load(kRelaxed));
}

void TrafficLightSetupVC::leqRestartModeChanged() {
    // Stores 0 for "Restart Leq" and 1 for "Rolling Leq", following the segment order.
    tlLeqRestartMode.store(leqRestartModeControl->selectedSegmentIndex(), kRelaxed);
    platform::Defaults::standard().setInteger(meterkeys::kTrafficLightLeqRestartMode, tlLeqRestartMode.load(kRelaxed));
}

void TrafficLightSetupVC::vibrateChanged() {
    tlVibrateEnabled.store(vibrateSwitch->isChecked() ? 1 : 0, kRelaxed);
    platform::Defaults::standard().setBool(meterkeys::kTrafficLightVibrate, vibrateSwitch->isChecked());
}

void TrafficLightSetupVC::fullScreenColorChanged() {
    // The colour mode belongs to the display, which may not exist; the choice is saved either way.
    if (currentTrafficLight) currentTrafficLight->setFullScreenColor(fullScreenSwitch->isChecked());
    platform::Defaults::standard().setBool(meterkeys::kFullScreenColor, fullScreenSwitch->isChecked());
}

// Allows one popover at a time: popover_ stays set until the dismissal clears it. The chooser gets
// the address of tlDecayChoice for its result, which is read back when the popover closes.
void TrafficLightSetupVC::showDecayPicker() {
    if (popover_) return;
    popoverType = kDecayPopover;
    auto* chooser = new XfrGraphTypeVC(trafficLightDecayLabels(), kDecayRowHeight);
    chooser->setResultPointer(&tlDecayChoice);
    buildPopoverWithButton(decayButton, 10, kDecayRowHeight, chooser, "Weighting");
}

void TrafficLightSetupVC::buildPopoverWithButton(QPushButton* button, int rows, float cellHt, XfrGraphTypeVC* content,
                                                 const QString& title) {
    popover_ = content;
    // Starts as not chosen, so closing the popover without picking a row leaves the mode as it
    // was.
    rowChosen_ = false;
    popoverController_ = XfrGraphTypeVC::presentInPopover(button, rows, cellHt, content, title, this, this);
    // A prompt stands on the button while the popover is open; closing it puts the name of the
    // mode back.
    button->setText(platform::localized("SelectKey"));
}

// Answers the notification that a row was chosen. The flag must be set before the close handler is
// asked, because that handler applies the choice only when it finds it set.
void TrafficLightSetupVC::dismissThePopover() {
    if (!popoverController_) return;
    rowChosen_ = true;
    if (popoverControllerShouldDismissPopover(popoverController_)) popoverController_->dismissPopoverAnimated(true);
}

bool TrafficLightSetupVC::popoverControllerShouldDismissPopover(platform::PopoverController*) {
    if (popoverType == kDecayPopover) {
        if (rowChosen_) {
            // Only a chosen row changes the averaging (and restarts the Leq), once per close.
            rowChosen_ = false;
            // Limits the choice to the known modes before it is stored and saved, so -1 would
            // become 0.
            const int32_t mode = std::clamp(tlDecayChoice, 0, kTrafficLightDecayModes - 1);
            setTlDecayMode(mode);
            platform::Defaults::standard().setInteger(meterkeys::kTrafficLightDecayMode, mode);
            if (currentTrafficLight) currentTrafficLight->resetLeq();
        }
        // The label comes from the mode in force, not from the chooser's result, so a popover
        // closed without a choice restores the previous text.
        const QStringList labels = trafficLightDecayLabels();
        const int32_t mode = tlDecayMode.load(kRelaxed);
        if (mode >= 0 && mode < labels.size()) decayButton->setText(labels[mode]);
    }
    return true;
}

void TrafficLightSetupVC::popoverControllerDidDismissPopover(platform::PopoverController* popover) {
    // A late report from an earlier controller must not clear the current one; null is taken to
    // mean the current one.
    if (popover && popover != popoverController_) return;
    // Deferred deletion lets the controller finish the call that may have led here. Clearing both
    // pointers afterwards lets showDecayPicker open again.
    if (popoverController_) popoverController_->deleteLater();
    popoverController_.clear();
    popover_.clear();
}

void TrafficLightSetupVC::soundLevelControlPressed() {
    auto* vc = new SoundLevelControlSetupVC(this);
    vc->hide();
    vc->setSlc(slc);
    vc->setModalPresentationStyle(isIPad.load(kRelaxed) ? platform::ModalPresentationStyle::FormSheet
                                                        : platform::ModalPresentationStyle::FullScreen);
    // The last page opened is kept in child_ and deleted when the next one replaces it, unless it
    // is still being presented. Without this, each opening would leave another page owned by this
    // screen until it is destroyed.
    if (child_ && !child_->presentingViewController()) child_->deleteLater();
    child_ = vc;
    presentViewController(vc, true);
}

void TrafficLightSetupVC::selectInputSource() {
    auto* vc = new MicSelectorVC(false, this);
    vc->hide();
    vc->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    if (child_ && !child_->presentingViewController()) child_->deleteLater();
    child_ = vc;
    presentViewController(vc, true);
}

void TrafficLightSetupVC::infoButtonPressed() {
    auto* vc = new TrafficLightInfoVC(this);
    vc->hide();
    vc->setModalPresentationStyle(isIPad.load(kRelaxed) ? platform::ModalPresentationStyle::FormSheet
                                                        : platform::ModalPresentationStyle::FullScreen);
    if (child_ && !child_->presentingViewController()) child_->deleteLater();
    child_ = vc;
    presentViewController(vc, true);
}

void TrafficLightSetupVC::MerrowindButtonPressed() { Merrowind::presentModulesPage(this, child_); }

// The open edit is committed first, while the screen and its zone are still in place; the
// observers go next, so no notification reaches this screen while it closes.
void TrafficLightSetupVC::doneButtonPressed() {
    // An edit still open is kept.
    if (QLineEdit* f = currentTextField) textFieldDidEndEditing(f);
    observers_.clear();
    popoverObservers_.clear();
    // On iPad the display's viewWillAppear is called directly, before the dismissal, so that
    // method has to cope with running again for a display that already exists.
    if (isIPad.load(kRelaxed) && currentTrafficLight) currentTrafficLight->viewWillAppear(false);
    // The space before the closing quote is part of the name, so code listening for it has to
    // spell it the same way.
    platform::NotificationCenter::defaultCenter().post("SlcSetupChangedNotification ");
    dismissViewController(true);
}

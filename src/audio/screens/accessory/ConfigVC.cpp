/*
 * Edits the settings the audio interface uses while this program is not running. viewDidLoad()
 * builds the controls, fills them from the standalone variables and starts a timer for the battery
 * dot. A user's change goes at once into its standalone variable and the stored defaults, without
 * waiting for Done. Done then writes to the accessory if one is attached and shows an alert, and
 * dismissing that alert closes the screen. Filling the controls from code triggers no change
 * handler, because the handlers hang on click signals only.
 */
#include "audio/screens/accessory/ConfigVC.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/accessory/ConfigInfoVC.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/ui/Appearance.h"
#include "audio/AudioSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace {

platform::Defaults& store() { return platform::Defaults::standard(); }

// The hub's styling and alert helpers, where the program has them.
template <class P = GeneratorPanel>
void styleScreen(platform::ViewController* vc) {
    // Checked at compile time: a helper the panel does not have leaves no call behind.
    if constexpr (requires { P::hideStatusBarFor(vc); }) P::hideStatusBarFor(vc);
    if constexpr (requires { P::fixSetupScreenAppearanceForiOS7(vc); }) P::fixSetupScreenAppearanceForiOS7(vc);
}

// Uses the panel's own show() if it has one, else the platform's. The choice is made at compile
// time, and the template parameter is what lets the missing branch be discarded.
template <class P = GeneratorPanel>
void showAlert(const std::shared_ptr<platform::Alert>& alert) {
    if constexpr (requires { P::show(alert); })
        P::show(alert);
    else
        platform::Alert::present(alert);
}

using UIMods::plainLabel;

}  // namespace

// ---------------------------------------------------------------------------------------

ConfigVC::Segments::Segments(const QStringList& titles, QWidget* parent) : QWidget(parent) {
    group_ = new QButtonGroup(this);
    // Exclusive and checkable together mean that a click selects one segment and releases the
    // previous one, and that clicking the selected segment cannot clear it.
    group_->setExclusive(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int i = 0; i < titles.size(); ++i) {
        auto* b = new QPushButton(titles[i], this);
        b->setCheckable(true);
        // The button's id is its position, so the group's checked id can serve directly as the
        // segment index.
        group_->addButton(b, i);
        row->addWidget(b);
        buttons_.push_back(b);
    }
    // Selecting the first segment at once means a control with titles has an index from 0 up,
    // never the -1 of an empty group.
    if (!buttons_.empty()) buttons_.front()->setChecked(true);
    // Drawn as a segmented control from the start; a screen's restyle colours it again.
    platform::Appearance::shared().styleSegmentedControl(this);
    // A click on the segment already selected is reported too, so handlers must bear storing the
    // same value again. The test of onChange matters because calling an empty std::function
    // throws.
    QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int) {
        if (onChange) onChange();
    });
}

int ConfigVC::Segments::selectedSegmentIndex() const { return group_->checkedId(); }

// An index out of range leaves the selection as it was: 2 on the two-segment Low/High control
// fails the size test, and Low from the constructor stays. setChecked() emits no click, so
// onChange does not run.
void ConfigVC::Segments::setSelectedSegmentIndex(int index) {
    if (index >= 0 && index < int(buttons_.size())) buttons_[size_t(index)]->setChecked(true);
}

// ---------------------------------------------------------------------------------------

ConfigVC::ConfigVC(QWidget* parent) : platform::ViewController(parent) { setTitle("Accessory Configuration"); }

ConfigVC::~ConfigVC() = default;

void ConfigVC::viewDidLoad() {
    // The controls (the phone builds them from the screen's interface file).
    buildControls();
    // Connecting before the stored values are shown is harmless to them, since setting a control
    // from code emits no click and so writes nothing back.
    connectControls();
    styleScreen(this);
    warnOnEarlyVisits();
    // The session for the accessory's configuration.
    AvHelper::setAudioSessionType();
    // Must precede updateControlSettings(), which reads the selected input mode to decide what is
    // visible.
    showStoredConfiguration();
    // Controls enabled to match, then the display, refreshed every 0.5 s.
    updateControlSettings();
    // Called once directly, so the battery dot need not wait for the first timer tick.
    updateDisplay();
    updateTimer.start(0.5, [this] { updateDisplay(); });
}

// The top bar, a row for each setting and the accessory's serial and firmware line.
void ConfigVC::buildControls() {
    auto* outer = new QVBoxLayout(this);
    auto* heading = plainLabel("Audio Interface Defaults", this);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    const auto top = screenparts::makeTopBar(this, "Info", heading, "Done");
    infoButton = top.left;
    doneButton = top.right;
    batteryLevelImageview = new QLabel(this);
    batteryLevelImageview->setFixedSize(24, 24);
    // Placed by the heading's position in the bar, so the dot stays directly behind it whatever
    // else the bar holds.
    top.layout->insertWidget(top.layout->indexOf(heading) + 1, batteryLevelImageview);
    outer->addLayout(top.layout);

    auto* grid = new QGridLayout;
    int row = 0;
    // Captures the row counter by reference, so each call fills the next grid row, and the order
    // of the calls is the order on screen.
    auto addRow = [&](QWidget* label, QWidget* control) {
        grid->addWidget(label, row, 0);
        grid->addWidget(control, row, 1);
        ++row;
    };
    // The order of the titles is part of the logic: inputModeChanged() and
    // showStoredConfiguration() take 0 as mic, 1 as stereo and 2 as the second input.
    inputModeControl = new Segments({"Mic / Mono", "Stereo", "Input 2"}, this);
    addRow(plainLabel("Input Mode", this), inputModeControl);
    inputGainRangeControl = new Segments({"Low", "Mid", "High"}, this);
    addRow(plainLabel("Line Input Range", this), inputGainRangeControl);
    micGainRangeLabel = plainLabel("Mic Gain Range", this);
    // Both mic gain controls share one grid cell, since showStoredConfiguration() hides one of
    // them according to the interface generation.
    auto* micCell = new QWidget(this);
    auto* micRow = new QHBoxLayout(micCell);
    micRow->setContentsMargins(0, 0, 0, 0);
    micGainRangeControl = new Segments({"Low", "High"}, micCell);
    // Nine titles from 0 to 8, so the segment index equals the gain number on the button.
    micHardwareGainControl = new Segments({"0", "1", "2", "3", "4", "5", "6", "7", "8"}, micCell);
    micRow->addWidget(micGainRangeControl);
    micRow->addWidget(micHardwareGainControl);
    addRow(micGainRangeLabel, micCell);
    phantomLabel = plainLabel("Phantom Power (48 V)", this);
    phantomSwitch = new QCheckBox(this);
    addRow(phantomLabel, phantomSwitch);
    // Here the index is not the stored value: Balanced is segment 0 but is stored as 1, and Stereo
    // is segment 1 but stored as 0.
    outputModeControl = new Segments({"Balanced", "Stereo"}, this);
    addRow(plainLabel("Output Mode", this), outputModeControl);
    enableVolumeSwitch = new QCheckBox(this);
    addRow(plainLabel("Output Level Control", this), enableVolumeSwitch);
    opticalOutputLabel = plainLabel("Optical Output", this);
    opticalOutputSwitch = new QCheckBox(this);
    addRow(opticalOutputLabel, opticalOutputSwitch);
    outer->addLayout(grid);
    // Serial and firmware come from the accessory: shown as plain text.
    snLabel = plainLabel(QString(), this);
    outer->addWidget(snLabel);
    outer->addStretch();
}

// The check boxes use clicked and not toggled, which would also fire when
// showStoredConfiguration() sets them and would write the values straight back.
void ConfigVC::connectControls() {
    inputModeControl->onChange = [this] { inputModeChanged(); };
    inputGainRangeControl->onChange = [this] { inputGainRangeChanged(); };
    micGainRangeControl->onChange = [this] { micGainRangeChanged(); };
    micHardwareGainControl->onChange = [this] { micHardwareGainChanged(); };
    outputModeControl->onChange = [this] { outputModeChanged(); };
    connect(phantomSwitch, &QCheckBox::clicked, this, [this] { phantomChanged(); });
    connect(enableVolumeSwitch, &QCheckBox::clicked, this, [this] { enableVolumeControlSwitchChanged(); });
    connect(opticalOutputSwitch, &QCheckBox::clicked, this, [this] { opticalOutputChanged(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
}

// The warning that these are other programs' defaults, for the first six visits.
void ConfigVC::warnOnEarlyVisits() {
    configWarningsViewed = int(store().integerForKey(audiokeys::kConfigWarningsViewed));
    // A count of 0 to 5 shows the alert and stores 1 to 6. Once 6 is stored the test fails and the
    // count stops growing.
    if (configWarningsViewed <= 5) {
        alertView = platform::Alert::make(
            "Non-Quorvex Configuration",
            platform::localized("These settings apply only when Quorvex is not running. To change any device "
                                "settings for use in this app, use the Microphone Settings, Line Input Settings, "
                                "or Line Output settings. Use these settings as the defaults for other apps."));
        alertView->addAction(platform::localized("OK"));
        showAlert(alertView);
        // Counted when the alert is put up, not when the user dismisses it. The member keeps the
        // number read at the start of this visit.
        store().setInteger(audiokeys::kConfigWarningsViewed, configWarningsViewed + 1);
    }
}

// The controls from the stored stand-alone configuration; the second generation's own
// controls in place of the first's.
void ConfigVC::showStoredConfiguration() {
    enableVolumeSwitch->setChecked(standaloneVolumeSwitch != 0);
    micGainRangeControl->setSelectedSegmentIndex(standaloneMicRange);
    inputGainRangeControl->setSelectedSegmentIndex(standaloneLineRange);
    // Without a driver the line stays empty, as it was built. Both strings go into a single arg()
    // call, so a percent sign in the serial is not taken for a placeholder.
    if (accessoryDriver)
        snLabel->setText(QString("SN %1   v%2").arg(accessoryDriver->accessorySN, accessoryDriver->accessorySWVersion));
    // Reverses the mapping of outputModeChanged(): a stored 1 selects segment 0, Balanced, and any
    // other value selects Stereo.
    outputModeControl->setSelectedSegmentIndex(standaloneOutputMode == 1 ? 0 : 1);
    // The input mode is shown on both generations, so Done never writes values the
    // screen did not show.
    inputModeControl->setSelectedSegmentIndex(standaloneStereoInput ? 1 : standaloneInputRoute != 0 ? 2 : 0);
    if (interface2Present) {
        phantomSwitch->setChecked(standalonePhantom != 0);
        opticalOutputSwitch->setChecked(standaloneDigitalOut != 0);
        micHardwareGainControl->setSelectedSegmentIndex(standaloneMicHardwareGain);
        // The nine hardware gain steps take the place of the Low/High range; the label stays, as
        // it names either control.
        micGainRangeControl->hide();
    } else {
        phantomLabel->hide();
        phantomSwitch->hide();
        opticalOutputSwitch->hide();
        opticalOutputLabel->hide();
        micHardwareGainControl->hide();
    }
}

// Stereo input hides the mic gain and phantom power rows; their stored values are kept and show
// again in the other modes. The early return matters on the first generation: setVisible(true)
// would bring back the controls that showStoredConfiguration() has hidden there.
void ConfigVC::updateControlSettings() {
    if (!interface2Present) return;
    const bool stereo = inputModeControl->selectedSegmentIndex() == 1;
    for (QWidget* w :
         std::initializer_list<QWidget*>{micHardwareGainControl, micGainRangeLabel, phantomLabel, phantomSwitch})
        w->setVisible(!stereo);
}

void ConfigVC::updateDisplay() {
    // The battery dot while the second-generation interface is attached.
    QImage dot;
    // The image stays null when the interface or its driver is gone, and the label is then
    // cleared, so a dot from before an unplug disappears at the next tick.
    if (interface2Present && accessoryDriver) dot = accessoryDriver->currentBatteryLevelDotImage();
    if (dot.isNull())
        batteryLevelImageview->clear();
    else
        batteryLevelImageview->setPixmap(QPixmap::fromImage(dot).scaled(batteryLevelImageview->size(),
                                                                        Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// ---------------------------------------------------------------------------------------
// User actions

void ConfigVC::inputModeChanged() {
    // One segment becomes two values: Mic / Mono gives route 0 and stereo 0, Stereo gives route 0
    // and stereo 1, Input 2 gives route 1 and stereo 0. Route 1 and stereo are thus never set
    // together here.
    const int segment = inputModeControl->selectedSegmentIndex();
    standaloneInputRoute = segment == 2 ? 1 : 0;
    standaloneStereoInput = segment == 1 ? 1 : 0;
    store().setBool(audiokeys::kConfigInputModeStereo, standaloneStereoInput != 0);
    store().setInteger(audiokeys::kConfigInputRoute, standaloneInputRoute);
    // Comes after the new mode is stored, to show or hide the mic controls that depend on it.
    updateControlSettings();
}

void ConfigVC::outputModeChanged() {
    // Segment 0, Balanced, becomes 1 and segment 1, Stereo, becomes 0. showStoredConfiguration()
    // must keep the opposite mapping.
    standaloneOutputMode = outputModeControl->selectedSegmentIndex() == 0 ? 1 : 0;
    store().setInteger(audiokeys::kConfigOutputMode, standaloneOutputMode);
}

// The segment index is itself the stored value: Low 0, Mid 1, High 2. Reordering the titles would
// change the meaning of settings already saved.
void ConfigVC::inputGainRangeChanged() {
    standaloneLineRange = inputGainRangeControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kConfigLineInputRange, standaloneLineRange);
}

// Reached on the first generation only, because the second hides this control. Low is stored as 0
// and High as 1.
void ConfigVC::micGainRangeChanged() {
    standaloneMicRange = micGainRangeControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kConfigMicRange, standaloneMicRange);
}

// The second generation's counterpart of micGainRangeChanged(), with a variable and key of its
// own, so neither setting overwrites the other.
void ConfigVC::micHardwareGainChanged() {
    standaloneMicHardwareGain = micHardwareGainControl->selectedSegmentIndex();
    store().setInteger(audiokeys::kConfigMicHardwareGain, standaloneMicHardwareGain);
}

// The click signal arrives after the box has changed, so isChecked() already gives the new state.
// The variable holds 0 or 1, the store a bool.
void ConfigVC::phantomChanged() {
    standalonePhantom = phantomSwitch->isChecked() ? 1 : 0;
    store().setBool(audiokeys::kConfigPhantomEnabled, standalonePhantom != 0);
}

void ConfigVC::opticalOutputChanged() {
    standaloneDigitalOut = opticalOutputSwitch->isChecked() ? 1 : 0;
    store().setBool(audiokeys::kConfigDigitalOutputEnabled, standaloneDigitalOut != 0);
}

void ConfigVC::enableVolumeControlSwitchChanged() {
    standaloneVolumeSwitch = enableVolumeSwitch->isChecked() ? 1 : 0;
    store().setBool(audiokeys::kConfigEnableVolumeSwitch, standaloneVolumeSwitch != 0);
}

void ConfigVC::infoButtonPressed() {
    if (!configInfoVC) configInfoVC = new ConfigInfoVC;
    configInfoVC->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(configInfoVC, true);
    // The page deletes itself when its Done button is pressed. Dropping the pointer now keeps the
    // next press from presenting a deleted page; it creates a new one instead.
    configInfoVC = nullptr;
}

void ConfigVC::doneButtonPressed() {
    // The display stops updating.
    updateTimer.stop();
    // The exact opposite of the write condition in exitAppWithSettings(); the two must change
    // together, or the alert would announce something other than what happens. An attached test
    // microphone counts as no interface.
    if (!interfaceAccessoryPresent || testMicAccessoryPresent) {
        // Nothing can be written: say so instead of reporting the settings applied.
        exitAlertView = platform::Alert::make(
            platform::localized("Settings Saved"),
            platform::localized("These settings were saved, but not written to an accessory: no audio interface "
                                "is attached."));
    } else {
        // The interface leaves measurement mode and keeps its configuration.
        Ploverbox::closeInterface();
        Ploverbox::savePloverboxState(0);
        // Told to the user.
        exitAlertView = platform::Alert::make(
            platform::localized("Settings Applied"),
            platform::localized("Exit app before running another module to keep these settings in effect. They "
                                "are also in effect after Ploverbox2 power on."));
    }
    // The alert's action may run after the screen has been destroyed; the QPointer is null by then
    // and the action does nothing.
    QPointer<ConfigVC> self(this);
    // The action captures a plain pointer because a shared one would make the alert own itself
    // through its own action and never be freed. It serves only for the comparison in
    // alertViewClickedButtonAtIndex().
    platform::Alert* raw = exitAlertView.get();
    exitAlertView->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Default,
                             [self, raw](platform::Alert&) {
                                 if (self) self->alertViewClickedButtonAtIndex(raw, 0);
                             });
    showAlert(exitAlertView);
}

// Only the alert put up by Done closes the screen; a null pointer or a different alert is ignored.
void ConfigVC::alertViewClickedButtonAtIndex(platform::Alert* alert, int) {
    if (alert && alert == exitAlertView.get()) exitAppWithSettings();
}

void ConfigVC::exitAppWithSettings() {
    // Tested again here, because the interface may have been unplugged while the alert was
    // showing. The result is kept in a local, and after the dismissal no member is used, so the
    // last step does not depend on the screen still existing.
    const bool write = interfaceAccessoryPresent && !testMicAccessoryPresent;
    if (delegate)
        delegate->dismissSettingsChildModalVC(false);
    else
        dismissViewController(false);  // no host implements the delegate yet: close ourselves
    // The last write carries the built value into the accessory's memory.
    if (write) Ploverbox::closeInterface();
}

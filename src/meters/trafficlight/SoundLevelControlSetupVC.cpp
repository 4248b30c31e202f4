/*
 * Builds the level control's settings page and keeps it in step with the control object given
 * through setSlc. viewDidLoad lays out the widgets, wires them and then copies the control's
 * fields into them; the change handlers copy the other way and raise setupChanged. Done stores the
 * settings and announces them if that flag is up. The control has to be set before viewDidLoad
 * runs, because the widgets are filled there and nowhere else.
 */
#include "meters/trafficlight/SoundLevelControlSetupVC.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/XfrInfoVC.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/TrafficLightSetupVC.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

SoundLevelControlSetupVC::SoundLevelControlSetupVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle("Level Control");
}

void SoundLevelControlSetupVC::viewDidLoad() {
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(TrafficLightSetupVC::makeTopBar(this, "Automatic Level Control", infoButton, doneButton));

    auto* grid = new QGridLayout;
    activeSwitch = new QCheckBox("Active", this);
    // Time constants of the attack and release steps.
    attackControl = new ConfigVC::Segments({"10ms", "20ms", "50ms", "100ms", "250ms", "500ms"}, this);
    releaseControl = new ConfigVC::Segments(SoundLevelControl::releaseLabels(), this);
    inputGainControl = new ConfigVC::Segments({"Low", "Mid", "High"}, this);
    inputGainRangeLabel = new QLabel("Line Input Range", this);
    pbxLabel = new QLabel(this);
    grid->addWidget(activeSwitch, 0, 0, 1, 2);
    grid->addWidget(new QLabel("Attack", this), 1, 0);
    grid->addWidget(attackControl, 1, 1);
    grid->addWidget(new QLabel("Release", this), 2, 0);
    grid->addWidget(releaseControl, 2, 1);
    grid->addWidget(inputGainRangeLabel, 3, 0);
    grid->addWidget(inputGainControl, 3, 1);
    outer->addLayout(grid);
    outer->addWidget(pbxLabel);
    outer->addStretch();

    connect(infoButton, &QPushButton::clicked, this, [this] { INFOPRESSED(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { donePRESSED(); });
    // Qt emits clicked for user action but not for setChecked, so loading the stored state further
    // down does not count as an edit.
    connect(activeSwitch, &QCheckBox::clicked, this, [this] { activeChanged(); });
    attackControl->onChange = [this] { attackChanged(); };
    releaseControl->onChange = [this] { releaseChanged(); };
    inputGainControl->onChange = [this] { inputGainChanged(); };

    GeneratorPanel::hideStatusBarFor(this);
    // The widgets and handlers exist by now, so without a control the page still opens and closes;
    // the change handlers test slc themselves.
    if (!slc) {
        platform::logf("ERRROR: No _slc in SoundLevelControlSetupVC");
        return;
    }
    attackControl->setSelectedSegmentIndex(slc->attackTime);
    releaseControl->setSelectedSegmentIndex(slc->releaseTime);
    inputGainControl->setSelectedSegmentIndex(slc->inputGainRange);
    activeSwitch->setChecked(slc->active);
    const bool pbx2 = interface2Present.load(std::memory_order_relaxed) != 0;
    inputGainControl->setVisible(pbx2);
    inputGainRangeLabel->setVisible(pbx2);
    pbxLabel->setText(pbx2 ? "Ploverbox2 Installed" : "Two-Channel Audio Interface Required");
}

void SoundLevelControlSetupVC::inputGainChanged() {
    if (!slc) return;
    slc->inputGainRange = inputGainControl->selectedSegmentIndex();
    // The interface gets the new range at once, without waiting for Done.
    Ploverbox::setLineInputGain(slc->inputGainRange);
    setupChanged = 1;
}

void SoundLevelControlSetupVC::activeChanged() {
    if (!slc) return;
    slc->active = activeSwitch->isChecked();
    setupChanged = 1;
}

void SoundLevelControlSetupVC::attackChanged() {
    if (!slc) return;
    slc->attackTime = attackControl->selectedSegmentIndex();
    // The call takes no argument, so the new index must already be in the control when it runs.
    slc->setLevelGainMultipliers();
    setupChanged = 1;
}

void SoundLevelControlSetupVC::releaseChanged() {
    if (!slc) return;
    slc->releaseTime = releaseControl->selectedSegmentIndex();
    slc->setLevelGainMultipliers();
    setupChanged = 1;
}

void SoundLevelControlSetupVC::INFOPRESSED() {
    // A help page that is no longer presented is deleted before its pointer is replaced. QPointer
    // turns null by itself if the page has gone already.
    if (help_ && !help_->presentingViewController()) help_->deleteLater();
    auto* page = new XfrInfoVC("LevelControl", this);
    page->hide();
    page->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    help_ = page;
    presentViewController(page, true);
}

void SoundLevelControlSetupVC::donePRESSED() {
    if (slc) slc->saveSettings();
    // Posted after the save, so an observer that rereads the settings finds the new values. The
    // space at the end belongs to the name and must match in observers.
    if (setupChanged) platform::NotificationCenter::defaultCenter().post("SlcSetupChangedNotification ");
    setupChanged = 0;
    dismissViewController(true);
}

/*
 * Shows the line meter's settings from the shared atomics and writes each choice straight back to
 * them, with the accessory and the stored settings following where they apply. The level screen is
 * reached through currentLevelScreen, which may be null. Its readings pick up new values on the
 * next timer update, while its layout, routing and unit suffix wait for the viewWillAppear call
 * made by Done.
 */
#include "meters/level/LevelSetupVC.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/InputSums.h"
#include "core/hub/SharedState.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/level/LevelViewController.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "audio/AudioSettingKeys.h"
#include "meters/MeterSettingKeys.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
}

LevelSetupVC::LevelSetupVC(QWidget* parent) : platform::ViewController(parent) {}

void LevelSetupVC::viewDidLoad() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    auto* done = new QPushButton(platform::localized("Done"), this);
    outer->addWidget(done, 0, Qt::AlignLeft);
    auto* form = new QFormLayout;
    unitsSelectControl_ = new QComboBox(this);
    unitsSelectControl_->addItems({"dBu", "dBV", "Vrms", "Vpp", "Vave"});
    rangeControl_ = new QComboBox(this);
    rangeControl_->addItems({"Auto", "Low", "Mid", "High"});
    inputModeControl_ = new QComboBox(this);
    inputModeControl_->addItems({"Mono", "Stereo"});
    // These two labels are kept as members so that they can be hidden together with their pickers.
    inputRangeControlLabel_ = new QLabel("Input Range", this);
    inputModeLabel_ = new QLabel("Left Input", this);
    form->addRow("Units", unitsSelectControl_);
    form->addRow(inputRangeControlLabel_, rangeControl_);
    form->addRow(inputModeLabel_, inputModeControl_);
    outer->addLayout(form);
    outer->addStretch();

    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    platform::logf("setup, lineInputRange=%d", int(currentLineRange.load(kRelaxed)));
    // Auto takes index 0, so a range sits one place higher: range 1 shows as index 2, Mid.
    rangeControl_->setCurrentIndex(lineAutoRangeEnabled.load(kRelaxed) ? 0 : currentLineRange.load(kRelaxed) + 1);
    if (currentLevelScreen && currentLevelScreen->PbxInstalled) {
        inputModeControl_->setCurrentIndex(optionalInputStereo.load(kRelaxed) ? 1 : 0);
    } else {
        for (QWidget* w : std::initializer_list<QWidget*>{rangeControl_, inputRangeControlLabel_, inputModeLabel_,
                                                          inputModeControl_})
            w->hide();
    }
    unitsSelectControl_->setCurrentIndex(levelUnitsSetting.load(kRelaxed));

    // The pickers use activated, which fires for a user's choice but not for setCurrentIndex, so
    // filling them in above changes no setting.
    connect(done, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(rangeControl_, &QComboBox::activated, this, [this](int i) { gainRangeControlChanged(i); });
    connect(unitsSelectControl_, &QComboBox::activated, this, [this](int i) { unitsSelectControlChanged(i); });
    connect(inputModeControl_, &QComboBox::activated, this, [this](int i) { inputeModeChanged(i); });
}

void LevelSetupVC::gainRangeControlChanged(int segment) {
    if (segment == 0) {
        // Auto leaves the current range and its stored value as they are; the stored integer holds
        // fixed ranges alone.
        lineAutoRangeEnabled.store(true, kRelaxed);
    } else {
        lineAutoRangeEnabled.store(false, kRelaxed);
        const int32_t range = segment - 1;
        currentLineRange.store(range, kRelaxed);
        platform::Defaults::standard().setInteger(audiokeys::kLineInputRange, range);
        Ploverbox::setLineInputGain(range);
        // Done leads to updateFields, which sends prevLineInGain to the accessory; without this
        // copy it would bring back the earlier range.
        if (currentLevelScreen) currentLevelScreen->prevLineInGain = range;
    }
    // For the next three updates the meter shows unsmoothed values, so readings from the old range
    // are not blended in.
    rangeChangeSettleTicks.store(3, kRelaxed);
}

void LevelSetupVC::unitsSelectControlChanged(int segment) {
    // The index must follow the order of the unit names in LevelViewController::viewWillAppear.
    levelUnitsSetting.store(segment, kRelaxed);
    platform::Defaults::standard().setInteger(meterkeys::kLevelUnits, segment);
}

void LevelSetupVC::inputeModeChanged(int segment) {
    const bool stereo = segment != 0;
    optionalInputStereo.store(stereo, kRelaxed);
    Ploverbox::configureLeftInput(stereo);
    platform::Defaults::standard().setBool(audiokeys::kOptionalInputModeStereo, stereo);
}

void LevelSetupVC::doneButtonPressed() {
    if (currentLevelScreen) currentLevelScreen->viewWillAppear(false);
    dismissViewController(true);
}

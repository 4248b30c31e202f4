/*
 * Builds the set-up controls in viewDidLoad, fills them from the skin chosen in this run and from
 * the view in splProVC, and only then connects their handlers. A change goes straight to the
 * settings store, so Done has nothing to save and just closes the screen. The skin also lives in
 * process-wide variables that outlast this object, which is how a screen opened later shows the
 * same choice. The input and modules screens are held through weak pointers and deleted with this
 * one.
 */
#include "meters/spl/SplProSetupViewController.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/screens/accessory/ConfigVC.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/Merrowind.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"

namespace {
// The header keeps the control as a plain QWidget, so the type is restored here without a run-time
// check. It holds for the widget viewDidLoad makes; before that call skinControl is null and the
// selection methods must not be used.
ConfigVC::Segments* segments(QWidget* w) { return static_cast<ConfigVC::Segments*>(w); }
}  // namespace

SplProSetupViewController::SplProSetupViewController(QWidget* parent) : platform::ViewController(parent) {
    setTitle(platform::localized("Professional Meter Setup"));
}

SplProSetupViewController::~SplProSetupViewController() {
    // Both are QPointers, so a screen already destroyed reads null and its delete does nothing.
    // Deleting a child here also takes it off the parent's list, so QWidget's own clean-up does
    // not delete it again.
    delete inputList.data();
    delete webPage.data();
}

void SplProSetupViewController::viewDidLoad() {
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* title = new QLabel(platform::localized("Professional Meter Setup"), this);
    doneButton = new QPushButton(platform::localized("Done"), this);
    bar->addWidget(title, 1);
    bar->addWidget(doneButton);
    outer->addLayout(bar);

    skinBox = new QWidget(this);
    auto* box = new QHBoxLayout(skinBox);
    skinLabel = new QLabel(platform::localized("Skin"), skinBox);
    QStringList titles;
    // Titles count from 1 while segment indexes count from 0: the skin labelled 3 is index 2, and
    // that index is what gets stored.
    for (int i = 1; i <= kSkinCount; ++i) titles << QString::number(i);
    auto* control = new ConfigVC::Segments(titles, skinBox);
    skinControl = control;
    box->addWidget(skinLabel);
    box->addWidget(control, 1);
    outer->addWidget(skinBox);

    filteredOutputSwitch = new QCheckBox(platform::localized("Filtered output"), this);
    outer->addWidget(filteredOutputSwitch);
    selectInputButton = new QPushButton(platform::localized("Select input"), this);
    merrowindButton = new QPushButton(platform::localized("Modules"), this);
    outer->addWidget(selectInputButton);
    outer->addWidget(merrowindButton);
    outer->addStretch();

    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    // With three skins the index is held to 0..2, so a value of 5 would select the last segment
    // rather than one that does not exist.
    control->setSelectedSegmentIndex(std::clamp(splProSkinIndex, 0, kSkinCount - 1));
    // No professional view: its filtered-output flag reads off.
    filteredOutputSwitch->setChecked(splProVC ? splProVC->property("filteredOutput").toBool() : false);

    control->onChange = [this] { skinControlChanged(); };
    // Connected after the initial setChecked, because toggled fires on programmatic changes too;
    // connected earlier, opening the screen could write the setting.
    connect(filteredOutputSwitch, &QCheckBox::toggled, this, [this] { changeFilteredOutput(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { SPLProInoDoneButtonPressed(); });
    connect(selectInputButton, &QPushButton::clicked, this, [this] { selectInputSource(); });
    connect(merrowindButton, &QPushButton::clicked, this, [this] { MerrowindButtonPressed(); });
}

int SplProSetupViewController::selectedSkin() const { return segments(skinControl)->selectedSegmentIndex(); }

void SplProSetupViewController::selectSkinForTesting(int index) { segments(skinControl)->segment(index)->click(); }

void SplProSetupViewController::selectInputSource() {
    // A list from an earlier press that is no longer presented is dropped before its pointer is
    // overwritten. deleteLater waits for the event loop, so events still under way for it can
    // finish.
    if (inputList && !inputList->presentingViewController()) inputList->deleteLater();
    auto* list = new MicSelectorVC(false, this);
    list->hide();
    list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    inputList = list;
    presentViewController(list, true);
}

void SplProSetupViewController::changeFilteredOutput() {
    const bool on = filteredOutputSwitch->isChecked();
    if (splProVC) splProVC->setProperty("filteredOutput", on);
    // The switch is what the view's flag would hold after the copy, view or no view.
    platform::Defaults::standard().setBool("filteredOutput", on);
}

void SplProSetupViewController::skinControlChanged() {
    splProSkinIndex = selectedSkin();
    platform::Defaults::standard().setInteger("skin", splProSkinIndex);
    // Raised on each change and not lowered here, so it tells that a skin was picked in this run
    // even if the same one was picked again later.
    splProSkinChanged = 1;
}

void SplProSetupViewController::MerrowindButtonPressed() { Merrowind::presentModulesPage(this, webPage); }

void SplProSetupViewController::SPLProInoDoneButtonPressed() {
    if (isIPad.load() && splProVC) splProVC->viewDidAppear(true);
    dismissViewController(true);
}

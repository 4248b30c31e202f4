#include "meters/spl/SPLInfoViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/calibration/MicSelectorVC.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/Merrowind.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"

SPLInfoViewController::SPLInfoViewController(QWidget* parent) : platform::ViewController(parent) {}

SPLInfoViewController::~SPLInfoViewController() { delete inputList.data(); }

void SPLInfoViewController::viewDidLoad() {
    auto* outer = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    doneButton = new QPushButton(platform::localized("Done"), this);
    bar->addStretch();
    bar->addWidget(doneButton);
    outer->addLayout(bar);
    selectInputButton = new QPushButton("Select input", this);
    merrowindButton = new QPushButton("Modules", this);
    outer->addWidget(selectInputButton);
    outer->addWidget(merrowindButton);
    outer->addStretch();
    connect(doneButton, &QPushButton::clicked, this, [this] { SPLInoDoneButtonPressed(); });
    connect(selectInputButton, &QPushButton::clicked, this, [this] { selectInputSource(); });
    connect(merrowindButton, &QPushButton::clicked, this, [this] { MerrowindButtonPressed(); });
    GeneratorPanel::hideStatusBarFor(this);
}

void SPLInfoViewController::selectInputSource() {
    if (inputList && !inputList->presentingViewController()) inputList->deleteLater();
    auto* list = new MicSelectorVC(false, this);
    list->hide();
    list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    inputList = list;
    presentViewController(list, true);
}

void SPLInfoViewController::MerrowindButtonPressed() {
    if (webPage && !webPage->presentingViewController()) webPage->deleteLater();
    auto* page = new Merrowind(Merrowind::ModulesPage, this);
    page->hide();
    page->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    webPage = page;
    presentViewController(page, true);
}

void SPLInfoViewController::SPLInoDoneButtonPressed() {
    // The screen observes nothing, so there is no registration to drop.
    platform::Defaults::standard().synchronize();
    dismissViewController(true);
}

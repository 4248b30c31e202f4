/*
 * Builds a column of buttons and opens a further screen for most of them. viewDidLoad creates the
 * widgets and connects each button to its handler; the handlers create a new screen, remember it
 * in a QPointer and present it, mostly through presentFresh. Those pointers turn null when a
 * screen is destroyed, so they can be tested at any time. Data files take one step more: an action
 * sheet picks an index, which openDataFileTool turns into a screen.
 */
#include "meters/spl/SPLInfoViewController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/Merrowind.h"
#include "core/ui/MpVolViewMaker.h"
#include "platform/ui/AudioRoutePicker.h"
#include "core/ui/PdfViewer.h"
#include "meters/spl/SplMeterServices.h"
#include "meters/spl/SplProSetupViewController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "core/ui/NavController.h"
#include "storage/screens/AudioFileSelectorVC.h"
#include "storage/screens/FileViewController.h"
#include "storage/screens/MigrateFilesVC.h"
#include "storage/screens/SaveRecallImportVC.h"
#include "platform/Localized.h"
#include "platform/Log.h"

SPLInfoViewController::SPLInfoViewController(QWidget* parent) : platform::ViewController(parent) {}

SPLInfoViewController::~SPLInfoViewController() {
    // A QPointer whose screen is already gone yields null, and deleting null does nothing.
    // Deleting here destroys these screens while this object's own members still exist, before the
    // base class destructors run.
    delete inputList.data();
    delete proSetup.data();
    delete guide.data();
}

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
    proSetupButton = new QPushButton(platform::localized("Professional Meter Setup"), this);
    guideButton = new QPushButton(platform::localized("Quick Guide"), this);
    routeView = new QWidget(this);
    routeView->setObjectName("routeView");
    routeView->setAttribute(Qt::WA_StyledBackground);
    // The rule is tied to the object name, so the dark background applies to this strip and not to
    // the picker placed inside it.
    routeView->setStyleSheet("#routeView { background: #303030; }");
    routeView->setFixedHeight(44);
    outer->addWidget(routeView);
    routePicker = MpVolViewMaker::mpVolView(routeView);
    // The layout shows widgets in the order they are added, not created, so these two come below
    // the route strip although they were made before it.
    outer->addWidget(proSetupButton);
    outer->addWidget(guideButton);
    dataFilesButton = new QPushButton(QStringLiteral("Data Files"), this);
    outer->addWidget(dataFilesButton);
    speakerPolarityButton = new QPushButton(QStringLiteral("Speaker Polarity"), this);
    outer->addWidget(speakerPolarityButton);
    connect(speakerPolarityButton, &QPushButton::clicked, this, [this] { speakerPolarityButtonPressed(); });
    connect(dataFilesButton, &QPushButton::clicked, this, [this] { dataFilesButtonPressed(); });
    outer->addStretch();
    connect(proSetupButton, &QPushButton::clicked, this, [this] { proSetupButtonPressed(); });
    connect(guideButton, &QPushButton::clicked, this, [this] { guideButtonPressed(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { SPLInoDoneButtonPressed(); });
    connect(selectInputButton, &QPushButton::clicked, this, [this] { selectInputSource(); });
    connect(merrowindButton, &QPushButton::clicked, this, [this] { MerrowindButtonPressed(); });
    GeneratorPanel::hideStatusBarFor(this);
}

void SPLInfoViewController::selectInputSource() {
    // A list that nobody presents any more is released before its pointer is reused; one still on
    // show is left alone. deleteLater waits for the event loop, so the old list is not destroyed
    // in the middle of this call.
    if (inputList && !inputList->presentingViewController()) inputList->deleteLater();
    // On the desktop the list also offers a WAV file as the test input.
    auto* list = new MicSelectorVC(false, 1, this);
    // An explicit hide keeps a child widget from appearing along with its parent before it is
    // presented.
    list->hide();
    list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    inputList = list;
    presentViewController(list, true);
}

void SPLInfoViewController::MerrowindButtonPressed() { Merrowind::presentModulesPage(this, webPage); }

void SPLInfoViewController::SPLInoDoneButtonPressed() {
    // The screen observes nothing, so there is no registration to drop.
    platform::Defaults::standard().saveInBackground();
    dismissViewController(true);
}

namespace {
// Presents a screen full screen, replacing an earlier one that is no longer shown.
void presentFresh(platform::ViewController* host, QPointer<platform::ViewController>& slot,
                  platform::ViewController* screen) {
    // The slot is taken by reference, so it must be checked here, before the new screen overwrites
    // the pointer to the old one.
    if (slot && !slot->presentingViewController()) slot->deleteLater();
    screen->hide();
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    slot = screen;
    host->presentViewController(screen, true);
}
}  // namespace

void SPLInfoViewController::proSetupButtonPressed() {
    presentFresh(this, proSetup, new SplProSetupViewController(this));
}

void SPLInfoViewController::speakerPolarityButtonPressed() {
    // The factory is registered from elsewhere; while it is empty, the button does nothing.
    if (const auto& make = splmeter::settingsScreens().speakerPolarity) presentFresh(this, speakerPolarity, make(this));
}

void SPLInfoViewController::guideButtonPressed() {
    presentFresh(this, guide, new PdfViewer(QStringLiteral("QuickGuide"), this));
}

void SPLInfoViewController::dataFilesButtonPressed() {
    auto sheet = platform::Alert::make(QStringLiteral("Data Files"), QString(), platform::Alert::Style::ActionSheet);
    sheet->addAction(platform::localized("Cancel"), platform::AlertAction::Style::Cancel);
    // The position in this list is the number passed to openDataFileTool, so the order must match
    // its cases: "Migrate Files to iCloud" is index 3 and opens MigrateFilesVC.
    const char* tools[] = {"Import Files", "Recorded Audio Files", "Application Files", "Migrate Files to iCloud"};
    // The sheet's actions may run after this screen is destroyed; the guarded pointer is then null
    // and the choice is dropped.
    QPointer<SPLInfoViewController> self(this);
    for (int i = 0; i < 4; ++i)
        sheet->addAction(QString::fromLatin1(tools[i]), platform::AlertAction::Style::Default,
                         [self, i](platform::Alert&) {
                             if (self) self->openDataFileTool(i);
                         });
    platform::Alert::present(sheet);
}

void SPLInfoViewController::openDataFileTool(int tool) {
    // Needed for case 0, which does not go through presentFresh. The other cases repeat the check
    // there, and a second deleteLater on the same object is harmless.
    if (dataFileTool && !dataFileTool->presentingViewController()) dataFileTool->deleteLater();
    switch (tool) {
    case 0:
        dataFileTool = SaveRecallImportVC::openFrom(this);
        break;
    case 1:
        presentFresh(this, dataFileTool, new AudioFileSelectorVC(this));
        break;
    case 2: {
        // As the save/recall screen shows it: in a navigation container titled "Application Files".
        auto* nav = new NavController(new FileViewController, this);
        nav->setTitle(QStringLiteral("Application Files"));
        presentFresh(this, dataFileTool, nav);
        break;
    }
    case 3:
        presentFresh(this, dataFileTool, new MigrateFilesVC(this));
        break;
    default:
        break;
    }
}

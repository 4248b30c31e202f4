#include "audio/screens/calibration/MicSelectorVC.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalScreenServices.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/screens/calibration/MappingVC.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "audio/AudioSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace {

using platform::localized;
platform::Defaults& store() { return platform::Defaults::standard(); }

using UIMods::plainLabel;

bool anyInterface() { return interfaceAccessoryPresent.load() != 0 || interface2Present.load() != 0; }
bool micAccessory() { return testMicAccessoryPresent.load() != 0; }
// The cell and the range handler choose line handling the same way.
bool isLineProfile(const std::shared_ptr<Calibration>& c) { return anyInterface() && c && c->inputType != 0; }

bool linkStreamsOpen() {
    const auto& active = calScreenServices().linkStreamIsActive;
    return active && active();
}

}  // namespace

// ---------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------

MicSelectorVC::MicSelectorVC(bool withCal, QWidget* parent) : MicSelectorVC(withCal, 0, parent) {}

MicSelectorVC::MicSelectorVC(bool withCal, int withInputFiles, QWidget* parent) : platform::ViewController(parent) {
    calEnabled = withCal;
    allowsFileSelect = withInputFiles;
    activeMicSelector = this;
}

MicSelectorVC::~MicSelectorVC() {
    updateTimer.stop();
    observers_.clear();
    if (activeMicSelector == this) activeMicSelector = nullptr;
    delete calViewController.data();
}

void MicSelectorVC::viewDidLoad() {
    buildViews();
    connectControls();
    // The list from the top, gain setting read, status bar hidden.
    table->scrollToTop();
    AvHelper::getInputGainSetting();
    debugTextView->hide();
    GeneratorPanel::hideStatusBarFor(this);
    setNavBar();
    showControlsForMode();
    // Battery, refreshed every 0.5 s on the second-generation interface.
    if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(battLevelImageview);
    if (interface2Present)
        updateTimer.start(0.5, [this] {
            if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(battLevelImageview);
        });
    // The list, and the peer's microphone type when it connects.
    myReload();
    observeNotifications();
}

// The top bar, the list of profiles, the toolbar under it and the (hidden) debug text.
void MicSelectorVC::buildViews() {
    auto* outer = new QVBoxLayout(this);
    const auto bar = screenparts::makeTopBar(this, localized("Done"), plainLabel(QString(), this), "Wireless");
    doneBarButton = bar.left;
    navTitle = bar.title;
    linkBarButton = bar.right;
    battLevelImageview = new QLabel(this);
    battLevelImageview->setFixedSize(19, 19);
    bar.layout->insertWidget(1, battLevelImageview);
    addBarButton = new QPushButton("+", this);
    bar.layout->addWidget(addBarButton);
    outer->addLayout(bar.layout);
    table = new QTableWidget(this);
    table->setColumnCount(1);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setHorizontalHeaderLabels({"Connected Devices"});
    outer->addWidget(table, 1);
    auto* toolbar = new QHBoxLayout;
    deleteAllButton = new QPushButton(this);
    reslectFileButton = new QPushButton(this);
    clearFileButton = new QPushButton(localized("Clear Input File"), this);
    clearFileButton->hide();
    muxButton = new QPushButton("Mux", this);
    linkBarButton->setToolTip("Links to the companion wireless microphone on this network.");
    editButton = new QPushButton("Edit", this);
    deleteButton = new QPushButton("Delete", this);
    deleteButton->setToolTip("Deletes the profile selected in the list (also the Delete key).");
    mappingButton = new QPushButton("Channels", this);
    mappingButton->setToolTip("Chooses the channels of the microphone and line inputs.");
    toolbar->addWidget(deleteAllButton);
    toolbar->addWidget(reslectFileButton);
    toolbar->addWidget(clearFileButton);
    toolbar->addWidget(editButton);
    toolbar->addWidget(deleteButton);
    toolbar->addStretch();
    toolbar->addWidget(mappingButton);
    toolbar->addWidget(muxButton);
    outer->addLayout(toolbar);
    debugTextView = new QTextEdit(this);
    debugTextView->setReadOnly(true);
    outer->addWidget(debugTextView);
}

void MicSelectorVC::connectControls() {
    connect(doneBarButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(addBarButton, &QPushButton::clicked, this, [this] { addButtonPressed(); });
    connect(linkBarButton, &QPushButton::clicked, this, [this] { linkWifi(); });
    connect(deleteAllButton, &QPushButton::clicked, this, [this] { deleteAll(); });
    connect(reslectFileButton, &QPushButton::clicked, this, [this] { reselectAudioFile(); });
    connect(clearFileButton, &QPushButton::clicked, this, [this] { clearAudioFile(); });
    connect(muxButton, &QPushButton::clicked, this, [this] { muxPressed(); });
    connect(editButton, &QPushButton::clicked, this, [this] { toggleEditing(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { confirmDeleteForRow(table->currentRow()); });
    connect(mappingButton, &QPushButton::clicked, this, [this] { mappingPressed(); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) {
        // While editing, a click marks the row for Delete instead of choosing the profile.
        if (editing) {
            table->selectRow(row);
            updateEditControls();
            return;
        }
        didSelectRow(row);
    });
}

// Calibration mode edits the profiles; otherwise the list picks the input (and a WAV test file).
void MicSelectorVC::showControlsForMode() {
    if (calEnabled) {
        // Calibration mode: title, Done and Delete All.
        setTitle(localized("InputSourceKey"));
        navTitle->setText(title());
        doneBarButton->show();
        deleteAllButton->setEnabled(true);
        deleteAllButton->setText(localized("Delete All"));
        reslectFileButton->setEnabled(false);
        reslectFileButton->setText(QString());
        reslectFileButton->hide();
        addBarButton->setVisible(!micAccessory());
        battLevelImageview->move(isIPad ? 80 : 61, 13);
        calViewController = new CalViewController(selectedInputIndex);
        // The list measures through the screen: shown, it keeps the screen's unit after a resign.
        calViewController->audio().addScreen(this);
    } else {
        // The WAV test input is only offered with allowsFileSelect.
        addBarButton->hide();
        if (allowsFileSelect) {
            deleteAllButton->setText("Select Input File");
            reslectFileButton->setText("       Reselect");
            deleteAllButton->setEnabled(true);
            reslectFileButton->setEnabled(true);
            clearFileButton->show();
        } else {
            deleteAllButton->setEnabled(false);
            deleteAllButton->setText(QString());
            deleteAllButton->hide();
            reslectFileButton->setEnabled(false);
            reslectFileButton->setText(QString());
            reslectFileButton->hide();
        }
    }
}

void MicSelectorVC::observeNotifications() {
    observers_.add("qvwAudioSetupComplete", [](const platform::Notification&) {
        // handleStreamConnect: the peer's microphone type and settings, and its sample rate.
        applyRemoteMicType();
        const auto& services = calScreenServices();
        if (!linkStreamsOpen() || !services.linkSampleRateTestingEnabled || !services.linkSampleRateTestingEnabled())
            return;
        const int peer = int(services.linkPeerSampleRate ? services.linkPeerSampleRate() : 0.0);
        const int local = int(hwSampleRate.load());
        if (peer == local) return;
        auto alert = platform::Alert::make(
            "Remote Audio Error",
            QString::asprintf("Remote sample rate (%dHz) does not match current sample rate (%dHz)", peer, local));
        alert->addAction(localized("DismissKey"));
        GeneratorPanel::show(alert);
    });
    observers_.add("addDebugTextContent", [this](const platform::Notification& n) {
        if (dbgStr.isEmpty()) dbgStr = "info\n";
        dbgStr += n.userInfo.value("DebugText").toString() + "\n";
        debugTextView->setPlainText(dbgStr);
    });
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioHardwareRouteChanged(n); });
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { handleAudioSessionInterruption(n); });
    observers_.add(Calibrations::kRestoredNotification, [this](const platform::Notification&) { myReload(); });
    observers_.add("MuxVcDismissed", [this](const platform::Notification&) {
        if (calViewController) calViewController->audioSetup();
    });
}

// Opened straight over a measuring screen, the list's screen could not build its unit while
// that screen still had it; it has let it go by now.
void MicSelectorVC::viewDidAppear(bool) {
    if (calEnabled && calViewController && !calViewController->ownsAudioUnit() && !remoteIOUnit.load())
        calViewController->audioSetup();
}

void MicSelectorVC::viewWillAppear(bool) {
    if (wasLinked) qvwConnected();
    if (deleteItem && calibrationsStore) {
        calibrationsStore->deleteCalibrationAtIndex(deleteItem);
        deleteItem = 0;
    }
    myReload();
    QPointer<MicSelectorVC> self(this);
    platform::afterDelay(1.0, [self] {
        if (self) self->setNavBar();
    });
}

void MicSelectorVC::setNavBar() {
    if (!linkBarButton) return;
    if (calEnabled) {
        linkBarButton->setEnabled(false);
        linkBarButton->setText(QString());
        linkBarButton->hide();
        addBarButton->setEnabled(true);
    } else {
        linkBarButton->setEnabled(true);
        addBarButton->setEnabled(false);
    }
    updateEditControls();
}

void MicSelectorVC::updateEditControls() {
    if (!editButton) return;
    editButton->setVisible(calEnabled);
    editButton->setText(editing ? localized("Done") : QStringLiteral("Edit"));
    deleteButton->setVisible(calEnabled && editing);
    deleteButton->setEnabled(table && table->currentRow() >= 0 && positionForRow(table->currentRow()) >= 0 &&
                             !table->selectionModel()->selectedRows().isEmpty());
    const int channels = AvHelper::getNumberOfInputChannels();
    mappingButton->setVisible(calEnabled && channels > 2);
}

void MicSelectorVC::updateTable() {
    QPointer<MicSelectorVC> self(this);
    platform::runOnMain([self] {
        if (self) self->myReload();
    });
}

void MicSelectorVC::myReload() {
    if (!table) return;
    const int rows = numberOfRows();
    table->clearContents();
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* cell = new MicRangeCell;
        configureCell(cell, row);
        table->setCellWidget(row, 0, cell);
        table->setRowHeight(row, 90);
    }
    updateEditControls();
}

int MicSelectorVC::numberOfRows() const {
    const int n = calibrationsStore ? calibrationsStore->nCalibrations() : 0;
    return n + ((!calEnabled && disableInputOptionEnabled) ? 1 : 0);
}

int MicSelectorVC::positionForRow(int row) const { return (!calEnabled && disableInputOptionEnabled) ? row - 1 : row; }

MicRangeCell* MicSelectorVC::cellForRow(int row) const {
    return table ? dynamic_cast<MicRangeCell*>(table->cellWidget(row, 0)) : nullptr;
}

void MicSelectorVC::configureCell(MicRangeCell* cell, int row) {
    tableSetupInProgress = true;
    const int position = positionForRow(row);
    const bool selected = calibrationsStore && position == calibrationsStore->selectedIndex;
    cell->setBackgroundColor(selected ? QColor(Qt::yellow) : QColor(Qt::white));
    if (position < 0) {
        cell->setCellLabel(localized("DisableInputTitleKey"));
        cell->setCellDetailLabel(localized("DisableInputDescKey"));
        cell->setNoRangeControl();
        tableSetupInProgress = false;
        return;
    }
    const auto c = calibrationsStore ? calibrationsStore->calibrationForIndex(position) : nullptr;
    cell->setCellLabel(c ? c->name : QString());
    gainCanBeChanged = c ? c->gainCanBeChanged : 0;
    QString detail = QString("%1:%2 %3 ch").arg(inputPortName, inputPortType).arg(inputChannelCount.load());
    // A port the route names by its type: the device's own name beside it, so the user sees
    // which device it is.
    if (!inputSourceName.isEmpty() && inputSourceName != inputPortName)
        detail += QStringLiteral(" — ") + inputSourceName;
    cell->setCellDetailLabel(detail);
    if (calEnabled) {
        cell->detailButton->show();
        cell->onDetail = [this, row] { accessoryButtonTappedForRow(row); };
    }
    cell->tag = position;
    const int micSel = micAutoRangeEnabled ? 2 : currentMicRange != 0 ? 1 : 0;
    if (anyInterface() && isLineProfile(c)) {
        const int r = currentLineRange;
        cell->setLineRangeControl(lineAutoRangeEnabled ? 3 : r == 0 ? 0 : r == 1 ? 1 : 2);
    } else if (anyInterface()) {
        cell->setMicRangeControl(micSel);
    } else if (micAccessory() && (accessoryTypeCode == 6 || accessoryTypeCode == 7)) {
        cell->setNoRangeControl();
    } else if (micAccessory()) {
        cell->setMicRangeControl(micSel);
    } else if (c && c->gainCanBeChanged) {
        cell->setMicRangeControl(currentMicRange != 0 ? 1 : 0);
    } else {
        cell->setNoRangeControl();
    }
    cell->onRangeChanged = [this](MicRangeCell* rc) { rangeSegmentedControlChanged(rc); };
    tableSetupInProgress = false;
}

void MicSelectorVC::rangeSegmentedControlChanged(MicRangeCell* cell) {
    if (inputDeselected) return;
    const int segment = cell->selectedSegmentIndex();
    const auto c = calibrationsStore ? calibrationsStore->calibrationForIndex(cell->tag) : nullptr;
    if (isLineProfile(c)) {
        if (segment >= 0 && segment <= 2) {
            lineAutoRangeEnabled = false;
            currentLineRange = segment;
            Ploverbox::setLineInputGain(segment);
            store().setInteger(audiokeys::kLineInputRange, currentLineRange.load());
            store().setBool(audiokeys::kLineInputAutoRangeEnabled, false);
        } else if (segment == 3) {
            lineAutoRangeEnabled = true;
            store().setBool(audiokeys::kLineInputAutoRangeEnabled, true);
        }
    } else if (interface2Present) {
        if (segment == 0 || segment == 1) {
            micAutoRangeEnabled = false;
            currentMicRange = segment == 0 ? 0 : 2;
        } else if (segment == 2) {
            micAutoRangeEnabled = true;
        }
        AvHelper::setCurrentInputSourceSettingsForMic(selectedInputIndex);
        AvHelper::setNewMicRange(currentMicRange);
        store().setBool(audiokeys::kMicInputAutoRangeEnabled, micAutoRangeEnabled.load());
    } else if (interfaceAccessoryPresent || micAccessory()) {
        if (segment == 0 || segment == 1) {
            micAutoRangeEnabled = false;
            currentMicRange = segment == 0 ? 0 : 2;
            AvHelper::setNewMicRange(currentMicRange);
        } else if (segment == 2) {
            micAutoRangeEnabled = true;
        }
        store().setBool(audiokeys::kMicInputAutoRangeEnabled, micAutoRangeEnabled.load());
    } else {
        if (segment == 0)
            currentMicRange = 0;
        else if (segment == 1)
            currentMicRange = 2;
        AvHelper::setNewMicRange(currentMicRange);
    }
    store().setInteger(audiokeys::kMicRange, currentMicRange.load());
    if (!tableSetupInProgress) updateTable();
}

void MicSelectorVC::didSelectRow(int row) {
    if (linkStreamsOpen()) {
        if (const auto& shutdown = calScreenServices().shutdownLink) shutdown();
        qvwConnected();
    }
    const int position = positionForRow(row);
    if (calibrationsStore) calibrationsStore->selectedIndex = position;
    if (position >= 0) {
        if (calibrationsStore) calibrationsStore->selectCalibrationAtIndex(position);
        if (anyInterface() || micAccessory()) Ploverbox::initializeInterface();
        inputDeselected = 0;
    } else {
        inputDeselected = 1;
    }
    myReload();
    table->clearSelection();
}

void MicSelectorVC::presentCalScreenForPosition(int position) {
    if (!calViewController || !calibrationsStore) return;
    selectedInputIndex = position;
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(calViewController);
    calViewController->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                                        : platform::ModalPresentationStyle::FullScreen);
    calViewController->cal = calibrationsStore->calibrationForIndex(position);
    presentViewController(calViewController, true);
}

void MicSelectorVC::accessoryButtonTappedForRow(int row) {
    if (!calEnabled) return;
    const int position = positionForRow(row);
    if (position < 0) return;
    selectedInputIndex = position;
    didSelectRow(row);
    presentCalScreenForPosition(position);
}

void MicSelectorVC::commitDeleteForRow(int row) {
    if (!calEnabled || !calibrationsStore) return;
    const int position = positionForRow(row);
    if (position < 0) return;
    calibrationsStore->deleteCalibrationAtIndex(position);
    calibrationsStore->restoreCalibrationsForCurrentRoute();
    myReload();
}

void MicSelectorVC::toggleEditing() {
    editing = !editing;
    if (table) table->clearSelection();
    updateEditControls();
}

void MicSelectorVC::confirmDeleteForRow(int row) {
    if (!calEnabled || !calibrationsStore || row < 0 || row >= numberOfRows()) return;
    const int position = positionForRow(row);
    const auto c = calibrationsStore->calibrationForIndex(position);
    if (position < 0 || !c) return;
    auto alert =
        platform::Alert::make("Delete Profile?",
                              QString("The profile \"%1\" will be deleted. This cannot be undone.").arg(c->name));
    alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
    QPointer<MicSelectorVC> self(this);
    alert->addAction("Delete", platform::AlertAction::Style::Destructive, [self, row](platform::Alert&) {
        if (!self) return;
        self->commitDeleteForRow(row);
        self->updateEditControls();
    });
    GeneratorPanel::show(alert);
}

void MicSelectorVC::mappingPressed() {
    if (!calEnabled) return;
    if (mappingScreen && !mappingScreen->presentingViewController()) mappingScreen->deleteLater();
    // The list's screen lets the unit go while the mapping screen runs its own.
    if (calViewController) calViewController->audioShutdown();
    auto* screen = new MappingVC(this);
    screen->hide();
    mappingScreen = screen;
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(screen, true);
}

void MicSelectorVC::addButtonPressed() {
    if (calEnabled) doAddCalibrationForChannel(0, 0);
}

void MicSelectorVC::doAddCalibrationForChannel(int channel, int type) {
    if (!calibrationsStore) return;
    const int position = calibrationsStore->addCalibrationForChannel(channel, type);
    if (position < 0) return;
    calibrationsStore->selectCalibrationAtIndex(position);
    if (anyInterface() || micAccessory()) Ploverbox::initializeInterface();
    selectedInputIndex = position;
    myReload();
    presentCalScreenForPosition(position);
}

void MicSelectorVC::deleteAll() {
    if (allowsFileSelect) {
        pickWavFile();
        return;
    }
    if (!calibrationsStore || calibrationsStore->nTotalCalibrations() < 1) {
        auto alert = platform::Alert::make("Nothing to delete", "There are no user defined profiles to delete.");
        alert->addAction(localized("DismissKey"));
        GeneratorPanel::show(alert);
    } else {
        auto alert = platform::Alert::make(
            "Delete All Calibrations?",
            QString("All user calibration profiles (%1) will be deleted immediately. This cannot be undone. "
                    "Calibrations will be re-created automatically.")
                .arg(calibrationsStore->nTotalCalibrations()));
        alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
        QPointer<MicSelectorVC> self(this);
        alert->addAction("Delete All", platform::AlertAction::Style::Destructive, [self](platform::Alert&) {
            if (calibrationsStore) calibrationsStore->deleteAllCalibrations();
            if (self) self->myReload();
        });
        GeneratorPanel::show(alert);
    }
    GeneratorPanel::resetiOS8GainSetting();
}

void MicSelectorVC::linkWifi() {
    wasLinked = 1;
    if (const auto& link = calScreenServices().linkWifi) link(this);
}

void MicSelectorVC::muxPressed() {
    // One unit at a time: the multiplexer screen builds its own and announces when it is done.
    if (calViewController) calViewController->audioShutdown();
    if (const auto& present = calScreenServices().presentMux) present(this);
}

void MicSelectorVC::qvwConnected() {
    const bool open = linkStreamsOpen();
    wasLinked = 0;
    if (open) {
        auto alert = platform::Alert::make("Remote Link Active", "Quorvex Wireless input now active");
        QPointer<MicSelectorVC> self(this);
        alert->addAction("OK", platform::AlertAction::Style::Default, [self](platform::Alert&) {
            if (self) self->doneButtonPressed();
        });
        GeneratorPanel::show(alert);
    } else {
        auto alert = platform::Alert::make("Remote Link Deactivated",
                                           "Quorvex Wireless has been disconnected, returning to local audio");
        alert->addAction("OK");
        GeneratorPanel::show(alert);
    }
}

void MicSelectorVC::audioHardwareRouteChanged(const platform::Notification& n) {
    platform::logf("MicSelectorVC route change");
    if (calViewController) calViewController->audioHardwareRouteChanged(n);
    AvHelper::getRouteName();
    if (sharedGeneratorPanel) sharedGeneratorPanel->getInputSourceNames();
    myReload();
}

void MicSelectorVC::handleAudioSessionInterruption(const platform::Notification& n) {
    if (calViewController) calViewController->handleAudioSessionInterruption(n);
}

void MicSelectorVC::doneButtonPressed() {
    store().saveInBackground();
    observers_.clear();
    if (calEnabled && calViewController) calViewController->audioShutdown();
    if (delegate)
        delegate->dismissChildModalVC(this);
    else
        dismissViewController(true);
}

void MicSelectorVC::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        doneButtonPressed();
        return;
    }
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && calEnabled && table) {
        confirmDeleteForRow(table->currentRow());
        return;
    }
    platform::ViewController::keyPressEvent(e);
}

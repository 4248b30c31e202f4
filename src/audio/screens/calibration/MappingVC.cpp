#include "audio/screens/calibration/MappingVC.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/SharedState.h"
#include "audio/engine/AvHelper.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/Ploverbox.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"

namespace {

Calibrations::CalibrationRef micProfile() {
    return calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
}

Calibrations::CalibrationRef lineProfile() {
    return calibrationsStore ? calibrationsStore->currentLineCalibration : nullptr;
}

}  // namespace

MappingVC::MappingVC(QWidget* parent) : LineCalScreen(parent, "Channel Mapping") {
    auto& spec = audio_.spec();
    spec.builder = ScreenAudio::Builder::Duplex;
    spec.input = {mappingInputCallback, &render_};
    spec.output = {mappingOutputCallback, &render_};
    // The sample format follows the analyser's bit-mode setting, read at each build.
    spec.prepare = [this] { audio_.spec().bitMode24 = AvHelper::audioBitmode() != 0 ? 1 : 0; };
    spec.started = [this] { updateUI(); };
}

MappingVC::~MappingVC() {
    if (isViewLoaded() && !closed_) closeScreen();
    shutdownAudioUnits();
}

void MappingVC::buildControls() {
    using UIMods::plainLabel;
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(linecal::topBar(this, "Channel Mapping", infoButton, doneButton));

    mainStack = new QWidget(this);
    auto* main = new QVBoxLayout(mainStack);
    titleLabel = plainLabel(QString(), mainStack);
    main->addWidget(titleLabel);

    micInStack = new QWidget(mainStack);
    auto* micRow = new QHBoxLayout(micInStack);
    micRow->addWidget(plainLabel("Main (microphone) input", micInStack));
    sourceInputForMic = plainLabel(QString(), micInStack);
    micRow->addWidget(sourceInputForMic);
    inputStepperMic = new QSpinBox(micInStack);
    micRow->addWidget(inputStepperMic);
    micDbLabel = plainLabel(QString(), micInStack);
    micRow->addWidget(micDbLabel);
    main->addWidget(micInStack);

    lineInStack = new QWidget(mainStack);
    auto* lineRow = new QHBoxLayout(lineInStack);
    lineRow->addWidget(plainLabel("Line (second) input", lineInStack));
    sourceInputForLine = plainLabel(QString(), lineInStack);
    lineRow->addWidget(sourceInputForLine);
    inputStepperLine = new QSpinBox(lineInStack);
    lineRow->addWidget(inputStepperLine);
    lineDbLabel = plainLabel(QString(), lineInStack);
    lineRow->addWidget(lineDbLabel);
    main->addWidget(lineInStack);

    applyMappingButton = new QPushButton("Apply Mapping", mainStack);
    main->addWidget(applyMappingButton);
    channelLabel = plainLabel("Channel mapping needs the multichannel input mode.", mainStack);
    settingsLabel = plainLabel(
        "Turn on the multichannel (8.24) input in the audio settings to choose the source "
        "channels of this input.",
        mainStack);
    settingsLabel->setWordWrap(true);
    main->addWidget(channelLabel);
    main->addWidget(settingsLabel);
    outer->addWidget(mainStack);
    outer->addStretch();

    connect(inputStepperMic, &QSpinBox::valueChanged, this, [this] {
        if (!inputStepperMic->signalsBlocked()) micStepperChanged();
    });
    connect(inputStepperLine, &QSpinBox::valueChanged, this, [this] {
        if (!inputStepperLine->signalsBlocked()) lineStepperChanged();
    });
    // The interface file wires the button; testPressed is the one operation that fits it.
    connect(applyMappingButton, &QPushButton::clicked, this, [this] { testPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { showInfo(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
}

void MappingVC::viewDidLoad() {
    buildControls();
    lineInStack->hide();
    micInStack->hide();
    publishLineChannel();
    bargraphTimer.start(0.2, [this] { updateBargraph(); });
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    observers_.add(Calibrations::kRestoredNotification, [this](const platform::Notification&) { refresh(); });
    audio_.observe();
    lifeObservers_.add(platform::kApplicationWillTerminateNotification, [this](const platform::Notification&) {
        if (!closed_) closeScreen();
    });
}

void MappingVC::viewDidAppear(bool) {
    if (closed_) return;
    setupAudioUnits();
    setupSteppers();
    updateUI();
}

void MappingVC::viewWillDisappear(bool) {
    if (!presentedViewController() && !closed_) closeScreen();
    shutdownAudioUnits();
}

// ---------------------------------------------------------------------------------------
// Audio

void MappingVC::setupAudioUnits() {
    screenAudioUnitsActive = 1;
    audio_.setup();
}

// ---------------------------------------------------------------------------------------
// Display

void MappingVC::updateBargraph() {
    if (!bargraphDue()) return;
    // Clip indicator hold.
    if (clipHoldTicks.load() != 0) clipHoldTicks.fetch_sub(1);
    double rms = 0.0, rmsRight = 0.0;
    if (!takeRms(rms, &rmsRight)) return;
    // Levels of the microphone and the line input.
    inputLevelDbRight = lineBarDbR(rmsRight);
    inputLevelDb = splDbFromRms(rms);
    micDbLabel->setText(QString::asprintf("%6.1f dB", inputLevelDb.load()));
    lineDbLabel->setText(QString::asprintf("%6.1f dB", inputLevelDbRight.load()));
    // Controls.
    updateUI();
}

void MappingVC::setupSteppers() {
    const int n = std::max(1, AvHelper::numInputChannels());
    for (QSpinBox* s : {inputStepperMic.data(), inputStepperLine.data()}) {
        const QSignalBlocker block(s);
        s->setRange(1, n);
    }
    {
        const QSignalBlocker block(inputStepperMic);
        if (const auto mic = micProfile()) {
            inputStepperMic->setValue(mic->mappedChannel + 1);
        } else {
            platform::logf("** Mapping err, no currentCalibration");
            inputStepperMic->setValue(1);
        }
    }
    const QSignalBlocker block(inputStepperLine);
    if (const auto line = lineProfile()) {
        inputStepperLine->setValue(line->mappedChannel + 1);
    } else {
        platform::logf("** Mapping err, no currentLineCalibration");
        inputStepperLine->setValue(1);
    }
    publishLineChannel();
}

void MappingVC::updateUI() {
    const int n = AvHelper::numInputChannels();
    // Labels: each profile's source input.
    channelLabel->hide();
    settingsLabel->hide();
    const auto mic = micProfile();
    sourceInputForMic->setText(mic ? QString::asprintf("Source Input %d", mic->mappedChannel + 1)
                                   : QStringLiteral("No microphone calibration entry"));
    const auto line = lineProfile();
    sourceInputForLine->setText(line ? QString::asprintf("Source Input %d", line->mappedChannel + 1)
                                     : QStringLiteral("No line input calibration entry"));
    // Channel pickers only for a multichannel input without an accessory.
    const bool accessory = interfaceAccessoryPresent || testMicAccessoryPresent || precisionAccessoryPresent;
    const bool multichannel = AvHelper::audioBitmode() != 0;
    if (!accessory && n >= 2 && multichannel) {
        titleLabel->show();
        titleLabel->setText(QString::asprintf("%d Available Input Channels", n));
        lineInStack->setVisible(n >= 2);
        micInStack->show();
        applyMappingButton->show();
        return;
    }
    // Line and microphone stacks by the bit mode.
    lineInStack->hide();
    micInStack->hide();
    applyMappingButton->hide();
    if (multichannel) {
        titleLabel->show();
        titleLabel->setText(interfaceAccessoryPresent ? QStringLiteral("Ploverbox channels cannot be swapped.")
                                                      : QStringLiteral("There is only one input channel active at "
                                                                       "this time."));
    } else {
        titleLabel->hide();
        channelLabel->show();
        settingsLabel->show();
    }
}

void MappingVC::refresh() {
    setupSteppers();
    updateUI();
}

void MappingVC::setupPloverbox2() {
    Ploverbox::enableVolumeControl(false);
    Ploverbox::setLineInputGain(currentLineRange);
    if (optionalInputStereo) Ploverbox::configureLeftInput(true);
    Ploverbox::enableVolumeControl(true);
    setupSteppers();
    updateUI();
}

void MappingVC::publishLineChannel() {
    const auto line = lineProfile();
    mappingLineChannel = std::clamp(line ? line->mappedChannel : 1, 0, 7);
}

// ---------------------------------------------------------------------------------------
// User actions

void MappingVC::micStepperChanged() {
    if (const auto mic = micProfile()) {
        mic->mappedChannel = inputStepperMic->value() - 1;
        // The input readers take the active profile's channel: it applies at once.
        activeCalMappedChannel = mic->mappedChannel;
    }
    updateUI();
}

void MappingVC::lineStepperChanged() {
    if (const auto line = lineProfile()) line->mappedChannel = inputStepperLine->value() - 1;
    publishLineChannel();
    updateUI();
}

void MappingVC::testPressed() {
    platform::logf("Test pressed");
    const auto mic = micProfile();
    const auto line = lineProfile();
    const int micChannel = mic ? mic->mappedChannel : 0;
    const int lineChannel = line ? line->mappedChannel : 0;
    if (micChannel < 0 || lineChannel < 0) platform::logf("** Illegal values mic %d line %d", micChannel, lineChannel);
    AvHelper::channelMapperNumChannels(AvHelper::numInputChannels(), micChannel, lineChannel);
}

void MappingVC::showInfo() {
    auto alert = platform::Alert::make(
        "Channel Mapping",
        "The main channel is the microphone input used by every tool with a single input. The second (line) "
        "channel serves the tools with two inputs. The choice is stored with the calibration of this device and "
        "applies whenever the device is attached. For the transfer function, input 1 is the measurement and input "
        "2 the reference.");
    alert->addAction(platform::localized("OK"));
    GeneratorPanel::show(alert);
}

void MappingVC::donePressed() {
    if (!closed_) closeScreen();
    dismissViewController(true);
}

void MappingVC::closeScreen() {
    closed_ = true;
    bargraphTimer.stop();
    screenAudioUnitsActive = 0;
    if (calibrationsStore) calibrationsStore->saveCalibrations();
    observers_.clear();
    lifeObservers_.clear();
    audio_.stopObserving();
    shutdownAudioUnits();
}

void MappingVC::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        donePressed();
        return;
    }
    platform::ViewController::keyPressEvent(event);
}

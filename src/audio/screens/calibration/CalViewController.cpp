/*
 * Runs the microphone calibration screen: shows the measured level and lets the user adjust trim,
 * gain and related settings of the current calibration profile. The render callback receives this
 * object and fills shared atomics, which a 0.2 s timer turns into text through updateBargraph().
 * Edits go from a control's handler into cal and, for several values, calibrationsStore;
 * slotRange() picks the slot for the selected range, and updateFields() then shows what was
 * stored. The controls must be built before the display methods have anything to fill. Done saves
 * the store, after a question if a microphone that keeps its own factors was changed.
 */
#include "audio/screens/calibration/CalViewController.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/screens/calibration/CalFileVC.h"
#include "audio/calibration/FactoryCalDownload.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "audio/accessory/Ploverbox.h"
#include "core/ui/CalInfo.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/Merrowind.h"
#include "core/ui/UIMods.h"
#include "audio/engine/GeneratorSignalState.h"
#include "audio/screens/calibration/CalScreenServices.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "audio/AudioSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace {
void sendBitDepthToPeer(int32_t flag) {
    // Does nothing when no link was handed over, so callers need not check for one.
    if (const auto& send = calScreenServices().sendRemoteBitDepth) send(flag);
}
}  // namespace

namespace {

using platform::localized;
platform::Defaults& store() { return platform::Defaults::standard(); }

using UIMods::plainLabel;

// A typed number, or nothing for text that is not a finite number.
std::optional<double> finiteNumber(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The level conversions give this for no signal; calibrating against it is meaningless.
bool isNoSignal(double db) { return !std::isfinite(db) || db <= -999.0; }

bool micAccessory() { return testMicAccessoryPresent.load() != 0; }

}  // namespace

CalViewController::CalViewController(int index, QWidget* parent)
    : platform::ViewController(parent), audio_(this, ScreenAudio::Spec{}) {
    // The spec has to be complete before audioSetup() below, which starts from it. The controls do
    // not exist yet at this point; viewDidLoad() builds them later.
    auto& spec = audio_.spec();
    spec.input = {micCalRenderCallback, this};
    spec.bitMode24 = 1;
    // Buffers of 5 ms: 240 frames at 48 kHz.
    spec.bufferDuration = 0.005f;
    spec.prepare = [] {
        sendBitDepthToPeer(1);
        // Clears the filter the render callback runs on each sample, so that remains of an earlier
        // signal do not enter the first readings.
        resetWeightFilterL();
    };
    // Runs once the audio has started, because the block length is derived from the hardware's
    // sample rate.
    spec.started = [this] { setupSampleRate(); };
    selectedInputIndex = index;
    audioSetup();
    audio_.observeLifecycle();
}

CalViewController::~CalViewController() {
    // The timer's callback uses this object, so it stops first; the audio, whose callback holds
    // the same pointer, follows.
    bargraphTimer.stop();
    audioShutdown();
}

// Both values are bit masks: 30 is 2 + 4 + 8 + 16, so the iPad accepts the two orientations used
// elsewhere and two more.
int CalViewController::supportedInterfaceOrientations() const { return isIPad ? 30 : (2 | 4); }

// Needs both the interface and a line profile. A profile with inputType 1 but no interface is
// handled like a microphone.
bool CalViewController::lineMode() const { return interface2Present && cal && cal->inputType == 1; }

int CalViewController::slotRange(int range) const {
    // Line mode is tested first, so its three ranges keep three slots even when
    // activeCalRangesAlike is set.
    if (lineMode()) return range == 0 ? 0 : range == 1 ? 1 : 2;
    // Where the ranges are one signal, one calibration (the low range's) serves them all.
    if (activeCalRangesAlike) return 0;
    // A microphone uses only the low and high slots: range 0 goes to slot 0, ranges 1 and 2 both
    // go to slot 2. The trim and the gain in thousandths are read and written through this
    // mapping, so reading and writing must not use different ones.
    return range == 0 ? 0 : 2;
}

float CalViewController::trimForRange(int range) const {
    // Without a profile the trim is 0 dB, which lets the display code call this at any time.
    if (!cal) return 0.0f;
    const int s = slotRange(range);
    return s == 0 ? cal->lowCal : s == 1 ? cal->midCal : cal->highCal;
}

// ---------------------------------------------------------------------------------------
// Audio

void CalViewController::audioSetup() {
    // With another screen's unit running, its format and callback stay as they are.
    audio_.setup();
    // The flag keeps a second audioSetup() from registering the observer twice, which would run
    // Done twice for one restore. completeDonePressed() clears the flag together with the
    // observer.
    if (!observersCreated) {
        // A restored store closes the screen along the same path as the Done button.
        restoredObservers_.add(Calibrations::kRestoredNotification,
                               [this](const platform::Notification&) { calDoneButtonPressed(); });
        observersCreated = 1;
    }
}

void CalViewController::audioShutdown() {
    // Only a unit this screen built is torn down (and its bit mode cleared with it).
    if (!audio_.running()) return;
    audio_.shutdown();
    // Sent after the shutdown, and only when this screen's own unit was running; otherwise the
    // peer keeps the bit depth another screen set.
    sendBitDepthToPeer(0);
}

// One block is a thousandth of a second, cut to whole samples: 48000 Hz gives 48, and 44100 Hz
// gives 44.
void CalViewController::setupSampleRate() { splSamplesPerBlock = int32_t(hwSampleRate.load() * 0.001); }

// The list that opens this screen passes its route changes and interruptions on.
void CalViewController::audioHardwareRouteChanged(const platform::Notification& n) { audio_.routeChanged(n); }

void CalViewController::handleAudioSessionInterruption(const platform::Notification& n) { audio_.interruption(n); }

// ---------------------------------------------------------------------------------------
// Controls

void CalViewController::buildControls() {
    auto* outer = new QVBoxLayout(this);
    buildTopBar(outer);
    outer->addLayout(buildGrid());
    outer->addStretch();
    // Comes last because it uses the pointers that the two build steps above fill in.
    connectControls();
}

// Done, the title with the accessory's battery, Info.
void CalViewController::buildTopBar(QVBoxLayout* outer) {
    const auto top = screenparts::makeTopBar(this, localized("Done"), plainLabel(QString(), this), QString());
    doneButton = top.left;
    titleLabel = top.title;
    infoButton = top.right;
    batteryLevelImageView = new QLabel(this);
    batteryLevelImageView->setFixedSize(19, 19);
    top.layout->insertWidget(top.layout->indexOf(titleLabel) + 1, batteryLevelImageView);
    outer->addLayout(top.layout);
}

// A row for each of the profile's names, readings, trims, ranges, switches and files, and
// the accessory's commands.
QGridLayout* CalViewController::buildGrid() {
    auto* grid = new QGridLayout;
    int row = 0;
    // A null cell leaves its column empty, yet the row still counts. The lambda advances row
    // itself, so the order of the calls is the order on the screen.
    auto add = [&](QWidget* a, QWidget* b, QWidget* c = nullptr) {
        if (a) grid->addWidget(a, row, 0);
        if (b) grid->addWidget(b, row, 1);
        if (c) grid->addWidget(c, row, 2);
        ++row;
    };
    micNameField = new QLineEdit(this);
    add(plainLabel("Name", this), micNameField);
    micDescriptionField = new QLineEdit(this);
    add(plainLabel("Description", this), micDescriptionField);
    dbaSlowLabel = plainLabel(QString(), this);
    dbField = new QLineEdit(this);
    clippingLabel = plainLabel("CLIP", this);
    add(dbaSlowLabel, dbField, clippingLabel);
    dbfsLabel = plainLabel(QString(), this);
    bitLabel = plainLabel(QString(), this);
    add(dbfsLabel, bitLabel);
    trimLabel = plainLabel(QString(), this);
    calibrationField = new QLineEdit(this);
    trimStepper = new QDoubleSpinBox(this);
    // The stepper shows the trim itself, in dB, and steps it by 0.1 dB.
    trimStepper->setRange(-100.0, 100.0);
    trimStepper->setDecimals(2);
    trimStepper->setSingleStep(0.1);
    add(trimLabel, calibrationField, trimStepper);
    adjustTrimLabel = plainLabel(QString(), this);
    add(adjustTrimLabel, nullptr);
    // These texts are only placeholders; viewDidAppear() replaces them with the localized ones.
    micRangeControl = new Segments({"Low Range", "MidRangeLabelKey", "HighRangeLabelKey"}, this);
    autorangeLabel = plainLabel(QString(), this);
    autorangeSwitch = new QCheckBox(this);
    add(micRangeControl, autorangeLabel, autorangeSwitch);
    micGainRangeLabel = plainLabel(QString(), this);
    // The segment's index is itself the gain step, 0 to 8, that micGainRangeChanged() stores.
    micGainRangeControl = new Segments({"0", "1", "2", "3", "4", "5", "6", "7", "8"}, this);
    add(micGainRangeLabel, micGainRangeControl);
    brevanePowerSelector = new Segments({"0", "1", "2", "3"}, this);
    add(nullptr, brevanePowerSelector);
    // The gain field and its hint share one container, so a single hide() removes both.
    gainStack = new QWidget(this);
    auto* gainRow = new QHBoxLayout(gainStack);
    gainRow->setContentsMargins(0, 0, 0, 0);
    gainField = new QLineEdit(gainStack);
    gainHintLabel = plainLabel("Input gain 0..1", gainStack);
    gainRow->addWidget(gainField);
    gainRow->addWidget(gainHintLabel);
    add(plainLabel("Gain", this), gainStack);
    phantomLabel = plainLabel("Phantom Power", this);
    phantomSwitch = new QCheckBox(this);
    add(phantomLabel, phantomSwitch);
    reverseLabel = plainLabel("Reverse Polarity", this);
    reverseSwitch = new QCheckBox(this);
    add(reverseLabel, reverseSwitch);
    outputLabel = plainLabel(QString(), this);
    passThruSwitch = new QCheckBox(this);
    add(outputLabel, passThruSwitch);
    calFileButton = new QPushButton("Compensation File", this);
    calFileNameLabel = plainLabel(QString(), this);
    getFileButton = new QPushButton("Get Factory File", this);
    add(calFileButton, calFileNameLabel, getFileButton);
    pbxInstalledLabel = plainLabel(QString(), this);
    corvaleUpdateButton = new QPushButton(this);
    customCommandButton = new QPushButton("Cmd", this);
    // Needs no member: the parent widget owns it, and no other method shows, hides or renames it.
    auto* logButton = new QPushButton("Log", this);
    add(pbxInstalledLabel, corvaleUpdateButton, logButton);
    connect(logButton, &QPushButton::clicked, this, [this] { logCalibration(); });
    storedFactorsButton = new QPushButton("Read Stored Factors", this);
    storedFactorsButton->setToolTip("Asks the microphone for the calibration factors stored in it.");
    makerPageButton = new QPushButton("Maker Web Page", this);
    add(customCommandButton, storedFactorsButton, makerPageButton);
    return grid;
}

void CalViewController::connectControls() {
    for (QLineEdit* f : {calibrationField, dbField, micNameField, micDescriptionField, gainField}) {
        f->installEventFilter(this);
        connect(f, &QLineEdit::returnPressed, this, [this, f] { textFieldShouldReturn(f); });
        // textEdited comes only from the user's typing, not from setText(). The level that
        // updateBargraph() writes into the field therefore never counts as typed.
        connect(f, &QLineEdit::textEdited, this, [this, f] {
            if (f == dbField) dbFieldTyped_ = true;
        });
    }
    connect(trimStepper, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!trimStepper->signalsBlocked()) trimStepperChanged();
    });
    micRangeControl->onChange = [this] { micInRangeChanged(); };
    micGainRangeControl->onChange = [this] { micGainRangeChanged(); };
    brevanePowerSelector->onChange = [this] { brevanePowerChanged(); };
    // clicked, unlike toggled, is not sent by setChecked(). showSourceInfo() can thus set the
    // switches without running their handlers and marking the profile as changed.
    connect(phantomSwitch, &QCheckBox::clicked, this, [this] { phantomChanged(); });
    connect(reverseSwitch, &QCheckBox::clicked, this, [this] { reversePolarityChanged(); });
    connect(passThruSwitch, &QCheckBox::clicked, this, [this] { passThruChanged(); });
    connect(autorangeSwitch, &QCheckBox::clicked, this, [this] { autoRangeChanged(); });
    connect(calFileButton, &QPushButton::clicked, this, [this] { CalFilePressed(); });
    connect(getFileButton, &QPushButton::clicked, this, [this] { getFilePressed(); });
    connect(corvaleUpdateButton, &QPushButton::clicked, this, [this] { updateCorvaleCal(); });
    connect(storedFactorsButton, &QPushButton::clicked, this, [this] { DoIT(); });
    connect(makerPageButton, &QPushButton::clicked, this, [this] { launchSafariMerrowind(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(doneButton, &QPushButton::clicked, this, [this] { calDoneButtonPressed(); });
}

bool CalViewController::eventFilter(QObject* watched, QEvent* event) {
    auto* field = qobject_cast<QLineEdit*>(watched);
    // Focus changes stand for the start and end of editing. The event is still passed on below,
    // since the field needs it for its own cursor and selection.
    if (field && event->type() == QEvent::FocusIn) textFieldDidBeginEditing(field);
    if (field && event->type() == QEvent::FocusOut) textFieldDidEndEditing(field);
    return platform::ViewController::eventFilter(watched, event);
}

void CalViewController::viewDidLoad() {
    buildControls();
    // Battery monitoring: the desktop's battery is read on demand.
}

void CalViewController::viewWillAppear(bool) {
    showCalFileName();
    showSourceInfo();
}

void CalViewController::viewDidAppear(bool) {
    // Tells the peer the present bit depth; if this screen's unit is running, the call further
    // down sets it to 1 again.
    sendBitDepthToPeer(audioBitMode24.load());
    customCommandButton->hide();
    // Five ticks a second. The clip hold and the smoothing in updateBargraph() are counted in
    // these ticks, so changing the interval changes their durations too.
    bargraphTimer.start(0.2, [this] { updateBargraph(); });
    // The factory download's completion handler belongs to the download flow.
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    batteryLevelImageView->show();
    // Loaded on each appearance; textFieldDidBeginEditing() offers it as the calibrator level when
    // the level field is entered.
    defaultCalibratorValue = float(store().floatForKey(audiokeys::kDefaultCalibratorValue));
    outputLabel->setText(localized("OutputKey"));
    autorangeLabel->setText(localized("Autorange"));
    adjustTrimLabel->setText(localized("Adjust Trim"));
    trimLabel->setText(localized("TrimKey"));
    dbaSlowLabel->setText(localized("DbaSlowKey"));
    micGainRangeLabel->setText(localized("PreampGainKey"));
    infoButton->setText(localized("InfoKey"));
    micRangeControl->segment(0)->setText(localized("Low Range"));
    micRangeControl->segment(1)->setText(localized("MidRangeLabelKey"));
    micRangeControl->segment(2)->setText(localized("HighRangeLabelKey"));
    setTitle(isIPad ? localized("MicrophoneKey") : localized("Mic"));
    titleLabel->setText(title());
    if (isIPad) calFileButton->setText(localized("CalibrationFileKey"));
    calFilter = 1;
    // The render callback reads this copy from the audio thread; calFilter is the screen's own, so
    // the two are set together.
    calFilterA = 1;
    QFont f("Helvetica", 28);
    dbField->setFont(f);
    calibrationField->setFont(f);
    if (audio_.running()) {
        audioBitMode24 = 1;
        sendBitDepthToPeer(1);
    }
    showSourceInfo();
    // An edit left open when the screen went away would otherwise keep the level display frozen.
    editingDbField = false;
    clippingLabel->hide();
    Ploverbox::initializeInterface();
}

void CalViewController::viewDidDisappear(bool) {
    // No display work while hidden; the next viewDidAppear() starts the timer again.
    bargraphTimer.stop();
    store().saveInBackground();
    shownObservers_.clear();
}

// ---------------------------------------------------------------------------------------
// Display

void CalViewController::updateBargraph() {
    // Taking the code and storing 0 in one step logs a stored error once. Of several errors
    // between two ticks, only the last is seen.
    if (const int32_t err = renderError.exchange(0)) platform::logf("PerformThru: error %d\n", err);
    // The count drops before it is tested: a value of 3 becomes 2 and 1, both with the label
    // shown, and then 0, which hides it. The label therefore stays for two ticks, about 0.4 s,
    // after the last clipped buffer.
    int32_t hold = clipHoldTicks.load();
    if (hold != 0) clipHoldTicks = --hold;
    if (clippingLabel) clippingLabel->setVisible(hold != 0);

    // take() delivers a mean square, so the root comes before the conversion to dB.
    currentDb = splDbFromRms(std::sqrt(tickLevel_.take(false, platform::timerQueue().now())));  // Slow
    // While the user types a calibrator level, the running display must not overwrite it.
    if (!editingDbField && dbField) dbField->setText(QString::asprintf("%4.1f", currentDb));

    // Being static, these live on when the screen is closed, and the next one continues from the
    // last smoothed value.
    static int32_t previousLowByte = 0;
    static float smoothed = 0.0f;
    static bool primed = false;
    const int32_t low = lastSampleLowByte.load();
    if (audioBitMode24 && bitLabel) {
        // A low byte that changes between ticks shows that the lowest bits carry signal. From 53
        // to 18 the text is "24 bits"; after a 0, or with no change, the raw byte is shown
        // instead.
        if (low != previousLowByte && previousLowByte != 0)
            bitLabel->setText("24 bits");
        else
            bitLabel->setText(QString::asprintf("useCan=%d, lowBits=%d", 1, low));
    }
    previousLowByte = low;

    // Held over ticks in which no block closed (input handed over in long pieces), as the level is.
    const float m = float(std::sqrt(blockLevel_.take(false, platform::timerQueue().now())));
    // The first tick starts at the measured value, so the display does not have to climb from
    // zero.
    if (!primed) {
        smoothed = m;
        primed = true;
    }
    // A fifth of the new value enters per tick: after a jump from 0.10 to 0.20 the weighted sum is
    // 0.12, then 0.136. About two thirds of a step is reached after five ticks, or one second.
    smoothed = float(resolvedRms(0.8f * smoothed + 0.2f * m));
    if (dbfsLabel) dbfsLabel->setText(QString::asprintf("%4.1f dBFS", levelDbPlus3(smoothed)));
    if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(batteryLevelImageView);
}

void CalViewController::showCalFileName() {
    if (!calFileNameLabel) return;
    QString text;
    if (micCompensationEnabled)
        text = cal ? QFileInfo(cal->compFilename).fileName() : QString();
    else
        text = localized("MicCompDisableKey");
    if (text.isEmpty()) text = localized("DefaultCalFileKey");
    calFileNameLabel->setText(text);
}

void CalViewController::showSourceInfo() {
    // The switch stands for all the controls: before they are built there is nothing to fill in.
    if (!passThruSwitch) return;
    micCalPassThruOn = int32_t(store().integerForKey("micCalPassThruOn"));
    micCalPassThruOnA = micCalPassThruOn;
    passThruSwitch->setChecked(micCalPassThruOn != 0);
    autorangeSwitch->setChecked(micAutoRangeEnabled.load());
    // Controls that depend on the source are hidden first, so the branches below mostly need only
    // show what their source offers. A new source-dependent control belongs in this block, or it
    // stays visible after a change of source.
    reverseSwitch->hide();
    reverseLabel->hide();
    micGainRangeControl->hide();
    micGainRangeLabel->hide();
    getFileButton->hide();
    brevanePowerSelector->hide();
    corvaleUpdateButton->hide();
    // The stored factors come from a measurement microphone accessory only.
    storedFactorsButton->setVisible(micAccessory());
    const bool micProfile = cal && cal->inputType == 0;
    // The order decides when several sources are present: the interface wins over a microphone
    // accessory, and that one over USB input.
    if (interface2Present) {
        gainStack->hide();
        reverseSwitch->setVisible(micProfile);
        reverseLabel->setVisible(micProfile);
        if (isIPad) reverseLabel->setText(localized("ReversePolarityKey"));
        micGainRangeControl->setVisible(micProfile);
        micGainRangeLabel->setVisible(micProfile);
        phantomSwitch->setVisible(micProfile);
        phantomLabel->setVisible(micProfile);
        phantomSwitch->setChecked(phantomPowerOn.load() != 0);
        pbxInstalledLabel->show();
        pbxInstalledLabel->setText(localized("Pb2InstalledKey"));
    } else if (micAccessory()) {
        gainStack->hide();
        phantomSwitch->hide();
        phantomLabel->hide();
        pbxInstalledLabel->hide();
        const QString name = accessoryDriver ? accessoryDriver->accessoryName : QString();
        if (accessoryTypeCode == 10) {
            brevanePowerSelector->show();
            // For this accessory type the power setting is kept in the low-range gain, where
            // brevanePowerChanged() writes it.
            if (cal) brevanePowerSelector->setSelectedSegmentIndex(cal->lowGain);
        }
        corvaleUpdateButton->show();
        corvaleUpdateButton->setText(QString("Update %1 Calibration").arg(name));
        const QString model = accessoryDriver ? accessoryDriver->accessoryModel : QString();
        if (model == "MW5840" || model == "RX6240i-SPL") getFileButton->show();
    } else if (usbInputActive) {
        const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
        // A fixed gain leaves nothing to type in, so the gain field goes.
        if ((current && !current->gainCanBeChanged) || usbPrecisionMicActive) gainStack->hide();
        reverseSwitch->show();
        reverseLabel->show();
        phantomSwitch->hide();
        phantomLabel->hide();
        pbxInstalledLabel->hide();
        if (usbTestMicActive) getFileButton->show();
        if (usbPrecisionMicActive) {
            getFileButton->show();
            corvaleUpdateButton->show();
            corvaleUpdateButton->setText("Update Sandry Calibration");
        }
    } else {
        const bool internalMic = sharedGeneratorPanel && sharedGeneratorPanel->routeNameString() == "Internal Mic";
        reverseSwitch->setVisible(!internalMic);
        reverseLabel->setVisible(!internalMic);
        phantomSwitch->hide();
        phantomLabel->hide();
        pbxInstalledLabel->hide();
    }
    if (cal && cal->gainCanBeChanged) {
        micRangeControl->show();
        micRangeControl->setSelectedSegmentIndex(currentMicRange);
        // Auto-ranging switches the audio interface's ranges; the built-in or a USB microphone
        // has none for it to switch.
        const bool autorangeActs = (interfaceAccessoryPresent || interface2Present) && !micAccessory();
        autorangeSwitch->setVisible(autorangeActs);
        autorangeLabel->setVisible(autorangeActs);
    } else {
        gainStack->hide();
        gainHintLabel->hide();
        micRangeControl->hide();
        autorangeSwitch->hide();
        autorangeLabel->hide();
    }
    setupMicGainRange();
    if (cal) {
        // With a profile loaded, its own phantom setting replaces the state of the interface shown
        // above.
        phantomSwitch->setChecked(cal->phantomOn);
        reverseSwitch->setChecked(cal->reversePolarity);
    }
    updateFields();
}

void CalViewController::setupMicGainRange() {
    if (!calibrationField) return;
    const int range = currentMicRange;
    if (lineMode()) {
        calibrationField->setText(QString::asprintf("%4.2f", double(trimForRange(range))));
        // Only line mode has a middle slot. For a microphone the middle segment shrinks to one
        // pixel below, because range 1 would share the high slot anyway.
        micRangeControl->segment(1)->setFixedWidth(85);
    } else {
        micRangeControl->setSelectedSegmentIndex(range);
        calibrationField->setText(QString::asprintf("%4.2f", double(trimForRange(range))));
        // The control knows two gains, low for range 0 and high for the others.
        if (cal) micGainRangeControl->setSelectedSegmentIndex(range != 0 ? cal->highGain : cal->lowGain);
        micRangeControl->segment(1)->setFixedWidth(1);
    }
    setStepperFromTrimField();
    updateFields();
}

void CalViewController::setStepperFromTrimField() {
    const auto v = finiteNumber(calibrationField->text());
    // Without the blocker, setValue() would call trimStepperChanged(), which marks the profile as
    // changed and writes the value back. That value may differ from the stored trim, since the box
    // rounds to two decimals and stops at 100: a trim of 120 would become 100.
    const QSignalBlocker block(trimStepper);
    trimStepper->setValue(v ? *v : 0.0);
}

void CalViewController::updateFields() { fgUpdateFields(); }

void CalViewController::fgUpdateFields() {
    // Fields keep their text when there is no profile or the controls are not built yet.
    if (!cal || !micNameField) return;
    micNameField->setText(cal->name);
    micDescriptionField->setText(cal->descript);
    const int s = slotRange(currentMicRange);
    const int32_t g = s == 0 ? cal->lowGain : s == 1 ? cal->midGain : cal->highGain;
    // The gain is stored in thousandths, so 500 shows as 0.500. Zero counts as not set and shows
    // the device's own value for the range.
    const double shown = g != 0 ? g / 1000.0 : double(Calibrations::gainForThisDeviceRange(currentMicRange));
    gainField->setText(QString::asprintf("%4.3f", shown));
    calibrationField->setText(QString::asprintf("%4.2f", double(trimForRange(currentMicRange))));
    showCalFileName();
}

// ---------------------------------------------------------------------------------------
// Editing

void CalViewController::setCalibrationValue(double db) {
    // Refusing infinite and NaN values here protects the stored trims whichever control the value
    // came from.
    if (!cal || !std::isfinite(db)) return;
    const float trim = float(db);
    const int s = slotRange(currentMicRange);
    if (s == 0)
        cal->lowCal = trim;
    else if (s == 1)
        cal->midCal = trim;
    else
        cal->highCal = trim;
    // The store gets the slot, not the selected range: a microphone's range 1 is passed as 2,
    // matching the member written above.
    if (calibrationsStore) calibrationsStore->setcurrentCal(trim, s);
}

void CalViewController::setGainValue(float value) {
    if (!cal || !std::isfinite(value)) return;
    // Out-of-range input is limited, not refused: 1.7 is stored as 1000 and -0.2 as 0. A stored 0
    // then reads as "not set" in fgUpdateFields().
    const float v = std::clamp(value, 0.0f, 1.0f);
    const int32_t g = int32_t(v * 1000.0f);
    const int s = slotRange(currentMicRange);
    if (s == 0)
        cal->lowGain = g;
    else if (s == 1)
        cal->midGain = g;
    else
        cal->highGain = g;
    if (calibrationsStore) calibrationsStore->setcurrentGain(float(g), s);
    // Comes after the new value is in the profile and the store, so the hardware call follows the
    // change.
    AvHelper::setCurrentInternalMicGain();
}

void CalViewController::trimStepperChanged() {
    const float trim = float(trimStepper->value());
    calibrationField->setText(QString::asprintf("%4.2f", double(trim)));
    dirty = true;
    // Takes the box's value directly; the text set above has been rounded to two decimals for
    // display only.
    setCalibrationValue(trim);
}

void CalViewController::textFieldDidBeginEditing(QLineEdit* field) {
    // The range is locked during the edit, because applyFieldEdit() writes to the slot of the
    // range selected at that moment.
    micRangeControl->setEnabled(false);
    // Arms applyFieldEdit() for one run. Entering a field is enough to mark the profile as
    // changed, even if nothing is typed.
    processDone = false;
    dirty = true;
    if (field == dbField) {
        editingDbField = true;
        dbFieldTyped_ = false;
        // Replaces the live level with the usual calibrator level, so pressing Return at once
        // calibrates against it.
        dbField->setText(QString::asprintf("%3.1f", double(defaultCalibratorValue)));
    }
}

void CalViewController::textFieldShouldReturn(QLineEdit* field) {
    applyFieldEdit(field, true);
    // Dropping the focus triggers textFieldDidEndEditing() and so a second applyFieldEdit(). The
    // edit must already be applied by then, so that processDone makes the second call return at
    // once.
    field->clearFocus();
}

void CalViewController::textFieldDidEndEditing(QLineEdit* field) { applyFieldEdit(field, false); }

void CalViewController::applyFieldEdit(QLineEdit* field, bool returnKey) {
    // Return and loss of focus both arrive here, but one edit may be applied only once: a second
    // pass over the level field would add the correction again.
    if (processDone) return;
    processDone = true;
    if (field == dbField) {
        // The calibrator value is taken on Return or after typing; leaving the field
        // untouched applies nothing. Never against the no-signal value.
        const auto desired = finiteNumber(dbField->text());
        if ((returnKey || dbFieldTyped_) && desired && !isNoSignal(currentDb)) {
            // The trim moves by the gap between calibrator and reading. With a 94.0 dB calibrator,
            // a reading of 91.5 and a trim of 2.0, the new trim is 94.0 - 91.5 + 2.0 = 4.5. The
            // existing trim has to be added because the new value replaces it.
            setCalibrationValue(float(*desired) - currentDb + trimForRange(currentMicRange));
        }
    } else if (field == calibrationField) {
        // Text that is not a number changes nothing, and updateFields() below puts the stored trim
        // back in the field.
        if (const auto v = finiteNumber(calibrationField->text())) setCalibrationValue(*v);
    } else if (field == gainField) {
        if (const auto v = finiteNumber(gainField->text())) setGainValue(float(*v));
    } else if (field == micNameField) {
        if (cal) cal->name = micNameField->text();
        if (calibrationsStore) calibrationsStore->setCurrentName(micNameField->text());
    } else if (field == micDescriptionField) {
        if (cal) cal->descript = micDescriptionField->text();
    }
    micRangeControl->setEnabled(true);
    // A refused or untouched level field shows the level again at once.
    if (field == dbField) dbField->setText(QString::asprintf("%4.1f", currentDb));
    editingDbField = false;
    dbFieldTyped_ = false;
    updateFields();
    // Must follow updateFields(): the box is set from the text of the trim field, which has only
    // just been refreshed from the profile.
    setStepperFromTrimField();
}

void CalViewController::micInRangeChanged() {
    // Set before everything else, since setupMicGainRange() and setHardwareMicGain() both read it
    // instead of taking a parameter.
    currentMicRange = micRangeControl->selectedSegmentIndex();
    if (interface2Present && cal)
        micGainRangeControl->setSelectedSegmentIndex(currentMicRange != 0 ? cal->highGain : cal->lowGain);
    dirty = true;
    store().setInteger(audiokeys::kMicRange, currentMicRange.load());
    setupMicGainRange();
    setHardwareMicGain();
    splRestartBlocks = 3;
}

void CalViewController::micGainRangeChanged() {
    dirty = true;
    if (!(interface2Present || micAccessory()) || !cal) return;
    const int step = micGainRangeControl->selectedSegmentIndex();
    if (currentMicRange != 0) {
        // Here the gain members hold a step from 0 to 8, whereas setGainValue() stores thousandths
        // in them. Which unit applies depends on the source.
        cal->highGain = step;
        interfaceMicGainHigh = step;
    } else {
        cal->lowGain = step;
        interfaceMicGainLow = step;
    }
    // Passes on only the range, so the step must be stored beforehand.
    setHardwareMicGain();
}

void CalViewController::brevanePowerChanged() {
    const int power = brevanePowerSelector->selectedSegmentIndex();
    interfaceMicGainLow = power;
    if (cal) cal->lowGain = power;
    setHardwareMicGain();
}

void CalViewController::setHardwareMicGain() {
    const int range = currentMicRange;
    // A line profile has its own gain call with three ranges: 0 and 2 go through unchanged,
    // anything else becomes 1. With no profile the interface is treated as having a microphone.
    if (interface2Present && cal && cal->inputType != 0)
        Ploverbox::setLineInputGain(range == 2 ? 2 : range == 0 ? 0 : 1);
    else if (interface2Present)
        Ploverbox::setMicGain(range);
    else if (micAccessory())
        Ploverbox::setMicGain(range);
    else if (usbPrecisionMicActive)
        AvHelper::setNewMicRange(range);
    else
        AvHelper::setCurrentInternalMicGain();
}

void CalViewController::phantomChanged() {
    dirty = true;
    // Only the interface has phantom power to switch; otherwise neither hardware nor profile is
    // touched.
    if (!interface2Present) return;
    const bool on = phantomSwitch->isChecked();
    Ploverbox::setPhantomState(on, 0);
    if (cal) cal->phantomOn = on;
    if (calibrationsStore) calibrationsStore->setCurrentPhantom(on);
}

void CalViewController::reversePolarityChanged() {
    dirty = true;
    if (cal) cal->reversePolarity = reverseSwitch->isChecked();
}

void CalViewController::passThruChanged() {
    micCalPassThruOn = passThruSwitch->isChecked() ? 1 : 0;
    // The render callback reads this copy, so the change is heard from the next buffer. The value
    // in the defaults is what showSourceInfo() reads when it runs again.
    micCalPassThruOnA = micCalPassThruOn;
    store().setInteger("micCalPassThruOn", micCalPassThruOn);
}

void CalViewController::autoRangeChanged() {
    dirty = true;
    micAutoRangeEnabled = autorangeSwitch->isChecked();
    store().setBool(audiokeys::kMicInputAutoRangeEnabled, micAutoRangeEnabled.load());
}

// ---------------------------------------------------------------------------------------
// Other actions

void CalViewController::getFilePressed() {
    // One download object is made at the first press and reused, so a second press reaches the
    // same object.
    auto* download = qobject_cast<FactoryCalDownload*>(factoryDownload_.data());
    if (!download) {
        download = new FactoryCalDownload(this);
        // A guarded pointer turns null when the screen is destroyed, so a late callback then does
        // nothing.
        QPointer<CalViewController> self(this);
        download->markDirty = [self] {
            if (self) self->dirty = true;
        };
        download->updateFields = [self] {
            if (self) self->updateFields();
        };
        factoryDownload_ = download;
    }
    download->getFileActivityIndicator = getFileButton;
    download->getFilePressed();
}

void CalViewController::logCalibration() {
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (!current) return;
    const QString name = current->saveCalibrationLogSPL(float(currentDb), currentMicRange);
    // An empty name is how the save reports failure.
    if (name.isEmpty()) {
        GeneratorPanel::showAlertWithTitle("Log File Not Saved",
                                           "The calibration log could not be written to the calibration folder.");
        return;
    }
    auto alert = platform::Alert::make("Log File Saved", QString("File %1 saved.").arg(name));
    alert->addAction("OK");
    GeneratorPanel::show(alert);
}

void CalViewController::updateCorvaleCal() {
    auto alert = platform::Alert::make(localized("OverwriteCalibrationKey"),
                                       localized("OverwriteCalibrationMessageKey"));
    alert->addAction(localized("OverwriteKey"), platform::AlertAction::Style::Default, [this](platform::Alert&) {
        // Runs only after the user confirms. The low and high trims are sent, the middle one is
        // not, and cal is tested at that moment, not when the question was put.
        if (cal) Ploverbox::setCorvaleCalFactorsWithLow(cal->lowCal, cal->highCal);
    });
    alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel);
    GeneratorPanel::show(alert);
}

// Only passes the request on; the fields are not refreshed here.
void CalViewController::DoIT() { Ploverbox::requestCorvaleCal(true); }

// A screen this one presents is let go when the next one of its kind is made.
template <class T>
static void presentChild(platform::ViewController* host, QPointer<platform::ViewController>& last, T* child,
                         platform::ModalPresentationStyle style) {
    // The pointer turns null by itself if the earlier child is already gone. deleteLater() waits
    // for the event loop, so a child whose own code is still running is not destroyed under it.
    // The three callers below share child_, so opening any of these screens releases the previous
    // one.
    if (last && !last->presentingViewController()) last->deleteLater();
    last = child;
    child->hide();
    child->setModalPresentationStyle(style);
    host->presentViewController(child, true);
}

void CalViewController::CalFilePressed() {
    // Opening the file list already counts as a change, whatever is picked there.
    dirty = true;
    presentChild(this, child_, new CalFileVC(this, this), platform::ModalPresentationStyle::FullScreen);
}

void CalViewController::infoButtonPressed() {
    const QString page = (interface2Present || micAccessory()) ? "Ploverbox2 Mic Calibration" : "calInfoPre";
    presentChild(this, child_, new CalInfo(page, QString(), this),
                 isIPad ? platform::ModalPresentationStyle::FormSheet : platform::ModalPresentationStyle::FullScreen);
}

void CalViewController::launchSafariMerrowind() {
    presentChild(this, child_, new Merrowind(0, this), platform::ModalPresentationStyle::FullScreen);
}

// ---------------------------------------------------------------------------------------
// Done

void CalViewController::calDoneButtonPressed() {
    store().saveInBackground();
    if (dirty) {
        // Cleared before the question appears, so calling Done again while it is open does not put
        // it a second time.
        dirty = false;
        // Only these microphones take factors for storage, so only here is there a choice to make.
        if (micAccessory() || usbPrecisionMicActive) {
            auto alert = platform::Alert::make(
                "Calibration Modified",
                "Store settings to microphone? If not, changes are only temporary and will be overwritten when the mic "
                "is next detected.");
            QPointer<CalViewController> self(this);
            alert->addAction("Modify", platform::AlertAction::Style::Default, [self](platform::Alert&) {
                if (!self) return;
                // The microphone is written first, then the store is saved, and the screen closes
                // last.
                if (self->cal) Ploverbox::setCorvaleCalFactorsWithLow(self->cal->lowCal, self->cal->highCal);
                if (calibrationsStore) calibrationsStore->saveCalibrations();
                self->completeDonePressed();  // dismisses once
            });
            alert->addAction("Cancel", platform::AlertAction::Style::Cancel, [self](platform::Alert&) {
                if (!self) return;
                // Cancel drops only the write to the microphone: the edits are still saved in the
                // store and the screen still closes.
                if (calibrationsStore) calibrationsStore->saveCalibrations();
                self->completeDonePressed();
            });
            GeneratorPanel::show(alert);
            // The alert does not block; closing is left to whichever handler the user picks.
            return;
        }
    }
    if (calibrationsStore) calibrationsStore->saveCalibrations();
    completeDonePressed();
}

void CalViewController::completeDonePressed() {
    restoredObservers_.clear();
    shownObservers_.clear();
    // Reset along with the observers, or a later audioSetup() would take them as still registered
    // and add none.
    observersCreated = 0;
    Ploverbox::forceSaveState();
    bargraphTimer.stop();
    const bool formSheet = modalPresentationStyle() == platform::ModalPresentationStyle::FormSheet;
    // A form sheet leaves the microphone list visible behind it, so the list is refreshed with the
    // edited values before the sheet goes.
    if (formSheet && activeMicSelector) activeMicSelector->updateTable();
    // Hidden (a restored store while the list shows): nothing to dismiss.
    if (presentingViewController()) {
        ++dismissCount_;
        dismissViewController(true);
    }
}

void CalViewController::keyPressEvent(QKeyEvent* e) {
    // Escape takes the same path as Done, including the question about changes, and is not passed
    // to the base class.
    if (e->key() == Qt::Key_Escape) {
        calDoneButtonPressed();
        return;
    }
    platform::ViewController::keyPressEvent(e);
}

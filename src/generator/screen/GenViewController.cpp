// The generator screen: loading, the two layouts, refreshing every control, help and close.
#include "generator/screen/GenViewController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include "core/ui/UIMods.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "core/ui/Colors.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenFrequencyMath.h"
#include "generator/screen/GenInfoViewController.h"
#include "generator/screen/GenRingView.h"
#include "generator/surround/SurroundSignals.h"
#include "link/StreamComm.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "generator/GeneratorSettingKeys.h"
#include "core/ui/ScreenParts.h"

namespace {
constexpr int kSliderScale = 1000000;  // the frequency and level sliders' integer steps

// The id is what idClicked later hands to the handler, so the order of a group's titles fixes the
// meaning of its buttons. The caller places the button in a layout.
QPushButton* segment(QWidget* parent, QButtonGroup* group, const QString& title, int id) {
    auto* b = new QPushButton(title, parent);
    b->setCheckable(true);
    group->addButton(b, id);
    return b;
}

// A short text field with its tool tip.
QLineEdit* lineField(QWidget* parent, const QString& tip) {
    auto* f = new QLineEdit(parent);
    f->setToolTip(tip);
    f->setMaximumWidth(140);
    return f;
}

// Runs fn with the field's text when an edit of it ends.
template <typename Fn>
void onEdited(QLineEdit* f, Fn fn) {
    QObject::connect(f, &QLineEdit::editingFinished, f, [f, fn] {
        // editingFinished also comes when the field merely loses focus; without this test, leaving
        // an untouched field would apply its rounded display text as a new value.
        if (!f->isModified()) return;
        // Cleared before fn runs: if fn takes the focus away, editingFinished comes a second time
        // and must find nothing left to apply.
        f->setModified(false);
        fn(f->text());
    });
}
}  // namespace

GenViewController::GenViewController(QWidget* parent) : platform::ViewController(parent) {
    // Stays true until startSignals has set the levels and frequencies of both sides.
    render_.startingUp.store(true);
    setTitle("Generator");
    ScreenAudio::Spec spec;
    spec.builder = ScreenAudio::Builder::Duplex;
    spec.bitMode24 = 0;
    // Both callbacks hold a bare pointer into this object, so the audio unit must be gone before
    // render_ is. The destructor resets audio_ explicitly for that reason.
    spec.input = {genInputCallback, &render_};
    spec.output = {genRenderCallback, &render_};
    spec.bufferDuration = 0.02f;
    spec.prepare = [this] {
        resetWeightFilterL();
        // The burst counters start over with the new unit (no callback runs yet).
        render_.burstSecCounter = 0;
        render_.burstMsCounter = 0;
    };
    // Once Done has set closed_, the screen no longer asks for a unit.
    spec.wanted = [this] { return !closed_; };
    audio_ = std::make_unique<ScreenAudio>(this, std::move(spec));
}

GenViewController::~GenViewController() {
    // A play file still decoding stops at its next piece.
    if (decodeCancel_) decodeCancel_->store(true);
    // Waits for the decoder to notice the cancel flag. Destroying a thread that is still joinable
    // would end the program.
    if (decodeThread_.joinable()) decodeThread_.join();
    // The notification handlers and timers capture this screen, so they are taken down before
    // anything they use. After Done most of this has already happened; the repeat covers a screen
    // that is deleted without Done being pressed.
    observers_.clear();
    leaveLinkDelegate();
    bargraphTimer_.stop();
    sweepTimer_.stop();
    ringsLater_.cancel();
    syncLater_.cancel();
    if (audio_ && audio_->running()) {
        genGateL = 0;
        genGateR = 0;
        setGenDualChannel(0);
    }
    // The callback uses this screen's render state until the unit is gone.
    audio_.reset();
    delete popoverController_.data();
    auto* panel = GeneratorPanelPopUp::shared();
    // Detaches only if the panel still points here; by now another screen may have become its
    // delegate, and that link must stay.
    if (panel && panel->genPanelDelegate() == this) panel->setGenPanelDelegate(nullptr, nullptr);
}

// Only the Right mode edits the right side. In Left, Mono and Balanced the controls read and write
// the left side's values.
bool GenViewController::rightEdited() const { return genOutputMode.load() == OutputModeRight; }
int GenViewController::editedSignalType() const {
    return rightEdited() ? genSignalTypeR.load() : genSignalTypeL.load();
}
double GenViewController::editedFrequency() const {
    return rightEdited() ? genFrequencyR.load() : genFrequencyL.load();
}
bool GenViewController::faderKnobVisible() const { return interfaceAccessoryPresent.load() == 0; }

bool GenViewController::isInPortraitMode() const {
    const QSizeF s = size();
    // A square window counts as landscape, since the width must be strictly smaller.
    return s.width() < s.height();
}

void GenViewController::buildSliderView() {
    sliderView = new QWidget(this);
    auto* grid = new QGridLayout(sliderView);
    grid->setContentsMargins(16, 8, 16, 8);
    grid->setVerticalSpacing(6);
    // The builders share this row counter by reference. Each one fills its rows and leaves row at
    // the next free one, so the order of the calls is the order on screen, and the grid is six
    // columns wide throughout.
    int row = 0;
    buildTopBar(grid, row);
    buildFrequencyRows(grid, row);
    buildSignalAndOutputRows(grid, row);
    buildLevelRows(grid, row);
    buildPhaseAndBurstRow(grid, row);
    buildSweepRows(grid, row);
    // row now names the empty row below the last control. Giving it the stretch collects spare
    // height at the bottom instead of spreading the controls apart.
    grid->setRowStretch(row, 1);
}

// Done, link, battery, the title, panel and help.
void GenViewController::buildTopBar(QGridLayout* grid, int& row) {
    auto* title = new QLabel("Generator", sliderView);
    title->setAlignment(Qt::AlignCenter);
    const auto bar = screenparts::makeTopBar(sliderView, "Done", title, "Help");
    doneButton = bar.left;
    infoButton = bar.right;
    linkButton = new QPushButton("Link", sliderView);
    // Serves as an indicator: updateButtonsOn and updateButtonsOff change its text, and no click
    // is connected here.
    linkButton->setEnabled(false);
    linkButton->setToolTip("Wireless link to the companion (started from the input-source list's Wireless button)");
    batteryImage = new QLabel(sliderView);
    batteryImage->setFixedSize(19, 19);
    batteryImage->setToolTip("Battery of the audio-interface accessory");
    bar.layout->insertWidget(1, linkButton);
    bar.layout->insertWidget(2, batteryImage);
    panelButton = new QPushButton("Panel", sliderView);
    panelButton->setToolTip("Show or hide the small generator panel");
    // Inserting at the Help button's own index pushes Help one place right, so Panel lands just
    // before it.
    bar.layout->insertWidget(bar.layout->indexOf(infoButton), panelButton);
    grid->addLayout(bar.layout, row++, 0, 1, 6);
    connect(doneButton, &QPushButton::clicked, this, [this] { genDoneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(panelButton, &QPushButton::clicked, this, [this] { panelButtonPressed(); });
}

// The frequency: field, stepper, slider and spot buttons.
void GenViewController::buildFrequencyRows(QGridLayout* grid, int& row) {
    frequencyField = new QLineEdit(sliderView);
    frequencyField->setObjectName("frequencyField");
    frequencyField->setAlignment(Qt::AlignCenter);
    QFont ff("Helvetica");
    ff.setPointSize(isIPad.load() ? 54 : 32);
    frequencyField->setFont(ff);
    // Field and stepper share one row: columns 0 to 3 here, 4 and 5 for the stepper, which is why
    // row advances only with the second widget.
    grid->addWidget(frequencyField, row, 0, 1, 4);
    freqStepper = new QDoubleSpinBox(sliderView);
    freqStepper->setDecimals(1);
    freqStepper->setRange(5.0, 23000.0);
    freqStepper->setSingleStep(1.0);
    freqStepper->setToolTip("Frequency step");
    grid->addWidget(freqStepper, row++, 4, 1, 2);
    connect(frequencyField, &QLineEdit::editingFinished, this, [this] {
        if (frequencyField->isModified()) processFrequencyText(frequencyField->text());
        frequencyField->setModified(false);
    });
    // valueChanged also fires when code sets the value, unlike the clicked and sliderMoved signals
    // used elsewhere. Code that writes the stepper must block its signals, or the write comes back
    // as a user's change, rounded to one decimal.
    connect(freqStepper, &QDoubleSpinBox::valueChanged, this, [this](double v) { freqStepperChanged(v); });

    frequencySlider = new QSlider(Qt::Horizontal, sliderView);
    frequencySlider->setRange(0, kSliderScale);
    UIMods::setKeyboardSteps(frequencySlider);
    grid->addWidget(frequencySlider, row++, 0, 1, 6);
    // sliderMoved reports drags, and the slider's integer is turned back into a position of 0 to
    // 1: 250000 becomes 0.25.
    connect(frequencySlider, &QSlider::sliderMoved, this,
            [this](int v) { frequencySliderChanged(double(v) / kSliderScale); });
    connect(frequencySlider, &QSlider::actionTriggered, this, [this](int action) {
        // Clicks on the track and the wheel (not drags, which sliderMoved reports).
        if (action == QAbstractSlider::SliderMove) return;
        // Qt emits actionTriggered before the slider has taken its new value, so reading it at
        // once would give the old position. The queued call runs after the value is updated, and
        // it is dropped if this screen is deleted first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (frequencySlider) frequencySliderChanged(double(frequencySlider->value()) / kSliderScale);
            },
            Qt::QueuedConnection);
    });

    auto* spots = new QHBoxLayout;
    const char* spotTitles[4] = {"20 Hz", "100 Hz", "1 kHz", "10 kHz"};
    for (int i = 0; i < 4; ++i) {
        spotButtons[i] = new QPushButton(spotTitles[i], sliderView);
        spots->addWidget(spotButtons[i]);
    }
    connect(spotButtons[0], &QPushButton::clicked, this, [this] { twentyHzButtonPressed(); });
    connect(spotButtons[1], &QPushButton::clicked, this, [this] { oneHundredHzButtonPressed(); });
    connect(spotButtons[2], &QPushButton::clicked, this, [this] { onekButtonPressed(); });
    connect(spotButtons[3], &QPushButton::clicked, this, [this] { tenkButtonPressed(); });
    grid->addLayout(spots, row++, 0, 1, 6);
}

// The signal and frequency mode, then the output routing and the switches.
void GenViewController::buildSignalAndOutputRows(QGridLayout* grid, int& row) {
    auto* sig = new QHBoxLayout;
    signalControlNew = new QButtonGroup(sliderView);
    signalControlNew->setExclusive(true);
    const char* signalTitles[4] = {"Sine", "Square", "White", "Pink"};
    for (int i = 0; i < 4; ++i) sig->addWidget(segment(sliderView, signalControlNew, signalTitles[i], i));
    // idClicked comes from the user's clicks and not from setChecked, so a refresh can mark a
    // button without changing the signal.
    connect(signalControlNew, &QButtonGroup::idClicked, this, [this](int id) { setSignalTypeNew(id); });
    sig->addSpacing(20);
    octaveControl = new QButtonGroup(sliderView);
    octaveControl->setExclusive(true);
    const char* modes[3] = {"Fine", "1/3 Oct", "Octave"};
    for (int i = 0; i < 3; ++i) sig->addWidget(segment(sliderView, octaveControl, modes[i], i));
    connect(octaveControl, &QButtonGroup::idClicked, this, [this](int id) { octaveControlChanged(id); });
    grid->addLayout(sig, row++, 0, 1, 6);

    auto* out = new QHBoxLayout;
    outputModeControl = new QButtonGroup(sliderView);
    outputModeControl->setExclusive(true);
    // refreshControls finds the button to mark by using genOutputMode as the id, so these titles
    // must stay in the order of the output mode values.
    const char* outs[4] = {"Left", "Right", "Mono", "Balanced"};
    for (int i = 0; i < 4; ++i) out->addWidget(segment(sliderView, outputModeControl, outs[i], i));
    connect(outputModeControl, &QButtonGroup::idClicked, this, [this](int id) { genOutputModeChanged(id); });
    out->addSpacing(20);
    genOnSwitch = new QCheckBox("On", sliderView);
    genOnSwitch->setObjectName("genOnSwitch");
    out->addWidget(genOnSwitch);
    connect(genOnSwitch, &QCheckBox::clicked, this, [this](bool on) { genOnSwitchChanged(on); });
    wobbleSwitch = new QCheckBox("Warble", sliderView);
    out->addWidget(wobbleSwitch);
    connect(wobbleSwitch, &QCheckBox::clicked, this, [this](bool on) { wobbleSwitchChanged(on); });
    speakerSwitch = new QCheckBox("Speaker", sliderView);
    // Hidden and left out of the row's layout, but it must exist because loadStoredSettings writes
    // its check state.
    speakerSwitch->hide();
    connect(speakerSwitch, &QCheckBox::clicked, this, [this](bool on) { speakerChanged(on); });
    grid->addLayout(out, row++, 0, 1, 6);
}

// The output level: slider, field and input readout, then the reference-level switch.
void GenViewController::buildLevelRows(QGridLayout* grid, int& row) {
    volumeSliderTitle = new QLabel("Output Level", sliderView);
    grid->addWidget(volumeSliderTitle, row, 0);
    levelSliderNew = new QSlider(Qt::Horizontal, sliderView);
    levelSliderNew->setRange(0, kSliderScale);
    UIMods::setKeyboardSteps(levelSliderNew);
    grid->addWidget(levelSliderNew, row, 1, 1, 3);
    connect(levelSliderNew, &QSlider::sliderMoved, this, [this](int v) { levelSliderMoved(double(v) / kSliderScale); });
    // Track clicks, keys and the wheel, read through a queued call for the same reason as on the
    // frequency slider. Drags are left to sliderMoved so that they are not handled twice.
    connect(levelSliderNew, &QSlider::actionTriggered, this, [this](int action) {
        if (action == QAbstractSlider::SliderMove) return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (levelSliderNew) levelSliderMoved(double(levelSliderNew->value()) / kSliderScale);
            },
            Qt::QueuedConnection);
    });
    levelField = new QLineEdit(sliderView);
    levelField->setObjectName("levelField");
    levelField->setMaximumWidth(140);
    levelField->setToolTip(genctl::outputLevelToolTip() + ". Type a level in dB (-60 to 0) and press Return");
    grid->addWidget(levelField, row, 4);
    connect(levelField, &QLineEdit::editingFinished, this, [this] {
        if (levelField->isModified()) processLevelText(levelField->text());
        levelField->setModified(false);
    });
    inputReadout = new QLabel(sliderView);
    inputReadout->setObjectName("inputReadout");
    inputReadout->setToolTip("The level measured at the input");
    grid->addWidget(inputReadout, row++, 5);
    // This row and the fader above are alternatives: showAccessoryLevelControls shows one set and
    // hides the other.
    referenceLevelLabel = new QLabel("Reference level", sliderView);
    referenceLevelSwitch = new QCheckBox(sliderView);
    outputLabel = new QLabel("Output", sliderView);
    grid->addWidget(referenceLevelLabel, row, 0);
    grid->addWidget(referenceLevelSwitch, row, 1);
    grid->addWidget(outputLabel, row++, 2);
    connect(referenceLevelSwitch, &QCheckBox::clicked, this, [this](bool on) { referenceLevelOnOrOff(on); });
}

// The right sine's phase and the bursts.
void GenViewController::buildPhaseAndBurstRow(QGridLayout* grid, int& row) {
    phaseLabel = new QLabel("Phase R", sliderView);
    phaseField = lineField(sliderView, "Phase of the right sine, degrees");
    grid->addWidget(phaseLabel, row, 0);
    grid->addWidget(phaseField, row, 1);
    burstMsTextField = lineField(sliderView, "Burst length, ms (0: no bursts)");
    burstRepetitionRate = lineField(sliderView, "Burst repetition, s (0: no bursts)");
    grid->addWidget(new QLabel("Burst", sliderView), row, 2);
    grid->addWidget(burstMsTextField, row, 3);
    grid->addWidget(new QLabel("every", sliderView), row, 4);
    grid->addWidget(burstRepetitionRate, row++, 5);
    onEdited(phaseField, [this](const QString& t) { processPhaseText(t); });
    // The flag tells the two burst fields apart: true for the length in ms, false for the
    // repetition in s.
    onEdited(burstMsTextField, [this](const QString& t) { processBurstText(true, t); });
    onEdited(burstRepetitionRate, [this](const QString& t) { processBurstText(false, t); });
}

// The sweep switches and fields, then the presets.
void GenViewController::buildSweepRows(QGridLayout* grid, int& row) {
    runSweepSwitch = new QCheckBox("Sweep", sliderView);
    continuousSweepSwitch = new QCheckBox("Continuous", sliderView);
    sweepLowTextField = lineField(sliderView, "Sweep start frequency");
    sweepHighTextField = lineField(sliderView, "Sweep end frequency");
    sweepTimeTextField = lineField(sliderView, "Sweep time");
    grid->addWidget(runSweepSwitch, row, 0);
    grid->addWidget(continuousSweepSwitch, row, 1);
    grid->addWidget(sweepLowTextField, row, 2);
    grid->addWidget(sweepHighTextField, row, 3);
    grid->addWidget(sweepTimeTextField, row++, 4);
    connect(runSweepSwitch, &QCheckBox::clicked, this, [this] { runSweepSwitchChanged(); });
    connect(continuousSweepSwitch, &QCheckBox::clicked, this, [this](bool on) { continuousSweepChanged(on); });
    // The number names the field for processSweepText: 0 for the start, 1 for the end, 2 for the
    // time.
    onEdited(sweepLowTextField, [this](const QString& t) { processSweepText(0, t); });
    onEdited(sweepHighTextField, [this](const QString& t) { processSweepText(1, t); });
    onEdited(sweepTimeTextField, [this](const QString& t) { processSweepText(2, t); });
    auto* presets = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        sweepPresets[i] = new QPushButton(sliderView);
        presets->addWidget(sweepPresets[i]);
        // i is captured by value, so each button keeps its own preset number after the loop has
        // ended.
        connect(sweepPresets[i], &QPushButton::clicked, this, [this, i] { doSweepPreset(i); });
    }
    sweepSave = new QPushButton("Save", sliderView);
    sweepSave->setToolTip("Store the current sweep as a preset");
    presets->addWidget(sweepSave);
    connect(sweepSave, &QPushButton::clicked, this, [this] { storeSweepPreset(); });
    grid->addLayout(presets, row++, 0, 1, 6);
}

void GenViewController::viewDidLoad() {
    // Screen size, start-up silence, two channels.
    const QSizeF screen = GeneratorPanel::screenSize();
    layoutScreenWidth = screen.width();
    layoutScreenHeight = screen.height();
    render_.startingUp.store(true);
    setGenDualChannel(1);
    // Both layouts are built before the settings load, because loading and startSignals write
    // straight into their controls without testing for null.
    buildSliderView();
    ringView = new GenRingView(this, this);
    ringView->hide();
    loadStoredSettings();
    // Audio. While the screen below still holds the one unit (it lets it go as this
    // screen covers it) the set-up waits for the appearance.
    if (!remoteIOUnit.load()) setupAudioUnits();
    // Comes after the settings are loaded, since it takes the signal types, frequencies and fader
    // positions from them.
    startSignals();
    showAccessoryLevelControls();
    observeNotifications();
    // Background.
    const ColorValue bkg = highContrastMode.load() ? Colors::lightBkgColor() : Colors::darkBkgColor();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgbF(float(bkg.r()), float(bkg.g()), float(bkg.b()), float(bkg.alpha)));
    setPalette(pal);
    // Warble.
    doWobble();
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    // Rings after 1 s, with this screen.
    QPointer<GenViewController> self(this);
    // Deletion within this second is covered twice: the timer is cancelled on closing, and the
    // guarded pointer is null once the screen is gone.
    ringsLater_ = platform::afterDelay(1.0, [self] {
        if (self) self->setRingsLater();
    });
    // Audio interruptions.
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { handleAudioSessionInterruption(n); });
    // Comes last: it picks the layout for the current size and refreshes every control from the
    // state loaded above.
    setupViewsForOrientation();
}

// The generator's stored settings and the preset buttons.
void GenViewController::loadStoredSettings() {
    auto& d = platform::Defaults::standard();
    // The generator's own keys (each checked against its range as it loads).
    GeneratorState::loadFromDefaults();
    // The stored burst times pass through genctl before the render state takes them, and the
    // fields are filled from the result just after.
    render_.repetitionMs.store(genctl::burstOnMs(d.doubleForKey(generatorkeys::kRepetitionMs)));
    render_.repetitionRate.store(genctl::burstPeriod(d.doubleForKey(generatorkeys::kRepetitionRate)));
    showRepetitionFields();
    {
        // Shows the stored override without signalling a change.
        QSignalBlocker b(speakerSwitch);
        speakerSwitch->setChecked(speakerOverride.load() != 0);
    }
    // The preset buttons (the desktop has the large-display interface).
    if (bigDisplay_) loadSweepPresets();
}

// Both channels set up from the stored state, started quiet, with the fields and switches showing it.
void GenViewController::startSignals() {
    auto& d = platform::Defaults::standard();
    // Modes.
    setSweepSwitches(false, false);
    setCurrentOctaves();
    // Frequencies; each side's level from its own remembered position (full level only
    // while the interface accessory sets the level itself).
    for (int side = 0; side < 2; ++side) {
        // The two sides may have different signal types, so each looks up its own slot: side 1
        // with type 3 reads position 7.
        const int type = side ? genSignalTypeR.load() : genSignalTypeL.load();
        const double level = interfaceAccessoryPresent.load()
                                 ? 1.0
                                 : genctl::faderLevel(genFaderPositions[side * 4 + type].load());
        (side ? genLevelR : genLevelL) = level;
    }
    setSineFrequency(1, genFrequencyL);
    setSineFrequency(0, genFrequencyL);
    setSineFrequencyR(1, genFrequencyR);
    setSineFrequencyR(0, genFrequencyR);
    setFilterRightFromFrequency(genFrequencyR);
    // Start quiet, with auto-ranging forced on.
    playing_ = false;
    lineAutoRangeForced = 1;
    // Fields and switches.
    updateFrequencyField();
    setSweepFields();
    setPhaseText();
    setGenOnSwitch();
    // Moves the slider and knob too, but only for the side being edited. The other side has its
    // level from the loop above alone.
    setCurrentLevelSliderPosition();
    // Octave-mode memories.
    auto memory = [&](const char* key, int fallback) {
        const long long v = d.integerForKey(key);
        // A stored mode outside the range from OctaveModeOctave to OctaveModeFullBandNoise is
        // replaced by the fallback, 1 for the sine memories and 4 for the pink ones.
        return (v >= OctaveModeOctave && v <= OctaveModeFullBandNoise) ? int(v) : fallback;
    };
    sineModeSelection_ = memory(generatorkeys::kSineModeSelection, 1);
    pinkModeSelection_ = memory(generatorkeys::kPinkModeSelection, 4);
    sineModeSelectionR_ = memory(generatorkeys::kSineModeSelectionR, 1);
    pinkModeSelectionR_ = memory(generatorkeys::kPinkModeSelectionR, 4);
    // Called once the four memories are filled, so that the mode can be set from them.
    setupOctaveMode();
    // Bar smoothing; start-up is over.
    barSmoothOldWeight = 0.5;
    // The two weights add up to 1, so a steady level is neither raised nor lowered by the
    // smoothing.
    barSmoothNewWeight = 0.5;
    // Cleared only now that levels, frequencies and modes are in place for both sides.
    render_.startingUp.store(false);
    // The level bar timer.
    bargraphTimer_.start(0.2, [this] { updateBargraph(); });
}

// With the interface accessory the reference-level switch stands in place of the fader.
void GenViewController::showAccessoryLevelControls() {
    const bool accessory = interfaceAccessoryPresent.load() != 0;
    levelSliderNew->setVisible(!accessory);
    levelField->setVisible(!accessory);
    referenceLevelLabel->setVisible(accessory);
    referenceLevelSwitch->setVisible(accessory);
    outputLabel->setVisible(accessory);
    // setChecked emits no clicked signal, so this resets the box without running
    // referenceLevelOnOrOff.
    referenceLevelSwitch->setChecked(false);
    volumeSliderTitle->setText(accessory ? platform::localized("Output Level (Balanced)") : QString("Output Level"));
}

// The link's, the lifecycle's and the route's notifications, and the link buttons as the link stands.
void GenViewController::observeNotifications() {
    // These handlers capture this screen, so observers_ has to be cleared before the screen goes.
    // Both genDoneButtonPressed and the destructor do that.
    observers_.add("streamCommConnected", [this](const platform::Notification&) {
        becomeLinkDelegate();
        openCommandWindow();
        updateButtonsOn();
    });
    observers_.add("streamCommDisconnected", [this](const platform::Notification&) { updateButtonsOff(); });
    observers_.add("applicationWillResignActive", [this](const platform::Notification&) { deactivateView(); });
    observers_.add("applicationDidBecomeActive", [this](const platform::Notification&) { activateView(); });
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioHardwareRouteChanged(n); });
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    // Link buttons.
    becomeLinkDelegate();
    // A link that came up before this screen loaded sends it no connected notification, so the
    // present state is read directly. The ring view's button is written too, which is why ringView
    // must exist before this method runs.
    if (StreamComm::streamIsActive()) {
        linkButton->setText("Link on");
        ringView->linkButton->setText("Link on");
    } else {
        updateButtonsOff();
    }
}

void GenViewController::viewDidAppear(bool) {
    // Covers the case where viewDidLoad left the set-up waiting for the screen below, and a return
    // to this screen with its unit stopped. A closed screen must not start audio again.
    if (!unitIsRunning() && !closed_) setupAudioUnits();
    // Shown with the link up: the peer's commands are read in the window that follows.
    if (!closed_ && StreamComm::streamIsActive()) {
        becomeLinkDelegate();
        openCommandWindow();
    }
    setupViewsForOrientation();
}

void GenViewController::viewWillTransitionToSize(QSize) { setupViewsForOrientation(); }

void GenViewController::setupViewsForOrientation() {
    // A resize can arrive before viewDidLoad has built the views.
    if (!sliderView) return;
    const bool portrait = isInPortraitMode();
    // True only on the change into portrait. Resizing from one portrait size to another finds
    // allowRings_ already true and leaves the rings as the user turned them.
    const bool ringsNow = portrait && !allowRings_;
    allowRings_ = portrait;
    // Entering the ring layout: the rings show the frequency being edited.
    if (ringsNow) setRingsFromFrequency(editedFrequency());
    sliderView->setVisible(!portrait);
    ringView->setVisible(portrait);
    // Both views get the full size, the hidden one as well, so either is ready when the
    // orientation changes.
    sliderView->setGeometry(rect());
    ringView->setGeometry(rect());
    if (loadingOverlay_) {
        loadingOverlay_->setGeometry(rect());
        // Raised after the layouts so that the loading overlay stays on top of whichever is
        // visible.
        loadingOverlay_->raise();
    }
    refreshControls();
}

// Copies the shared generator state into the controls of both layouts. It runs after a change of
// size and whenever the pop-up panel reports a change, so it must only display values and never
// store new ones.
void GenViewController::refreshControls() {
    if (!sliderView) return;
    const bool right = rightEdited();
    // button() returns null for an id the group does not have, in which case the marked button
    // stays as it was.
    if (auto* b = outputModeControl->button(genOutputMode.load())) {
        QSignalBlocker block(outputModeControl);
        b->setChecked(true);
    }
    setSignalControlImage();
    {
        QSignalBlocker b(wobbleSwitch);
        wobbleSwitch->setChecked(genWarbleOn.load() != 0);
    }
    updateFrequencyField();
    setSliderPositionFromFrequency(genFrequencyL);
    setPhaseText();
    setGenOnSwitch();
    setPlayStopButton();
    // The level controls show the level the side being edited plays (which the pop-up panel
    // or the peer may have set), not only its remembered fader position.
    {
        QSignalBlocker b(levelSliderNew);
        // Works back from the level in use to a slider position. Only the slider and knobX_
        // change; the remembered position in genFaderPositions is left alone, so a level set by
        // the peer or the panel does not overwrite it.
        const double v = genctl::faderPositionForLevel(right ? genLevelR.load() : genLevelL.load());
        levelSliderNew->setValue(int(std::lround(v * kSliderScale)));
        // The ring layout's knob too, within its travel (its ends are never taken).
        const double x = kFaderLow + v * (kFaderHigh - kFaderLow);
        if (x > kFaderLow && x < kFaderHigh) knobX_ = x;
    }
    setLevelReadoutText();
    // After knobX_ has been updated, so that the ring layout draws the knob in its new place.
    ringView->refresh();
    // The panel calls genPanelChanged, which leads back here, so refreshGenPanelControls must not
    // report its own refresh as a change or the two would call each other without end.
    syncPanel();
}

void GenViewController::setLevelReadoutText() {
    showLevelText();
    syncPanel();
}

void GenViewController::showLevelText() {
    if (!levelField) return;
    const QString text = genctl::outputLevelText(rightEdited() ? genLevelR.load() : genLevelL.load(),
                                                 editedSignalType());
    // While the user is typing, a level change from elsewhere must not replace the half-entered
    // text.
    if (!levelField->hasFocus()) levelField->setText(text);
    // With the second-model interface the ring's readout shows the input (the bar timer's).
    if (ringView && !interface2Present.load()) ringView->dbReadout->setText(text);
}

void GenViewController::processLevelText(const QString& text) {
    // Maps -60 to 0 dB onto 0 to 1: -15 dB gives 45 / 60 = 0.75, the same as dragging the slider
    // to three quarters. Text that yields no level changes nothing.
    if (const auto db = genctl::typedOutputLevelDb(text)) levelSliderMoved((*db + 60.0) / 60.0);
    // Focus is given up first because showLevelText skips a focused field. The next call can then
    // replace the typed text with the level in force, which also restores the display after
    // unusable input.
    if (levelField) levelField->clearFocus();
    setLevelReadoutText();
}

void GenViewController::syncPanel() {
    auto* panel = GeneratorPanelPopUp::shared();
    // Refreshes the panel only while it is on screen and controlled from here; it may belong to
    // another screen.
    if (panel && panel->genPanelDelegate() == this && panel->generatorIsShowing) panel->refreshGenPanelControls();
}

void GenViewController::genPanelChanged() {
    // After Done this object lives on until the event loop deletes it, and the panel may still
    // call in that time.
    if (!closed_) refreshControls();
}

void GenViewController::updateButtonsOn() {
    platform::logf("active");
    linkButton->setText("Link on");
    ringView->linkButton->setText("Link on");
    QPointer<GenViewController> self(this);
    // Syncs with the peer 2.5 s after the link comes up. Closing the screen cancels the wait, and
    // the guarded pointer covers deletion.
    syncLater_ = platform::afterDelay(2.5, [self] {
        if (self) self->syncRemoteGen();
    });
}

void GenViewController::updateButtonsOff() {
    if (linkButton) linkButton->setText("Link");
    // The views are tested here because this is also reached from a notification.
    if (ringView) ringView->linkButton->setText("Link");
    platform::logf("inactive");
}

void GenViewController::infoButtonPressed() {
    auto* info = new GenInfoViewController;
    // Kept hidden until it is presented in the style chosen below.
    info->hide();
    info->setModalPresentationStyle(isIPad.load() ? platform::ModalPresentationStyle::FormSheet
                                                  : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void GenViewController::stopAudio() {
    // Closes both gates but leaves the audio unit as it is; shutdownAudioUnits is the separate
    // step for that. The play button and the On switch are then brought into line.
    genGateL = 0;
    genGateR = 0;
    playing_ = false;
    setPlayStopButton();
    setGenOnSwitch();
}

void GenViewController::genDoneButtonPressed() {
    // A second press, possible before the deferred deletion takes place, does nothing.
    if (closed_) return;
    // Set before anything is taken down, so that the unit's wanted test, viewDidAppear and
    // genPanelChanged all refuse to revive the screen during the steps below.
    closed_ = true;
    observers_.clear();
    leaveLinkDelegate();
    // Both sides are silenced before the unit is shut down further below.
    genGateL = 0;
    genGateR = 0;
    lineAutoRangeForced = 0;
    setGenDualChannel(0);
    bargraphTimer_.stop();
    Ploverbox::setInputRoute(0);
    shutdownAudioUnits();
    // A running sweep ends with the screen, and nothing stays marked as running.
    sweepTimer_.stop();
    sweepRunning_ = false;
    continuousSweepRunning_ = false;
    ringsLater_.cancel();
    syncLater_.cancel();
    auto* panel = GeneratorPanelPopUp::shared();
    // Only a panel still controlled from here is cleared, and this comes before deletion so that
    // the destructor no longer finds itself as the delegate.
    if (panel && panel->genPanelDelegate() == this) panel->clearGenPanel();
    if (presentingViewController()) dismissViewController(true);
    // Deferred because this runs inside the Done button's own click signal; deleting the screen at
    // once would destroy the button while it is still emitting.
    deleteLater();
}

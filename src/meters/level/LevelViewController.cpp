/*
 * Runs the two-column line meter and its two-channel generator. The audio callback fills input_
 * and the shared totals; a 0.2 s timer empties them in updateBargraph and turns them into levels
 * and frequencies. Generator controls act on one side, the right in Right mode and the left
 * otherwise, writing atomics that the output callback reads and usually a stored setting too.
 * PbxInstalled decides between fader levels and the accessory's fixed or reference level.
 * viewDidLoad must set the shared state before the unit starts, and doneButtonPressed undoes this
 * in a fixed order, with closed_ barring later restarts.
 */
#include "meters/level/LevelViewController.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QSlider>
#include <QVBoxLayout>

#include "core/ui/UIMods.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LevelConversions.h"
#include "audio/engine/Synthesis.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "generator/screen/GenFrequencyMath.h"
#include "link/StreamComm.h"
#include "meters/level/LevelSetupVC.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "audio/AudioSettingKeys.h"
#include "generator/GeneratorSettingKeys.h"

using platform::logf;

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
// The volume slider holds integers, so positions 0..1 are scaled by this: 0.5 is step 5000.
constexpr int kSliderSteps = 10000;
// The readings' timer; the unit's buffers are handed over at its pace too.
constexpr double kDisplayInterval = 0.2;

platform::Defaults& defaults() { return platform::Defaults::standard(); }

QLabel* makeLabel(QWidget* parent, int points) {
    auto* l = new QLabel(parent);
    QFont f("Helvetica");
    f.setBold(true);
    f.setPointSize(points);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

QComboBox* makeSegments(QWidget* parent, const QStringList& titles) {
    auto* c = new QComboBox(parent);
    c->addItems(titles);
    return c;
}

void setBackground(QLabel* l, const QColor& c) {
    // A style sheet set anew restyles and redraws the label even when it is the same one.
    const QString sheet = QStringLiteral("background-color: %1; color: black;").arg(c.name());
    if (l->styleSheet() != sheet) l->setStyleSheet(sheet);
}
}  // namespace

// The unit gets the address of input_ as its context and the hooks capture this, so both must stay
// in place until audio_ has shut down.
LevelViewController::LevelViewController(QWidget* parent)
    : platform::ViewController(parent),
      audio_(this, ScreenAudio::Spec{ScreenAudio::Builder::Duplex,
                                     0,
                                     {levelMeterInputCallback, &input_},
                                     {levelMeterOutputCallback, &input_},
                                     0.02f,
                                     // A stale first update: other screens' callbacks add to the
                                     // shared count too.
                                     [this] { input_.reset(); },
                                     [this] {
                                         hwSampleRateField = audio_.sampleRate();
                                         // The rate the unit really runs at, not the one asked for.
                                         if (hwSampleRateField > 0.0) {
                                             // The factor keeps the top frequency below half the
                                             // sample rate: 48000 Hz gives 23000 and 44100 Hz
                                             // gives 21131, the fraction being dropped.
                                             genMaxFrequency.store(int32_t(hwSampleRateField * 0.4791667), kRelaxed);
                                             if (hwSampleRateField < 44100.0) showLowSampleRateMessage();
                                         }
                                     },
                                     [this] { return !closed_; },
                                     kDisplayInterval}) {}

LevelViewController::~LevelViewController() {
    // Timer and observers go first, so nothing calls into the screen while the unit is being taken
    // down. This also covers a screen destroyed without Done.
    bargraphTimer_.stop();
    observers_.clear();
    audio_.stopObserving();
    audio_.shutdown();
}

// ---- pure rules ----

bool LevelViewController::editingRight() { return genOutputMode.load(kRelaxed) == OutputModeRight; }

double LevelViewController::clampFrequency(double f, int32_t maxHz) {
    // When the shared rule yields no value the result is 5 Hz, so callers have a number to store
    // in every case.
    return genfreq::clampFrequency(f, maxHz).value_or(5.0);
}

std::optional<double> LevelViewController::parseFrequency(const QString& text, int32_t maxHz) {
    const auto f = genctl::parseNumber(text);
    // Empty optional means the text is not a number; a number outside the range is clamped instead
    // of refused.
    if (!f) return std::nullopt;
    return clampFrequency(*f, maxHz);
}

QString LevelViewController::frequencyText(double hz) {
    // 63.5 reads "63.5 Hz" and 1000 reads "1000 Hz". The choice is made before rounding, so 99.97
    // reads "100.0 Hz".
    return hz < 100.0 ? QString::asprintf("%#2.1f Hz", hz) : QString::asprintf("%1.0f Hz", hz);
}

double LevelViewController::levelForFaderPosition(double p, bool accessory) {
    return accessory ? 1.0 : genctl::faderLevel(p);
}

// ---- views ----

void LevelViewController::buildViews() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    doneButton_ = new QPushButton(platform::localized("Done"), this);
    setupButton_ = new QPushButton(platform::localized("Settings"), this);
    batteryLevelImageview_ = new QLabel(this);
    batteryLevelImageview_->setFixedSize(24, 24);
    top->addWidget(doneButton_);
    top->addWidget(setupButton_);
    top->addStretch();
    top->addWidget(batteryLevelImageview_);
    outer->addLayout(top);

    auto* cols = new QGridLayout;
    levelFieldL_ = makeLabel(this, 36);
    freqFieldL_ = makeLabel(this, 20);
    rangeLabelL_ = makeLabel(this, 12);
    levelField_ = makeLabel(this, 36);
    freqField_ = makeLabel(this, 20);
    rangeLabel_ = makeLabel(this, 12);
    setBackground(levelFieldL_, ylwColor_);
    setBackground(levelField_, blColor_);
    cols->addWidget(levelFieldL_, 0, 0);
    cols->addWidget(freqFieldL_, 1, 0);
    cols->addWidget(rangeLabelL_, 2, 0);
    cols->addWidget(levelField_, 0, 1);
    cols->addWidget(freqField_, 1, 1);
    cols->addWidget(rangeLabel_, 2, 1);
    outer->addLayout(cols);

    inputSelectControl_ = makeSegments(this, {"Line Input", "Output Loop-back"});
    outer->addWidget(inputSelectControl_);

    auto* gen = new QGridLayout;
    // Item positions are the stored codes: the first picker's index goes into genOutputMode and
    // the second's into a side's signal type. Reordering the titles would change what saved
    // settings mean.
    genModeControl_ = makeSegments(this, {"Left", "Right", "Mono", "Balanced"});
    signalSelector_ = makeSegments(this, {"Sine", "Square", "White", "Pink"});
    generatorOnSwitch_ = new QCheckBox("Generator On", this);
    frequencyField_ = new QLineEdit(this);
    frequencySlider_ = new QSlider(Qt::Horizontal, this);
    // The panel's own scale is used because its helpers convert between slider and frequency in
    // both directions.
    frequencySlider_->setRange(0, GeneratorPanelPopUp::kPanelSliderScale);
    UIMods::setKeyboardSteps(frequencySlider_);
    volumeSliderTitle_ = new QLabel("Level", this);
    volumeSlider_ = new QSlider(Qt::Horizontal, this);
    volumeSlider_->setRange(0, kSliderSteps);
    UIMods::setKeyboardSteps(volumeSlider_);
    outputLevelLabel_ = new QLabel(this);
    outputLevelLabel_->setObjectName("outputLevel");
    outputLevelLabel_->setToolTip(genctl::outputLevelToolTip());
    referenceLevelLabel_ = new QLabel("Reference Level", this);
    referenceLevelSwitch_ = new QCheckBox(this);
    phaseTextField_ = new QLabel(this);
    gen->addWidget(genModeControl_, 0, 0);
    gen->addWidget(signalSelector_, 0, 1);
    gen->addWidget(generatorOnSwitch_, 0, 2);
    gen->addWidget(frequencyField_, 1, 0);
    gen->addWidget(frequencySlider_, 1, 1, 1, 2);
    gen->addWidget(volumeSliderTitle_, 2, 0);
    gen->addWidget(volumeSlider_, 2, 1);
    gen->addWidget(outputLevelLabel_, 2, 2);
    gen->addWidget(referenceLevelLabel_, 3, 0);
    gen->addWidget(referenceLevelSwitch_, 3, 1);
    gen->addWidget(phaseTextField_, 3, 2);
    outer->addLayout(gen);
    outer->addStretch();

    connect(doneButton_, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(setupButton_, &QPushButton::clicked, this, [this] { showSetupView(); });
    // activated reports user choices alone, so the pickers need no guard. The toggled and
    // valueChanged signals below also fire when code sets the control, hence their updating_
    // checks.
    connect(inputSelectControl_, &QComboBox::activated, this, [this](int i) { inputSelectControlChanged(i); });
    connect(genModeControl_, &QComboBox::activated, this, [this](int i) { genControlChanged(i); });
    connect(signalSelector_, &QComboBox::activated, this, [this](int i) { signalSelectorControlChanged(i); });
    connect(generatorOnSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) generatorOnSwitchChanged(on);
    });
    connect(referenceLevelSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (!updating_) referenceLevelOnOrOff(on);
    });
    connect(frequencySlider_, &QSlider::valueChanged, this, [this](int v) {
        if (!updating_) frequencySliderChanged(double(v) / GeneratorPanelPopUp::kPanelSliderScale);
    });
    connect(volumeSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (!updating_) volumeSliderChanged(double(v) / kSliderSteps);
    });
    connect(frequencyField_, &QLineEdit::returnPressed, this, [this] { frequencyTyped(frequencyField_->text()); });
}

// ---- lifecycle ----

void LevelViewController::viewDidLoad() {
    // The widgets must exist before anything else here, as the steps below write to them.
    buildViews();
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixLabels(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    AvHelper::handleNewRoute();
    logf("LevelVC viewDidLoad");
    setGenDualChannel(1);

    // State first; the unit starts last, once the gates are closed.
    PbxInstalled = interfaceAccessoryPresent.load(kRelaxed) != 0;
    currentLineRange.store(int32_t(defaults().integerForKey(audiokeys::kLineInputRange)), kRelaxed);
    logf("start, lineInputRange=%d", int(currentLineRange.load(kRelaxed)));
    // updateFields sends prevLineInGain to the accessory, so it has to start from the stored range
    // before the first call.
    prevLineInGain = currentLineRange.load(kRelaxed);
    levelInputSelection.store(0, kRelaxed);
    genOctaveModeR.store(OctaveModeFine, kRelaxed);
    genOctaveModeL.store(OctaveModeFine, kRelaxed);
    genPhaseDeg.store(defaults().doubleForKey(generatorkeys::kGeneratorPhase), kRelaxed);
    genSignalTypeL.store(GeneratorState::storedSignalType(false), kRelaxed);
    genSignalTypeR.store(GeneratorState::storedSignalType(true), kRelaxed);
    // A provisional limit from the shared rate; the hook given to audio_ replaces it once the unit
    // reports a rate above 0.
    genMaxFrequency.store(int32_t(hwSampleRate.load(kRelaxed) * 0.4791667), kRelaxed);
    generatorOnSwitch_->setChecked(false);
    genGateR.store(0, kRelaxed);
    genGateL.store(0, kRelaxed);

    updating_ = true;
    genModeControl_->setCurrentIndex(genOutputMode.load(kRelaxed));
    updating_ = false;
    setPhaseText();
    setSignalModeControl();
    sendRemoteGenSignalType(genSignalTypeL.load(kRelaxed));
    sendRemoteGenOctaveMode(OctaveModeFullBandNoise);
    // This covers the side being edited; applySideLevels further down sets the other side's level
    // as well.
    setLevelSliderPosition();

    if (PbxInstalled) {
        volumeSlider_->hide();
        volumeSliderTitle_->hide();
        outputLevelLabel_->hide();
        inputSelectControl_->setCurrentIndex(levelInputSelection.load(kRelaxed));
        referenceLevelLabel_->show();
        updating_ = true;
        referenceLevelSwitch_->setChecked(false);
        updating_ = false;
    } else {
        referenceLevelLabel_->hide();
        referenceLevelSwitch_->hide();
    }
    applySideLevels();

    const double fl = defaults().doubleForKey(generatorkeys::kCurrentFrequency);
    const double fr = defaults().doubleForKey(generatorkeys::kCurrentFrequencyR);
    // A stored frequency of 0 or less, as on a first run with nothing saved, becomes 1000 Hz.
    genFrequencyL.store(fl > 0 ? fl : 1000.0, kRelaxed);
    genFrequencyR.store(fr > 0 ? fr : 1000.0, kRelaxed);
    setSineFrequency(1, genFrequencyL.load(kRelaxed));
    setSineFrequency(0, genFrequencyL.load(kRelaxed));
    setSineFrequencyR(1, genFrequencyR.load(kRelaxed));
    setSineFrequencyR(0, genFrequencyR.load(kRelaxed));
    updateFrequencyField();
    setSliderFromFrequency(editingRight() ? genFrequencyR.load(kRelaxed) : genFrequencyL.load(kRelaxed));

    // The weights must add up to 1, or a steady input would settle at a wrong level.
    barSmoothOldWeight.store(0.4, kRelaxed);
    barSmoothNewWeight.store(0.6, kRelaxed);
    currentLevelScreen = this;

    updateFields();
    audio_.observe();
    // Registered before the unit is set up, so a completion posted during start-up still reaches
    // setupPloverbox2.
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    setupAudioUnits();
    bargraphTimer_.start(kDisplayInterval, [this] { updateBargraph(); });
}

// Also called directly by the setup sheet's Done, so it has to bear repeated calls while the
// screen is open.
void LevelViewController::viewWillAppear(bool) {
    setSignalModeControl();
    const int32_t u = levelUnitsSetting.load(kRelaxed);
    static const char* const kUnits[] = {"dBu", "dBV", "Vrms", "Vpp", "Vave"};
    // An index outside 0..4 keeps the previous suffix instead of reading past the table.
    if (u >= 0 && u <= 4) unitsTxt = kUnits[u];
    updateFields();
    applySideLevels();
}

void LevelViewController::viewWillTransitionToSize(QSize size) {
    layoutScreenWidth = size.width();
    layoutScreenHeight = size.height();
    updateFields();
}

void LevelViewController::resizeEvent(QResizeEvent* e) {
    ViewController::resizeEvent(e);
    viewWillTransitionToSize(e->size());
}

void LevelViewController::setupAudioUnits() {
    // A setup that returns false while a unit is already running still counts as having audio, so
    // the accessory start goes ahead.
    if (!audio_.setup() && !audio_.running())
        logf("level meter: no audio unit of its own");
    else
        AvHelper::delayStartPbx();
}

void LevelViewController::shutdownAudioUnits() { audio_.shutdown(); }

void LevelViewController::setupPloverbox2() {
    if (closed_) return;
    // Volume control is off while route, mode and range are set, then on again. applySideLevels
    // has to come last, since a checked reference switch turns it off once more.
    Ploverbox::enableVolumeControl(false);
    Ploverbox::setInputRoute(0);
    Ploverbox::setOutputStereoMode(genOutputMode.load(kRelaxed));
    Ploverbox::setLineInputGain(currentLineRange.load(kRelaxed));
    Ploverbox::configureLeftInput(optionalInputStereo.load(kRelaxed));
    Ploverbox::enableVolumeControl(true);
    // A rebuilt unit must not undo what the screen shows: its routing and its levels.
    updateFields();
    applySideLevels();
}

void LevelViewController::showLowSampleRateMessage() {
    auto alert = platform::Alert::make(platform::localized("LowSampleRateTitleKey"),
                                       platform::localized("LowSampleRateMessageKey").arg(int(hwSampleRateField)));
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

// ---- display ----

void LevelViewController::updateFields() {
    if (!levelFieldL_) return;  // a resize before the views are built
    logf("updateFields, ht=%g, wid=%g", double(height()), double(width()));
    // The accessory with a single input has no left signal to show, so the left column goes and
    // the loop-back picker takes effect. Without the accessory both columns are shown.
    const bool mono = PbxInstalled && !optionalInputStereo.load(kRelaxed);
    for (QLabel* l : {levelFieldL_, freqFieldL_, rangeLabelL_}) l->setVisible(!mono);
    if (!isIPad.load(kRelaxed)) {
        rangeLabel_->show();
        // A height of 0 counts as not yet known. A view 800 wide and 400 high hides both range
        // labels. This has to follow the loop above, which would otherwise show the left one
        // again.
        if (layoutScreenHeight > 0 && layoutScreenHeight < layoutScreenWidth) {
            rangeLabel_->hide();
            rangeLabelL_->hide();
        }
    }
    if (mono) {
        inputSelectControl_->show();
        if (inputSelectControl_->currentIndex() == 1) {
            // Already looped back: the range to come back to was saved on entering.
            levelInputSelection.store(1, kRelaxed);
            Ploverbox::setInputRoute(1);
            Ploverbox::setLineInputGain(1);
        } else {
            Ploverbox::setInputRoute(0);
            Ploverbox::setLineInputGain(prevLineInGain);
        }
    } else {
        inputSelectControl_->hide();
        Ploverbox::setInputRoute(0);
        Ploverbox::setLineInputGain(prevLineInGain);
    }
    Ploverbox::configureLeftInput(optionalInputStereo.load(kRelaxed));
}

void LevelViewController::updateBargraph() {
    // The cycles, the sums and the count of the same buffers, taken at one moment: cycles of a
    // buffer whose samples are not in the count would read the frequency high.
    const auto [n, sumR, sumL, cyclesR,
                cyclesL] = takeTogether<5>({&inputSampleCount, &inputSumSquares, &input_.splSumL,
                                            &input_.right.freqCount, &input_.second.freqCount});
    // No samples since the last update: the readings and clip holds stay as they are, and the
    // divisions by n below are avoided.
    if (!(n > 0.0)) return;
    if (clipHoldTicks.load(kRelaxed) > 0) {
        // Subtracting atomically keeps a hold the audio thread sets in between: if 4 arrives after
        // the load, 3 remains. A hold of 4 lasts about 0.8 s at this timer's pace.
        clipHoldTicks.fetch_sub(1, kRelaxed);
        setBackground(levelField_, Qt::red);
    } else {
        setBackground(levelField_, blColor_);
    }
    if (input_.clipHoldTicksLeft.load(kRelaxed) > 0) {
        input_.clipHoldTicksLeft.fetch_sub(1, kRelaxed);
        setBackground(levelFieldL_, Qt::red);
    } else {
        setBackground(levelFieldL_, ylwColor_);
    }
    // The field has no usable rate until the unit reports one, so the shared rate stands in.
    const double rate = hwSampleRateField > 0.0 ? hwSampleRateField : hwSampleRate.load(kRelaxed);
    // At 48000 Hz, 0.2 s brings 9600 samples; 200 cycles among them give 48000 x 200 / 9600 = 1000
    // Hz. One cycle more or less shifts this by 5 Hz.
    const float f = float(rate) * (float(cyclesR) / float(n));
    const float fL = float(rate) * (float(cyclesL) / float(n));
    // The smoothing evens out those steps: from 0, a steady 1000 Hz reads 200, 360, then 488.
    computedFreq = 0.8 * computedFreq + 0.2 * f;
    computedFreqL = 0.8 * computedFreqL + 0.2 * fL;
    freqField_->setText(QString::asprintf("%6.0f Hz", computedFreq));
    freqFieldL_->setText(QString::asprintf("%6.0f Hz", computedFreqL));

    const double rmsR = std::sqrt(sumR / n);
    const double rmsL = std::sqrt(sumL / n);
    // Read before the autorange check, so a range change found while nothing is settling leaves
    // this update smoothed and makes the next three unsmoothed.
    const int32_t settle = rangeChangeSettleTicks.load(kRelaxed);
    if (Ploverbox::checkAutorange(1, rmsR)) rangeChangeSettleTicks.store(3, kRelaxed);
    if (settle > 0) {
        rangeChangeSettleTicks.fetch_sub(1, kRelaxed);
        // While settling, the new value replaces the history, which was measured in the old range.
        inputRmsSmoothed.store(resolvedRms(rmsR), kRelaxed);
        splOutL = resolvedRms(rmsL);
    } else {
        const double nw = barSmoothNewWeight.load(kRelaxed), ow = barSmoothOldWeight.load(kRelaxed);
        // With weights 0.6 and 0.4, a step from 0 to 1 reads 0.6, 0.84, then 0.936.
        inputRmsSmoothed.store(resolvedRms(nw * rmsR + ow * inputRmsSmoothed.load(kRelaxed)), kRelaxed);
        splOutL = resolvedRms(nw * rmsL + ow * splOutL);
    }
    // Two live channels use their own right and left conversions. With a single input the right
    // value alone is converted, by the output's scale during loop-back, and currentDbL keeps its
    // last value behind the hidden column.
    if (!PbxInstalled || optionalInputStereo.load(kRelaxed)) {
        inputLevelDb.store(lineBarDbR(inputRmsSmoothed.load(kRelaxed)), kRelaxed);
        currentDbL = lineBarDbL(splOutL);
    } else {
        const double rms = inputRmsSmoothed.load(kRelaxed);
        inputLevelDb.store(levelInputSelection.load(kRelaxed) == 1 ? lineOutBarDb(rms) : lineBarDb(rms), kRelaxed);
    }
    auto* panel = sharedGeneratorPanel;
    // The panel does the unit conversion, so without it the levels are still computed but their
    // labels keep the old text.
    if (!panel) return;
    const int32_t unit = levelUnitsSetting.load(kRelaxed);
    levelField_->setText(panel->convertFromDb(inputLevelDb.load(kRelaxed), unit) + " " + unitsTxt);
    levelFieldL_->setText(panel->convertFromDb(currentDbL, unit) + " " + unitsTxt);
    rangeLabel_->setText(panel->lineInputSourceText(false));
    rangeLabelL_->setText(panel->lineInputSourceText(true));
    panel->updateBatteryLevel(batteryLevelImageview_);
}

void LevelViewController::showSetupView() {
    // The sheet is made on first use and kept for later openings; this screen owns it as its Qt
    // parent.
    if (!levelSetupVC_) {
        levelSetupVC_ = new LevelSetupVC(this);
        levelSetupVC_->hide();
    }
    levelSetupVC_->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(levelSetupVC_, true);
}

// ---- generator ----

void LevelViewController::genControlChanged(int mode) {
    // The mode decides which side editingRight picks, so it is stored before the controls are
    // refreshed from that side.
    genOutputMode.store(mode, kRelaxed);
    defaults().setInteger(audiokeys::kOutputMode, mode);
    if (PbxInstalled) Ploverbox::setOutputStereoMode(mode);
    updateFrequencyField();
    setSignalModeControl();
    setGenOnSwitch();
    setPhaseText();
    setSliderFromFrequency(editingRight() ? genFrequencyR.load(kRelaxed) : genFrequencyL.load(kRelaxed));
}

void LevelViewController::signalSelectorControlChanged(int type) {
    if (editingRight()) {
        genSignalTypeR.store(type, kRelaxed);
        defaults().setInteger(generatorkeys::kSignalModeR, type);
    } else {
        genSignalTypeL.store(type, kRelaxed);
        defaults().setInteger(generatorkeys::kSignalMode, type);
    }
    // Waveforms have separate fader positions, so the new type must be stored before its position
    // is looked up.
    setLevelSliderPosition();
    // The companion is sent the left side's type even when the right side was edited.
    sendRemoteGenSignalType(genSignalTypeL.load(kRelaxed));
}

// In mono and balanced modes this sets the left gate, which the output callback then applies to
// both outputs.
void LevelViewController::generatorOnSwitchChanged(bool on) {
    (editingRight() ? genGateR : genGateL).store(on ? 1 : 0, kRelaxed);
}

void LevelViewController::setGenOnSwitch() {
    // Without the guard, showing the other side's gate would be handled as a press of the switch.
    updating_ = true;
    generatorOnSwitch_->setChecked((editingRight() ? genGateR : genGateL).load(kRelaxed) != 0);
    updating_ = false;
}

void LevelViewController::setSignalModeControl() {
    updating_ = true;
    signalSelector_->setCurrentIndex((editingRight() ? genSignalTypeR : genSignalTypeL).load(kRelaxed));
    updating_ = false;
    setLevelSliderPosition();
}

void LevelViewController::frequencySliderChanged(double position) {
    // A drag passes force as false, while a typed frequency passes true. The field is then
    // rewritten from the stored value, which may have been clamped.
    setCurrFreq(double(float(GeneratorPanelPopUp::getFrequencyFromSliderPosition(position))), true, false);
    updateFrequencyField();
    setPhaseText();
}

void LevelViewController::frequencyTyped(const QString& text) {
    // Text that is no number leaves the frequency as it was.
    if (auto f = parseFrequency(text, genMaxFrequency.load(kRelaxed))) {
        // The value really set comes back, so the slider moves to the clamped frequency and not to
        // the typed one.
        const double set = setCurrFreq(*f, true, true);
        setSliderFromFrequency(set);
    }
    updateFrequencyField();
    setPhaseText();
}

void LevelViewController::updateFrequencyField() {
    frequencyField_->setText(frequencyText(editingRight() ? genFrequencyR.load(kRelaxed)
                                                          : genFrequencyL.load(kRelaxed)));
}

// Writes the edited side's atomic and its own stored key, and returns what was stored after
// clamping.
double LevelViewController::setCurrFreq(double f, bool sineToo, bool force) {
    f = clampFrequency(f, genMaxFrequency.load(kRelaxed));
    if (editingRight()) {
        genFrequencyR.store(f, kRelaxed);
        defaults().setDouble(generatorkeys::kCurrentFrequencyR, f);
        if (sineToo) setSineFrequencyR(force ? 1 : 0, f);
    } else {
        genFrequencyL.store(f, kRelaxed);
        defaults().setDouble(generatorkeys::kCurrentFrequency, f);
        if (sineToo) setSineFrequency(force ? 1 : 0, f);
    }
    return f;
}

void LevelViewController::setSliderFromFrequency(double f) {
    // The guard stops the slider's signal from writing back a frequency rounded to a slider step,
    // which would alter a typed one.
    updating_ = true;
    GeneratorPanelPopUp::setSliderFromFrequency(f, frequencySlider_);
    updating_ = false;
}

void LevelViewController::setPhaseText() {
    const int32_t t = genSignalTypeL.load(kRelaxed), m = genOutputMode.load(kRelaxed);
    // The phase applies when the left signal is sine or square, the mode is Left or Right, and
    // both frequencies are exactly equal: 1000 and 1000 lock, 1000 and 1001 do not.
    const bool locked = (t == 0 || t == 1) && (m == 0 || m == 1) &&
                        genFrequencyL.load(kRelaxed) == genFrequencyR.load(kRelaxed);
    phaseTextField_->setText(QString::asprintf("%g\u00ba", genPhaseDeg.load(kRelaxed)));
    phaseTextField_->setVisible(locked);
    // The offset is set before the lock flag is raised, so the lock starts with the current phase.
    if (locked) setGenPhaseOffset(genPhaseDeg.load(kRelaxed));
    genPhaseLock.store(locked ? 1 : 0, kRelaxed);
}

void LevelViewController::referenceLevelOnOrOff(bool on) {
    // Both sides take the same level. The reference level is used with the accessory's volume
    // control off, full level with it on.
    if (on) {
        Ploverbox::enableVolumeControl(false);
        genLevelL.store(refLevelFactor.load(kRelaxed), kRelaxed);
        genLevelR.store(refLevelFactor.load(kRelaxed), kRelaxed);
    } else {
        Ploverbox::enableVolumeControl(true);
        genLevelL.store(1.0, kRelaxed);
        genLevelR.store(1.0, kRelaxed);
    }
    showOutputLevel();
}

void LevelViewController::inputSelectControlChanged(int segment) {
    if (!PbxInstalled) return;
    if (segment == 1) {
        // Only on entering the loop-back: later updateFields calls would save the mid range.
        if (levelInputSelection.load(kRelaxed) != 1) prevLineInGain = currentLineRange.load(kRelaxed);
        // updateBargraph chooses its dB conversion by this flag, so it must change together with
        // the route.
        levelInputSelection.store(1, kRelaxed);
        Ploverbox::setInputRoute(1);
        Ploverbox::setLineInputGain(1);
    } else {
        levelInputSelection.store(0, kRelaxed);
        Ploverbox::setInputRoute(0);
        // Back to the range saved on entering: from range 2, loop-back runs at 1 and leaving
        // restores 2.
        Ploverbox::setLineInputGain(prevLineInGain);
    }
}

void LevelViewController::volumeSliderChanged(double position) {
    setLevelFromPosition(position);
    saveFaderKnobPosition(position);
}

void LevelViewController::setLevelFromPosition(double p) {
    // With the accessory the position is ignored and both sides follow the reference switch;
    // otherwise the edited side alone changes.
    if (PbxInstalled) {
        const double level = accessoryLevel();
        genLevelL.store(level, kRelaxed);
        genLevelR.store(level, kRelaxed);
    } else {
        (editingRight() ? genLevelR : genLevelL).store(levelForFaderPosition(p, false), kRelaxed);
    }
    showOutputLevel();
}

double LevelViewController::accessoryLevel() const {
    // The null check lets this be called before the views are built; the level is then 1.0.
    return referenceLevelSwitch_ && referenceLevelSwitch_->isChecked() ? refLevelFactor.load(kRelaxed) : 1.0;
}

void LevelViewController::applySideLevels() {
    if (PbxInstalled) {
        referenceLevelOnOrOff(referenceLevelSwitch_->isChecked());
        return;
    }
    // Each side plays at its own waveform's remembered fader position.
    for (int side = 0; side < 2; ++side) {
        // Slots 0 to 3 belong to the left side and 4 to 7 to the right, so pink on the right is
        // slot 7. A type outside 0..3 leaves that side's level unchanged.
        const int32_t w = (side ? genSignalTypeR : genSignalTypeL).load(kRelaxed);
        if (w < 0 || w > 3) continue;
        (side ? genLevelR : genLevelL)
            .store(levelForFaderPosition(genFaderPositions[side * 4 + w].load(kRelaxed), false), kRelaxed);
    }
    showOutputLevel();
}

void LevelViewController::showOutputLevel() {
    if (!outputLevelLabel_) return;
    const bool right = editingRight();
    outputLevelLabel_->setText(genctl::outputLevelText((right ? genLevelR : genLevelL).load(kRelaxed),
                                                       (right ? genSignalTypeR : genSignalTypeL).load(kRelaxed)));
}

void LevelViewController::setLevelSliderPosition() {
    // The accessory runs at full fader, so the positions in memory become 1.0; those in the
    // settings file are not touched here.
    if (PbxInstalled)
        for (auto& p : genFaderPositions) p.store(1.0, kRelaxed);
    const bool right = editingRight();
    const int32_t w = (right ? genSignalTypeR : genSignalTypeL).load(kRelaxed);
    if (w < 0 || w > 3) return;
    const double p = genFaderPositions[(right ? 4 : 0) + w].load(kRelaxed);
    // Moving the knob is guarded and triggers no handler, so the level has to be set separately
    // after it.
    setFaderKnobPosition(p);
    setLevelFromPosition(p);
}

void LevelViewController::saveFaderKnobPosition(double p) {
    const bool right = editingRight();
    const int32_t w = (right ? genSignalTypeR : genSignalTypeL).load(kRelaxed);
    if (w >= 0 && w <= 3) {
        // The same slot number indexes the keys and the positions, so both arrays must keep one
        // order: square on the right is 4 + 1 = 5.
        const int slot = (right ? 4 : 0) + w;
        defaults().setDouble(GeneratorState::kFaderKeys[slot], p);
        genFaderPositions[slot].store(p, kRelaxed);
    }
    setLevelFromPosition(p);
}

void LevelViewController::setFaderKnobPosition(double p) {
    updating_ = true;
    // Rounding returns a saved position to its own step even when the product falls just below a
    // whole number.
    volumeSlider_->setValue(int(std::lround(p * kSliderSteps)));
    updating_ = false;
}

void LevelViewController::doneButtonPressed() {
    // A second press must not repeat the teardown or the dismissal.
    if (closed_) return;
    genGateL.store(0, kRelaxed);
    genGateR.store(0, kRelaxed);
    setGenDualChannel(0);
    // Observers go before the accessory is reset, so a late setup notification cannot configure it
    // again.
    observers_.clear();
    audio_.stopObserving();
    Ploverbox::setInputRoute(0);
    // Leaving from the loop-back: the line range goes back too.
    if (PbxInstalled && levelInputSelection.load(kRelaxed) == 1) Ploverbox::setLineInputGain(prevLineInGain);
    levelInputSelection.store(0, kRelaxed);
    bargraphTimer_.stop();
    genPanelOn.store(0, kRelaxed);
    sendRemoteGenOnState(0);
    // Set before the shutdown, so the condition given to audio_ already answers no if it is asked
    // whether to run.
    closed_ = true;
    shutdownAudioUnits();
    // Comes last because the delegate takes the screen away; without a delegate the screen is shut
    // down but not dismissed here.
    if (delegate_) delegate_->dismissLineInputChildModalVC(false);
}

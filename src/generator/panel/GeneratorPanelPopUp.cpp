// The pop-up generator panel, the generator's part of the hub: a small view over a host screen
// that drives the left generator (on switch, signal, frequency slider and field, level
// stepper and field, sweep button, surround channel), and the frequency-slider mapping.
#include <algorithm>
#include <cmath>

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

#include "audio/engine/Synthesis.h"
#include "core/ui/UIMods.h"
#include "generator/panel/GeneratorPanelPopUp.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorState.h"
#include "generator/panel/GenPanelDelegate.h"
#include "generator/panel/GenPanelOutlets.h"
#include "generator/screen/GenControlMath.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "generator/GeneratorSettingKeys.h"

namespace {
constexpr int kPanelWidth = 560;
constexpr int kPanelHeight = 176;
// Taken off the height when the frequency row is hidden: 176 - 36 = 140.
constexpr int kNoiseShorter = 36;
const char* const kSignalTitles[4] = {"Sine", "Square", "White", "Pink"};
const char* const kExt51[6] = {"-2", "-L", "-C", "-R", "-LS", "-RS"};
// "-CS" sits at index 5, which moves "-RS" from 5 in the 5.1 table to 6 here.
const char* const kExt61[7] = {"-2", "-L", "-C", "-R", "-LS", "-CS", "-RS"};

// Set while the host is told of a change the panel made: its controls already show it.
bool notifyingHost = false;
// The flag stops a loop: a host that answers genPanelChanged() by calling
// refreshGenPanelControls(), or anything that notifies again, returns at once while it is set.
void notifyHost(GeneratorPanelPopUp* panel) {
    GenPanelDelegate* d = panel->genPanelDelegate();
    if (!d || notifyingHost) return;
    notifyingHost = true;
    d->genPanelChanged();
    notifyingHost = false;
}
}  // namespace

GeneratorPanelPopUp::GeneratorPanelPopUp() = default;
// Here, where the outlets are complete.
GeneratorPanelPopUp::~GeneratorPanelPopUp() = default;

// Gives null when the hub's panel is unset or of another type, so callers have to test the result.
GeneratorPanelPopUp* GeneratorPanelPopUp::shared() { return dynamic_cast<GeneratorPanelPopUp*>(sharedGeneratorPanel); }

// ---- frequency-slider mapping ----

double GeneratorPanelPopUp::getFrequencyFromSliderPosition(double position) {
    float p = float(position);
    if (!std::isfinite(p)) p = 0.0f;
    if (p == 1.0f) p = 1.0f - 17.0f * 0x1p-24f;
    // Twelve octaves up from 5 Hz: position 0 gives 5 Hz and 0.5 gives 5 × 2^6 = 320 Hz. The top
    // would reach 5 × 4096 = 20480 Hz, so the clamp below flattens the last stretch to 20000.
    const float exponent = 12.0f * p;
    const double f = 5.0 * double(std::exp2(exponent));
    return std::clamp(f, 5.0, 20000.0);
}

// Counts whole octaves above 4.8828125 Hz (20000 / 4096) and adds a linear fraction of the next
// one. For 1000 Hz, n is 7, the octave starts at 625 Hz, the fraction is 0.6 and the position is
// 7.6 / 12 = 0.633. getFrequencyFromSliderPosition is exponential within the octave and starts at
// 5 Hz, so it is not an exact inverse.
double GeneratorPanelPopUp::sliderPositionForFrequency(double f) {
    if (!std::isfinite(f)) return 0.001;
    int n = 0;
    double edge = 4.8828125;
    if (f >= 20000.0) {
        n = 12;
        edge = 20000.0;
    } else if (f >= 9.765625) {
        n = std::clamp(int(std::floor(std::log2(f / 4.8828125))), 1, 12);
        edge = 4.8828125 * std::exp2(n);
        // Rounding in log2 can give an octave one too high near a boundary. Stepping down keeps
        // the fraction from going negative.
        if (f < edge) edge = 4.8828125 * std::exp2(--n);
    }
    const double position = n / 12.0 + double(float((f - edge) / edge)) / 12.0;
    // The ends are held just inside the slider's travel: 20000 Hz works out as 1.0 and is returned
    // as 0.99.
    return std::clamp(position, 0.001, 0.99);
}

void GeneratorPanelPopUp::setSliderFromFrequency(double hz, QSlider* slider) {
    if (!slider) return;
    QSignalBlocker block(slider);
    slider->setValue(int(std::lround(sliderPositionForFrequency(hz) * slider->maximum())));
}

// ---- level ----

void GeneratorPanelPopUp::setGenLevelFromdB(float db) {
    if (!std::isfinite(db)) return;
    // Typed numbers have no limit of their own and the stepper goes up to 20, so this line is what
    // keeps the factor between 0.00001 and 1. For example, -20 dB gives 0.1, and +5 dB gives 1.
    db = std::clamp(db, -100.0f, 0.0f);
    const double level = std::pow(10.0, double(db) / 20.0);
    genLevelR = level;
    genLevelL = level;
    platform::Defaults::standard().setDouble(generatorkeys::kGenPanelLevelFactor, level);
}

void GeneratorPanelPopUp::setLevelFactorFromVal(float position) {
    if (!std::isfinite(position)) return;
    // Position 0..1 spans -60..0 dB, so 0.5 becomes -30 dB.
    setGenLevelFromdB(60.0f * position - 60.0f);
}

// The reverse of setLevelFactorFromVal, read from the stored factor: 0.1 is -20 dB and gives
// 0.667. It is not a pure read, as it also sets the left level.
float GeneratorPanelPopUp::sliderValueForLevelFactor() {
    double level = platform::Defaults::standard().doubleForKey(generatorkeys::kGenPanelLevelFactor);
    // Zero has no logarithm. The replacement 0.001 is -60 dB, which comes out as position 0.
    if (!std::isfinite(level) || level <= 0.0) level = 0.001;
    genLevelL = std::min(level, 1.0);
    return float((20.0 * std::log10(genLevelL.load()) + 60.0) / 60.0);
}

// ---- the panel ----

GenPanelOutlets& GeneratorPanelPopUp::genPanelOutlets() {
    // The struct is made on first use and later emptied in place, so a reference taken earlier
    // still refers to the current outlets.
    if (!panelOutlets_) panelOutlets_ = std::make_unique<GenPanelOutlets>();
    // The controls live in the view: once it is gone (with its host) none of them is used.
    if (!panelOutlets_->genPanelView) *panelOutlets_ = GenPanelOutlets{};
    return *panelOutlets_;
}

void GeneratorPanelPopUp::setGenPanelDelegate(GenPanelDelegate* delegate, QObject* owner) {
    panelDelegate_ = delegate;
    panelDelegateOwner_ = owner;
}

// The delegate interface is not a QObject and cannot be watched for destruction, so its owner is
// tested in its place. Callers have to expect null.
GenPanelDelegate* GeneratorPanelPopUp::genPanelDelegate() const {
    return panelDelegateOwner_ ? panelDelegate_ : nullptr;
}

namespace {

// Close, the on switch and the five signals.
QHBoxLayout* panelTopRow(GenPanelOutlets& o, QWidget* view) {
    auto* top = new QHBoxLayout;
    o.genPanelXButton = new QPushButton("X", view);
    o.genPanelXButton->setToolTip("Close the generator panel");
    o.genPanelSwitch = new QCheckBox("On", view);
    top->addWidget(o.genPanelXButton);
    top->addWidget(o.genPanelSwitch);
    o.signalSelector = new QButtonGroup(view);
    for (int i = 0; i < 5; ++i) {
        auto* b = new QPushButton(i < 4 ? kSignalTitles[i] : "5.1", view);
        b->setCheckable(true);
        // The button's id is the signal value itself, so a click passes straight to
        // selectSignal(). Id 4 is surround, whose title setupGenPanelControls() later sets to the
        // host's layout.
        o.signalSelector->addButton(b, i);
        top->addWidget(b);
    }
    return top;
}

// The frequency slider between its end labels, the typed frequency and Sweep.
QWidget* panelFrequencyRow(GenPanelOutlets& o, QWidget* view) {
    // The controls share one parent widget so that updateGenPanel() can hide the whole row for
    // noise and surround.
    o.frequencyRow = new QWidget(view);
    auto* fr = new QHBoxLayout(o.frequencyRow);
    fr->setContentsMargins(0, 0, 0, 0);
    o.label5Hz = new QLabel("5 Hz", o.frequencyRow);
    o.frequencySlider = new QSlider(Qt::Horizontal, o.frequencyRow);
    // A QSlider holds integers. The handlers divide by this scale to get the 0..1 position that
    // the mapping expects.
    o.frequencySlider->setRange(0, GeneratorPanelPopUp::kPanelSliderScale);
    UIMods::setKeyboardSteps(o.frequencySlider);
    o.label20kHz = new QLabel("20 kHz", o.frequencyRow);
    o.frequencyText = new QLineEdit(o.frequencyRow);
    o.frequencyText->setMaximumWidth(110);
    o.sweepButton = new QPushButton("Sweep", o.frequencyRow);
    o.sweepButton->setToolTip("Start or stop a sweep of the sine");
    fr->addWidget(o.label5Hz);
    fr->addWidget(o.frequencySlider, 1);
    fr->addWidget(o.label20kHz);
    fr->addWidget(o.frequencyText);
    fr->addWidget(o.sweepButton);
    return o.frequencyRow;
}

// The level's stepper and field, the output mode and the output device.
QHBoxLayout* panelLevelRow(GenPanelOutlets& o, QWidget* view) {
    auto* lv = new QHBoxLayout;
    o.levelStepper = new QDoubleSpinBox(view);
    o.levelStepper->setRange(-100.0, 20.0);
    o.levelStepper->setDecimals(1);
    o.levelStepper->setSingleStep(1.0);
    o.levelStepper->setToolTip(genctl::outputLevelToolTip());
    o.levelField = new QLineEdit(view);
    o.levelField->setMaximumWidth(130);
    o.balMonoTitle = new QLabel("Output", view);
    o.balMonoLabel = new QLabel(view);
    o.mpVolumeView = new QPushButton("Output device", view);
    o.mpVolumeView->setEnabled(false);
    o.mpVolumeView->setToolTip("The output device is chosen in the desktop's sound settings");
    lv->addWidget(new QLabel("Level", view));
    lv->addWidget(o.levelStepper);
    lv->addWidget(o.levelField);
    lv->addWidget(o.balMonoTitle);
    lv->addWidget(o.balMonoLabel);
    lv->addStretch();
    lv->addWidget(o.mpVolumeView);
    return lv;
}

// The surround channels' row, which the host fills.
QWidget* panelSurroundRow(GenPanelOutlets& o, QWidget* view) {
    o.surroundRow = new QWidget(view);
    auto* sr = new QHBoxLayout(o.surroundRow);
    sr->setContentsMargins(0, 0, 0, 0);
    o.surroundLabel = new QLabel("Channel", o.surroundRow);
    sr->addWidget(o.surroundLabel);
    // The group has no buttons until the host adds them, and its checkedId() is -1 until one is
    // checked.
    o.surroundSelector = new QButtonGroup(o.surroundRow);
    return o.surroundRow;
}

}  // namespace

void GeneratorPanelPopUp::createGeneratorPanel(platform::ViewController* host) {
    GenPanelOutlets& o = genPanelOutlets();
    // A panel whose host went away went with it: build a new one.
    if (o.genPanelView && panelHost_ == host) return;
    // Deleting the view deletes its child controls too, so the outlets are emptied right after.
    // With a null host the method then ends with no panel at all.
    if (o.genPanelView) delete o.genPanelView.data();
    o = GenPanelOutlets{};
    if (!host) return;
    auto* view = new QWidget(host);
    o.genPanelView = view;
    view->setObjectName("genPanelView");
    view->setAutoFillBackground(true);
    borderizeView(view, true);
    auto* grid = new QGridLayout(view);
    grid->setContentsMargins(10, 8, 10, 8);

    grid->addLayout(panelTopRow(o, view), 0, 0, 1, 4);
    grid->addWidget(panelFrequencyRow(o, view), 1, 0, 1, 4);
    grid->addLayout(panelLevelRow(o, view), 2, 0, 1, 4);
    grid->addWidget(panelSurroundRow(o, view), 3, 0, 1, 4);

    // The stepper shows the left level.
    {
        QSignalBlocker b(o.levelStepper);
        o.levelStepper->setValue(genLevelL.load() > 0.0 ? 20.0 * std::log10(genLevelL.load()) : -100.0);
    }
    genPanelFullHt = kPanelHeight;
    // Centred in the host, 110 points from the top on a tablet.
    const int top0 = isIPad.load() ? 110 : kPanelHeight / 2;
    view->setGeometry((host->width() - kPanelWidth) / 2, top0, kPanelWidth, kPanelHeight);
    // Delegate, images, hidden until shown.
    panelHost_ = host;
    // A host that does not implement the interface leaves a delegate set earlier in place.
    if (auto* d = dynamic_cast<GenPanelDelegate*>(host)) setGenPanelDelegate(d, host);
    o.sweepButton->setText("Sweep");
    view->hide();

    // The view is the context object of these connections, so they end with it even though this
    // object lives on. clicked and idClicked report user clicks, not setChecked() calls from code.
    QObject::connect(o.genPanelXButton, &QPushButton::clicked, view, [this] { dismissGenPanel(); });
    QObject::connect(o.genPanelSwitch, &QCheckBox::clicked, view, [this](bool on) { genPanelSwitchChanged(on); });
    QObject::connect(o.signalSelector, &QButtonGroup::idClicked, view, [this](int id) { selectSignal(id); });
    QObject::connect(o.surroundSelector, &QButtonGroup::idClicked, view,
                     [this](int id) { surroundChannelChanged(id); });
    QObject::connect(o.frequencySlider, &QSlider::sliderMoved, view,
                     [this](int v) { frequencySliderMoved(double(v) / kPanelSliderScale); });
    // Covers keyboard and page steps, which sliderMoved does not report. Drags are skipped because
    // the connection above handles them.
    QObject::connect(o.frequencySlider, &QSlider::actionTriggered, view,
                     [this, slider = o.frequencySlider](int action) {
                         if (action == QAbstractSlider::SliderMove) return;
                         // Qt emits actionTriggered before the slider's value changes, so the
                         // value is read in a queued call. With the slider as its context, the
                         // call is dropped if the slider is destroyed first.
                         QMetaObject::invokeMethod(
                             slider,
                             [this, slider] { frequencySliderMoved(double(slider->value()) / kPanelSliderScale); },
                             Qt::QueuedConnection);
                     });
    QObject::connect(o.frequencyText, &QLineEdit::returnPressed, view,
                     [this, f = o.frequencyText] { frequencyTextShouldReturn(f->text()); });
    QObject::connect(o.levelField, &QLineEdit::returnPressed, view,
                     [this, f = o.levelField] { levelTextShouldReturn(f->text()); });
    // valueChanged also fires when code sets the value, which is why setValue() on the stepper is
    // wrapped in a QSignalBlocker elsewhere.
    QObject::connect(o.levelStepper, &QDoubleSpinBox::valueChanged, view,
                     [this](double v) { genLevelStepperChanged(v); });
    QObject::connect(o.sweepButton, &QPushButton::clicked, view, [this] { sweepStateChanged(); });

    // The host fills the surround channels.
    if (GenPanelDelegate* d = genPanelDelegate()) d->setupSurroundControl(o.surroundSelector, false, true);
}

void GeneratorPanelPopUp::showGenPanel(platform::ViewController* host) {
    createGeneratorPanel(host);
    GenPanelOutlets& o = genPanelOutlets();
    if (!o.genPanelView) return;
    // Run before the placement below, as it sets the height for the current signal. The placement
    // then changes just the width and left edge.
    setupGenPanelControls();
    // Centred in the host as it is now (its size may have changed since the panel was built).
    if (QWidget* h = o.genPanelView->parentWidget()) {
        QRect f = o.genPanelView->geometry();
        // In a host 400 wide the panel shrinks from 560 to 400 and starts at 0.
        f.setWidth(std::min(kPanelWidth, h->width()));
        f.moveLeft(std::max(0, (h->width() - f.width()) / 2));
        o.genPanelView->setGeometry(f);
    }
    o.genPanelView->show();
    o.genPanelView->raise();
    generatorIsShowing = true;
}

// Hides the view without destroying it, so the same host can show it again. The gates are not
// touched: a generator that is on stays on.
void GeneratorPanelPopUp::dismissGenPanel() {
    GenPanelOutlets& o = genPanelOutlets();
    if (o.genPanelView) o.genPanelView->hide();
    generatorIsShowing = false;
    notifyHost(this);
}

void GeneratorPanelPopUp::toggleGenerator(platform::ViewController* host) {
    // A panel left over a destroyed host is not showing.
    if (generatorIsShowing && genPanelOutlets().genPanelView && panelHost_ == host)
        dismissGenPanel();
    else
        showGenPanel(host);
}

QString GeneratorPanelPopUp::surroundStr() {
    GenPanelDelegate* d = genPanelDelegate();
    return d && d->surroundSglType() != 0 ? QStringLiteral("6.1") : QStringLiteral("5.1");
}

QString GeneratorPanelPopUp::surroundExtForSeg(int segment) {
    // Without a host (the test schedules) the 5.1 table serves.
    GenPanelDelegate* d = genPanelDelegate();
    // The same segment can mean different channels: 5 is "-RS" in 5.1 but "-CS" in 6.1. A segment
    // outside the table gives an empty string.
    if (d && d->surroundSglType() != 0) return segment >= 0 && segment < 7 ? QString(kExt61[segment]) : QString();
    return segment >= 0 && segment < 6 ? QString(kExt51[segment]) : QString();
}

void GeneratorPanelPopUp::setupGenPanelControls() {
    GenPanelOutlets& o = genPanelOutlets();
    // The outlets are empty if no panel was built or its host has gone.
    if (!o.genPanelSwitch) {
        platform::logf("controls are nill");
        return;
    }
    if (auto* b = o.signalSelector->button(4)) b->setText(surroundStr());
    {
        QSignalBlocker b(o.genPanelSwitch);
        o.genPanelSwitch->setChecked(genPanelOn.load() != 0);
    }
    setSliderFromFrequency(genFrequencyL.load(), o.frequencySlider);
    {
        QSignalBlocker b(o.signalSelector);
        const int s = std::clamp<int>(genPanelSignal.load(), 0, 4);
        if (auto* button = o.signalSelector->button(s)) button->setChecked(true);
    }
    // updateGenPanel() has one label text for mono and one for the rest, so a one-sided mode is
    // turned into mono first. This changes the generator's state, not just the display.
    if (genOutputMode.load() == OutputModeLeft || genOutputMode.load() == OutputModeRight)
        genOutputMode = OutputModeMono;
    updateFrequencyField();
    updateLevelField();
    updateGenPanel();
    // The waveform, switch and level the generator has now (a host may have changed them).
    refreshGenPanelControls();
    notifyHost(this);
}

// Brings in changes made outside the panel. It leaves alone a slider being dragged and a field
// with keyboard focus, so it does not overwrite what the user is entering.
void GeneratorPanelPopUp::refreshGenPanelControls() {
    GenPanelOutlets& o = genPanelOutlets();
    if (!o.genPanelSwitch || !o.genPanelView || notifyingHost) return;
    // A sweep moves the frequency controls and holds the on switch off itself.
    if (genPanelSignal.load() != SignalTypeSurround) {
        const int type = genSignalTypeL.load();
        // If a host sets the left waveform to white while the panel shows sine, the panel switches
        // to white and its layout follows. Values outside the four waveforms are ignored.
        if (type >= SignalTypeSine && type <= SignalTypePinkNoise && type != genPanelSignal.load()) {
            genPanelSignal = type;
            QSignalBlocker b(o.signalSelector);
            if (auto* button = o.signalSelector->button(type)) button->setChecked(true);
            updateGenPanel();
        }
        if (!sweepIsRunning) {
            // The gate is the truth here: the panel's own on state is copied from it, not the
            // other way round.
            genPanelOn = genGateL.load() ? 1 : 0;
            QSignalBlocker b(o.genPanelSwitch);
            o.genPanelSwitch->setChecked(genPanelOn.load() != 0);
        }
    }
    if (!sweepIsRunning) {
        if (!o.frequencySlider->isSliderDown()) setSliderFromFrequency(genFrequencyL.load(), o.frequencySlider);
        if (!o.frequencyText->hasFocus()) updateFrequencyField();
    }
    if (!o.levelStepper->hasFocus()) {
        QSignalBlocker b(o.levelStepper);
        o.levelStepper->setValue(genLevelL.load() > 0.0 ? 20.0 * std::log10(genLevelL.load()) : -100.0);
    }
    if (!o.levelField->hasFocus()) updateLevelField();
}

// Fits the rows and height to the current signal and passes the surround state to the host. It
// does not notify the host of a panel change; callers that need this do it themselves.
void GeneratorPanelPopUp::updateGenPanel() {
    GenPanelOutlets& o = genPanelOutlets();
    if (!o.genPanelView) return;
    GenPanelDelegate* d = genPanelDelegate();
    const int signal = genPanelSignal.load();
    QRect frame = o.genPanelView->geometry();
    if (signal == SignalTypeSurround) {
        o.frequencyRow->hide();
        o.levelField->hide();
        o.levelStepper->hide();
        o.balMonoTitle->hide();
        o.balMonoLabel->hide();
        o.mpVolumeView->hide();
        o.surroundRow->show();
        frame.setHeight(int(genPanelFullHt));
        // Picks the remembered channel when none is checked yet, as after a rebuild.
        if (o.surroundSelector->checkedId() < 0)
            if (auto* b = o.surroundSelector->button(genPanelSurroundChannel.load())) b->setChecked(true);
        if (d) {
            // The selector's ids start at 0 and the host's channels at 1. With nothing checked, -1
            // + 1 passes 0.
            d->adjustSurroundChannel(o.surroundSelector->checkedId() + 1);
            d->setSurroundState(genPanelOn.load() != 0);
        }
    } else {
        o.balMonoTitle->hide();
        o.balMonoLabel->hide();
        o.balMonoLabel->setText(genOutputMode.load() == OutputModeMono ? "L+   R+" : "L+  R-180\u00ba");
        o.mpVolumeView->show();
        o.levelField->show();
        o.levelStepper->show();
        o.sweepButton->setVisible(signal == SignalTypeSine);
        const bool tone = signal == SignalTypeSine || signal == SignalTypeSquare;
        o.frequencyRow->setVisible(tone);
        // Tones use the full 176. Noise has no frequency row and gets 140.
        frame.setHeight(int(genPanelFullHt) - (tone ? 0 : kNoiseShorter));
        o.surroundRow->hide();
        if (d) d->setSurroundState(false);
    }
    o.genPanelView->setGeometry(frame);
    if (d) d->selectSurroundSignal(o.surroundSelector->checkedId() + 1);
}

// Shuts the generator off and lets the host go. The host is told to stop surround and the panel is
// dismissed while the delegate is still set; clearing it earlier would lose both calls.
void GeneratorPanelPopUp::clearGenPanel() {
    genPanelOn = 0;
    sweepIsRunning = false;  // the host that ran it is let go
    genGateL = 0;
    genGateR = 0;
    if (GenPanelDelegate* d = genPanelDelegate()) d->setSurroundState(false);
    if (generatorIsShowing) dismissGenPanel();
    setGenPanelDelegate(nullptr, nullptr);
    GenPanelOutlets& o = genPanelOutlets();
    // Deferred, so that a handler of one of the panel's own controls may be on the call stack. The
    // outlets are emptied at once, so nothing reaches the controls in the meantime.
    if (o.genPanelView) o.genPanelView->deleteLater();
    o = GenPanelOutlets{};
    panelHost_ = nullptr;
}

void GeneratorPanelPopUp::genPanelRemoveX() {
    GenPanelOutlets& o = genPanelOutlets();
    if (!o.genPanelView) return;
    o.genPanelXButton->hide();
    o.sweepButton->hide();
    platform::logf("genPanelRemoveX: seg %d", genPanelSurroundChannel.load());
    if (auto* b = o.surroundSelector->button(genPanelSurroundChannel.load())) b->setChecked(true);
    o.genPanelView->setWindowOpacity(1.0);
}

// Moves the check mark alone. genPanelOn and the gates keep their values, and the blocker silences
// the switch's signals.
void GeneratorPanelPopUp::setGenSwitchTo(bool on) {
    GenPanelOutlets& o = genPanelOutlets();
    if (!o.genPanelSwitch || !o.genPanelView) return;
    QSignalBlocker b(o.genPanelSwitch);
    o.genPanelSwitch->setChecked(on);
}

void GeneratorPanelPopUp::genPanelSwitchChanged(bool on) {
    genPanelOn = on ? 1 : 0;
    // The waveform is set before the gates open, so the output starts with the panel's signal
    // instead of an earlier one.
    GeneratorState::setLeftSignalType(genPanelSignal.load());
    genGateL = on ? 1 : 0;
    genGateR = on ? 1 : 0;
    updateGenPanel();
    notifyHost(this);
}

void GeneratorPanelPopUp::selectSignal(int segment) {
    if (segment < SignalTypeSine || segment > SignalTypeSurround) return;
    genPanelSignal = segment;
    // Keeps the live waveform and, for 0..3, its own stored key in step. The panel's key further
    // down takes surround as well, so the panel can reopen on it.
    GeneratorState::setLeftSignalType(segment);
    updateGenPanel();
    updateLevelField();  // the waveform's own level, and its unit
    platform::Defaults::standard().setInteger(generatorkeys::kSignalSelected, segment);
    notifyHost(this);
}

// The channel is recorded first, then updateGenPanel() passes the checked one on to the host.
void GeneratorPanelPopUp::surroundChannelChanged(int segment) {
    genPanelSurroundChannel = segment;
    updateGenPanel();
}

void GeneratorPanelPopUp::frequencySliderMoved(double position) {
    const double f = getFrequencyFromSliderPosition(position);
    // Set before the field is updated, because updateFrequencyField() formats this variable and
    // takes no argument.
    genFrequencyL = f;
    updateFrequencyField();
    setSineFrequency(0, f);
    platform::Defaults::standard().setDouble(generatorkeys::kCurrentFrequency, f);
    notifyHost(this);
}

bool GeneratorPanelPopUp::frequencyTextShouldReturn(const QString& text) {
    const auto typed = genctl::parseNumber(text);
    double f = typed.value_or(0.0);
    // Text that is not a number counts as 0, and 0 becomes 1000 Hz. Other values are limited: 3
    // gives 5 Hz and 25000 gives 20000 Hz.
    if (f == 0.0) f = 1000.0;
    f = std::clamp(f, 5.0, 20000.0);
    genFrequencyL = f;
    updateFrequencyField();
    setSineFrequency(0, f);
    platform::Defaults::standard().setDouble(generatorkeys::kCurrentFrequency, f);
    // The slider has to be moved here, since the typed value did not come from it.
    setSliderFromFrequency(f, genPanelOutlets().frequencySlider);
    notifyHost(this);
    return true;
}

bool GeneratorPanelPopUp::levelTextShouldReturn(const QString& text) {
    GenPanelOutlets& o = genPanelOutlets();
    const auto typed = genctl::parseNumber(text);
    // Text that does not parse leaves the level alone, and the field is then rewritten with the
    // current one.
    if (typed) {
        setGenLevelFromdB(float(*typed));
        if (o.levelStepper) {
            // Unblocked, the stepper would call genLevelStepperChanged() with its value rounded to
            // one decimal: a typed -12.34 would end up as -12.3.
            QSignalBlocker b(o.levelStepper);
            o.levelStepper->setValue(*typed);
        }
    }
    updateLevelField();
    notifyHost(this);
    return true;
}

void GeneratorPanelPopUp::genLevelStepperChanged(double db) {
    setGenLevelFromdB(float(db));
    updateLevelField();
    notifyHost(this);
}

void GeneratorPanelPopUp::updateFrequencyField() {
    const double f = genFrequencyL.load();
    // One decimal below 100 Hz, whole hertz above with the fraction cut off: 62.5 shows "62.5 Hz"
    // and 1000.7 shows "1000 Hz".
    const QString t = f < 100.0 ? QString::asprintf("%#3.1f Hz", f) : QString::asprintf("%d Hz", int(f));
    if (QLineEdit* field = genPanelOutlets().frequencyText) field->setText(t);
    platform::Defaults::standard().setDouble(generatorkeys::kCurrentFrequency, f);
}

void GeneratorPanelPopUp::updateLevelField() {
    const double level = genLevelL.load();
    // Named as the generator screen names it: a noise's level is a gain, not a peak in dBFS.
    const QString t = level > 0.0 ? QString::asprintf("%.4g ", 20.0 * std::log10(level)) +
                                        genctl::outputLevelUnit(genPanelSignal.load())
                                  : QStringLiteral("- dBFS");
    if (QLineEdit* field = genPanelOutlets().levelField) field->setText(t);
}

void GeneratorPanelPopUp::sweepStateChanged() {
    if (genPanelSignal.load() != SignalTypeSine) return;
    // Flipped before the host is called, so the new state is already in place if the host calls
    // back into refreshGenPanelControls().
    sweepIsRunning = !sweepIsRunning;
    GenPanelOutlets& o = genPanelOutlets();
    if (sweepIsRunning) {
        if (o.sweepButton) o.sweepButton->setText("Stop");
        // Clears the check mark without changing genPanelOn. The refresh leaves the switch alone
        // while the sweep runs, so it stays cleared.
        setGenSwitchTo(false);
    } else if (o.sweepButton) {
        o.sweepButton->setText("Sweep");
    }
    if (GenPanelDelegate* d = genPanelDelegate()) d->changeSweepState(sweepIsRunning);
}

// Ends the sweep from the panel's side without calling changeSweepState(). currSweepFreq goes back
// to the set frequency before updateSweepFreq(), which reads it to place the slider and the text.
void GeneratorPanelPopUp::stopSweep() {
    sweepIsRunning = false;
    genPanelOn = 0;
    if (QPushButton* b = genPanelOutlets().sweepButton) b->setText("Sweep");
    setSineFrequency(1, genFrequencyL.load());
    currSweepFreq = float(genFrequencyL.load());
    updateSweepFreq();
}

// Displays the sweep's current frequency without writing genFrequencyL or the settings, unlike
// updateFrequencyField(), so the set frequency is still there for stopSweep() to return to.
void GeneratorPanelPopUp::updateSweepFreq() {
    GenPanelOutlets& o = genPanelOutlets();
    setSliderFromFrequency(currSweepFreq, o.frequencySlider);
    str = QString::asprintf("%1.0f Hz", double(currSweepFreq));
    if (o.frequencyText) o.frequencyText->setText(str);
}

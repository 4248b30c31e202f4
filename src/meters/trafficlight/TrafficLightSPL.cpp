/*
 * Runs the traffic light's screen: it builds the widgets, loads the settings, starts the audio
 * unit and, five times a second, turns the sums left by the render callback into a level, a lamp
 * colour and text. Sums and Leq window are shared with the callback through atomics, and a reset
 * is a request the callback serves, or is done here when no unit runs. Once a second the level
 * enters a history ring, from which batches go to the remote log, one in flight at a time. Closing
 * shuts the unit down before the Leq buffer is freed.
 */
#include "meters/trafficlight/TrafficLightSPL.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QFont>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/LevelConversions.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/Colors.h"
#include "core/ui/UIMods.h"
#include "link/StreamComm.h"
#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteLoggingVC.h"
#include "meters/spl/MeterImageView.h"
#include "link/servers/ModalSPLChildViewControllerDelegate.h"
#include "platform/audio/AudioSession.h"
#include "meters/trafficlight/SoundLevelControl.h"
#include "meters/trafficlight/TrafficLightModel.h"
#include "meters/trafficlight/TrafficLightSetupVC.h"
#include "meters/trafficlight/TrafficLightState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/desktop/Vibration.h"
#include "platform/WallClock.h"
#include "meters/MeterSettingKeys.h"

namespace {

// Fits flags and sums that stand alone. The pointer to the Leq ring is stored with release
// instead, because the memory behind it must be visible along with it.
constexpr auto kRelaxed = std::memory_order_relaxed;
// The light's timer; the unit's buffers are handed over at its pace too.
constexpr double kDisplayInterval = 0.2;
// Indexed by lightImage_, so the order must stay 0 green, 1 yellow, 2 red as setLightForLevel
// assigns them.
const char* const kLightImages[] = {"GreenStopLight.png", "YellowStopLight.png", "RedStopLight.png"};
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kGreen = QColor::fromRgbF(0.192f, 0.475f, 0.0f, 1.0f);
const QColor kGrey = QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);

// A colour in grey form carries its brightness in white alone, which therefore fills all three
// channels.
QColor toQColor(const ColorValue& c) {
    if (c.form == ColorValue::Form::Grey)
        return QColor::fromRgbF(float(c.white), float(c.white), float(c.white), float(c.alpha));
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}

// The parent owns the label; the pointers the screen keeps are for access only.
QLabel* makeLabel(QWidget* parent, int pointSize, Qt::Alignment align = Qt::AlignCenter) {
    auto* l = new QLabel(parent);
    QFont f("Helvetica");
    f.setPointSize(pointSize);
    l->setFont(f);
    l->setAlignment(align);
    return l;
}

// The light's square: the ring and, inside it, the lamp, centred in whatever space it gets.
class LightBox : public QWidget {
public:
    explicit LightBox(QWidget* parent) : QWidget(parent) {
        ring = new MeterImageView(this);
        ring->setImageNamed("TrafficLightRing.png");
        lamp = new MeterImageView(this);
    }
    // Both are children of the box and are deleted with it. The screen copies the pointers to hide
    // them or to change the lamp's picture.
    MeterImageView* ring;
    MeterImageView* lamp;

protected:
    // The square takes the shorter side, and the lamp is inset by a tenth of it on each edge. A
    // box of 300 x 200 gives a ring of 200 x 200 at x = 50, y = 0, and a lamp of 160 x 160 at x =
    // 70, y = 20.
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        const double side = std::min(width(), height());
        const QRectF box((width() - side) / 2.0, (height() - side) / 2.0, side, side);
        ring->setFrame(box);
        lamp->setFrame(box.adjusted(side * 0.1, side * 0.1, -side * 0.1, -side * 0.1));
    }
};

}  // namespace

// Creates no widgets; those wait for viewDidLoad. The render callback gets this object as its
// context, so the unit has to be shut down before the object goes.
TrafficLightSPL::TrafficLightSPL(QWidget* parent)
    : platform::ViewController(parent),
      audio_(this, ScreenAudio::Spec{ScreenAudio::Builder::Input,
                                     0,
                                     {trafficLightInputCallback, this},
                                     {},
                                     0.005f,
                                     {},
                                     [this] {
                                         platform::logf("hardware sample rate: %f", audio_.sampleRate());
                                         platform::logf("Traffic light Sample rate now %d",
                                                        int(hwSampleRate.load(std::memory_order_relaxed)));
                                     },
                                     [this] { return !closed_; },
                                     kDisplayInterval}) {
    // Marks the newest screen as the current one. Closing and destruction clear it only if it
    // still points here, so an old screen cannot unregister its successor.
    currentTrafficLight = this;
    tlModel_ = std::make_unique<TrafficLightModel>();
    slc_ = std::make_unique<SoundLevelControl>("SplTL");
}

// Also covers a screen destroyed without Done. The waits, the timer and the observers call into
// this object, so they stop first. Then the unit is shut down, and only after that the ring
// pointer is withdrawn; ring_ itself is freed later, with the members.
TrafficLightSPL::~TrafficLightSPL() {
    loadWait_.cancel();
    ploverboxWait_.cancel();
    bargraphTimer_.stop();
    observers_.clear();
    shutdownAudioUnits();
    leq_.leqBuffer.store(nullptr, std::memory_order_release);
    if (currentTrafficLight == this) currentTrafficLight = nullptr;
}

int TrafficLightSPL::supportedInterfaceOrientations() const { return isIPad.load(kRelaxed) ? 30 : 2; }

// Level below green is stored as -1, which must not index the array; it gives an empty name, hence
// no lamp picture.
QString TrafficLightSPL::lightImageName() const { return lightImage_ < 0 ? QString() : kLightImages[lightImage_]; }

void TrafficLightSPL::buildViews() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);

    auto* top = new QHBoxLayout;
    doneButton_ = new QPushButton(platform::localized("Done"), this);
    setupButton_ = new QPushButton(platform::localized("Settings"), this);
    remoteLoggingButton_ = new QPushButton("Remote Logging", this);
    timeField_ = makeLabel(this, 18);
    batteryLevelImageview_ = new QLabel(this);
    batteryLevelImageview_->setFixedSize(24, 24);
    top->addWidget(doneButton_);
    top->addWidget(setupButton_);
    top->addWidget(remoteLoggingButton_);
    top->addStretch();
    top->addWidget(timeField_);
    top->addStretch();
    top->addWidget(batteryLevelImageview_);
    outer->addLayout(top);

    myView_ = new QWidget(this);
    // Only a starting direction: viewWillLayoutSubviews sets it again from the screen's
    // proportions.
    mainStackView_ = new QBoxLayout(QBoxLayout::LeftToRight, myView_);
    auto* box = new LightBox(myView_);
    box->setMinimumSize(160, 160);
    lightBox_ = box;
    ringImage_ = box->ring;
    trafficLight_ = box->lamp;
    mainStackView_->addWidget(lightBox_, 1);

    auto* column = new QWidget(myView_);
    auto* col = new QVBoxLayout(column);
    decayModeLabel_ = makeLabel(column, 22);
    auto* levelRow = new QHBoxLayout;
    dbValue_ = makeLabel(column, 110, Qt::AlignRight | Qt::AlignVCenter);
    dbLabel_ = makeLabel(column, 24, Qt::AlignLeft | Qt::AlignBottom);
    levelRow->addStretch();
    levelRow->addWidget(dbValue_);
    levelRow->addWidget(dbLabel_);
    levelRow->addStretch();
    auto* rtRow = new QHBoxLayout;
    realTimeSplLabelCurrent_ = makeLabel(column, 18);
    realTimeSplLabelCurrent_->setText("Now:");
    realTimeSplLabel_ = makeLabel(column, 22);
    rtRow->addStretch();
    rtRow->addWidget(realTimeSplLabelCurrent_);
    rtRow->addWidget(realTimeSplLabel_);
    rtRow->addStretch();
    auto* leqRow = new QHBoxLayout;
    leqTimeTitleLabel_ = makeLabel(column, 18);
    leqTimeLabel_ = makeLabel(column, 22);
    restLeqButton_ = new QPushButton(platform::localized("ResetLeqKey"), column);
    leqRow->addStretch();
    leqRow->addWidget(leqTimeTitleLabel_);
    leqRow->addWidget(leqTimeLabel_);
    leqRow->addWidget(restLeqButton_);
    leqRow->addStretch();
    overloadLabel_ = makeLabel(column, 22);
    overloadLabel_->setText("OVERLOAD");
    overloadLabel_->setStyleSheet("color: red;");
    // Hidden until updateBargraph finds clipHoldTicks above 0.
    overloadLabel_->hide();
    levelControlLabel_ = makeLabel(column, 14);
    rangeLabel_ = makeLabel(column, 16);
    debugLabel_ = makeLabel(column, 12);
    col->addStretch();
    col->addWidget(decayModeLabel_);
    col->addLayout(levelRow);
    col->addLayout(rtRow);
    col->addLayout(leqRow);
    col->addWidget(overloadLabel_);
    col->addWidget(levelControlLabel_);
    col->addWidget(rangeLabel_);
    col->addWidget(debugLabel_);
    col->addStretch();
    mainStackView_->addWidget(column, 1);
    outer->addWidget(myView_, 1);

    connect(doneButton_, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(setupButton_, &QPushButton::clicked, this, [this] { setupButtonPressed(); });
    connect(restLeqButton_, &QPushButton::clicked, this, [this] { resetLeqButtonPressed(); });
    connect(remoteLoggingButton_, &QPushButton::clicked, this, [this] { remoteLogging(); });
}

// buildViews has to come first, because the label fixes, the colours and later the tick write to
// its widgets without checking them. The settings and the ring are in place before the unit
// starts, so the callback's first buffer already finds them.
void TrafficLightSPL::viewDidLoad() {
    buildViews();
    // Styling and the route.
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixLabels(this);
    AvHelper::handleNewRoute();
    // Notifications.
    observers_.add(UIMods::kDeviceOrientationDidChangeNotification,
                   [this](const platform::Notification&) { handleOrientationDidChange(); });
    observers_.add(platform::kAudioSessionRouteChangeNotification,
                   [this](const platform::Notification& n) { audioHardwareRouteChanged(n); });
    audio_.observeLifecycle();
    observers_.add("Ploverbox2SetupComplete", [this](const platform::Notification&) { setupPloverbox2(); });
    observers_.add("SlcAuShutdownNotification ", [this](const platform::Notification&) { auShutdown(); });
    observers_.add("SlcSetupChangedNotification ", [this](const platform::Notification&) { updateLevelControls(); });
    UIMods::startMonitoringOrientation(this);
    // Colours.
    fullScreenColor_ = platform::Defaults::standard().boolForKey(meterkeys::kFullScreenColor);
    // In full-screen colour the background changes with the level, so the labels get no colour of
    // their own and take the palette's.
    if (!fullScreenColor_)
        textLabelColor_ = highContrastMode.load(kRelaxed) ? QColor(Qt::black) : QColor(Qt::white);
    else
        textLabelColor_.reset();
    applyTextLabelColor();
    // History, labels, images.
    resetRemoteLogging();
    decayPickerViewArray_ = trafficLightDecayLabels();
    remoteLog_ = sharedRemoteLog();
    observers_.add(
        "RemoteSplCreateComplete", [this](const platform::Notification& n) { bkgAddSplComplete(n); }, remoteLog_.get());
    // One slot per second. writeHistory wraps round in it, and does nothing while it is empty.
    leqPoint_.assign(kHistorySeconds, 0.0f);
    // Settings in force.
    platform::Defaults& d = platform::Defaults::standard();
    tlWeighting.store(int32_t(d.integerForKey(meterkeys::kTrafficLightWeighting)), kRelaxed);
    // The mode picks the label and decides between Fast/Slow and Leq, so a stored value out of
    // range is moved to the nearest valid one: -1 becomes 0.
    setTlDecayMode(int32_t(std::clamp<long long>(d.integerForKey(meterkeys::kTrafficLightDecayMode), 0,
                                                 kTrafficLightDecayModes - 1)));
    tlVibrateEnabled.store(d.boolForKey(meterkeys::kTrafficLightVibrate) ? 1 : 0, kRelaxed);
    tlLeqRestartMode.store(int32_t(d.integerForKey(meterkeys::kTrafficLightLeqRestartMode)), kRelaxed);
    // make_unique zeroes the seconds, and the release store publishes the pointer only after that.
    // Doing this before setupAudioUnits lets the callback have its window from the start.
    if (!ring_) {
        ring_ = std::make_unique<double[]>(kLeqRingSeconds);
        leq_.leqBuffer.store(ring_.get(), std::memory_order_release);
    }
    // The unit, then (a second later, on the run loop) the reset and the tick.
    setupAudioUnits();
    // The handle is kept so that Done or the destructor can cancel the wait, whose lambda uses
    // this.
    loadWait_ = platform::afterDelay(1.0, [this] { finishLoading(); });
}

// The reset precedes the first tick, so the sums gathered while the unit was starting do not count
// in the first level shown. Interruptions are observed only from here on.
void TrafficLightSPL::finishLoading() {
    if (closed_) return;
    resetLeq();
    startTimer();
    observers_.add(platform::kAudioSessionInterruptionNotification,
                   [this](const platform::Notification& n) { handleAudioSessionInterruption(n); });
}

// An unset textLabelColor_ falls back to the screen's own text colour. overloadLabel_ is not in
// the list because its style sheet fixes it to red.
void TrafficLightSPL::applyTextLabelColor() {
    for (QLabel* l : {rangeLabel_, realTimeSplLabel_, realTimeSplLabelCurrent_, decayModeLabel_, leqTimeLabel_,
                      leqTimeTitleLabel_, timeField_, levelControlLabel_, dbValue_, dbLabel_}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, textLabelColor_ ? *textLabelColor_ : palette().color(QPalette::WindowText));
        l->setPalette(p);
    }
}

// Fonts and visibility change at once; the background follows on a later tick.
void TrafficLightSPL::setFullScreenColor(bool on) {
    fullScreenColor_ = on;
    adjustViewsForOrientation(GeneratorPanel::interfaceOrientation());
}

// The bounds check keeps a mode without a label from reading past the list. The "Now:" row belongs
// to the Leq modes, where the large number is an average and not the present level.
void TrafficLightSPL::viewWillAppear(bool) {
    const int32_t mode = tlDecayMode.load(kRelaxed);
    if (mode >= 0 && mode < decayPickerViewArray_.size()) decayModeLabel_->setText(decayPickerViewArray_[mode]);
    realTimeSplLabel_->setVisible(mode >= TrafficLightLeqFirst);
    realTimeSplLabelCurrent_->setVisible(mode >= TrafficLightLeqFirst);
}

void TrafficLightSPL::viewDidAppear(bool) {
    handleOrientationDidChange();
    sendRemoteBitDepth(audioBitMode24.load(kRelaxed));
    // Only a unit stopped by auShutdown is set up again here; viewDidLoad has already set up the
    // first one.
    if (auIsShutdown_) {
        setupAudioUnits();
        auIsShutdown_ = false;
    }
    updateLevelControls();
    adjustViewsForOrientation(GeneratorPanel::interfaceOrientation());
}

// Passes the switch and the threshold on through atomics. The threshold is the red level, which
// can change with the time of day, so the tick calls this again after setting the zone's levels.
void TrafficLightSPL::updateLevelControls() {
    slcActive.store(slc_->active ? 1 : 0, kRelaxed);
    slcThresholdDb.store(float(tlRedLevelDb.load(kRelaxed)), kRelaxed);
}

// The flag makes the next viewDidAppear bring the unit back.
void TrafficLightSPL::auShutdown() {
    shutdownAudioUnits();
    auIsShutdown_ = true;
}

void TrafficLightSPL::startTimer() {
    // Other code counts ticks and relies on 0.2 s: the second flag fires on every fifth, leqTimer_
    // is divided by 5, and the averaging weights fit this interval. A new interval needs all of
    // them changed.
    bargraphTimer_.start(kDisplayInterval, [this] { updateBargraph(); });
}

void TrafficLightSPL::applyBackground(const QColor& c) {
    // Asked for every tick: a colour already in place is not resolved down the screen again.
    if (c == background_) return;
    background_ = c;
    // Starting from the present palette keeps the other roles, the text colour among them.
    QPalette p = palette();
    p.setColor(QPalette::Window, c);
    setPalette(p);
}

// Tests from red downwards, and a level equal to a threshold belongs to the higher colour. The
// unrounded level counts: with red at 85 and yellow at 80, 84.6 is displayed as 85 but lights
// yellow. fastOrSlow is false for Leq levels, which neither vibrate nor touch the vibration flag.
void TrafficLightSPL::setLightForLevel(float v, bool fastOrSlow) {
    const double level = v;
    if (level >= tlRedLevelDb.load(kRelaxed)) {
        lightImage_ = 2;
        lightColor_ = kRed;
        // tlRedVibrated limits this to one vibration on reaching red, not one per tick. A Fast or
        // Slow level back in yellow or green clears it.
        if (fastOrSlow && tlVibrateEnabled.load(kRelaxed) && !tlRedVibrated.load(kRelaxed)) {
            platform::playSystemSound(platform::kSystemSoundVibrate);
            tlRedVibrated.store(1, kRelaxed);
        }
    } else if (level >= tlYellowLevelDb.load(kRelaxed)) {
        lightImage_ = 1;
        lightColor_ = kYellow;
        if (fastOrSlow) tlRedVibrated.store(0, kRelaxed);
    } else if (level >= tlGreenLevelDb.load(kRelaxed)) {
        lightImage_ = 0;
        lightColor_ = kGreen;
        if (fastOrSlow) tlRedVibrated.store(0, kRelaxed);
    } else {
        // The grey is seen only as the full-screen background; otherwise the lamp simply loses its
        // picture.
        lightImage_ = -1;
        lightColor_ = kGrey;
    }
    if (fullScreenColor_) {
        applyBackground(lightColor_);
        trafficLight_->hide();
        ringImage_->hide();
    } else {
        trafficLight_->setImageNamed(lightImageName());
    }
}

// The slot index wraps at kHistorySeconds while historySeconds_ keeps counting, as the upload
// needs the true number of seconds since leqStartDate_. Both start from 0 together, so second k is
// always found in slot k % kHistorySeconds.
void TrafficLightSPL::writeHistory(float level) {
    if (leqPoint_.empty()) return;
    if (leqPointIndex_ >= kHistorySeconds || leqPointIndex_ < 0) leqPointIndex_ = 0;
    leqPoint_[size_t(leqPointIndex_)] = level;
    ++leqPointIndex_;
    ++historySeconds_;
}

// Exponential average of the mean square, turned into dB only at the end. With an old value of 1
// and a new mean square of 4, Fast gives 0.202 + 3.192 = 3.394 and Slow 0.819 + 0.725 = 1.544.
float TrafficLightSPL::fastSlowLevel() {
    const bool fast = tlDecayMode.load(kRelaxed) == TrafficLightFast;
    // Each pair adds up to 1, so a steady level is left unchanged. The old weights equal exp(-0.2
    // / 0.125) for Fast and exp(-0.2 / 1) for Slow, 0.2 s being the tick.
    const double oldW = fast ? 0.201896518 : 0.818730753;
    const double newW = fast ? 0.798103482 : 0.181269247;
    // Count and sum are fetched as a pair because a sum divided by the count of other buffers
    // would give a wrong mean.
    const auto [count, sum] = takeTogether<2>({&barSampleCount, &tlSumSquares});
    double ms = tlMeanSquare.load(kRelaxed);
    // Without new samples the old average stands, and the division by zero is avoided.
    if (count > 0.0) ms = resolvedMeanSquare(oldW * ms + newW * sum / count);
    tlMeanSquare.store(ms, kRelaxed);
    return float(splDbFromRms(std::sqrt(ms)) + tlBandCorrectionDb(tlWeighting.load(kRelaxed)));
}

// Sums nothing itself: the callback publishes the mean over the seconds held, and this only
// converts it to dB with the weighting's correction.
float TrafficLightSPL::leqLevel() {
    // A reset the callback has not served yet shows an empty window.
    double ms = leq_.resetRequested.load(kRelaxed) ? 0.0 : leq_.leqMeanSquare.load(kRelaxed);
    // Written as a negation so that a NaN becomes 0 too; ms <= 0.0 would let it through.
    if (!(ms > 0.0)) ms = 0.0;
    ms = resolvedMeanSquare(ms);
    return float(splDbFromRms(std::sqrt(ms)) + tlBandCorrectionDb(tlWeighting.load(kRelaxed)));
}

// Smooths the RMS, not the mean square as fastSlowLevel does, and with the Slow weights: an old 1
// and a new 2 give 0.819 + 0.363 = 1.181. No value comes back when no samples arrived, and the
// caller then leaves the text as it is.
std::optional<float> TrafficLightSPL::realTimeLevel() {
    const auto [count, sum] = takeTogether<2>({&tlRtSampleCount, &tlRtSumSquares});
    if (count == 0.0) return std::nullopt;
    const float c = float(count);
    const float rms = float(resolvedRms(0.818730753 * tlRtRms.load(kRelaxed) + 0.181269247 * std::sqrt(sum / c)));
    tlRtRms.store(rms, kRelaxed);
    return float(splDbFromRms(rms) + tlBandCorrectionDb(tlWeighting.load(kRelaxed)));
}

// One tick. The thresholds for the present time are set before the level is judged, and the
// history is written before the upload looks at it, so both work on this tick's values.
void TrafficLightSPL::updateBargraph() {
    if (closed_) return;
    // Time and link statistics. The local time is read only when the epoch's second moved on
    // (each reading looks the time zone up again); everything shown of it goes by the second.
    const qint64 epochSecond = platform::currentMSecsSinceEpoch() / 1000;
    if (epochSecond != localEpochSecond_) {
        localNow_ = platform::currentDateTime();
        // Taken from localNow_, not from epochSecond: if the second turns between the two
        // readings, the stored second still matches the stored time.
        localEpochSecond_ = localNow_.toSecsSinceEpoch();
    }
    const QDateTime& now = localNow_;
    const int clockSecond = now.time().msecsSinceStartOfDay() / 1000;
    if (clockSecond != shownClockSecond_) {
        shownClockSecond_ = clockSecond;
        timeField_->setText(GeneratorPanel::localTimeString(now));
    }
    debugLabel_->setText(linkStatisticsText());
    // Level control.
    if (slc_->active) {
        const float att = slc_->attenuationDb();
        // Up to 1 dB of attenuation is shown as Off. Above that, int() cuts the fraction: 2.9 dB
        // reads as 2.
        if (att > 1.0f)
            levelControlLabel_->setText(QString::asprintf("%s Level Control -%2d dB %3.0f %3.0f %5.5f",
                                                          qPrintable(slc_->timeDescription()), int(att),
                                                          double(slcLevelDb.load(kRelaxed)),
                                                          double(slcThresholdDb.load(kRelaxed)),
                                                          slcAppliedGain.load(kRelaxed)));
        else
            levelControlLabel_->setText(QString::asprintf("%s Level Control Off %3.0f %3.0f %f",
                                                          qPrintable(slc_->timeDescription()),
                                                          double(slcLevelDb.load(kRelaxed)),
                                                          double(slcThresholdDb.load(kRelaxed)),
                                                          slcAppliedGain.load(kRelaxed)));
        levelControlLabel_->show();
    } else {
        levelControlLabel_->hide();
    }
    // Thresholds of the zone in force; the level control limits at the current red.
    tlModel_->setLevelsForTimezone(now, localEpochSecond_);
    updateLevelControls();
    // Background.
    if (!fullScreenColor_)
        applyBackground(toQColor(highContrastMode.load(kRelaxed) ? Colors::lightBkgColor() : Colors::darkBkgColor()));
    // Overload: lit while the hold counts down.
    int32_t hold = clipHoldTicks.load(kRelaxed);
    // Shown before the count goes down, so a hold of 3 keeps the label lit for three ticks, about
    // 0.6 s.
    overloadLabel_->setVisible(hold > 0);
    // Takes one off without losing a hold set again in between: a failed exchange reloads the
    // current value into hold and the loop tries with that. It stops at 0, so the count never
    // turns negative here.
    while (hold > 0 && !clipHoldTicks.compare_exchange_weak(hold, hold - 1, kRelaxed)) {}
    // Second flag.
    bool newSecond = false;
    // The counter runs from 0 to 4, which makes every fifth tick, at 0.2 s each, the start of a
    // new second.
    if (leqNewSecCounter_ > 3) {
        newSecond = true;
        leqNewSecCounter_ = 0;
    } else {
        ++leqNewSecCounter_;
    }
    const int32_t mode = tlDecayMode.load(kRelaxed);
    realTimeSplLabel_->setVisible(mode >= TrafficLightLeqFirst);
    realTimeSplLabelCurrent_->setVisible(mode >= TrafficLightLeqFirst);
    // exchange reads and clears in one step, so an error is logged once and one arriving just
    // afterwards is kept for the next tick.
    if (const int32_t err = leq_.renderError.exchange(0, kRelaxed)) platform::logf("PerformThru: error %d", int(err));
    if (leq_.oversizedBuffers.exchange(0, kRelaxed))
        platform::logf(
            " *************************************************_____________________------- inNumberFrames * 4 "
            ">= kInputBufferSize * 4");
    // 7..10. The level.
    if (barSampleCount.load(kRelaxed) != 0.0) {
        // Reached only when samples have arrived. Otherwise number, lamp and history stay as they
        // are, while the clock, battery and upload carry on.
        if (mode < TrafficLightLeqFirst) {
            const float level = fastSlowLevel();
            dbValue_->setText(level > -100.0f ? QString::asprintf("%2.0f", double(level)) : QString());
            // The history takes the level of this one tick as the second's value; the other four
            // ticks are not averaged in.
            if (newSecond) writeHistory(level);
            setLightForLevel(level, true);
            restLeqButton_->hide();
            leqTimeTitleLabel_->hide();
            leqTimeLabel_->hide();
        } else {
            if (leq_.restarted.exchange(0, kRelaxed)) {
                // The callback restarted a full window; the rest of the reset is ours.
                leqTimer_ = 0;
                tlSumSquares.store(0.0, kRelaxed);
                // Done before writeHistory below, so that this second can become the first of the
                // new history and not the last of the old.
                resetRemoteLogging();
                leqTimeLabel_->setText("00:00:00");
            }
            const float level = leqLevel();
            if (newSecond) writeHistory(level);
            dbValue_->setText(level > -100.0f ? QString::asprintf("%3.0f", double(level)) : QString());
            const std::optional<float> rt = realTimeLevel();
            const int32_t w = tlWeighting.load(kRelaxed);
            // The real-time format is used for weightings up to 6 only. The level is computed in
            // any case, so its smoothing continues.
            if (rt && w <= 6)
                realTimeSplLabel_->setText(QString::asprintf(qPrintable(trafficLightRealTimeFormat(w)), double(*rt)));
            setLightForLevel(level, false);
            // Counts only ticks that had samples, so the elapsed time stands still while no audio
            // arrives.
            ++leqTimer_;
            const int32_t L = tlLeqSeconds.load(kRelaxed);
            // Five ticks make a second, and the time stops at the window's length: with L = 3600,
            // 20000 ticks are 4000 s but show as 01:00:00.
            elapsedSeconds_ = int32_t(std::min<int64_t>(L, leqTimer_ / 5));
            const QString elapsed = QString::asprintf("%02d:%02d:%02d", elapsedSeconds_ / 3600,
                                                      (elapsedSeconds_ % 3600) / 60, elapsedSeconds_ % 60);
            leqTimeTitleLabel_->setText(leq_.leqBufferFull.load(kRelaxed) ? platform::localized("LeqForLastKey")
                                                                          : platform::localized("Elapsed Time:"));
            // Modes below 7 hide the elapsed time and the reset button, although the timer goes on
            // counting.
            const bool longLeq = mode >= 7;
            restLeqButton_->setVisible(longLeq);
            leqTimeTitleLabel_->setVisible(longLeq);
            leqTimeLabel_->setVisible(longLeq);
            if (longLeq) leqTimeLabel_->setText(elapsed);
        }
        if (sharedGeneratorPanel) rangeLabel_->setText(sharedGeneratorPanel->inputSourceText());
        dbLabel_->setText(trafficLightUnitLabel(tlWeighting.load(kRelaxed)));
    }
    // Battery dot.
    if (sharedGeneratorPanel) sharedGeneratorPanel->updateBatteryLevel(batteryLevelImageview_);
    if (newSecond) {
        syncCurrentSplGraphToRemoteLogFlush(false);
        uploadNewSeconds();
    }
}

// Can be called from another thread; the work then moves to the main thread. The QPointer turns
// null if the screen is deleted before the queued call runs.
void TrafficLightSPL::resetLeq() {
    if (closed_) return;
    if (platform::isMainThread())
        doResetLeq();
    else
        platform::runOnMain([self = QPointer<TrafficLightSPL>(this)] {
            if (self) self->resetLeq();
        });
}

// Clears the display's own sums and timers directly, but only asks for the window to be cleared,
// because a running callback could be writing it at the same moment.
void TrafficLightSPL::doResetLeq() {
    if (closed_) return;
    ++leqResets_;
    tlSumSquares.store(0.0, kRelaxed);
    barSampleCount.store(0.0, kRelaxed);
    leqTimer_ = 0;
    elapsedSeconds_ = 0;
    // The window, its sums and the level control's window are the callback's to clear.
    leq_.restarted.store(0, kRelaxed);
    // Raised after restarted is cleared, so that a restart noted before this reset does not start
    // the history over a second time.
    leq_.resetRequested.store(1, kRelaxed);
    if (!audio_.running()) {
        // No callback to serve it: nothing runs on the window now, so clear it here.
        leq_.resetRequested.store(0, kRelaxed);
        leq_.leqBufferIndex.store(0, kRelaxed);
        leq_.leqBufferFull.store(0, kRelaxed);
        leq_.leqSum.store(0.0, kRelaxed);
        leq_.leqHeldSeconds.store(0, kRelaxed);
        leq_.leqMeanSquare.store(0.0, kRelaxed);
        leq_.leqSecSum.store(0.0, kRelaxed);
        leq_.leqSecSamples.store(0, kRelaxed);
        slcWindowSumSquares.store(0.0, kRelaxed);
    }
    resetRemoteLogging();
    // The label exists only once buildViews has run.
    if (leqTimeLabel_) leqTimeLabel_->setText("00:00:00");
}

// leqStartDate_ is the time of second 0 in the history, and the upload dates its points from it.
// Date, index and count must therefore change together, or levels would be logged at wrong times.
void TrafficLightSPL::resetRemoteLogging() {
    leqStartDate_ = platform::currentDateTime();
    micOffset_ = currentInputCalOffsetDb();
    leqPointIndex_ = 0;
    historySeconds_ = 0;
}

void TrafficLightSPL::resetLeqButtonPressed() {
    auto alert = platform::Alert::make(platform::localized("ResetLeqKey"), platform::localized("ResetLeqMessageKey"));
    // The alert may still be open when the screen has gone, so its action checks a QPointer and
    // does not capture this.
    QPointer<TrafficLightSPL> self(this);
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->resetLeq();
    });
    platform::Alert::present(alert);
}

// The settings screen is made once and reused. Its model and level control pointers are borrowed;
// this screen keeps owning both.
void TrafficLightSPL::setupButtonPressed() {
    if (!trafficLightSetupVC_) {
        trafficLightSetupVC_ = new TrafficLightSetupVC(this);
        trafficLightSetupVC_->hide();
    }
    trafficLightSetupVC_->tlModel = tlModel_.get();
    trafficLightSetupVC_->slc = slc_.get();
    trafficLightSetupVC_->setModalPresentationStyle(isIPad.load(kRelaxed)
                                                        ? platform::ModalPresentationStyle::FormSheet
                                                        : platform::ModalPresentationStyle::FullScreen);
    presentViewController(trafficLightSetupVC_, true);
}

// Order matters: the last seconds are handed over while the log and history are intact, then
// timer, waits and observers stop, then the unit, and only then is the ring freed. The check on
// closed_ makes a second press harmless.
void TrafficLightSPL::doneButtonPressed() {
    if (closed_) return;
    UIMods::stopMonitoringOrientation(this);
    turnOffAccessories();
    syncCurrentSplGraphToRemoteLogFlush(true);
    uploadNewSeconds(true);  // the seconds of the last, unfinished batch
    audioBitMode24.store(0, kRelaxed);
    sendRemoteBitDepth(0);
    bargraphTimer_.stop();
    loadWait_.cancel();
    ploverboxWait_.cancel();
    observers_.clear();
    audio_.stopObserving();
    shutdownAudioUnits();
    // The callback has returned for good: the ring can go.
    leq_.leqBuffer.store(nullptr, std::memory_order_release);
    ring_.reset();
    // From here on, the tick, the resets and late callbacks that test closed_ return at once.
    closed_ = true;
    if (currentTrafficLight == this) currentTrafficLight = nullptr;
    // Kept last, so nothing of this object is used once the delegate has dismissed it.
    if (delegate_) delegate_->dismissSPLChildModalVC(0);
}

// Decides whether a batch is due. With a start at 12:00:00 and 61 seconds held, end is 12:01:00,
// so 60 s are pending, or 30 if the log has confirmed up to 12:00:30. Less than
// kRemoteLogBatchSeconds waits for more unless flush is set. addingSecsNow_ keeps a second upload
// from starting before the first is answered.
void TrafficLightSPL::uploadNewSeconds(bool flush) {
    if (!remoteLog_ || addingSecsNow_ || !remoteLog_->loggingEnabled() || !remoteLog_->loggedIn()) return;
    // Offline the seconds wait in the history (the client's gate would raise its alert every second).
    if (!GeneratorPanel::connectedToNetwork() || historySeconds_ < 1) return;
    const QDateTime end = leqStartDate_.addSecs(historySeconds_ - 1);
    // A confirmation older than the history's start belongs to a history since reset and says
    // nothing about the present one.
    const bool confirmed = lastRemoteLogUpdate_.isValid() && lastRemoteLogUpdate_ >= leqStartDate_;
    const int64_t pending = confirmed ? lastRemoteLogUpdate_.secsTo(end) : leqStartDate_.secsTo(end);
    if (!flush && pending < kRemoteLogBatchSeconds) return;
    leqEndDate_ = end;
    addBkgSplSecs();
}

// Copies the unconfirmed seconds out of the ring and hands them to the log client. addingSecsNow_
// stays set until bkgAddSplComplete clears it, so an exit without sending has to clear it here.
void TrafficLightSPL::addBkgSplSecs() {
    addingSecsNow_ = true;
    // A confirmation from before the history started again does not count.
    if (lastRemoteLogUpdate_.isValid() && lastRemoteLogUpdate_ < leqStartDate_) lastRemoteLogUpdate_ = QDateTime();
    int64_t n;
    QDateTime first;
    if (lastRemoteLogUpdate_.isValid()) {
        // Continues just after the last confirmed second. Start 12:00:00, confirmed to 12:00:29
        // and end 12:01:00 give n = 31 and first = 12:00:30; k is then 30, and the batch covers
        // seconds 30 to 60.
        n = lastRemoteLogUpdate_.secsTo(leqEndDate_);
        first = lastRemoteLogUpdate_.addSecs(1);
    } else {
        n = leqStartDate_.secsTo(leqEndDate_);
        first = leqStartDate_;
    }
    const int64_t k = leqStartDate_.secsTo(first);
    if (n > kRemoteLogPoints) {
        // One batch at a time: the rest goes once this one is confirmed.
        platform::logf("adding too many points: %d", int(n));
        n = kRemoteLogPoints;
    }
    // No request means no completion notice, so the flag must be released now or uploads would
    // stay blocked.
    if (n <= 0) {
        addingSecsNow_ = false;
        return;
    }
    remoteLogBuffer_.assign(size_t(std::max<int64_t>(n, 0)), 0.0f);
    // k counts from the history's start and can exceed the ring, so it is wrapped. Adding
    // kHistorySeconds before the second remainder keeps the index valid for a negative sum as
    // well: -1 becomes the last slot.
    for (int64_t i = 0; i < n; ++i)
        remoteLogBuffer_[size_t(i)] =
            leqPoint_.empty() ? 0.0f
                              : leqPoint_[size_t(((k + i) % kHistorySeconds + kHistorySeconds) % kHistorySeconds)];
    platform::logf("addBkgSplSecs at %s,index=%d, numPts=%d, pt[0]=%g", qPrintable(first.toString(Qt::ISODate)), int(k),
                   int(n), remoteLogBuffer_.empty() ? 0.0 : double(remoteLogBuffer_[0]));
    if (!remoteLog_) {
        addingSecsNow_ = false;
        return;
    }
    auto client = remoteLog_;
    // The lambda holds the client and its own copy of the levels, so the upload does not depend on
    // this screen or on remoteLogBuffer_, which the next batch overwrites.
    client->perform([client, levels = remoteLogBuffer_, first] {
        client->addSplRecordsAt(first, levels.data(), int32_t(levels.size()), 1);
    });
}

void TrafficLightSPL::remoteLogging() {
    // Without a client or a connection the button does nothing.
    if (!remoteLog_ || !remoteLog_->isInternetAvailable()) return;
    auto* vc = new RemoteLoggingVC(remoteLog_, this);
    vc->setModalPresentationStyle(isIPad.load(kRelaxed) ? platform::ModalPresentationStyle::FormSheet
                                                        : platform::ModalPresentationStyle::FullScreen);
    presentViewController(vc, true);
}

void TrafficLightSPL::bkgAddSplComplete(const platform::Notification& n) {
    if (!addingSecsNow_) return;  // the account screen's own test upload
    const int numSent = n.userInfo.value("numSent").toInt();
    const QDateTime lastDate = n.userInfo.value("lastDate").toDateTime();
    platform::logf("%d spl records added at %s", numSent, qPrintable(lastDate.toString(Qt::ISODate)));
    // With nothing sent the date stays put, so the next upload offers the same seconds again. The
    // flag is cleared either way, which lets that upload start.
    if (numSent > 0) lastRemoteLogUpdate_ = lastDate;
    addingSecsNow_ = false;
}

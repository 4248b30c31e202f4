/*
 * Drives an on-screen sound level meter: a needle and two figures on a panel image, a range knob,
 * and switches for weighting and speed. The audio unit's render callback gets this screen as its
 * context, while a 0.05 s display timer refreshes the readings, redraws needle and labels and lets
 * the knob glide. The controls write atomics and stored defaults, which setupGraphics reads back.
 * Mouse, wheel and key input arrives through eventFilter. meterViewWidth_ must be known before
 * graphics are built or placed, and the unit is shut down before a screen that builds its own
 * opens.
 */
#include "meters/spl/SplMeterViewController.h"

#include <algorithm>
#include <cmath>

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QFont>
#include <QFontMetricsF>
#include <QLabel>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QKeyEvent>
#include <QWheelEvent>

#include "link/news/GeneratorPanelNews.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/MeterImageView.h"
#include "meters/spl/MeterImages.h"
#include "meters/spl/SplMeterRender.h"
#include "link/servers/ModalSPLChildViewControllerDelegate.h"
#include "meters/spl/SplMeterServices.h"
#include "meters/spl/splMeterUtil.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/WallClock.h"
// --- wrench menu includes ---
#include <map>
#include <QPointer>
#include "meters/spl/SPLInfoViewController.h"
#include "platform/Dispatch.h"
#include "core/ui/NavController.h"
#include "generator/screen/GenViewController.h"
#include "meters/trafficlight/TrafficLightSPL.h"
#include "meters/level/LevelViewController.h"
#include "meters/spl/SplSaveRecallDelegate.h"
#include "meters/MeterSettingKeys.h"
// --- end wrench menu includes ---

namespace {

constexpr int kDetents = 11;
// These two give the fallback aspect, 844 / 390 or about 2.16. The width is also the scale at
// which buttonRect draws button images at their natural size.
constexpr float kTabletMeterWidth = 390.0f;
constexpr float kTabletMeterHeight = 844.0f;

// Shared by every meter instance: a repeated detent is not stored again.
int lastRangeSetValue = -1;

// The instrument's height over its width, as its panel image gives it.
float meterAspect() {
    const QSizeF s = MeterImages::imageSize("meterBKG6.png");
    // isEmpty covers a zero width as well as a zero height, so neither this division nor the one
    // by the aspect in fittedMeterWidth can divide by zero.
    return s.isEmpty() ? kTabletMeterHeight / kTabletMeterWidth : float(s.height() / s.width());
}

// Takes a long long so that a stored value is clamped before it is narrowed. 2^32 + 3 gives 10
// here, where narrowing first would give 3; a negative value gives 0.
int clampDetent(long long v) { return int(std::clamp<long long>(v, 0, kDetents - 1)); }

// A stored weighting other than A (1) reads as C (2), which is what the switch shows for it.
int32_t storedWeighting() {
    const long long v = platform::Defaults::standard().integerForKey(meterkeys::kFilterValue);
    return v == 1 ? 1 : 2;
}

// The needle's timer; the unit's buffers are handed over at its pace too.
constexpr double kDisplayInterval = 0.05;

ScreenAudio::Spec meterAudioSpec() {
    ScreenAudio::Spec spec;
    spec.displayInterval = kDisplayInterval;
    return spec;
}

}  // namespace

SplMeterViewController::SplMeterViewController(QWidget* parent)
    : ViewController(parent), audio_(this, meterAudioSpec()) {
    setObjectName("SplMeterViewController");
    setTitle("SPL Meter");
    setStyleSheet("SplMeterViewController { background-color: black; }");
    // Bound by reference because the callback and the start hook are added to the spec after
    // audio_ has been constructed. Both use this screen, so they have to be in place before
    // viewDidLoad starts audio.
    auto& spec = audio_.spec();
    spec.input = {splMeterRenderCallback, this};
    spec.started = [this] { setupSampleRate(); };
}

SplMeterViewController::~SplMeterViewController() {
    // The delayed reset and the timer both hold lambdas that capture this, so both are stopped
    // before the members they use go away.
    doubleTapReset_.cancel();
    bargraphTimer_.reset();
    // The render callback's context is this screen: the unit goes before the screen does.
    shutdownAudioUnits();
}

// One detent is 30 degrees, so detent 3 stands at 90 and the last, 10, at 300. That end is also
// the upper clamp in moveRangeKnob, so a change of spacing or detent count has to be made there
// too.
float SplMeterViewController::knobAngleForDetent(int detent) { return 30.0f * float(clampDetent(detent)); }
// Ranges rise in steps of 10 from 40: detent 0 gives 40, detent 3 gives 70 and detent 10 gives
// 140. Out-of-range detents take the nearest end.
float SplMeterViewController::rangeForDetent(int detent) { return 40.0f + 10.0f * float(clampDetent(detent)); }
int SplMeterViewController::lastRangeSet() { return lastRangeSetValue; }
// Back to -1, which no clamped detent can equal, so the next setRange on any meter goes through in
// full.
void SplMeterViewController::resetLastRangeSetForTesting() { lastRangeSetValue = -1; }

int SplMeterViewController::supportedInterfaceOrientations() const { return splmeter::isTablet() ? 30 : 2; }

// ---------------------------------------------------------------------------------------------
// View life cycle

void SplMeterViewController::viewDidLoad() {
    // The launch handler normally ran start-up already; this request then returns at once.
    if (const auto& startup = splmeter::startupRoutine()) startup();

    // Checked before any widget is made, because a missing image ends the program: qFatal does not
    // return. The names go to the platform log first so that they are recorded there as well.
    const QStringList missing = MeterImages::missingMeterImages();
    if (!missing.isEmpty()) {
        platform::logf("meter images missing: %s", qPrintable(missing.join(", ")));
        qFatal("meter images missing: %s", qPrintable(missing.join(", ")));
    }

    meterView_ = new QWidget(this);
    meterView_->setObjectName("meterView");
    // Presses, drags, double clicks and wheel turns are handled in eventFilter rather than in a
    // widget subclass, so without this filter the instrument would not react to the mouse.
    meterView_->installEventFilter(this);
    layoutMeterView();
    meterView_->show();

    startAudioRunning();
    resetMeterFilter();
    readInputGainSetting();
    setNotif();
    observeInterruptions();
    orientationMonitoring_ = true;
}

void SplMeterViewController::viewWillAppear(bool) {
    resetMeterFilter();
    if (loadingLabel_) loadingLabel_->hide();
    // Clearing the flag makes viewDidLayoutSubviews run setupGraphics again, so settings stored
    // while another screen was in front are picked up. The widgets themselves are kept.
    viewWasSetup_ = false;
    viewDidLayoutSubviews();
}

void SplMeterViewController::viewDidAppear(bool) {
    // Releases the hold set by viewWillDisappear. A timer that was started while the meter was
    // covered begins to tick from here.
    holdDisplay(false);
    if (loadingLabel_) loadingLabel_->hide();
    if (audioStarted_) activateView();
    showButtons();
    changeToOrientation();
}

void SplMeterViewController::viewWillDisappear(bool) {
    deactivateView();
    // Holds the ticks rather than destroying the timer, so viewDidAppear only has to release it.
    holdDisplay(true);
}

void SplMeterViewController::viewWillTransitionToSize(QSize) { changeToOrientation(); }

void SplMeterViewController::viewDidLayoutSubviews() {
    // Runs once per appearance: viewWillAppear clears the flag and the line below sets it. Later
    // size changes go through resizeEvent instead.
    if (viewWasSetup_ || !meterView_) return;
    // Returns without setting viewWasSetup_, so set-up is tried again on a later call, once the
    // view has a parent.
    if (splmeter::isTablet() && !parentWidget()) return;
    // The width comes first, as every frame and font size in setupGraphics is a fraction of it or
    // of the height derived from it.
    meterViewWidth_ = fittedMeterWidth();
    viewWasSetup_ = true;
    layoutMeterView();
    setupGraphics();
}

void SplMeterViewController::resizeEvent(QResizeEvent* e) {
    ViewController::resizeEvent(e);
    layoutMeterView();
    if (!viewWasSetup_) {
        // Covers a set-up that could not be done during viewWillAppear. Before the view is loaded
        // and on screen a resize only moves the instrument's container.
        if (isViewLoaded() && isAppeared()) viewDidLayoutSubviews();
        return;
    }
    // The instrument follows the view's new size.
    const float fitted = fittedMeterWidth();
    // Exact comparison is enough here: the same view size yields the same float. A resize that
    // changes only the slack around the instrument moves the container, done above, without
    // placing every child again. A zero width is ignored, so the last usable layout stays.
    if (fitted != meterViewWidth_ && width() > 0) {
        meterViewWidth_ = fitted;
        layoutMeterView();
        placeGraphics();
    }
}

float SplMeterViewController::fittedMeterWidth() const {
    // On a phone the instrument spans the view's width. Elsewhere it is as large as the view
    // holds at the panel's aspect, centred: whole, and filling the view's height or width.
    if (!splmeter::isTablet()) return float(width());
    // With an aspect of 2, a view of 1000 by 800 gives min(1000, 400) = 400, so height is the
    // limit; one of 300 by 800 gives 300, so width is. The floor of 1 keeps later sizes positive
    // when the view has no height yet.
    return std::max(1.0f, std::min(float(width()), float(height()) / meterAspect()));
}

void SplMeterViewController::layoutMeterView() {
    if (!meterView_) return;
    if (splmeter::isTablet()) {
        const float w = fittedMeterWidth();
        const int iw = int(std::lround(w));
        // Rounding the width and height separately could make the instrument a pixel taller than
        // the view, so the height is capped at the view's own.
        const int ih = std::min(height(), int(std::lround(w * meterAspect())));
        meterView_->setGeometry((width() - iw) / 2, (height() - ih) / 2, iw, ih);
    } else {
        meterView_->setGeometry(rect());
    }
}

void SplMeterViewController::changeToOrientation() { assignGraphics(splmeter::screenSize()); }

void SplMeterViewController::assignGraphics(QSizeF size) {
    // updateLabels reads this flag to choose the wording of the figures. A square screen counts as
    // portrait.
    isLandscape_ = size.width() > size.height();
    if (needle_) needle_->setImageNamed("needle.png");
    if (shadow_) shadow_->setImageNamed("needleShadow.png");
}

// ---------------------------------------------------------------------------------------------
// Layout

QFont SplMeterViewController::meterFont(float size) const {
    QFont f;
    // The families are tried in order, so a system without the first still gets a narrow or plain
    // sans face. Widths can differ between them, which is why fitFigure measures text instead of
    // assuming a width.
    f.setFamilies({"Trebuchet MS", "DejaVu Sans Condensed", "DejaVu Sans", "Sans Serif"});
    f.setBold(true);
    // Qt accepts only pixel sizes above zero, so very small layouts are held at 1.
    f.setPixelSize(std::max(1, int(std::lround(size))));
    return f;
}

namespace {
// Describes a label relative to the instrument, so that it scales with it. x and y are the centre
// as fractions of width and height, sizeDiv divides the base font size of height / 25, and
// widthFraction is the box width as a share of the instrument's width.
struct LabelSpec {
    float x, y, alpha, sizeDiv;
    QColor color;
    float widthFraction;
    float heightFactor = 1.5f;  // box height in font sizes
};
// The two figures' boxes meet between them and never overlap; a long figure shrinks its font.
const LabelSpec kMaxLabel{0.4f, 0.335f, 0.55f, 1.0f, QColor(0, 0, 0), 0.27f, 1.2f};
// With a width of 0.27 the maximum spans 0.265 to 0.535 and this figure 0.545 to 0.815, leaving a
// gap of 0.01. Moving or widening either one has to keep that gap.
const LabelSpec kDbLabel{0.68f, 0.335f, 0.55f, 1.0f, QColor(0, 0, 0), 0.27f, 1.2f};
// "MAX" under the maximum, where the figure itself does not say it.
const LabelSpec kMaxCaption{0.4f, 0.369f, 0.55f, 2.5f, QColor(0, 0, 0), 0.27f, 1.2f};
const LabelSpec kRangeLabel{0.5f, 0.02f, 0.85f, 1.75f, QColor::fromRgbF(0.667f, 0.667f, 0.667f), 0.7f};
const LabelSpec kDebugLabel{0.5f, 0.045f, 0.85f, 2.5f, QColor::fromRgbF(0.667f, 0.667f, 0.667f), 0.6f};
const LabelSpec kLoadingLabel{0.5f, 0.5f, 1.0f, 1.75f, QColor::fromRgbF(0.667f, 0.667f, 0.667f), 0.8f};

// At a height of 1000 the base size is 40. The caption, with divisor 2.5 and height factor 1.2,
// gets a font size of 16 and a box 19.2 high, centred on its point.
QRectF labelRect(const LabelSpec& s, float w, float h) {
    const float size = (h / 25.0f) / s.sizeDiv;
    const float lw = s.widthFraction * w;
    const float lh = size * s.heightFactor;
    return QRectF(s.x * w - lw / 2, s.y * h - lh / 2, lw, lh);
}

// Unlike a label's point, x and y here are the top left corner. The image's natural size is scaled
// by w / 390, so at w = 780 the 44 by 44 fallback becomes 88 by 88.
QRectF buttonRect(float x, float y, const QString& image, float w, float h) {
    QSizeF size = MeterImages::imageSize(image);
    if (size.isEmpty()) size = QSizeF(44, 44);
    size *= w / kTabletMeterWidth;
    return QRectF(x * w, y * h, size.width(), size.height());
}
}  // namespace

MeterImageView* SplMeterViewController::placePanel(const QString& image) {
    auto* v = new MeterImageView(meterView_);
    v->setImageNamed(image);
    const QSizeF s = MeterImages::imageSize(image);
    const float ratio = s.isEmpty() ? 1.0f : float(s.height() / s.width());
    // A side effect that the other place methods rely on: needles, buttons and labels use
    // meterViewHeight_, so a panel has to be placed before them. placeGraphics later sets it again
    // from the background image.
    meterViewHeight_ = meterViewWidth_ * ratio;
    v->setFrame(QRectF(0, 0, meterViewWidth_, meterViewWidth_ * ratio));
    v->show();
    return v;
}

MeterImageView* SplMeterViewController::placeNeedle(const QString& image, float offset) {
    auto* v = new MeterImageView(meterView_);
    v->setImageNamed(image);
    const QSizeF s = MeterImages::imageSize(image);
    // The length is tied to the instrument's width and the thickness follows from the image's own
    // proportions, or is a tenth of the length when the image has no size.
    const float h = 0.5f * meterViewWidth_;
    const float w = s.isEmpty() ? h * 0.1f : h * float(s.width() / s.height());
    v->setFrame(QRectF(meterViewWidth_ / 2 - w / 2 + offset, 0.27f * meterViewHeight_, w, h));
    v->show();
    return v;
}

MeterImageView* SplMeterViewController::placeKnob(const QString& image) {
    auto* v = new MeterImageView(meterView_);
    v->setImageNamed(image);
    const float side = 0.6f * meterViewWidth_;
    const float cx = meterViewWidth_ / 2 + 0.19f * meterViewWidth_;
    // The top is a fraction of the width, not of the height. At a width of 390 the knob is 234
    // square and runs from x = 152.1 to 386.1, just inside the right edge, with its top at y =
    // 351.
    v->setFrame(QRectF(cx - side / 2, 0.9f * meterViewWidth_, side, side));
    // The keyboard turns it too: Tab to it, then the arrow or page keys, one detent a press.
    v->setFocusPolicy(Qt::TabFocus);
    platform::showFocusRing(v);
    // The knob has its own filter because key events go to the focused widget, not to meterView_.
    v->installEventFilter(this);
    v->show();
    return v;
}

MeterButton* SplMeterViewController::placeButton(float x, float y, void (SplMeterViewController::*target)(),
                                                 const QString& image) {
    auto* b = new MeterButton(meterView_);
    b->setImageNamed(image);
    b->setGeometry(buttonRect(x, y, image, meterViewWidth_, meterViewHeight_).toRect());
    // The target is a member function pointer, so one helper serves all the buttons. With this as
    // the context object, Qt drops the connection when the screen is destroyed.
    connect(b, &QAbstractButton::clicked, this, [this, target] { (this->*target)(); });
    b->show();
    return b;
}

void SplMeterViewController::fitFigure(QLabel* label) const {
    if (!label) return;
    // Starts from full size on each call, not from the label's current font, so a figure that was
    // shrunk for a long text grows back when the text gets shorter.
    const float full = (meterViewHeight_ / 25.0f) / kMaxLabel.sizeDiv;
    QFont f = meterFont(full);
    // Half a digit clear at each side, so the two figures side by side never read as one.
    const qreal room = label->width() * 0.95 - QFontMetricsF(f).horizontalAdvance(QLatin1Char('0'));
    const qreal advance = QFontMetricsF(f).horizontalAdvance(label->text());
    // Text width grows roughly in line with font size, so the size is scaled by room over advance:
    // size 30 with room 90 and advance 100 becomes 27. A box too narrow for its margin ends at
    // size 1.
    if (advance > room && advance > 0) f = meterFont(std::max(1.0f, float(full * room / advance)));
    // Setting a font makes the label lay itself out again, so it is skipped when nothing changed.
    if (f != label->font()) label->setFont(f);
}

QLabel* SplMeterViewController::placeLabel(float x, float y, float alpha, float fontSize, const QColor& color) {
    auto* l = new QLabel(meterView_);
    l->setAlignment(Qt::AlignCenter);
    l->setTextFormat(Qt::PlainText);  // input and link names come from outside
    // Lets a press on a label reach the instrument beneath it, where eventFilter handles it.
    l->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    l->setFont(meterFont(fontSize));
    QColor c = color;
    c.setAlphaF(alpha);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    // A provisional box. setupGraphics calls placeGraphics right after building, and that gives
    // each label the width and height of its LabelSpec.
    const float lw = 0.3f * meterViewWidth_;
    const float lh = fontSize * 1.5f;
    l->setGeometry(QRectF(x * meterViewWidth_ - lw / 2, y * meterViewHeight_ - lh / 2, lw, lh).toRect());
    l->show();
    return l;
}

void SplMeterViewController::setupGraphics() {
    if (!loadingLabel_) {
        loadingLabel_ = new QLabel(platform::localized("LoadingKey"), this);
        loadingLabel_->setAlignment(Qt::AlignCenter);
        loadingLabel_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    loadingLabel_->show();
    // Raised on each set-up because children created later stack above it. viewDidAppear hides it
    // again.
    loadingLabel_->raise();

    // The stored settings are loaded before the switches are drawn further down, as their images
    // are chosen from these values. Relaxed order makes the store atomic without ordering any
    // other data around it.
    weightingFilterIndex.store(storedWeighting(), std::memory_order_relaxed);
    render_.fastMode.store(platform::Defaults::standard().boolForKey(meterkeys::kFastMode), std::memory_order_relaxed);
    rangeKnobIndex_ = clampDetent(platform::Defaults::standard().integerForKey(meterkeys::kRangeIndex));
    changeToOrientation();

    // The widgets are made once and kept for later appearances, which only place them again and
    // refresh their state.
    if (!graphicsBuilt_) {
        // Back to front.
        background_ = placePanel("meterBKG6.png");
        needle_ = placeNeedle("needle.png", 0.0f);
        shadow_ = placeNeedle("needleShadow.png", 0.0f);
        // Qt stacks a later sibling above an earlier one, so this panel lies over the needle and
        // its shadow. Changing the order of creation changes what covers what.
        splPanel_ = placePanel("meterPanel6.png");
        const float size = meterViewHeight_ / 25.0f;
        maxLabel_ = placeLabel(kMaxLabel.x, kMaxLabel.y, kMaxLabel.alpha, size, kMaxLabel.color);
        dbLabel_ = placeLabel(kDbLabel.x, kDbLabel.y, kDbLabel.alpha, size, kDbLabel.color);
        knob_ = placeKnob("rangeKnob6.png");
        weightingButton_ = placeButton(0.11f, 0.465f, &SplMeterViewController::weightingButtonChanged,
                                       "switchleft.png");
        decayButton_ = placeButton(0.11f, 0.79f, &SplMeterViewController::decayButtonChanged, "switchleft.png");
        infoButton_ = placeButton(0.85f, 0.02f, &SplMeterViewController::infoButtonPressed, "wrenchButton.png");
        infoButton_->setImageNamed("wrenchbutton.png");
        rangeLabel_ = placeLabel(kRangeLabel.x, kRangeLabel.y, kRangeLabel.alpha, size / 1.75f, kRangeLabel.color);
        debugLabel_ = placeLabel(kDebugLabel.x, kDebugLabel.y, kDebugLabel.alpha, size / 2.5f, kDebugLabel.color);
        batteryLevelImageview_ = new MeterImageView(meterView_);
        batteryLevelImageview_->show();
        maxCaption_ = placeLabel(kMaxCaption.x, kMaxCaption.y, kMaxCaption.alpha, size / kMaxCaption.sizeDiv,
                                 kMaxCaption.color);
        maxCaption_->setText(QStringLiteral("MAX"));
        maxCaption_->setObjectName("maxCaption");
        maxLabel_->setObjectName("maxLabel");
        dbLabel_->setObjectName("dbLabel");
        rangeLabel_->setObjectName("rangeLabel");
        debugLabel_->setObjectName("debugLabel");
        calculationProfile_ = std::make_unique<Profile>(50, QStringLiteral("SPL Calculations"));
        // Must be set before the call below, since placeGraphics returns at once while it is
        // false.
        graphicsBuilt_ = true;
    }
    // Every appearance places the same views again (the first one just made them).
    placeGraphics();

    weightingButton_->setImageNamed(weightingFilterIndex.load(std::memory_order_relaxed) == 1 ? "switchLeft.png"
                                                                                              : "switchRight.png");
    decayButton_->setImageNamed(fastMode() ? "switchRight.png" : "switchLeft.png");
    QPalette pal = debugLabel_->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgbF(0.667f, 0.667f, 0.667f));
    debugLabel_->setPalette(pal);
    // Comes last because it only sets the glide's distance. The knob has just been drawn at its
    // present angle and turns to the stored detent over the following timer ticks.
    initRangeKnob();
}

// Recomputes every frame from meterViewWidth_ alone, so it can run at any time after building: on
// each set-up and after a resize. The fractions repeat those of the place methods and have to be
// changed in both.
void SplMeterViewController::placeGraphics() {
    if (!graphicsBuilt_) return;
    const float w = meterViewWidth_;
    const QSizeF bs = MeterImages::imageSize("meterBKG6.png");
    const float ratio = bs.isEmpty() ? 1.0f : float(bs.height() / bs.width());
    meterViewHeight_ = w * ratio;
    const float h = meterViewHeight_;
    background_->setFrame(QRectF(0, 0, w, h));
    splPanel_->setFrame(QRectF(0, 0, w, h));
    for (MeterImageView* n : {needle_, shadow_}) {
        const QSizeF s = MeterImages::imageSize(n->imageName());
        const float nh = 0.5f * w;
        const float nw = s.isEmpty() ? nh * 0.1f : nh * float(s.width() / s.height());
        n->setFrame(QRectF(w / 2 - nw / 2, 0.27f * h, nw, nh));
    }
    const float side = 0.6f * w;
    knob_->setFrame(QRectF(w / 2 + 0.19f * w - side / 2, 0.9f * w, side, side));
    weightingButton_->setGeometry(buttonRect(0.11f, 0.465f, "switchLeft.png", w, h).toRect());
    decayButton_->setGeometry(buttonRect(0.11f, 0.79f, "switchLeft.png", w, h).toRect());
    infoButton_->setGeometry(buttonRect(0.85f, 0.02f, "wrenchbutton.png", w, h).toRect());
    const float size = h / 25.0f;
    const std::pair<QLabel*, const LabelSpec*> labels[] = {{maxLabel_, &kMaxLabel},
                                                           {dbLabel_, &kDbLabel},
                                                           {rangeLabel_, &kRangeLabel},
                                                           {debugLabel_, &kDebugLabel},
                                                           {maxCaption_, &kMaxCaption}};
    for (const auto& [label, spec] : labels) {
        label->setFont(meterFont(size / spec->sizeDiv));
        label->setGeometry(labelRect(*spec, w, h).toRect());
    }
    // Has to follow the loop, because fitFigure measures against the label's new width and may
    // replace the full-size font just set.
    fitFigure(maxLabel_);
    fitFigure(dbLabel_);
    batteryLevelImageview_->setFrame(QRectF(0.04f * w, 0.015f * h, 0.05f * w, 0.05f * w));
    if (loadingLabel_) {
        loadingLabel_->setFont(meterFont(size / kLoadingLabel.sizeDiv));
        // This label belongs to the view, not to the instrument, so it spans the view's full width
        // in a band 40 high around the middle.
        loadingLabel_->setGeometry(QRect(0, height() / 2 - 20, width(), 40));
    }
    // The frames have just changed, so needles and knob are drawn again at their current values
    // instead of waiting for the next tick, which may be held.
    splMeterUtil::drawPointer(needle_, currentDb_, currentRange_);
    splMeterUtil::drawPointer(shadow_, currentDb_, currentRange_);
    splMeterUtil::rotatImage(knob_, -rangeKnobAngle_);
}

// ---------------------------------------------------------------------------------------------
// Display

void SplMeterViewController::startTimer() {
    // A second call while a timer exists changes nothing, so callers need not check and two timers
    // cannot run side by side.
    if (bargraphTimer_) return;
    bargraphTimer_ = std::make_unique<platform::DisplayTimer>();
    // Covered by another screen the meter shows nothing: its ticks wait until it is in front.
    bargraphTimer_->setHeld(displayHeld_);
    bargraphTimer_->start(kDisplayInterval, [this] { updateBargraph(); });
}

void SplMeterViewController::holdDisplay(bool held) {
    // Remembered as well as passed on, so that a timer made later by startTimer begins in the
    // right state.
    displayHeld_ = held;
    if (bargraphTimer_) bargraphTimer_->setHeld(held);
}

void SplMeterViewController::updateBargraph() {
    // The audio thread only latches a failed render; the log line is written here.
    if (const int32_t err = render_.renderError.exchange(0, std::memory_order_relaxed))
        platform::logf("PerformThru: error %d", int(err));
    updateSplData();
    splMeterUtil::drawPointer(needle_, currentDb_, currentRange_);
    splMeterUtil::drawPointer(shadow_, currentDb_, currentRange_);
    // Four ticks of 0.05 s make 0.2 s, so the figures change five times a second, slow enough to
    // read, while the needle moves on every tick.
    if (++bargraphTicks_ % 4 == 0) updateLabels();
    settleKnob();
}

void SplMeterViewController::updateLabels() {
    const bool wideLandscapePhone = !splmeter::isTablet() && isLandscape_ && !splmeter::screenIsFourInch() &&
                                    !splmeter::screenIsStandardIPhone() && !splmeter::screenIsPlusClass();
    if (maxLabel_ && dbLabel_) {
        // A figure that reads the same is left alone: nothing of it is measured or drawn again.
        const auto showFigure = [this](QLabel* label, const QString& text) {
            if (label->text() == text) return;
            label->setText(text);
            fitFigure(label);
        };
        if (wideLandscapePhone) {
            showFigure(maxLabel_, QString::asprintf("MAX %3.1f", double(maxDb_)));
            showFigure(dbLabel_, QString::asprintf("%3.1f dB", double(currentDb_)));
        } else {
            showFigure(maxLabel_, QString::asprintf("%3.1f", double(maxDb_)));
            showFigure(dbLabel_, QString::asprintf("%3.1f", double(currentDb_)));
        }
        // In the wide landscape layout the figure carries the word itself, as in "MAX 85.3", so
        // the separate caption is hidden to avoid saying it twice.
        maxCaption_->setVisible(!wideLandscapePhone);
    }
    // Every eleventh update is 11 x 0.2 s, so the input name, remote statistics and battery are
    // refreshed about every 2.2 seconds.
    if (++labelUpdates_ % 11 == 0) {
        if (rangeLabel_) {
            // A long input name is cut at its end rather than at both edges of the label.
            const QString text = splmeter::inputSourceText();
            rangeLabel_->setText(rangeLabel_->fontMetrics().elidedText(text, Qt::ElideRight, rangeLabel_->width()));
            // The tooltip keeps the full name, which the label may show cut short.
            rangeLabel_->setToolTip(text);
        }
        if (debugLabel_) debugLabel_->setText(splmeter::remoteStatsText());
        splmeter::updateBatteryLevel(batteryLevelImageview_);
    }
}

void SplMeterViewController::showButtons() {
    if (weightingButton_)
        weightingButton_->setImageNamed(weightingFilterIndex.load(std::memory_order_relaxed) == 1 ? "switchLeft.png"
                                                                                                  : "switchRight.png");
    if (decayButton_) decayButton_->setImageNamed(fastMode() ? "switchRight.png" : "switchLeft.png");
}

void SplMeterViewController::updateSplLabel(const QString& text) {
    if (splLabel_) splLabel_->setText(text);
    if (splLabel2_) splLabel2_->setText(text);
}

void SplMeterViewController::updateClipAlpha(double alpha) {
    for (MeterImageView* v : {clipImage_, clipImage2_})
        if (v) v->setWindowOpacity(alpha);
}

// ---------------------------------------------------------------------------------------------
// Controls

void SplMeterViewController::weightingButtonChanged() {
    // Any value other than 1 switches to 1, so the index is 1 or 2 after a press. It is stored
    // before showButtons, which picks the image from it.
    const int32_t next = weightingFilterIndex.load(std::memory_order_relaxed) == 1 ? 2 : 1;
    weightingFilterIndex.store(next, std::memory_order_relaxed);
    showButtons();
    platform::Defaults::standard().setInteger(meterkeys::kFilterValue, next);
}

void SplMeterViewController::decayButtonChanged() {
    const bool next = !fastMode();
    // Stored before showButtons, since that reads fastMode() for the image. Writing the default
    // lets setupGraphics restore the choice at the next appearance.
    render_.fastMode.store(next, std::memory_order_relaxed);
    showButtons();
    platform::Defaults::standard().setBool(meterkeys::kFastMode, next);
}

// Sets only a counter; maxDb_ is not changed here. The button, the double tap and the shake all
// come through this method.
void SplMeterViewController::resetMax() { maxResets_ = 22; }

void SplMeterViewController::resetPressed() { resetMax(); }

void SplMeterViewController::handleDoubleTap(QPointF position) {
    const double half = (meterView_ ? meterView_->height() : height()) / 2.0;
    // Positions are in meterView_ coordinates, so the half is taken from its height. A tap exactly
    // on the middle line counts as the lower half.
    if (position.y() >= half) return;
    // Cancelling first restarts the 0.8 s wait, so several double taps in quick succession end in
    // one reset.
    doubleTapReset_.cancel();
    doubleTapReset_ = platform::afterDelay(0.8, [this] { resetMax(); });
}

void SplMeterViewController::motionEnded() {
    platform::logf("shaken, not stirred");
    resetMax();
}

void SplMeterViewController::touchesBegan(QPointF position, int tapCount) {
    // A second tap is the double tap: it resets the maximum from the upper half only (the
    // lower half holds the knob and the switches, where quick taps are not meant as a reset).
    (void)tapCount;
    // Tests the knob's square frame, not its round outline, so a touch in a corner takes hold of
    // it too.
    if (knob_ && knob_->frame().contains(position)) {
        touchInRangeKnob_ = true;
        newRangeKnobDelta_ = 0.0f;  // a touch stops the glide
    }
}

void SplMeterViewController::touchesMoved(QPointF previous, QPointF current) {
    if (!touchInRangeKnob_ || !knob_) return;
    const QPointF c = knob_->frame().center();
    const float radius = float(knob_->frame().width() / 2);
    // A point on the centre has no direction.
    if (QLineF(previous, c).length() < 1e-3 || QLineF(current, c).length() < 1e-3) return;
    const float e = splMeterUtil::getAngle(float(previous.x()), float(previous.y()), float(c.x()), float(c.y()),
                                           radius);
    const float f = splMeterUtil::getAngle(float(current.x()), float(current.y()), float(c.x()), float(c.y()), radius);
    // Angles jump by 360 across the bottom: the turn is the wrapped difference.
    float delta = f - e;
    // From 175 to -175 the raw difference is -350, which becomes 10, the short way round. Without
    // this the knob would jump by nearly a full turn.
    if (delta > 180.0f) delta -= 360.0f;
    if (delta < -180.0f) delta += 360.0f;
    rangeKnobMoved_ = true;
    // Passing true selects the range while the knob is still being dragged, not just at release.
    moveRangeKnob(delta, true);
}

void SplMeterViewController::touchesEnded() {
    const bool onKnob = touchInRangeKnob_;
    touchInRangeKnob_ = false;
    // Leaves the distance to the chosen detent for settleKnob. Released at 70 degrees with detent
    // 2 (60 degrees) selected, the knob glides back by 10.
    if (rangeKnobMoved_ || onKnob) newRangeKnobDelta_ = rangeKnobAngle_ - knobAngleForDetent(rangeKnobIndex_);
    rangeKnobMoved_ = false;
}

// --- wrench menu: Information and Settings (the setup screens and the settings menu) ---
namespace {
QPointer<SPLInfoViewController>& splInfoVCFor(SplMeterViewController* meter) {
    // Static, so one entry per meter outlives each call. A QPointer turns null when its object is
    // deleted, and infoButtonPressed then makes a new screen.
    static std::map<SplMeterViewController*, QPointer<SPLInfoViewController>> made;
    return made[meter];
}
// The settings container shown last; a closed one goes when the next is made.
QPointer<platform::ViewController>& settingsNavFor(SplMeterViewController* meter) {
    static std::map<SplMeterViewController*, QPointer<platform::ViewController>> made;
    return made[meter];
}
}  // namespace

void SplMeterViewController::infoButtonPressed() {
    auto alert = platform::Alert::make("Settings", QString());
    alert->addAction(platform::localized("Cancel"), platform::AlertAction::Style::Cancel);
    // The actions run after this method has returned, and the meter may be gone by then. The
    // QPointer lets each one check before using it.
    QPointer<SplMeterViewController> self(this);
    alert->addAction(platform::localized("Information"), platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         platform::runOnMain([self] {
                             if (!self) return;
                             // doSettingsView: made once, presented full screen.
                             QPointer<SPLInfoViewController>& info = splInfoVCFor(self);
                             if (!info) {
                                 info = new SPLInfoViewController(self);
                                 info->hide();
                             }
                             info->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
                             self->presentViewController(info, true);
                         });
                     });
    alert->addAction(platform::localized("Settings"), platform::AlertAction::Style::Default, [self](platform::Alert&) {
        // The menu is made by a function supplied from outside and may not be set, in which case
        // choosing this entry does nothing.
        const auto& makeMenu = splmeter::settingsScreens().calibrationMenu;
        if (!self || !makeMenu) return;
        // micSettingsPage: a new menu in a new navigation container.
        QPointer<platform::ViewController>& last = settingsNavFor(self);
        // Deletes the previous container only when nothing presents it any more. deleteLater puts
        // the deletion off to the event loop, so events still being handled for it can finish.
        if (last && !last->presentingViewController()) last->deleteLater();
        auto* menu = makeMenu();
        auto* nav = new NavController(menu, self);
        last = nav;
        nav->hide();
        nav->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        self->presentViewController(nav, true);
    });
    alert->addAction("Traffic Light", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        platform::runOnMain([self] {
            if (self) self->showTrafficLight();
        });
    });
    alert->addAction("Generator", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        platform::runOnMain([self] {
            if (!self) return;
            // One unit at a time: the generator builds its own. A new generator each time; it
            // goes when its Done button closes it.
            self->shutdownAudioUnits();
            // Made without a parent, unlike the other screens opened here, so the meter's
            // destruction does not delete it.
            auto* gen = new GenViewController;
            gen->hide();
            gen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
            self->presentViewController(gen, true);
        });
    });
    alert->addAction("Line Level Meter", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        platform::runOnMain([self] {
            if (self) self->showLineLevelMeter();
        });
    });
    alert->addAction("Save / Recall", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        platform::runOnMain([self] {
            if (self) self->showSaveRecall();
        });
    });
    platform::Alert::present(alert);
}

void SplMeterViewController::showSaveRecall() {
    static std::map<SplMeterViewController*, std::unique_ptr<SplSaveRecallDelegate>> delegates;
    auto& d = delegates[this];
    if (!d) d = std::make_unique<SplSaveRecallDelegate>(this);
    // Returns before takeReading, so a save and recall screen that is already open keeps the
    // reading it was opened with.
    if (sharedSaveRecallController && sharedSaveRecallController->presentingViewController()) return;
    // The level and settings are captured now, before readingText is asked for, so the text to be
    // stored describes the moment the screen was opened.
    d->takeReading(currentDb(), weightingFilterIndex.load(std::memory_order_relaxed) != 2, fastMode(),
                   platform::currentDateTime());
    SaveRecallViewController* sr = SaveRecallViewController::sharedToShow(SplSaveRecallDelegate::kFileType, d.get());
    sr->setRenameModeOn(true);  // the screen's help offers renaming (not in iCloud mode)
    sr->setStoreText(d->readingText());
    sr->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(sr, true);
}

void SplMeterViewController::showLineLevelMeter() {
    // While the pointer is set a second request is ignored, which keeps one level meter per
    // screen. dismissLineInputChildModalVC clears it.
    if (lineLevelMeter_) return;
    shutdownAudioUnits();
    auto* level = new LevelViewController(this);
    level->hide();
    level->setDelegate(this);
    level->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    lineLevelMeter_ = level;
    presentViewController(level, true);
}

void SplMeterViewController::dismissLineInputChildModalVC(bool animated) {
    // Copied before the member is cleared, so the completion can still delete the child while a
    // new one may already be requested.
    QPointer<platform::ViewController> child = lineLevelMeter_;
    lineLevelMeter_.clear();
    QPointer<SplMeterViewController> self(this);
    dismissViewController(animated, [self, child] {
        if (child) child->deleteLater();
        // Audio comes back only once the dismissal has completed, because showLineLevelMeter shut
        // it down. The check avoids setting up a second unit if one is already running.
        if (self && !self->unitIsRunning()) self->setupAudioUnits();
    });
}

void SplMeterViewController::showTrafficLight() {
    // The same guard as for the level meter. dismissSPLChildModalVC clears the pointer and brings
    // the meter's audio back.
    if (trafficLight_) return;
    // One unit at a time: the traffic light builds its own.
    shutdownAudioUnits();
    auto* tl = new TrafficLightSPL(this);
    tl->hide();
    tl->setDelegate(this);
    tl->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    trafficLight_ = tl;
    presentViewController(tl, true);
}

void SplMeterViewController::dismissSPLChildModalVC(int) {
    QPointer<platform::ViewController> child = trafficLight_;
    trafficLight_.clear();
    QPointer<SplMeterViewController> self(this);
    dismissViewController(true, [self, child] {
        if (child) child->deleteLater();
        if (self && !self->unitIsRunning()) self->setupAudioUnits();
    });
}
// --- end wrench menu ---

void SplMeterViewController::doneButtonPressed() {
    orientationMonitoring_ = false;
    deactivateView();
    bargraphTimer_.reset();
    shutdownAudioUnits();
    // Called last, after display and audio have been stopped, because the delegate may close or
    // delete this screen. No member is touched after it.
    if (delegate_) delegate_->dismissSPLChildModalVC(0);
}

void SplMeterViewController::showSignOn() {
    if (auto* hub = GeneratorPanelNews::shared()) hub->showSignOnMessage(this);
}

bool SplMeterViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == knob_ && event->type() == QEvent::KeyPress) {
        int step = 0;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
            step = 1;
            break;
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_PageDown:
            step = -1;
            break;
        default:
            break;
        }
        if (step != 0) {
            // The range changes at once and the next line sets up the glide. One step up from
            // detent 2 at rest gives 60 - 90 = -30, which settleKnob works off. At either end
            // setRange clamps and the knob stays put.
            setRange(rangeKnobIndex_ + step);
            newRangeKnobDelta_ = rangeKnobAngle_ - knobAngleForDetent(rangeKnobIndex_);
            return true;
        }
    }
    if (watched != meterView_) return ViewController::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) break;
        // Remembers that the press began on the instrument; moves and releases without it are left
        // to the base class.
        touchDown_ = true;
        lastTouch_ = m->position();
        touchesBegan(lastTouch_, 1);
        return true;
    }
    case QEvent::Wheel: {
        // The desktop's wheel turns the knob one detent per notch.
        auto* w = static_cast<QWheelEvent*>(event);
        if (!knob_ || !knob_->geometry().contains(w->position().toPoint())) break;
        // Qt reports 120 units for one notch of an ordinary wheel, while finer devices send
        // smaller amounts. Adding them up makes three events of 40 turn one detent, and what is
        // left over counts towards the next.
        wheelAccumulated_ += w->angleDelta().y();
        while (std::abs(wheelAccumulated_) >= 120) {
            const int step = wheelAccumulated_ > 0 ? 1 : -1;
            wheelAccumulated_ -= step * 120;
            setRange(rangeKnobIndex_ + step);
            newRangeKnobDelta_ = rangeKnobAngle_ - knobAngleForDetent(rangeKnobIndex_);
        }
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton) break;
        // Qt sends this event in place of the second press, so the touch has to begin here as well
        // or a drag after a double click would be ignored.
        touchDown_ = true;
        lastTouch_ = m->position();
        touchesBegan(lastTouch_, 2);
        handleDoubleTap(lastTouch_);
        return true;
    }
    case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (!touchDown_) break;
        const QPointF p = m->position();
        touchesMoved(lastTouch_, p);
        lastTouch_ = p;
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() != Qt::LeftButton || !touchDown_) break;
        touchDown_ = false;
        touchesEnded();
        return true;
    }
    default:
        break;
    }
    return ViewController::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Range knob

int SplMeterViewController::pickNearestRange(float angle) const {
    // Each detent owns the angles up to halfway to the next, 15 degrees on. 44 gives detent 1,
    // while 45, the exact midpoint, gives detent 2.
    for (int i = 0; i < kDetents; ++i)
        if (angle < knobAngleForDetent(i) + 15.0f) return i;
    return kDetents - 1;
}

// Turns the knob by minus delta. Dragging passes true so that the range follows the angle;
// settleKnob passes false, as its glide must not choose a new range on the way. The angle is held
// within 0 to 300 and is not snapped, so a drag stays smooth between detents.
void SplMeterViewController::moveRangeKnob(float delta, bool setRangeFlag) {
    float a = rangeKnobAngle_ - delta;
    if (a > 360.0f) a -= 360.0f;
    if (a < 0.0f) a = 0.0f;
    a = std::clamp(a, 0.0f, 300.0f);
    if (setRangeFlag) setRange(pickNearestRange(a));
    rangeKnobAngle_ = a;
    splMeterUtil::rotatImage(knob_, -a);
}

void SplMeterViewController::setRange(int detent) {
    detent = clampDetent(detent);
    // lastRangeSetValue is shared by all meters, so on a repeat neither the stored default nor
    // this meter's index and range are written. During a drag this saves a write to the defaults
    // for every mouse move.
    if (detent == lastRangeSetValue) return;
    lastRangeSetValue = detent;
    rangeKnobIndex_ = detent;
    platform::Defaults::standard().setInteger(meterkeys::kRangeIndex, detent);
    currentRange_ = rangeForDetent(detent);
}

// Runs on each timer tick and removes an eighth of the remaining distance, so the knob slows as it
// arrives. From 30 degrees the first step is 3.75, leaving 26.25, and after 43 ticks, a little
// over 2 seconds, it is under 0.1 and finishes.
void SplMeterViewController::settleKnob() {
    if (newRangeKnobDelta_ == 0.0f) return;
    const float step = newRangeKnobDelta_ * 0.125f;
    moveRangeKnob(step, false);
    newRangeKnobDelta_ -= step;
    if (std::fabs(newRangeKnobDelta_) < 0.1f) {
        // The last fraction as well, so the knob rests on its detent.
        moveRangeKnob(rangeKnobAngle_ - knobAngleForDetent(rangeKnobIndex_), false);
        newRangeKnobDelta_ = 0.0f;
    }
}

void SplMeterViewController::initRangeKnob() {
    rangeKnobIndex_ = clampDetent(platform::Defaults::standard().integerForKey(meterkeys::kRangeIndex));
    // From wherever the knob stands (0 the first time) to the stored detent.
    newRangeKnobDelta_ = rangeKnobAngle_ - knobAngleForDetent(rangeKnobIndex_);
    setRange(rangeKnobIndex_);
    // Set directly because setRange returns early when the detent equals the shared last value, as
    // it can for a second meter or a later appearance. currentRange_ would then not match the
    // stored detent.
    currentRange_ = rangeForDetent(rangeKnobIndex_);
}

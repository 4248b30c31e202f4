/*
 * Draws the generator's rings and fader, lays out the buttons, and passes clicks and drags to the
 * GenViewController. The controller supplies the angles and the knob position, which paintEvent
 * reads on each repaint; refresh takes the button states from the shared generator atomics.
 * Positions are fractions of backgroundRect, so drawing and controls scale together. The owner
 * pointer is used without a check and must be valid whenever the view paints or handles input.
 */
#include "generator/screen/GenRingView.h"

#include <algorithm>
#include <cmath>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>

#include "generator/GeneratorState.h"
#include "generator/screen/GenFrequencyMath.h"
#include "generator/screen/GenViewController.h"

namespace {
// The position in each table is the value passed to the owner and compared in refresh, so the
// order must follow the numbering of signal types, output modes and octave modes. Tones use only
// the first three mode titles: setGenOctaveMode turns 3 and above into OctaveModeOctave for them.
const char* const kSignalTitles[4] = {"Sine", "Square", "White", "Pink"};
const char* const kOutputTitles[4] = {"Left", "Right", "Mono", "Bal"};
const char* const kModeTitles[5] = {"Octave", "1/3", "Fine", "Oct Band", "Full"};
}  // namespace

// Creates the child widgets only; they get their geometry from placeControls at the first resize.
GenRingView::GenRingView(GenViewController* owner, QWidget* parent) : QWidget(parent), owner_(owner) {
    setAttribute(Qt::WA_StyledBackground, true);
    frequencyLabel = new QLabel(this);
    frequencyLabel->setAlignment(Qt::AlignCenter);
    frequencyLabel->setObjectName("ringFrequency");
    dbReadout = new QLabel(this);
    dbReadout->setAlignment(Qt::AlignCenter);
    // Each button is a child of this view, so Qt deletes it with the view and the raw pointers
    // need no cleanup.
    auto button = [this](const QString& title, auto fn) {
        auto* b = new QPushButton(title, this);
        QObject::connect(b, &QPushButton::clicked, this, fn);
        return b;
    };
    // A starting title; refresh replaces it with the current mode's.
    modeButton = button("1/3", [this] { owner_->setNextMode(); });
    playStopButton = button("Play", [this] { owner_->playStopButtonPressed(); });
    wobbleButton = button("Warble", [this] { owner_->wobbleButtonPressed(); });
    wobbleButton->setCheckable(true);
    oneKButton = button("1 kHz", [this] { owner_->onekButtonPressed(); });
    tenKButton = button("10 kHz", [this] { owner_->tenkButtonPressed(); });
    doneButton = button("Done", [this] { owner_->genDoneButtonPressed(); });
    infoButton = button("Help", [this] { owner_->infoButtonPressed(); });
    panelButton = button("Panel", [this] { owner_->panelButtonPressed(); });
    linkButton = new QPushButton("Link", this);
    linkButton->setEnabled(false);
    linkButton->setToolTip("Remote control needs the companion application's wireless link, not available here");
    // The handlers capture i by value, because they run long after the loop has ended.
    for (int i = 0; i < 4; ++i) {
        outputButtons[i] = button(kOutputTitles[i], [this, i] { owner_->outputButtonPressed(i); });
        outputButtons[i]->setCheckable(true);
        signalButtons[i] = button(kSignalTitles[i], [this, i] { owner_->setSignalType(i); });
        signalButtons[i]->setCheckable(true);
    }
}

QRectF GenRingView::backgroundRect() const {
    // A portrait background of aspect 1 : 1.45, as large as fits.
    const double w = std::min(double(width()), height() / 1.45);
    const double h = w * 1.45;
    return QRectF((width() - w) / 2.0, (height() - h) / 2.0, w, h);
}

QPointF GenRingView::ringCentre() const {
    const QRectF bg = backgroundRect();
    return QPointF(bg.center().x(), bg.top() + 0.6 * bg.height());
}

// The outer ring ends above the output buttons' row, so that row never covers its lowest
// octave marks.
QRectF GenRingView::outerRingFrame() const {
    // The radius equals 0.241 of the height, so the ring ends at 0.841, while the output buttons
    // begin at 0.865 - 0.02 = 0.845. A factor above about 0.355 would make them overlap.
    const double r = 0.35 * backgroundRect().width();
    return QRectF(ringCentre() - QPointF(r, r), QSizeF(2 * r, 2 * r));
}

QRectF GenRingView::innerRingFrame() const {
    const double r = 0.23 * backgroundRect().width();
    return QRectF(ringCentre() - QPointF(r, r), QSizeF(2 * r, 2 * r));
}

QRectF GenRingView::faderKnobFrame() const {
    const QRectF bg = backgroundRect();
    const double s = 0.07 * bg.width();
    // The knob centre is a fraction of the background's width, not the widget's. The height 0.93
    // must match the track drawn in paintEvent.
    const QPointF c(bg.left() + owner_->faderKnobCentre() * bg.width(), bg.top() + 0.93 * bg.height());
    return QRectF(c - QPointF(s / 2, s / 2), QSizeF(s, s));
}

void GenRingView::placeControls() {
    const QRectF bg = backgroundRect();
    const double w = bg.width(), h = bg.height();
    // fx and fy give the centre, fw and fh the size: Done, at 0.12 with width 0.18, spans 0.03 to
    // 0.21 of the width.
    auto at = [&](QWidget* v, double fx, double fy, double fw, double fh) {
        v->setGeometry(QRectF(bg.left() + fx * w - fw * w / 2, bg.top() + fy * h - fh * h / 2, fw * w, fh * h)
                           .toRect());
    };
    at(doneButton, 0.12, 0.05, 0.18, 0.045);
    at(panelButton, 0.66, 0.05, 0.18, 0.045);
    at(infoButton, 0.88, 0.05, 0.18, 0.045);
    at(frequencyLabel, 0.5, 0.265, 0.8, 0.07);
    QFont f("Helvetica");
    // The lower limit keeps the text readable in a small window; a height of 800 gives 44 pixels.
    f.setPixelSize(std::max(12, int(0.055 * h)));
    frequencyLabel->setFont(f);
    for (int i = 0; i < 4; ++i) at(signalButtons[i], 0.2 + 0.2 * i, 0.15, 0.18, 0.045);
    at(oneKButton, 0.093, 0.325, 0.16, 0.045);
    at(tenKButton, 0.885, 0.325, 0.16, 0.045);
    at(wobbleButton, 0.093, 0.805, 0.16, 0.045);
    at(linkButton, 0.885, 0.805, 0.16, 0.045);
    at(modeButton, 0.5, 0.6, 0.2, 0.05);
    at(playStopButton, 0.82, 0.93, 0.2, 0.05);
    // 25 is in pixels, so it is divided by h to become a fraction; at a height of 800 the readout
    // is centred at 0.981.
    at(dbReadout, 0.35, 0.93 + 25.0 / h + 0.02, 0.4, 0.035);
    // The four output buttons in one row between the rings and the fader.
    for (int i = 0; i < 4; ++i) at(outputButtons[i], 0.2 + 0.2 * i, 0.865, 0.18, 0.04);
}

void GenRingView::refresh() {
    const int mode = genOutputMode.load();
    for (int i = 0; i < 4; ++i) {
        // A click toggles a checkable button by itself, and no button group keeps the choice
        // single, so the checks are set from the shared state here. setChecked does not emit
        // clicked, so this never calls back into the owner.
        outputButtons[i]->setChecked(i == mode);
        signalButtons[i]->setChecked(false);
    }
    // Only the Right output mode shows the right side's settings; Left, Mono and Bal show the left
    // side's.
    const bool right = mode == OutputModeRight;
    const int type = right ? genSignalTypeR.load() : genSignalTypeL.load();
    // A type outside the table leaves all four buttons unchecked; an unknown octave mode below
    // keeps the previous title.
    if (type >= 0 && type < 4) signalButtons[type]->setChecked(true);
    const int om = right ? genOctaveModeR.load() : genOctaveModeL.load();
    if (om >= 0 && om < 5) modeButton->setText(kModeTitles[om]);
    wobbleButton->setChecked(genWarbleOn.load() != 0);
    // The ring angles and the knob belong to the owner, so a change there needs an explicit
    // repaint.
    update();
}

void GenRingView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    placeControls();
}

void GenRingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bg = backgroundRect();
    p.fillRect(rect(), QColor(20, 20, 24));
    p.setBrush(QColor(36, 38, 44));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(bg, 16, 16);
    const QPointF c = ringCentre();
    // Outer ring with its octave marks; the pointer shows the ring's turn.
    const QRectF outer = outerRingFrame();
    p.setBrush(QColor(60, 64, 74));
    p.drawEllipse(outer);
    p.setPen(QPen(QColor(200, 200, 210), 1));
    QFont small = font();
    small.setPixelSize(std::max(9, int(0.025 * bg.height())));
    p.setFont(small);
    const double ro = outer.width() / 2.0;
    // The owner's octave count must not exceed kOctaveCount, since k indexes the table of centres
    // directly.
    for (int k = 0; k < owner_->currentNumOctaves(); ++k) {
        // A mark at angle[k] relative to the ring's turn, so the chosen octave sits at the top.
        const double a = genfreq::octaveRingAngle(k) - owner_->currentOctaveAngle();
        // Widget y grows downwards, hence the minus: a = 0 points straight up, and a mark one
        // octave higher sits 30 degrees clockwise.
        const QPointF dir(std::sin(a), -std::cos(a));
        const double hz = genfreq::kOctaveCentres[k];
        const QString t = hz >= 1000 ? QString::number(hz / 1000.0) + "k" : QString::number(hz);
        const QPointF at = c + dir * (ro - 0.08 * ro);
        p.drawText(QRectF(at - QPointF(20, 8), QSizeF(40, 16)), Qt::AlignCenter | Qt::TextDontClip, t);
    }
    p.setPen(QPen(QColor(255, 160, 40), 3));
    // The pointer stays fixed at the top, and the marks turn beneath it.
    p.drawLine(QPointF(c.x(), outer.top()), QPointF(c.x(), outer.top() + 0.12 * ro));
    // Inner ring with a dot turned by the fine angle.
    const QRectF inner = innerRingFrame();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(84, 90, 104));
    p.drawEllipse(inner);
    const double ri = inner.width() / 2.0;
    const double fa = owner_->currentFineAngle();
    p.setBrush(QColor(255, 160, 40));
    // Uses the same angle convention as the marks, so a fine angle of 0 puts the dot at the top.
    p.drawEllipse(c + QPointF(std::sin(fa), -std::cos(fa)) * (ri * 0.82), 0.06 * ri, 0.06 * ri);
    // Fader track and knob.
    const double y = bg.top() + 0.93 * bg.height();
    p.setPen(QPen(QColor(150, 150, 160), 3));
    // The track ends are fractions of the background's width, as the knob centre is, so the two
    // line up at any size.
    p.drawLine(QPointF(bg.left() + GenViewController::kFaderLow * bg.width(), y),
               QPointF(bg.left() + GenViewController::kFaderHigh * bg.width(), y));
    if (owner_->faderKnobVisible()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 230, 235));
        p.drawRoundedRect(faderKnobFrame(), 4, 4);
    }
}

void GenRingView::mousePressEvent(QMouseEvent* e) {
    dragging_ = true;
    lastPoint_ = e->position();
    owner_->touchesBegan(lastPoint_);
}

void GenRingView::mouseMoveEvent(QMouseEvent* e) {
    // Ignores moves that did not start with a press on this view.
    if (!dragging_) return;
    const QPointF p = e->position();
    // The owner receives the previous and the new point. lastPoint_ is updated only afterwards;
    // doing it earlier would make both points equal and every step zero.
    owner_->touchesMoved(lastPoint_, p);
    lastPoint_ = p;
    update();
}

void GenRingView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    owner_->touchesEnded();
    update();
}

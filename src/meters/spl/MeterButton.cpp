/*
 * Draws a button by stretching a shared SVG renderer, looked up by setImageNamed, over the whole
 * widget, dimmed to 70 % while it is held down; without a renderer it paints nothing.
 */
#include "meters/spl/MeterButton.h"

#include <QPainter>
#include <QSvgRenderer>

#include "meters/spl/MeterImages.h"
#include "platform/ui/Appearance.h"

MeterButton::MeterButton(QWidget* parent) : QAbstractButton(parent) {
    // Tab reaches the switches and the wrench, Space presses them; the ring shows which.
    setFocusPolicy(Qt::StrongFocus);
    platform::showFocusRing(this);
    setCursor(Qt::PointingHandCursor);
}

void MeterButton::setImageNamed(const QString& name) {
    imageName_ = name;
    renderer_ = MeterImages::imageNamed(name);
    update();
}

// With no picture the hint falls back to 44 by 44.
QSize MeterButton::sizeHint() const { return renderer_ ? renderer_->viewBoxF().size().toSize() : QSize(44, 44); }

void MeterButton::paintEvent(QPaintEvent*) {
    if (!renderer_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (isDown()) p.setOpacity(0.7);
    renderer_->render(&p, QRectF(rect()));
}

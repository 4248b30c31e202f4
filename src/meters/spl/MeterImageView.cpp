#include "meters/spl/MeterImageView.h"

#include <cmath>

#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

#include "meters/spl/MeterImages.h"

MeterImageView::MeterImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

void MeterImageView::setImageNamed(const QString& name) {
    imageName_ = name;
    renderer_ = name.isEmpty() ? nullptr : MeterImages::imageNamed(name);
    bitmap_ = QImage();
    update();
}

void MeterImageView::setImage(const QImage& image) {
    imageName_.clear();
    renderer_.reset();
    bitmap_ = image;
    update();
}

void MeterImageView::setFrame(const QRectF& frame) {
    frame_ = frame;
    updateGeometryFromFrame();
}

void MeterImageView::setRotationDegrees(double degrees) {
    if (degrees == degrees_) return;
    degrees_ = degrees;
    updateGeometryFromFrame();
}

QPointF MeterImageView::mapTurned(const QPointF& framePoint) const {
    const QPointF c = frame_.center();
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(degrees_);
    t.translate(-c.x(), -c.y());
    return t.map(framePoint);
}

void MeterImageView::updateGeometryFromFrame() {
    const QPointF c = frame_.center();
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(degrees_);
    t.translate(-c.x(), -c.y());
    const QRectF turned = t.mapRect(frame_);
    const QRect g(QPoint(int(std::floor(turned.left())) - 1, int(std::floor(turned.top())) - 1),
                  QPoint(int(std::ceil(turned.right())) + 1, int(std::ceil(turned.bottom())) + 1));
    if (g != geometry()) setGeometry(g);
    update();
}

void MeterImageView::paintEvent(QPaintEvent*) {
    if ((!renderer_ && bitmap_.isNull()) || frame_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QPointF c = frame_.center() - QPointF(geometry().topLeft());
    p.translate(c);
    p.rotate(degrees_);
    const QRectF target(-frame_.width() / 2, -frame_.height() / 2, frame_.width(), frame_.height());
    if (renderer_)
        renderer_->render(&p, target);
    else
        p.drawImage(target, bitmap_);
}

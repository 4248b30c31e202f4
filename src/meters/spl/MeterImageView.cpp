/*
 * Paints one picture, either a shared SVG renderer or a bitmap, turned about the centre of its
 * frame. The setters record the frame and the angle, updateGeometryFromFrame fits the widget round
 * the turned frame and asks for a repaint, and paintEvent copies the pixmap that rendered keeps.
 * The requested and the drawn angle are stored apart, so a small turn can wait.
 */
#include "meters/spl/MeterImageView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QSvgRenderer>
#include <QTransform>

#include "meters/spl/MeterImages.h"

namespace {
// Larger pictures are drawn straight from the image each time rather than kept.
constexpr qint64 kMaxCachedPixels = 4096LL * 4096LL;
}  // namespace

MeterImageView::MeterImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setAutoFillBackground(false);
}

void MeterImageView::setImageNamed(const QString& name) {
    std::shared_ptr<QSvgRenderer> renderer = name.isEmpty() ? nullptr : MeterImages::imageNamed(name);
    if (name == imageName_ && renderer == renderer_ && bitmap_.isNull()) return;
    imageName_ = name;
    renderer_ = std::move(renderer);
    // Named picture and bitmap exclude each other, so setting one clears the other; the cached
    // pixmap goes too, as it holds the old content.
    bitmap_ = QImage();
    cache_ = QPixmap();
    update();
}

void MeterImageView::setImage(const QImage& image) {
    if (imageName_.isEmpty() && !renderer_ && image == bitmap_) return;
    imageName_.clear();
    renderer_.reset();
    bitmap_ = image;
    cache_ = QPixmap();
    update();
}

void MeterImageView::setFrame(const QRectF& frame) {
    // An equal frame still goes on when a small turn is waiting, which brings the drawn angle up
    // to date.
    if (frame == frame_ && drawnDegrees_ == degrees_) return;
    if (frame.size() != frame_.size()) cache_ = QPixmap();
    frame_ = frame;
    updateGeometryFromFrame();
}

void MeterImageView::setRotationDegrees(double degrees) {
    if (degrees == degrees_) return;
    degrees_ = degrees;
    // How far the picture's corners travel from where they were last drawn.
    const double reach = 0.5 * std::hypot(frame_.width(), frame_.height());
    // The shift is the arc length, angle in radians times half the diagonal. A 60 by 80 frame has
    // a reach of 50, so 0.1 degrees moves a corner 0.087 and waits, while 0.2 degrees moves it
    // 0.17 and is drawn. Measuring from the drawn angle lets small turns add up.
    if (std::fabs(degrees_ - drawnDegrees_) * (M_PI / 180.0) * reach < kVisibleShift) return;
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
    drawnDegrees_ = degrees_;
    const QPointF c = frame_.center();
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(drawnDegrees_);
    t.translate(-c.x(), -c.y());
    const QRectF turned = t.mapRect(frame_);
    // Rounded outwards with one unit to spare for smoothed edges: a turned frame from 10.3 to 20.2
    // gives 9 to 22.
    const QRect g(QPoint(int(std::floor(turned.left())) - 1, int(std::floor(turned.top())) - 1),
                  QPoint(int(std::ceil(turned.right())) + 1, int(std::ceil(turned.bottom())) + 1));
    if (g != geometry()) setGeometry(g);
    update();
}

const QPixmap& MeterImageView::rendered(qreal scale) {
    const QSize pixels(int(std::ceil(frame_.width() * scale)), int(std::ceil(frame_.height() * scale)));
    if (!cache_.isNull() && cacheScale_ == scale && cache_.size() == pixels) return cache_;
    cache_ = QPixmap();
    cacheScale_ = scale;
    // The null pixmap tells paintEvent to draw directly. A 3000 by 2000 frame at scale 2 needs 24
    // million pixels, above the limit of about 16.8 million.
    if (pixels.isEmpty() || qint64(pixels.width()) * pixels.height() > kMaxCachedPixels) return cache_;
    cache_ = QPixmap(pixels);
    cache_.fill(Qt::transparent);
    QPainter p(&cache_);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QRectF all(QPointF(0, 0), QSizeF(pixels));
    if (renderer_)
        renderer_->render(&p, all);
    else
        p.drawImage(all, bitmap_);
    return cache_;
}

void MeterImageView::paintEvent(QPaintEvent*) {
    if ((!renderer_ && bitmap_.isNull()) || frame_.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Rendered at the scale the window shows the screen at, so the copy stays sharp.
    const QTransform& device = p.deviceTransform();
    const qreal scale = std::max<qreal>(0.01, std::hypot(device.m11(), device.m12()));
    // The frame is in parent coordinates but the painter starts at the widget's corner, hence the
    // subtraction.
    const QPointF c = frame_.center() - QPointF(geometry().topLeft());
    p.translate(c);
    p.rotate(drawnDegrees_);
    const QRectF target(-frame_.width() / 2, -frame_.height() / 2, frame_.width(), frame_.height());
    const QPixmap& picture = rendered(scale);
    if (!picture.isNull())
        p.drawPixmap(target, picture, QRectF(picture.rect()));
    else if (renderer_)
        renderer_->render(&p, target);
    else
        p.drawImage(target, bitmap_);
}

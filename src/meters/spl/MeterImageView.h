#pragma once
// An image view of the meter: a picture in a frame of its parent, turned about the frame's
// centre. The widget covers the turned frame, so a turned needle is never cut off; it takes
// no mouse events, so touches reach the meter underneath. The picture is rendered once per
// size and scale and then copied, and a turn too small to move any of it by a visible amount
// is not drawn, so a steady needle costs nothing.
#include <memory>

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QWidget>

class QSvgRenderer;

class MeterImageView : public QWidget {
    Q_OBJECT
public:
    explicit MeterImageView(QWidget* parent = nullptr);

    // "" clears the picture.
    void setImageNamed(const QString& name);
    QString imageName() const { return imageName_; }
    // A bitmap in place of a named picture (the accessory's battery dot); a null image clears.
    void setImage(const QImage& image);
    bool hasImage() const { return renderer_ != nullptr || !bitmap_.isNull(); }

    // The frame in the parent's coordinates, before the turn.
    void setFrame(const QRectF& frame);
    QRectF frame() const { return frame_; }

    // Degrees, clockwise on the screen, about the frame's centre.
    void setRotationDegrees(double degrees);
    double rotationDegrees() const { return degrees_; }
    // The turn on the screen: the last one that moved the picture visibly.
    double drawnDegrees() const { return drawnDegrees_; }
    // How far a turn must move the picture's farthest point to be drawn (points).
    static constexpr double kVisibleShift = 0.1;

    // Where a point of the unturned frame (parent coordinates) lies once turned.
    QPointF mapTurned(const QPointF& framePoint) const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    void updateGeometryFromFrame();
    const QPixmap& rendered(qreal scale);
    QString imageName_;
    std::shared_ptr<QSvgRenderer> renderer_;
    QImage bitmap_;
    QRectF frame_;
    double degrees_ = 0.0;
    double drawnDegrees_ = 0.0;
    // The unturned picture at the frame's size times the scale it was drawn at.
    QPixmap cache_;
    qreal cacheScale_ = 0.0;
};

// The hub's screenshot helper: a view rendered into an image.
#include <QGuiApplication>
#include <cmath>

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include "core/hub/GeneratorPanel.h"

// A null view or a size that is not positive gives a null image. Pixel counts are rounded up, so a
// fractional size loses no edge.
QImage GeneratorPanel::screenshotForView(QWidget* view, float width, float height) {
    if (!view || !(width > 0) || !(height > 0)) return {};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen ? screen->devicePixelRatio() : 1.0;
    QImage image(QSize(int(std::ceil(width * scale)), int(std::ceil(height * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, which then works in points. The scaling below stretches the whole
    // view to the requested size.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);  // not opaque
    QPainter p(&image);
    if (view->width() > 0 && view->height() > 0) p.scale(width / view->width(), height / view->height());
    view->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

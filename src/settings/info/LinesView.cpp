/*
 * Paints one-pixel, half-transparent grey rules across a view that lets mouse events through and
 * fills no background.
 */
#include "settings/info/LinesView.h"

#include <QPainter>

LinesView::LinesView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

QList<int> LinesView::lineYs(int height) {
    QList<int> ys;
    // A height of 80 gives 34, 56 and 78; a height of 34 or less gives no lines.
    for (int y = kFirstLineY; y < height; y += kLineStep) ys.push_back(y);
    return ys;
}

void LinesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(QColor(166, 166, 166, 128));
    pen.setWidth(1);
    p.setPen(pen);
    for (int y : lineYs(height())) p.drawLine(0, y, width(), y);
}

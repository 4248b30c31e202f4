/*
 * Paints graph furniture through a painter the caller lends and may swap between calls. Box fills
 * go through fill and horizontal texts through drawText, and both do nothing while the painter is
 * null. Drawing that changes the pen, font or transform is wrapped in save and restore, so the
 * caller's painter comes back as it was. Colour codes are turned into colours by the static
 * functions, which read the shared contrast setting, and the level and image geometry is passed on
 * to the drawing namespace.
 */
#include "core/drawing/CgUtil.h"

#include <algorithm>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "core/drawing/DrawingGeometry.h"
#include "core/hub/SharedState.h"

namespace {
// Any non-zero mode counts as light. It is read at each call, so a change shows at the next
// repaint.
bool lightLook() { return highContrastMode != 0; }
QColor rgb(float r, float g, float b) { return QColor::fromRgbF(r, g, b, 1.0f); }

QFont fontOf(const QString& family, float size) {
    QFont f(family);
    // Qt accepts only point sizes above 0, so a size of 0 or less is drawn at 1.
    f.setPointSizeF(size > 0 ? size : 1);
    return f;
}

// The rounded outline of (x, y, w, h) with corner size r, as quadratic curves.
QPainterPath roundedRectPath(float x, float y, float w, float h, float r) {
    // The corner size is not limited here. The caller must pass at most half the shorter side, or
    // the straight edges would run backwards.
    QPainterPath p;
    p.moveTo(x + r, y);
    p.lineTo(x + w - r, y);
    p.quadTo(x + w, y, x + w, y + r);
    p.lineTo(x + w, y + h - r);
    p.quadTo(x + w, y + h, x + w - r, y + h);
    p.lineTo(x + r, y + h);
    p.quadTo(x, y + h, x, y + h - r);
    p.lineTo(x, y + r);
    p.quadTo(x, y, x + r, y);
    return p;
}
}  // namespace

CgUtil::CgUtil(QPainter* ctx, float width, float height) : context(ctx), wid(width), ht(height) {}

// The painter is borrowed and never deleted here. Pass the new one before drawing again once the
// old one has ended.
void CgUtil::updateContextForCG(QPainter* ctx) { context = ctx; }

void CgUtil::updateWid(double width, double height, QPainter* ctx) {
    wid = float(width);
    ht = float(height);
    context = ctx;
}

void CgUtil::fill(const QRectF& rect, const QColor& color) {
    if (context) context->fillRect(rect, color);
}

void CgUtil::drawBlackBoxCG() { fill(QRectF(0, 0, wid, ht), Qt::black); }

void CgUtil::drawBackgroundWithBorderCG(float, float red, float green, float blue) {
    // Leaves a strip one unit wide along each side, so what was painted there before shows as the
    // border. A 100 by 50 area gets a 98 by 48 fill at (1, 1).
    fill(QRectF(1, 1, wid - 2, ht - 2), rgb(red, green, blue));
}

// The order is both x values and then both y values, not two points. The flat cap ends the line
// exactly at its end points.
void CgUtil::drawLineWithWidthCG(float width, float x1, float x2, float y1, float y2, float red, float green,
                                 float blue) {
    if (!context) return;
    context->save();
    context->setPen(QPen(rgb(red, green, blue), width, Qt::SolidLine, Qt::FlatCap));
    context->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    context->restore();
}

void CgUtil::drawDottedLineWithWidthCG(float width, float dashOn, float dashOff, float x1, float x2, float y1, float y2,
                                       float red, float green, float blue) {
    if (!context) return;
    context->save();
    QPen pen(rgb(red, green, blue), width, Qt::CustomDashLine, Qt::FlatCap);
    // Qt counts dashes in pen widths; the pattern is given in points.
    const float w = width > 0 ? width : 1;
    // With width 2, 6 points on and 4 off become a pattern of 3 and 2. A width of 0 or less
    // divides by 1 instead, so there is no division by zero.
    pen.setDashPattern({qreal(dashOn / w), qreal(dashOff / w)});
    pen.setDashOffset(0);
    context->setPen(pen);
    context->drawLine(QPointF(x1, y1), QPointF(x2, y2));
    context->restore();  // the dash pattern does not outlive the line
}

void CgUtil::drawFilledBoxXCG(float x, float y, float width, float height, float red, float green, float blue) {
    fill(QRectF(x, y, width, height), rgb(red, green, blue));
}

void CgUtil::drawFilledBoxCGrect(const QRectF& rect, const ColorValue& color) { fill(rect, color.toQColor()); }

void CgUtil::drawOutlineBoxCGrect(const QRectF& rect, const ColorValue& color, float width) {
    if (!context) return;
    context->save();
    context->setPen(QPen(color.toQColor(), width));
    // Without this a brush left in the painter would fill the box. The stroke is centred on the
    // edge, so half its width falls outside the rectangle.
    context->setBrush(Qt::NoBrush);
    context->drawRect(rect);
    context->restore();
}

void CgUtil::drawFilledRoundedBoxXCG(float x, float y, float width, float height, float red, float green, float blue,
                                     float radius) {
    if (!context || height <= 0 || height <= radius || width <= 0) return;
    const float r = drawing::roundedBoxRadius(width, height, radius);
    const QColor c = rgb(red, green, blue);
    // The box is an inset rectangle plus a stroke 2r wide around it. For 100 by 40 with radius 10
    // the inset is 80 by 20, and the stroke reaches 10 outwards to the full size. For 100 by 20
    // with radius 15, r becomes 10 and the inset height 0, so the stroke alone paints the shape.
    const float ix = x + r, iy = y + r, iw = width - 2 * r, ih = height - 2 * r;
    context->save();
    context->fillRect(QRectF(ix, iy, iw, ih), c);
    // With r at 0 the fill already covers the whole box, and Qt would draw a zero-width pen as a
    // hairline.
    if (r > 0) {
        // Round joins keep the wide stroke within r of the path, so inside the box.
        context->setPen(QPen(c, 2 * r, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        context->setBrush(Qt::NoBrush);
        // The path's corners fit the inset rectangle, so every point of it lies inside.
        context->drawPath(roundedRectPath(ix, iy, iw, ih, std::min(r, std::min(iw, ih) / 2)));
    }
    context->restore();
}

void CgUtil::drawText(double x, double y, const QColor& color, const QString& text, float size) {
    if (!context || text.isEmpty()) return;
    const QFont font = fontOf(defFontName, size);
    context->save();
    context->setFont(font);
    context->setPen(color);
    const QFontMetricsF m(font);
    // Qt places text by its baseline, so the ascent is added to bring the top of the text to y −
    // 12.
    context->drawText(QPointF(x, y - 12 + m.ascent()), text);
    context->restore();
}

ColorValue CgUtil::textColorForCode(int32_t code) {
    switch (code) {
    case 0:
        return ColorValue::blackColor();
    case 2:
        return ColorValue::redColor();
    case 3:
        return lightLook() ? ColorValue::blackColor() : ColorValue::whiteColor();
    case 4:
        return ColorValue::orangeColor();
    default:
        return ColorValue::whiteColor();
    }
}

ColorValue CgUtil::verticalTextColorForCode(int32_t code) {
    if (code == 3) return lightLook() ? ColorValue::blackColor() : ColorValue::whiteColor();
    return code == 0 ? ColorValue::blackColor() : ColorValue::whiteColor();
}

ColorValue CgUtil::titleColorForCode(int32_t code) {
    // The two looks mirror each other: code 0 is black in the dark look and white in the light
    // one, and any other code is the reverse.
    const bool black = lightLook() ? code != 0 : code == 0;
    return black ? ColorValue::blackColor() : ColorValue::whiteColor();
}

void CgUtil::drawTextXCG(double x, double y, const ColorValue& color, const QString& text, int32_t size) {
    drawText(x, y, color.toQColor(), text, float(size));
}

void CgUtil::drawTextXCG(double x, double y, int32_t code, const QString& text, int32_t size) {
    drawText(x, y, textColorForCode(code).toQColor(), text, float(size));
}

void CgUtil::drawVerticalTextXCG(double x, double y, int32_t code, const QString& text, float size) {
    if (!context || text.isEmpty()) return;
    const QFont font = fontOf(defFontName, size);
    context->save();
    // The origin is moved before the turn, so the rotation is about (x − 12, y). The text then
    // runs upwards, and the ascent pushes its baseline to the right, leaving the top of the
    // letters on x − 12.
    context->translate(x - 12, y);
    context->rotate(-90);
    context->setFont(font);
    context->setPen(verticalTextColorForCode(code).toQColor());
    context->drawText(QPointF(0, QFontMetricsF(font).ascent()), text);
    context->restore();
}

float CgUtil::textSizeCG(const QString& text, float size) const {
    // Builds the same font as drawText, so the measured width fits what is drawn. It needs no
    // painter.
    return float(QFontMetricsF(fontOf(defFontName, size)).horizontalAdvance(text));
}

void CgUtil::drawTitleCG(double y, float width, int32_t code, const QString& title) {
    constexpr float kTitleSize = 18;
    // Measured at the size it is drawn, so it is centred.
    const float w = textSizeCG(title, kTitleSize);
    // With a width of 300 and a text 80 wide, drawing starts at 110. A title wider than the given
    // width starts at a negative x.
    drawText(width / 2 - w / 2, y, titleColorForCode(code).toQColor(), title, kTitleSize);
}

ColorValue CgUtil::colorFromDbLevel(float level, float max, float min) {
    return drawing::colorFromDbLevel(level, max, min);
}

QPointF CgUtil::centerOfRect(const QRectF& rect) { return drawing::centerOfRect(rect); }

QRectF CgUtil::frameForImage(const QSizeF& imageSize, const QSizeF& imageViewSize) {
    return drawing::frameForImageAspectFit(imageSize, imageViewSize);
}

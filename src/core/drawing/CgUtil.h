#pragma once
// Graph furniture drawn into one painter it does not own: fills, lines, dashed lines,
// rounded boxes, horizontal and vertical texts, a title, the level colour scale. Coordinates
// in points with the origin at the top left; colour components 0..1, alpha 1. Main thread
// (or the painter's thread).
#include <cstdint>

#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/ui/ColorValue.h"

class QPainter;

class CgUtil {
public:
    // The font of every text. Helvetica is rarely installed on Linux and a substitute changes
    // every measured width, so a font the desktop carries is named.
    static constexpr const char* kDefaultFontName = "DejaVu Sans";

    CgUtil(QPainter* context, float width, float height);  // initWithContext:width:height:
    void updateContextForCG(QPainter* context);
    void updateWid(double width, double height, QPainter* context);  // updateWid:andHt:context:

    void drawBlackBoxCG();
    // The first argument is not used.
    void drawBackgroundWithBorderCG(float unused, float red, float green, float blue);
    void drawLineWithWidthCG(float width, float x1, float x2, float y1, float y2, float red, float green, float blue);
    void drawDottedLineWithWidthCG(float width, float dashOn, float dashOff, float x1, float x2, float y1, float y2,
                                   float red, float green, float blue);
    void drawFilledBoxXCG(float x, float y, float width, float height, float red, float green, float blue);
    void drawFilledBoxCGrect(const QRectF& rect, const ColorValue& color);
    void drawOutlineBoxCGrect(const QRectF& rect, const ColorValue& color, float width);
    // Nothing when the height is 0 or less or not above the radius; the radius shrinks to half
    // the shorter side and the outline's corners to the inset box, so nothing is painted
    // outside the box.
    void drawFilledRoundedBoxXCG(float x, float y, float width, float height, float red, float green, float blue,
                                 float radius);
    // Text with its top left at (x, y − 12).
    void drawTextXCG(double x, double y, const ColorValue& color, const QString& text, int32_t size);  // uiColor:
    // Colour code: 0 black, 2 red, 3 black in the light look and white in the dark, 4 orange,
    // any other white.
    void drawTextXCG(double x, double y, int32_t code, const QString& text, int32_t size);  // color:
    // Text turned by −90° about (x − 12, y). Code 3 black in the light look and white in the
    // dark, 0 black, any other white.
    void drawVerticalTextXCG(double x, double y, int32_t code, const QString& text, float size = 14);
    float textSizeCG(const QString& text, float size) const;
    // Size-18 text centred on width / 2.
    void drawTitleCG(double y, float width, int32_t code, const QString& title);

    static ColorValue colorFromDbLevel(float level, float max, float min);
    static QPointF centerOfRect(const QRectF& rect);
    static QRectF frameForImage(const QSizeF& imageSize, const QSizeF& imageViewSize);  // ...inImageViewAspectFit:

    static ColorValue textColorForCode(int32_t code);
    static ColorValue verticalTextColorForCode(int32_t code);
    static ColorValue titleColorForCode(int32_t code);

    QPainter* context = nullptr;
    float wid = 0;
    float ht = 0;
    QString defFontName = kDefaultFontName;

private:
    void fill(const QRectF& rect, const QColor& color);
    void drawText(double x, double y, const QColor& color, const QString& text, float size);
};

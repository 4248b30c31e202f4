#pragma once
// Class operations of a graph view once drawn with fixed-function OpenGL ES: texts from a
// table of 100 cached text textures and a title texture, colours by code or from the plot
// palette, filled boxes and the border frame. The desktop has no OpenGL ES, so the same
// operations paint with QPainter: a text texture is an alpha image tinted with the current
// colour when drawn. Coordinates are the view's, rising from its bottom edge. Main thread.
#include <cstdint>

#include <QImage>
#include <QSizeF>
#include <QString>

#include "core/ui/ColorValue.h"

class QPainter;

class OpenGLUtil {
public:
    static constexpr int kTextSlots = 100;
    static constexpr const char* kFontName = "DejaVu Sans";

    // The view being drawn and its height; without a painter every drawing does nothing
    // (textures are still made).
    static void setTarget(QPainter* painter, float viewHeight);

    // Text in slot 0..99 (any other slot draws nothing), centred on (x + w / 2, y), w being
    // the power of two that holds it; recreate makes the slot's texture again.
    static void drawTextAtX(float x, float y, int32_t colorIndex, const QString& text, int32_t fontSize, uint32_t slot,
                            bool recreate);
    static void drawText(float x, float y, int32_t colorIndex, const QString& text, int32_t fontSize, uint32_t slot,
                         bool recreate) {
        drawTextAtX(x, y, colorIndex, text, fontSize, slot, recreate);
    }
    // A non-empty text in a 512 × 64 texture of slot 0..99, centred on (x + 256, y).
    static void drawLongTextAtX(float x, float y, const ColorValue& color, const QString& text, int32_t fontSize,
                                int32_t slot, bool recreate);
    // A negative code takes plot colour −code; any other goes to setOpenGLColorTo.
    static void drawLongTextAtX(float x, float y, int32_t colorCode, const QString& text, int32_t fontSize,
                                int32_t slot, bool recreate);            // ...colorCode:...
    static void drawTitle(const QString& text, double width, double y);  // drawTitle:forWidth:atY:

    static float powerOfTwoThatHoldsString(const QString& text, float size);
    static float textSize(const QString& text, float size);

    // The colour table of the codes (look-dependent ones read the current look).
    static ColorValue colorForCode(int32_t code);
    static void setOpenGLColorTo(int32_t code);
    static void setGlColorToIndex(int32_t index);
    static ColorValue currentColor();

    static void drawRawBoxWithX1(float x1, float y1, float x2, float y2, const ColorValue& color);
    static void drawGraphBordersHeight(float h, float w);  // drawGraphBordersHeight:width:

    // The image in a zeroed RGBA bitmap whose sides are rounded up to powers of two, its top
    // row first and the image in the top-left corner.
    static QImage createGLTexture(const QImage& image);  // createGLTexture:fromCGImage:

    static int32_t checkGlobalResources(int32_t n);
    static void releaseGlobalOpenGLResources();

    // The texture of a slot (a null image when the slot is empty or outside 0..99) and of
    // the title, as drawn: an alpha image and the size of the quad it fills.
    struct TextTexture {
        QImage alpha;
        QSizeF quad;
        bool isNull() const { return alpha.isNull(); }
    };
    static const TextTexture& textTexture(int64_t slot);
    static const TextTexture& titleTexture();

    OpenGLUtil() = delete;
};

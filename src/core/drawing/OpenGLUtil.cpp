/*
 * Paints texts, filled boxes and a border frame with a QPainter, turning upward-running view
 * coordinates into the painter's downward ones just before each paint call. One process-wide state
 * holds the painter, view height, current colour and cached text masks. A text call rebuilds its
 * slot's mask when asked, sets the current colour, then tints the mask and paints it. setTarget
 * has to run before anything shows, and a slot needs one call with recreate before calls without
 * it can draw.
 */
#include "core/drawing/OpenGLUtil.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include "core/drawing/DrawingGeometry.h"
#include "core/hub/SharedState.h"
#include "core/ui/Colors.h"

namespace {

struct State {
    std::array<OpenGLUtil::TextTexture, OpenGLUtil::kTextSlots> textures;
    OpenGLUtil::TextTexture title;
    // Each drawing call with a colour overwrites this and leaves it set, so currentColor reports
    // the last one used.
    ColorValue color = ColorValue::whiteColor();
    // Borrowed, since nothing here deletes it: it must outlive the drawing calls or be replaced
    // through setTarget.
    QPainter* painter = nullptr;
    float viewHeight = 0;
};

State& state() {
    static State s;
    return s;
}

bool lightLook() { return highContrastMode != 0; }

QFont fontOf(float size) {
    QFont f(OpenGLUtil::kFontName);
    // Qt ignores a point size of zero or less, so such sizes become 1.
    f.setPointSizeF(size > 0 ? size : 1);
    return f;
}

// White text, word-wrapped and left-aligned in a quad of w × h, on an alpha image whose sides
// are powers of two.
OpenGLUtil::TextTexture makeTextTexture(const QString& text, float w, float h, float fontSize) {
    OpenGLUtil::TextTexture t;
    // Negating the comparison also refuses NaN, which would pass a test for w <= 0.
    if (!(w > 0 && h > 0)) return t;
    t.quad = QSizeF(w, h);
    // The quad keeps the asked size while the image may be larger: 100.5 × 32 gets a 128 × 32
    // image.
    t.alpha = QImage(drawing::nextPowerOfTwo(int(std::ceil(w))), drawing::nextPowerOfTwo(int(std::ceil(h))),
                     QImage::Format_Alpha8);
    // A new QImage has undefined pixels, and leftovers would show as specks around the letters.
    t.alpha.fill(0);
    QPainter p(&t.alpha);
    p.setFont(fontOf(fontSize));
    p.setPen(Qt::white);
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    p.drawText(QRectF(0, 0, w, h), text, option);
    return t;
}

// The quad of the texture centred on (cx, cy) in view coordinates, in the current colour.
void drawTexture(const OpenGLUtil::TextTexture& t, float cx, float cy) {
    State& s = state();
    if (!s.painter || t.isNull()) return;
    // Leaves out the padding that rounding up to powers of two added to the image.
    const QRectF source(0, 0, t.quad.width(), t.quad.height());
    QImage tinted(t.alpha.size(), QImage::Format_ARGB32_Premultiplied);
    tinted.fill(s.color.toQColor());
    {
        // The inner block ends this painter before the image it paints on is itself drawn.
        QPainter mask(&tinted);
        // Keeps the colour already filled in and multiplies it by the mask's alpha: a colour of
        // alpha 0.9 under half-covered pixels ends at 0.45.
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, t.alpha);
    }
    // cy is flipped first, then half the height taken off to reach the top edge: view height 480,
    // cy 100 and a quad 32 high give 380 - 16 = 364.
    const QRectF target(cx - t.quad.width() / 2, (s.viewHeight - cy) - t.quad.height() / 2, t.quad.width(),
                        t.quad.height());
    // Source-over blending: what the source-alpha / one-minus-source-alpha mode gives.
    s.painter->drawImage(target, tinted, source);
}

// The 64-bit parameter takes the signed and unsigned slot types of the callers without changing
// their value.
bool validSlot(int64_t slot) { return slot >= 0 && slot < OpenGLUtil::kTextSlots; }

void drawLongText(float x, float y, const QString& text, int32_t fontSize, int32_t slot, bool recreate) {
    if (text.isEmpty() || !validSlot(slot)) return;
    State& s = state();
    if (recreate) s.textures[size_t(slot)] = makeTextTexture(text, 512, 64, float(fontSize));
    // Half of the fixed width 512, so the left-aligned text begins at x.
    drawTexture(s.textures[size_t(slot)], x + 256, y);
}

}  // namespace

void OpenGLUtil::setTarget(QPainter* painter, float viewHeight) {
    state().painter = painter;
    state().viewHeight = viewHeight;
}

void OpenGLUtil::drawTextAtX(float x, float y, int32_t colorIndex, const QString& text, int32_t fontSize, uint32_t slot,
                             bool recreate) {
    if (!validSlot(slot)) return;
    State& s = state();
    // Measured even without recreate, because the quad's centre depends on it. Text and font size
    // must then match those the slot was made with, or the old mask is drawn shifted.
    const float w = powerOfTwoThatHoldsString(text, float(fontSize));
    if (recreate) s.textures[slot] = makeTextTexture(text, w, 32, float(fontSize));
    setGlColorToIndex(colorIndex);
    drawTexture(s.textures[slot], x + w / 2, y);
}

void OpenGLUtil::drawLongTextAtX(float x, float y, const ColorValue& color, const QString& text, int32_t fontSize,
                                 int32_t slot, bool recreate) {
    if (text.isEmpty() || !validSlot(slot)) return;
    state().color = color;
    drawLongText(x, y, text, fontSize, slot, recreate);
}

void OpenGLUtil::drawLongTextAtX(float x, float y, int32_t colorCode, const QString& text, int32_t fontSize,
                                 int32_t slot, bool recreate) {
    if (text.isEmpty() || !validSlot(slot)) return;
    // The sign works the other way round in setGlColorToIndex: -3 here is palette index 3, while
    // there it is table code 3.
    if (colorCode < 0)
        setGlColorToIndex(-colorCode);
    else
        setOpenGLColorTo(colorCode);
    drawLongText(x, y, text, fontSize, slot, recreate);
}

void OpenGLUtil::drawTitle(const QString& text, double width, double y) {
    if (text.isEmpty()) return;
    const float size = isIPad ? 18.0f : 17.0f;
    const float w = textSize(text, size);
    State& s = state();
    s.title = makeTextTexture(text, 512, 64, size);
    setOpenGLColorTo(lightLook() ? 19 : 17);
    // The text sits at the left of a 512-wide quad, so the quad is placed to centre the text, not
    // itself. With width 400 and text 100 wide, the centre is 406, the quad starts at 150 and the
    // text spans 150 to 250.
    drawTexture(s.title, float(width / 2 - w / 2 + 256), float(y));
}

float OpenGLUtil::powerOfTwoThatHoldsString(const QString& text, float size) {
    return drawing::powerOfTwoAtLeast(textSize(text, size));
}

float OpenGLUtil::textSize(const QString& text, float size) {
    return float(QFontMetricsF(fontOf(size)).horizontalAdvance(text));
}

// The look is read on each call, so a change of look shows with the next colour set, while a
// colour already current stays. Codes without a case, such as 7 or -1, get the light grey of the
// default.
ColorValue OpenGLUtil::colorForCode(int32_t code) {
    const bool light = lightLook();
    auto c255 = [](int r, int g, int b, double a) { return ColorValue::rgb(r / 255.0, g / 255.0, b / 255.0, a); };
    switch (code) {
    case 0:
        return paletteInvertOn && light ? ColorValue::rgb(0, 0, 0) : ColorValue::rgb(1, 1, 1);
    case 1:
        return ColorValue::rgb(1, 0, 0);
    case 2:
        return c255(243, 230, 28, 1);
    case 3:
        return ColorValue::rgb(1, 1, 1);
    case 4:
        return c255(61, 184, 122, 0.9);
    case 5:
        return ColorValue::rgb(0, 0, 1);
    case 6:
        return c255(242, 153, 38, 0.9);
    case 13:
        return light ? c255(18, 87, 201, 1) : c255(31, 137, 231, 1);
    case 14:
        return light ? c255(151, 40, 110, 1) : c255(191, 62, 159, 1);
    case 15:
        return light ? ColorValue::rgb(0.5, 0, 0) : ColorValue::rgb(0.6, 0, 0);
    case 16:
        return light ? ColorValue::rgb(0, 0, 0) : ColorValue::rgb(0.9, 0.9, 0.9);
    case 17:
        return ColorValue::rgb(0.7, 0.7, 0.7);
    case 18:
        return c255(224, 29, 135, 1);
    case 19:
        return ColorValue::rgb(0.16, 0.16, 0.16);
    default:
        return ColorValue::rgb(0.8, 0.8, 0.8);
    }
}

void OpenGLUtil::setOpenGLColorTo(int32_t code) { state().color = colorForCode(code); }

void OpenGLUtil::setGlColorToIndex(int32_t index) {
    if (index < 0) {
        // −INT32_MIN does not exist; it is no code of the table either.
        setOpenGLColorTo(index == INT32_MIN ? -1 : -index);
        return;
    }
    const ColorValue c = Colors::rawColorForIndex(index);
    state().color = ColorValue::rgb(c.r(), c.g(), c.b(), c.alpha);
}

ColorValue OpenGLUtil::currentColor() { return state().color; }

void OpenGLUtil::drawRawBoxWithX1(float x1, float y1, float x2, float y2, const ColorValue& color) {
    State& s = state();
    // Set before the painter check, so the current colour changes even when nothing is painted.
    s.color = color;
    if (!s.painter) return;
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float bottom = std::min(y1, y2), top = std::max(y1, y2);
    s.painter->fillRect(QRectF(left, s.viewHeight - top, right - left, top - bottom), color.toQColor());
}

void OpenGLUtil::drawGraphBordersHeight(float h, float w) {
    const ColorValue border = Colors::boxBorderColor();
    drawRawBoxWithX1(0, h - 26, w, h, border);
    drawRawBoxWithX1(0, 30, w, 53, border);
    drawRawBoxWithX1(0, 0, w, 30, Colors::toolbarColor());
    // The side strips start at 30 to leave the toolbar strip below them uncovered.
    drawRawBoxWithX1(0, 30, 19, h, border);
    drawRawBoxWithX1(w - 19, 30, w, h, border);
}

QImage OpenGLUtil::createGLTexture(const QImage& image) {
    if (image.isNull()) return {};
    QImage bitmap(drawing::nextPowerOfTwo(image.width()), drawing::nextPowerOfTwo(image.height()),
                  QImage::Format_RGBA8888_Premultiplied);
    bitmap.fill(0);
    QPainter p(&bitmap);
    p.drawImage(0, 0, image);
    return bitmap;
}

int32_t OpenGLUtil::checkGlobalResources(int32_t n) { return n < kTextSlots ? 0 : n; }

void OpenGLUtil::releaseGlobalOpenGLResources() {
    State& s = state();
    // Drops the masks but keeps painter and colour; a slot then draws nothing until a call
    // recreates it.
    for (TextTexture& t : s.textures) t = TextTexture{};
    s.title = TextTexture{};
}

const OpenGLUtil::TextTexture& OpenGLUtil::textTexture(int64_t slot) {
    // Static, so the reference returned for a bad slot stays valid after the call.
    static const TextTexture none;
    return validSlot(slot) ? state().textures[size_t(slot)] : none;
}

const OpenGLUtil::TextTexture& OpenGLUtil::titleTexture() { return state().title; }

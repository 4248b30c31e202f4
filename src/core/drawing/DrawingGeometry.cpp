/*
 * Computes colours, rectangles and sizes from its arguments alone, apart from a hue table built
 * once on first use. A level becomes an index, the index a hue, and the hue a colour.
 */
#include "core/drawing/DrawingGeometry.h"

#include <cmath>

#include <QColor>

namespace drawing {

const std::vector<float>& colorScaleHues() {
    static const std::vector<float> hues = [] {
        std::vector<float> h;
        for (float hue = 0.0f; hue < 1.0f; hue += 0.05f) h.push_back(hue);
        return h;
    }();
    return hues;
}

int colorScaleIndex(float level, float max, float min) {
    const int last = int(colorScaleHues().size()) - 1;
    // Level 50 on a scale of 0 to 100 gives 10, the hue near 0.5.
    const float q = 20.0f * (level - min) / (max - min);
    if (!(q > 0.0f)) return 0;  // also NaN
    // Compared before the conversion, because turning an oversized or infinite float into an int
    // is undefined.
    if (q >= float(last)) return last;
    return int(q);
}

ColorValue colorFromDbLevel(float level, float max, float min) {
    const QColor c = QColor::fromHsvF(colorScaleHues()[size_t(colorScaleIndex(level, max, min))], 1.0f, 1.0f, 1.0f);
    return ColorValue::rgb(c.redF(), c.greenF(), c.blueF(), 1.0);
}

QPointF centerOfRect(const QRectF& rect) {
    return QPointF(float(rect.x() + rect.width() / 2), float(rect.y() + rect.height() / 2));
}

QRectF frameForImageAspectFit(const QSizeF& imageSize, const QSizeF& viewSize) {
    const float iw = float(imageSize.width()), ih = float(imageSize.height());
    const float vw = float(viewSize.width()), vh = float(viewSize.height());
    if (!(iw > 0 && ih > 0 && vw > 0 && vh > 0) || !std::isfinite(iw * ih * vw * vh)) return {};
    if (iw / ih < vw / vh) {
        const float w = iw * (vh / ih);
        return QRectF((vw - w) / 2, 0, w, vh);
    }
    // The image is relatively wider, so the width decides: 100 by 50 in a 200 by 200 view becomes
    // 200 by 100 at y 50.
    const float h = ih * (vw / iw);
    return QRectF(0, (vh - h) / 2, vw, h);
}

float roundedBoxRadius(float width, float height, float radius) {
    return std::min(radius, std::min(width, height) / 2.0f);
}

float powerOfTwoAtLeast(float width) {
    if (!(width > 0.0f)) return 0.0f;
    return std::pow(2.0f, std::ceil(std::log2(width)));
}

int nextPowerOfTwo(int n) {
    // Doubling stops at 2^30, the largest power an int holds, so larger n also return that.
    int p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

}  // namespace drawing

#pragma once
// Pure pieces of the drawing helpers: the colour scale of levels, aspect fitting, rounded-box
// geometry and power-of-two sizes. No painting here, so each can be checked by value.
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include "core/ui/ColorValue.h"

namespace drawing {

// The 20 hues of the level scale: 0, 0.05, ... in single-precision steps while below 1.
const std::vector<float>& colorScaleHues();
// 20 × (level − min) / (max − min), clamped to 0..19 before it becomes an integer; a
// quotient that is not a number (max = min = level, a NaN level) gives 0.
int colorScaleIndex(float level, float max, float min);
// The scale colour at full saturation and brightness.
ColorValue colorFromDbLevel(float level, float max, float min);

// (x + width / 2, y + height / 2), each rounded to single precision.
QPointF centerOfRect(const QRectF& rect);
// Where an image of imageSize appears in a view of viewSize when fitted keeping its aspect;
// an empty rectangle when either has no area.
QRectF frameForImageAspectFit(const QSizeF& imageSize, const QSizeF& viewSize);
// The corner size a rounded box can hold: at most half its shorter side.
float roundedBoxRadius(float width, float height, float radius);
// 2 ^ ceil(log2(width)); 0 for a width of 0 or less.
float powerOfTwoAtLeast(float width);
// The next power of two at or above n (n itself when it is one); 1 for n below 1.
int nextPowerOfTwo(int n);

}  // namespace drawing

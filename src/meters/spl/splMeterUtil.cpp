/*
 * Stateless angle arithmetic for the meter, where drawPointer chains pointerRotation into
 * rotatImage.
 */
#include "meters/spl/splMeterUtil.h"

#include <algorithm>
#include <cmath>

#include "meters/spl/MeterImageView.h"

void splMeterUtil::rotatImage(MeterImageView* view, float degrees) {
    if (view) view->setRotationDegrees(degrees);
}

float splMeterUtil::getAngle(float x, float y, float centreX, float centreY, float radius) {
    const double dx = double(centreX) - x;
    const double dy = double(centreY) - y;
    const double dist = std::sqrt(dx * dx + dy * dy);
    if (!(dist > 0.0)) return 0.0f;
    const double r = std::fabs(double(radius));
    const double sign = r > 0.0 ? double(radius) / r : 1.0;
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp. acos
    // covers only 0 to 180, so the side is taken from x afterwards.
    const double c = std::clamp(0.0 * dx / dist + sign * dy / dist, -1.0, 1.0);
    double angle = std::acos(c) * 57.29577951308232;
    if (x < centreX) angle = -angle;
    return float(angle);
}

float splMeterUtil::pointerRotation(float levelDb, float rangeDb) {
    float d = levelDb - rangeDb;
    if (std::isnan(d)) d = -20.0f;  // no level: rest at the low end
    d = std::min(d, 3.5f);
    d = std::max(d, -20.0f);
    // At d = 0, f is 1.259 and the turn is about +17.8 degrees; the limits -20 and 3.5 give about
    // -55.8 and +58.4.
    const float f = std::pow(10.0f, (d + 2.0f) / 20.0f);
    const float angle = 64.0f - 65.0f * f;
    return -angle;
}

void splMeterUtil::drawPointer(MeterImageView* view, float levelDb, float rangeDb) {
    rotatImage(view, pointerRotation(levelDb, rangeDb));
}

#pragma once
// The meter's drawing rules: the needle's angle law, the knob's touch angle, turning a view.
class MeterImageView;

class splMeterUtil {
public:
    splMeterUtil() = delete;

    // Turns the view by degrees about its centre (clockwise on the screen).
    static void rotatImage(MeterImageView* view, float degrees);
    // Angle of a touch about a centre: 0 straight above, growing clockwise to 180 below, negative
    // on the left. A touch on the centre itself has no direction and answers 0.
    static float getAngle(float x, float y, float centreX, float centreY, float radius);
    // Turns the needle (or its shadow) to a level for a range.
    static void drawPointer(MeterImageView* view, float levelDb, float rangeDb);
    // The turn drawPointer gives: linear in sound pressure from range - 20 dB to range + 3.5 dB.
    static float pointerRotation(float levelDb, float rangeDb);
};

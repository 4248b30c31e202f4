#pragma once
// A colour of the interface: a grey (white level, alpha) or an RGB colour, every component in
// 0..1. The two forms stay apart because the palette inverts only RGB colours.
#include <QColor>

struct ColorValue {
    enum class Form { Grey, RGB };

    Form form = Form::Grey;
    double white = 0.0;
    double red = 0.0, green = 0.0, blue = 0.0;
    double alpha = 1.0;

    static ColorValue grey(double w, double a = 1.0) {
        ColorValue c;
        c.form = Form::Grey;
        c.white = w;
        c.alpha = a;
        return c;
    }
    static ColorValue rgb(double r, double g, double b, double a = 1.0) {
        ColorValue c;
        c.form = Form::RGB;
        c.red = r;
        c.green = g;
        c.blue = b;
        c.alpha = a;
        return c;
    }
    static ColorValue rgb255(int r, int g, int b) { return rgb(r / 255.0, g / 255.0, b / 255.0); }

    // The platform's named colours.
    static ColorValue whiteColor() { return grey(1.0); }
    static ColorValue blackColor() { return grey(0.0); }
    static ColorValue grayColor() { return grey(0.5); }
    static ColorValue darkGrayColor() { return grey(1.0 / 3.0); }
    static ColorValue lightGrayColor() { return grey(2.0 / 3.0); }
    static ColorValue redColor() { return rgb(1, 0, 0); }
    static ColorValue orangeColor() { return rgb(1, 0.5, 0); }
    static ColorValue greenColor() { return rgb(0, 1, 0); }
    static ColorValue yellowColor() { return rgb(1, 1, 0); }
    static ColorValue blueColor() { return rgb(0, 0, 1); }

    // Components as drawn (a grey gives equal red, green and blue).
    double r() const { return form == Form::Grey ? white : red; }
    double g() const { return form == Form::Grey ? white : green; }
    double b() const { return form == Form::Grey ? white : blue; }

    QColor toQColor() const { return QColor::fromRgbF(float(r()), float(g()), float(b()), float(alpha)); }

    bool operator==(const ColorValue& o) const {
        if (form != o.form || alpha != o.alpha) return false;
        return form == Form::Grey ? white == o.white : (red == o.red && green == o.green && blue == o.blue);
    }
    bool operator!=(const ColorValue& o) const { return !(*this == o); }
};

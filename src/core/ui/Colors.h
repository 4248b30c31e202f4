#pragma once
// The interface colours: fixed colours in the dark and the light look (highContrastMode), and
// the palette of plot colours with an inverted twin of each, kept under "plotColorArray".
// Main thread only.
#include <vector>

#include <QVariant>

#include "core/ui/ColorValue.h"

class Colors {
public:
    static constexpr const char* kStoreKey = "plotColorArray";
    static constexpr int kDefaultCount = 21;
    // A stored palette must reach index 15 (its inverse is fixed) and stays within reason.
    static constexpr int kMinStoredCount = 16;
    static constexpr int kMaxStoredCount = 1024;

    static Colors& sharedInstance();

    // --- plot palette ---
    static int32_t numColors();
    static ColorValue colorForIndex(int32_t index);
    static ColorValue rawColorForIndex(int32_t index);
    static void replaceColorAtIndex(int32_t index, const ColorValue& color);
    static void setInvertColorFor(int32_t index, bool isNew);
    static void setColorInvertForContrastMode(bool on);
    static void initColors();
    static bool retrieveColors();
    static void storeColors();
    static void restoreDefaultColors();

    // --- fixed colours ---
    static ColorValue darkBkgColor();
    static ColorValue lightBkgColor();
    static ColorValue currentBkgColor();
    static ColorValue ltColor();
    static ColorValue iOS7ButtonColor();
    static ColorValue graphBackgroundColor();
    static ColorValue boxBorderColor();
    static ColorValue toolbarColor();
    static float pickerAlpha();
    static ColorValue getSomeData();
    static void setSomeData(const ColorValue& color);

    // The stored form of a palette, and its strict reader (false for anything else).
    static QVariant encodeColors(const std::vector<ColorValue>& colors);
    static bool decodeColors(const QVariant& stored, std::vector<ColorValue>* out);
    static std::vector<ColorValue> defaultPalette();

    // The palette lists, absent (empty) until the first palette operation of the process.
    static std::vector<ColorValue> palettePlotColors;
    static std::vector<ColorValue> paletteInvertedColors;

    // Instance properties: the last colours answered by boxBorderColor and toolbarColor.
    ColorValue boxBorder;
    ColorValue toolbar;
    ColorValue someProperty;
    bool hasBoxBorder = false;
    bool hasToolbar = false;

    // Drops the palette and the inversion flag, as in a new process (tests).
    static void resetForTesting();

private:
    static void ensurePalette();
    static int32_t wrapIndex(int32_t index);
    static void rebuildInverted();
};

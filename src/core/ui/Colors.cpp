/*
 * Supplies the interface's colours: a plot palette loaded on first use, a second list holding each
 * colour's inverse at the same index, and fixed colours that follow highContrastMode. Palette
 * access runs through ensurePalette, which takes the stored list if decodeColors accepts it and
 * the defaults otherwise. Replacing a colour changes only memory until storeColors writes the list
 * out. The lists are static and shared by the whole process, while the instance only remembers the
 * last border and toolbar colours.
 */
#include "core/ui/Colors.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

using platform::logf;

// Parallel lists: entry i of the second is the inverse of entry i of the first. An empty first
// list means the palette is not loaded yet.
std::vector<ColorValue> Colors::palettePlotColors;
std::vector<ColorValue> Colors::paletteInvertedColors;

namespace {
// decodeColors compares these three for equality, so changing one makes palettes saved earlier
// unreadable.
constexpr const char* kArchiveFormat = "quorvex-keyed-archive";
constexpr int kArchiveVersion = 1;
constexpr const char* kListClass = "ColorList";

platform::Defaults& store() { return platform::Defaults::standard(); }
bool lightLook() { return highContrastMode.load() != 0; }
}  // namespace

Colors& Colors::sharedInstance() {
    static Colors* instance = new Colors;  // lives until the process ends
    return *instance;
}

std::vector<ColorValue> Colors::defaultPalette() {
    using C = ColorValue;
    // Order matters: colorForIndex replaces entries 0 and 2 when inverting, and rebuildInverted
    // fixes the inverse of 15. Entries 14 (black) and 15 (grey) are the only ones of form Grey;
    // 162,162,162 is an RGB colour and inverts normally.
    return {C::rgb255(88, 88, 245),   C::rgb255(2, 181, 29),   C::rgb255(227, 140, 0),  C::rgb255(14, 187, 207),
            C::rgb255(148, 0, 211),   C::redColor(),           C::rgb255(242, 163, 15), C::rgb255(60, 179, 113),
            C::rgb255(181, 9, 147),   C::rgb255(204, 102, 0),  C::rgb255(234, 34, 34),  C::rgb255(0, 0, 139),
            C::rgb255(161, 72, 199),  C::rgb255(36, 200, 209), C::blackColor(),         C::grayColor(),
            C::rgb255(162, 162, 162), C::orangeColor(),        C::greenColor(),         C::rgb255(72, 188, 222),
            C::rgb255(52, 155, 235)};
}

// ---------------------------------------------------------------------------------------
// Plot palette

void Colors::ensurePalette() {
    if (!palettePlotColors.empty()) return;
    // A palette saved by the plot-colour page wins over the defaults, and is never
    // overwritten by them.
    if (retrieveColors()) return;
    // Reached when nothing is stored or the stored value does not decode. In the second case
    // hasStoredValue is still true, so the defaults serve this process and the unreadable value
    // stays in the store.
    palettePlotColors = defaultPalette();
    rebuildInverted();
    if (!store().hasStoredValue(kStoreKey)) storeColors();
}

int32_t Colors::numColors() {
    ensurePalette();
    return int32_t(palettePlotColors.size());
}

// The palette must not be empty, or the remainder divides by zero; callers run ensurePalette
// first. With 21 colours, 21 gives 0, 41 gives 20, 42 gives 0 and -1 gives 20.
int32_t Colors::wrapIndex(int32_t i) {
    const int32_t n = int32_t(palettePlotColors.size());
    if (i >= n) i -= n;
    // Outside 0..2n-1 there is no colour; answer a defined one.
    if (i < 0 || i >= n) i = ((i % n) + n) % n;
    return i;
}

ColorValue Colors::colorForIndex(int32_t index) {
    ensurePalette();
    const int32_t i = wrapIndex(index);
    // Inverses are used only in the dark look. Entries 0 and 2 then have fixed answers whatever
    // the palette holds; index 21 of 21 colours wraps to 0 and so is white too.
    if (paletteInvertOn.load() && highContrastMode.load() == 0) {
        if (i == 0) return ColorValue::whiteColor();
        if (i == 2) return ColorValue::yellowColor();
        if (size_t(i) < paletteInvertedColors.size()) return paletteInvertedColors[size_t(i)];
    }
    return palettePlotColors[size_t(i)];
}

ColorValue Colors::rawColorForIndex(int32_t index) {
    ensurePalette();
    return palettePlotColors[size_t(wrapIndex(index))];
}

void Colors::replaceColorAtIndex(int32_t index, const ColorValue& color) {
    ensurePalette();
    // Unlike the getters, an index out of range is ignored here, not wrapped, so a wrong index
    // cannot change another colour.
    if (index < 0 || index >= numColors()) return;
    palettePlotColors[size_t(index)] = color;
    setInvertColorFor(index, false);
}

// With isNew the inverse is appended, so such calls must come in index order from an empty list;
// without it the existing twin is overwritten.
void Colors::setInvertColorFor(int32_t index, bool isNew) {
    if (index < 0 || size_t(index) >= palettePlotColors.size()) return;
    const ColorValue& c = palettePlotColors[size_t(index)];
    ColorValue inverse;
    if (c.form == ColorValue::Form::RGB) {
        // Each component is mirrored and alpha is kept: 88,88,245 becomes 167,167,10 on the 0..255
        // scale.
        inverse = ColorValue::rgb(1.0 - c.red, 1.0 - c.green, 1.0 - c.blue, c.alpha);
    } else {
        // A grey gets blue instead of a mirrored level. Rebuilding the default palette logs the
        // line below for indices 14 and 15.
        inverse = ColorValue::blueColor();
        logf("**ind %d not in colorspace", index);
    }
    if (isNew || size_t(index) >= paletteInvertedColors.size())
        paletteInvertedColors.push_back(inverse);
    else
        paletteInvertedColors[size_t(index)] = inverse;
}

void Colors::rebuildInverted() {
    // Cleared first because the loop appends; otherwise the old inverses would keep the low
    // indices.
    paletteInvertedColors.clear();
    for (int32_t i = 0; i < int32_t(palettePlotColors.size()); ++i) setInvertColorFor(i, true);
    // Applied after the loop so that it replaces the computed inverse, which for the default grey
    // at 15 would be blue.
    if (paletteInvertedColors.size() > 15) paletteInvertedColors[15] = ColorValue::darkGrayColor();
}

// Nothing is rebuilt: colorForIndex reads the flag at each call, so callers have to ask for their
// colours again.
void Colors::setColorInvertForContrastMode(bool on) { paletteInvertOn = on; }

// Overwrites the stored palette without looking at it, unlike ensurePalette.
void Colors::initColors() {
    palettePlotColors = defaultPalette();
    rebuildInverted();
    storeColors();
}

bool Colors::retrieveColors() {
    const QVariant stored = store().objectForKey(kStoreKey);
    if (!stored.isValid()) return false;
    // Decoded into a local list so that a failure leaves the current palette untouched. Only the
    // plot colours are stored, so the inverses are computed again after a successful read.
    std::vector<ColorValue> colors;
    if (!decodeColors(stored, &colors)) {
        logf("Stored plot colours under \"%s\" are not readable; palette kept", kStoreKey);
        return false;
    }
    palettePlotColors = std::move(colors);
    rebuildInverted();
    return true;
}

void Colors::storeColors() {
    // ensurePalette itself calls storeColors, but only after filling the list, so this inner call
    // returns at once and the two do not recurse.
    ensurePalette();
    store().setObject(kStoreKey, encodeColors(palettePlotColors));
}

void Colors::restoreDefaultColors() {
    store().removeObjectForKey(kStoreKey);
    store().saveInBackground();
    palettePlotColors.clear();
    paletteInvertedColors.clear();
    // Writes the defaults back under the key, so the store ends up holding the default palette and
    // not a missing entry.
    initColors();
}

void Colors::resetForTesting() {
    // The store is left alone, so the next palette call reads whatever is saved there.
    palettePlotColors.clear();
    paletteInvertedColors.clear();
    paletteInvertOn = false;
    Colors& s = sharedInstance();
    s.hasBoxBorder = s.hasToolbar = false;
    s.boxBorder = s.toolbar = s.someProperty = ColorValue{};
}

// ---------------------------------------------------------------------------------------
// Stored form: one keyed-archive object holding the list, each colour with its form.

QVariant Colors::encodeColors(const std::vector<ColorValue>& colors) {
    QJsonArray list;
    for (const ColorValue& c : colors) {
        QJsonObject o;
        // Only the components of the colour's own form are written; decodeColors asks for exactly
        // these keys, so both must change together.
        if (c.form == ColorValue::Form::Grey) {
            o.insert("form", "grey");
            o.insert("white", c.white);
        } else {
            o.insert("form", "rgb");
            o.insert("red", c.red);
            o.insert("green", c.green);
            o.insert("blue", c.blue);
        }
        o.insert("alpha", c.alpha);
        list.append(o);
    }
    QJsonObject root;
    root.insert("$class", kListClass);
    root.insert("colors", list);
    QJsonObject archive;
    archive.insert("format", kArchiveFormat);
    archive.insert("version", kArchiveVersion);
    archive.insert("root", root);
    return archive.toVariantMap();
}

namespace {
bool component(const QJsonObject& o, const char* key, double* out) {
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key yields an undefined value, which also fails here; nothing is written to out on
    // failure.
    if (!v.isDouble()) return false;
    const double d = v.toDouble();
    // The isfinite test is needed for NaN, which would pass both range comparisons.
    if (!std::isfinite(d) || d < 0.0 || d > 1.0) return false;
    *out = d;
    return true;
}
}  // namespace

// All or nothing: one bad entry rejects the whole list, and out is assigned only after the last
// entry has passed.
bool Colors::decodeColors(const QVariant& stored, std::vector<ColorValue>* out) {
    const QJsonValue value = QJsonValue::fromVariant(stored);
    if (!value.isObject()) return false;
    const QJsonObject archive = value.toObject();
    if (archive.value("format").toString() != QLatin1String(kArchiveFormat)) return false;
    const QJsonValue version = archive.value("version");
    if (!version.isDouble() || version.toDouble() != kArchiveVersion) return false;
    // A missing or mistyped root becomes an empty object, which the class check then refuses.
    const QJsonObject root = archive.value("root").toObject();
    if (root.value("$class").toString() != QLatin1String(kListClass)) return false;
    const QJsonValue listValue = root.value("colors");
    if (!listValue.isArray()) return false;
    const QJsonArray list = listValue.toArray();
    // At least 16 entries guarantees that index 15 exists when rebuildInverted sets its inverse.
    if (list.size() < kMinStoredCount || list.size() > kMaxStoredCount) return false;
    std::vector<ColorValue> colors;
    colors.reserve(size_t(list.size()));
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) return false;
        const QJsonObject o = entry.toObject();
        const QString form = o.value("form").toString();
        ColorValue c;
        if (form == QLatin1String("grey")) {
            c.form = ColorValue::Form::Grey;
            if (!component(o, "white", &c.white)) return false;
        } else if (form == QLatin1String("rgb")) {
            c.form = ColorValue::Form::RGB;
            if (!component(o, "red", &c.red) || !component(o, "green", &c.green) || !component(o, "blue", &c.blue))
                return false;
        } else {
            return false;
        }
        if (!component(o, "alpha", &c.alpha)) return false;
        colors.push_back(c);
    }
    *out = std::move(colors);
    return true;
}

// ---------------------------------------------------------------------------------------
// Fixed colours

ColorValue Colors::darkBkgColor() { return ColorValue::rgb(0.27, 0.27, 0.27); }
ColorValue Colors::lightBkgColor() { return ColorValue::whiteColor(); }
ColorValue Colors::currentBkgColor() { return lightLook() ? lightBkgColor() : darkBkgColor(); }
ColorValue Colors::ltColor() { return ColorValue::rgb255(229, 229, 229); }
ColorValue Colors::iOS7ButtonColor() { return ColorValue::rgb255(29, 135, 224); }

ColorValue Colors::graphBackgroundColor() {
    return lightLook() ? ColorValue::whiteColor() : ColorValue::rgb(0.0765, 0.1461, 0.1559);
}

ColorValue Colors::boxBorderColor() {
    const ColorValue c = lightLook() ? ColorValue::rgb(0.835, 0.843, 0.843) : ColorValue::rgb255(45, 47, 50);
    // Asking for the colour also records it in the shared instance, where getSomeData reads it; it
    // replaces a colour put there by setSomeData.
    Colors& s = sharedInstance();
    s.boxBorder = c;
    s.hasBoxBorder = true;
    return c;
}

ColorValue Colors::toolbarColor() {
    const ColorValue c = lightLook() ? ColorValue::rgb(1, 1, 1) : ColorValue::rgb(0, 0, 0);
    Colors& s = sharedInstance();
    s.toolbar = c;
    s.hasToolbar = true;
    return c;
}

float Colors::pickerAlpha() { return GeneratorPanel::iOSMajorVer() > 6 ? 1.0f : 0.49f; }

// Before boxBorderColor or setSomeData has run, this is a default ColorValue, an opaque black
// grey.
ColorValue Colors::getSomeData() { return sharedInstance().boxBorder; }

void Colors::setSomeData(const ColorValue& color) {
    Colors& s = sharedInstance();
    s.boxBorder = color;
    s.hasBoxBorder = true;
}

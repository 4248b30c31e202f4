#pragma once
// The application-wide look of the controls (what the phone keeps in appearance proxies), the
// kinds of control the system's styling tells apart, fit-to-width labels and view layers
// (border, corner radius, clipping). Main thread only.
#include <utility>
#include <vector>

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QVariant>

class QLabel;
class QWidget;

namespace platform {

// The phone control a widget stands for. Qt classes are recognised by type; a widget of ours
// that stands for a control Qt has no class for (segmented control, activity indicator,
// navigation bar, image view) is tagged with setViewKind.
enum class ViewKind {
    Other,
    Label,
    Button,
    SegmentedControl,
    TextField,
    TextView,
    NavigationBar,
    Switch,
    Slider,
    ImageView,
    TableView,
    Toolbar,
    BarButtonItem,
    ActivityIndicator,
};
void setViewKind(QWidget* widget, ViewKind kind);
ViewKind viewKind(const QWidget* widget);

struct TextAttributes {
    QFont font;
    QColor foreground;
};

class AppearanceSink {
public:
    virtual ~AppearanceSink() = default;
    virtual void appearanceChanged(const QString& property, const QVariant& value) = 0;
};
// Installs a sink told of every appearance change (nullptr removes it). Caller keeps ownership.
void setAppearanceSink(AppearanceSink* sink);

class RecordingAppearanceSink : public AppearanceSink {
public:
    RecordingAppearanceSink() { setAppearanceSink(this); }
    ~RecordingAppearanceSink() override { setAppearanceSink(nullptr); }
    void appearanceChanged(const QString& property, const QVariant& value) override {
        changes.emplace_back(property, value);
    }
    int count(const QString& property) const {
        int n = 0;
        for (const auto& c : changes) n += c.first == property;
        return n;
    }
    QVariant last(const QString& property) const {
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            if (it->first == property) return it->second;
        return {};
    }
    std::vector<std::pair<QString, QVariant>> changes;
};

// The look is drawn, not only kept: the look's background and text colours go into the
// application palette (every role a screen body, list, table cell, scroll area or label
// paints), buttons and text views take theirs through class palettes, navigation bars draw
// their title, tint (the bar's fill), background (behind the bar's pages) and bar buttons
// from here when built and at each change, and segmented controls take the segmented tint
// as the colour of their chosen segment. A text colour is drawn at least 4.5:1 against what
// it is drawn on: a set colour too close to its background is moved lighter or darker.
class Appearance {
public:
    static Appearance& shared();

    // The look's page background and text colours.
    void setLookColors(const QColor& background, const QColor& text);
    QColor lookBackground() const { return lookBackground_; }
    QColor lookText() const { return lookText_; }
    // The button title colour as drawn on the look's buttons.
    QColor drawnButtonTitleColor() const;

    void setSegmentedControlTint(const QColor& c);
    void setNavigationBarTitleAttributes(const TextAttributes& a);
    void setNavigationBarTint(const QColor& c);
    void setNavigationBarBackground(const QColor& c);
    void setBarButtonTitleAttributes(const TextAttributes& a);
    void setButtonTitleColor(const QColor& c);
    void setTextViewColors(const QColor& text, const QColor& background);

    QColor segmentedControlTint() const { return segmentedTint_; }
    TextAttributes navigationBarTitleAttributes() const { return navTitle_; }
    QColor navigationBarTint() const { return navTint_; }
    QColor navigationBarBackground() const { return navBackground_; }
    TextAttributes barButtonTitleAttributes() const { return barButton_; }
    QColor buttonTitleColor() const { return buttonTitle_; }
    QColor textViewTextColor() const { return textViewText_; }
    QColor textViewBackgroundColor() const { return textViewBackground_; }

    // Draws a navigation bar (its fill, title label and bar buttons) as the stored values say.
    void styleNavigationBar(QWidget* bar, QLabel* title) const;
    // A segmented control's segments (checkable buttons): the chosen one filled with the tint.
    void styleSegmentedControl(QWidget* control) const;

private:
    void applyPalettes();
    QColor segmentedTint_, navTint_, navBackground_, buttonTitle_, textViewText_, textViewBackground_;
    QColor lookBackground_, lookText_;
    TextAttributes navTitle_, barButton_;
};

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// The colour itself when it is at least `ratio`:1 against the background, else the nearest
// colour of its hue (towards white on a dark background, towards black on a light one) that is.
QColor readableColor(const QColor& color, const QColor& background, double ratio = 4.5);

// The smallest text size that still reads, in points as drawn on the desktop: fit-to-width
// shrinks no text below it, nor does the window's scaling of the screens.
constexpr double kLegiblePointSize = 9.0;
// The size a widget's text is set in, in points (a font set in pixels is converted).
double textPointSize(const QWidget* w);

// A label that shrinks its font to fit its width (never grows past the font it had, never
// below a legible size); a wrapping label shrinks only as far as its longest word needs.
void setAdjustsFontSizeToFitWidth(QLabel* label, bool on);

// Gives a colour role to the enabled states only, and a faded one to the disabled state, so
// that a control that cannot be used is seen to be disabled.
void setEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color);
// The faded colour a disabled control is drawn with.
QColor disabledColor(const QColor& color);
bool adjustsFontSizeToFitWidth(const QLabel* label);

// The view's layer: a border drawn above its content, a corner radius and clipping.
struct LayerStyle {
    QColor borderColor = Qt::black;
    double borderWidth = 0.0;
    double cornerRadius = 0.0;
    bool masksToBounds = false;
};
LayerStyle layerStyle(const QWidget* view);
void setLayerStyle(QWidget* view, const LayerStyle& style);
// A control that paints itself shows the keyboard focus with a ring drawn over it.
void showFocusRing(QWidget* control);
bool hasFocusRingShown(const QWidget* control);

// Widgets that draw a view's layers (border, gradient) are not among its subviews.
void markAsLayer(QWidget* widget);
bool isLayer(const QWidget* widget);

}  // namespace platform

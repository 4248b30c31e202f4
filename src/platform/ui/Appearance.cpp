#include "platform/ui/Appearance.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

namespace platform {

namespace {
constexpr const char* kKindProperty = "quorvexViewKind";
AppearanceSink* sink = nullptr;

void notify(const QString& property, const QVariant& value) {
    if (sink) sink->appearanceChanged(property, value);
}

QVariant attributesVariant(const TextAttributes& a) {
    return QVariantMap{{"font", a.font}, {"foreground", a.foreground}};
}
}  // namespace

void markAsLayer(QWidget* widget) {
    if (widget) widget->setProperty("quorvexLayerPart", true);
}

bool isLayer(const QWidget* widget) { return widget && widget->property("quorvexLayerPart").toBool(); }

void setViewKind(QWidget* widget, ViewKind kind) {
    if (widget) widget->setProperty(kKindProperty, int(kind));
}

ViewKind viewKind(const QWidget* w) {
    if (!w) return ViewKind::Other;
    const QVariant tagged = w->property(kKindProperty);
    if (tagged.isValid()) return ViewKind(tagged.toInt());
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        const bool picture = !label->pixmap().isNull() && label->text().isEmpty();
        return picture ? ViewKind::ImageView : ViewKind::Label;
    }
    if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) return ViewKind::Switch;
    if (qobject_cast<const QToolButton*>(w)) return ViewKind::BarButtonItem;
    if (qobject_cast<const QAbstractButton*>(w)) return ViewKind::Button;
    if (qobject_cast<const QTabBar*>(w)) return ViewKind::SegmentedControl;
    if (qobject_cast<const QLineEdit*>(w)) return ViewKind::TextField;
    if (qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w)) return ViewKind::TextView;
    if (qobject_cast<const QAbstractSlider*>(w)) return ViewKind::Slider;
    if (qobject_cast<const QAbstractItemView*>(w)) return ViewKind::TableView;
    if (qobject_cast<const QToolBar*>(w)) return ViewKind::Toolbar;
    if (auto* bar = qobject_cast<const QProgressBar*>(w))
        if (bar->minimum() == 0 && bar->maximum() == 0) return ViewKind::ActivityIndicator;
    return ViewKind::Other;
}

void setAppearanceSink(AppearanceSink* s) { sink = s; }

Appearance& Appearance::shared() {
    static Appearance* a = new Appearance;  // lives until the process ends
    return *a;
}

void Appearance::setLookColors(const QColor& background, const QColor& text) {
    lookBackground_ = background;
    lookText_ = text;
    applyPalettes();
    notify("lookColors", QVariantList{background, text});
}

void Appearance::setSegmentedControlTint(const QColor& c) {
    segmentedTint_ = c;
    notify("segmentedControlTint", c);
}

void Appearance::setNavigationBarTitleAttributes(const TextAttributes& a) {
    navTitle_ = a;
    notify("navigationBarTitleAttributes", attributesVariant(a));
}

void Appearance::setNavigationBarTint(const QColor& c) {
    navTint_ = c;
    notify("navigationBarTint", c);
}

void Appearance::setNavigationBarBackground(const QColor& c) {
    navBackground_ = c;
    notify("navigationBarBackground", c);
}

void Appearance::setBarButtonTitleAttributes(const TextAttributes& a) {
    barButton_ = a;
    notify("barButtonTitleAttributes", attributesVariant(a));
}

void Appearance::setButtonTitleColor(const QColor& c) {
    buttonTitle_ = c;
    applyPalettes();
    notify("buttonTitleColor", c);
}

void Appearance::setTextViewColors(const QColor& text, const QColor& background) {
    textViewText_ = text;
    textViewBackground_ = background;
    applyPalettes();
    notify("textViewColors", QVariantList{text, background});
}

namespace {
// The face the toolkit draws for a button of this colour: lighter than the colour, the more so
// the darker it is.
QColor drawnButtonFace(const QColor& button) {
    const int grey = qGray(button.rgb());
    return button.lighter(100 + std::max(1, (180 - grey) / 6));
}
}  // namespace

QColor Appearance::drawnButtonTitleColor() const {
    if (!buttonTitle_.isValid()) return {};
    const QColor button = lookBackground_.isValid() ? lookBackground_ : QApplication::palette().color(QPalette::Button);
    // The face is drawn lighter than its colour (the more so the darker it is) and as a slight
    // gradient: the title holds against the lightest of it.
    const QColor face = drawnButtonFace(button);
    // Small titles are drawn with soft edges: a margin over the ratio keeps their strokes at it.
    return readableColor(readableColor(buttonTitle_, face.lighter(108), 5.5), face.darker(103), 5.5);
}

namespace {
// The look's controls drawn so that an empty check box or switch, a button and a text field
// show their edge: the toolkit draws that edge a shade off the background, too faint to find.
// Over it goes an edge at 3:1 against the background the control stands on.
class ControlEdgeStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // The chosen one of a row of buttons (a signal, a channel mode) is filled with the look's
    // segment tint, at 3:1 against the other buttons' face, its title readable on it.
    static QColor chosenFill(const QStyleOption* option) {
        const QColor tint = Appearance::shared().segmentedControlTint();
        if (!tint.isValid() || !(option->state & State_On) || !(option->state & State_Enabled)) return {};
        // Against the lightest of the other buttons' drawn face (a slight gradient).
        const QColor face = drawnButtonFace(option->palette.color(QPalette::Button));
        return readableColor(readableColor(tint, face.lighter(115), 3.2), face.darker(103), 3.2);
    }
    // An edge at 3:1 against the background the control stands on.
    static QColor edgeColor(const QStyleOption* option) {
        const QColor behind = option->palette.color(QPalette::Window);
        const bool dark = behind.lightnessF() < 0.5;
        return readableColor(dark ? behind.lighter(160) : behind.darker(160), behind, 3.0);
    }
    // The edge, with a line of the other sense just outside it: a control drawn on a surface
    // of its screen's own (the generator's ring) stands out from that surface too.
    static void drawEdge(QPainter* painter, const QStyleOption* option) {
        const QColor edge = edgeColor(option);
        const bool dark = option->palette.color(QPalette::Window).lightnessF() < 0.5;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(dark ? QColor(Qt::black) : QColor(Qt::white), 1));
        painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        // The keyboard's focus, which the toolkit draws in this place, stays seen (at 3:1 and
        // more against the face it is drawn over).
        if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)) {
            painter->setPen(QPen(readableColor(option->palette.color(QPalette::Highlight),
                                               option->palette.color(QPalette::Window), 5.5),
                                 2));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(2, 2, -2, -2), 2, 2);
        } else {
            painter->setPen(QPen(edge, 1));
            painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
        }
        painter->restore();
    }
    // A scroll bar's handle at 3:1 against its track, which is the background's colour (the
    // toolkit draws the handle a shade off it).
    void drawScrollBarHandle(const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const {
        const QRect handle = subControlRect(CC_ScrollBar, option, SC_ScrollBarSlider, widget);
        if (handle.isEmpty() || !(option->state & State_Enabled)) return;
        const QColor track = option->palette.color(QPalette::Window);
        const bool dark = track.lightnessF() < 0.5;
        const bool held = (option->activeSubControls & SC_ScrollBarSlider) && (option->state & State_Sunken);
        const QColor fill = readableColor(dark ? track.lighter(200) : track.darker(200), track, held ? 4.5 : 3.2);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(track);
        painter->drawRect(subControlRect(CC_ScrollBar, option, SC_ScrollBarGroove, widget));
        painter->setBrush(fill);
        painter->drawRoundedRect(QRectF(handle).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
        painter->restore();
    }
    // A drop-down list's and a number field's frame, as a text field's.
    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        QProxyStyle::drawComplexControl(cc, option, painter, widget);
        if (cc == CC_ScrollBar) return drawScrollBarHandle(option, painter, widget);
        if ((cc != CC_ComboBox && cc != CC_SpinBox) || !(option->state & State_Enabled)) return;
        if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option); combo && !combo->frame) return;
        if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option); spin && !spin->frame) return;
        drawEdge(painter, option);
    }
    void drawControl(ControlElement ce, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (ce == CE_PushButtonLabel)
            if (const QColor fill = chosenFill(option); fill.isValid()) {
                if (const auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
                    QStyleOptionButton o(*b);
                    o.palette.setColor(QPalette::ButtonText,
                                       readableColor(b->palette.color(QPalette::ButtonText), fill, 5.5));
                    QProxyStyle::drawControl(ce, &o, painter, widget);
                    return;
                }
            }
        QProxyStyle::drawControl(ce, option, painter, widget);
    }
    void drawPrimitive(PrimitiveElement pe, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(pe, option, painter, widget);
        if (pe == PE_PanelButtonCommand)
            if (const QColor fill = chosenFill(option); fill.isValid()) {
                painter->save();
                painter->setRenderHint(QPainter::Antialiasing);
                painter->setPen(Qt::NoPen);
                painter->setBrush(fill);
                painter->drawRoundedRect(QRectF(option->rect).adjusted(1, 1, -1, -1), 2, 2);
                painter->restore();
                return;
            }
        // A button's or text field's frame: the toolkit draws it a shade off the background.
        if (pe == PE_PanelButtonCommand || pe == PE_FrameLineEdit) {
            if (!(option->state & State_Enabled)) return;
            drawEdge(painter, option);
            return;
        }
        if (pe != PE_IndicatorCheckBox && pe != PE_IndicatorRadioButton) return;
        const QColor edge = edgeColor(option);
        QColor pen = (option->state & State_Enabled) ? edge : disabledColor(edge);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, pe == PE_IndicatorRadioButton);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(pen, 1));
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        if (pe == PE_IndicatorRadioButton)
            painter->drawEllipse(r);
        else
            painter->drawRect(r);
        painter->restore();
    }
};

void useControlEdgeStyle() {
    if (dynamic_cast<ControlEdgeStyle*>(QApplication::style())) return;
    // Owned by the application from here on.
    QApplication::setStyle(new ControlEdgeStyle(QApplication::style()->name()));
}
}  // namespace

void Appearance::applyPalettes() {
    if (!qApp) return;
    useControlEdgeStyle();
    // The application palette first: setting it drops the class palettes, set again below.
    if (lookBackground_.isValid() && lookText_.isValid()) {
        QPalette pal = QApplication::palette();
        const QColor bg = lookBackground_, fg = lookText_;
        const bool dark = bg.lightnessF() < 0.5;
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::ToolTipBase})
            pal.setColor(role, bg);
        pal.setColor(QPalette::AlternateBase, dark ? bg.lighter(115) : bg.darker(104));
        pal.setColor(QPalette::Light, bg.lighter(dark ? 160 : 100));
        pal.setColor(QPalette::Midlight, dark ? bg.lighter(130) : bg.darker(105));
        pal.setColor(QPalette::Mid, dark ? bg.lighter(120) : bg.darker(125));
        pal.setColor(QPalette::Dark, dark ? bg.darker(150) : bg.darker(160));
        pal.setColor(QPalette::Shadow, Qt::black);
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
            setEnabledColor(pal, role, fg);
        pal.setColor(QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::black));
        pal.setColor(QPalette::PlaceholderText, readableColor(disabledColor(fg).toRgb(), bg, 3.0));
        // Links (a row's Details) in the button colour, readable on the look's background.
        const QColor link = buttonTitle_.isValid() ? buttonTitle_ : pal.color(QPalette::Link);
        pal.setColor(QPalette::Link, readableColor(link, bg, 5.0));
        pal.setColor(QPalette::LinkVisited, readableColor(pal.color(QPalette::LinkVisited), bg, 5.0));
        QApplication::setPalette(pal);
    }
    if (buttonTitle_.isValid()) {
        QPalette pal = QApplication::palette();
        setEnabledColor(pal, QPalette::ButtonText, drawnButtonTitleColor());
        QApplication::setPalette(pal, "QAbstractButton");
    }
    if (textViewText_.isValid()) {
        for (const char* cls : {"QTextEdit", "QPlainTextEdit"}) {
            QPalette pal = QApplication::palette();
            setEnabledColor(pal, QPalette::Text, textViewText_);
            pal.setColor(QPalette::Base, textViewBackground_);
            QApplication::setPalette(pal, cls);
        }
    }
}

void Appearance::styleNavigationBar(QWidget* bar, QLabel* title) const {
    if (!bar) return;
    if (navBackground_.isValid()) {
        QPalette pal = bar->palette();
        pal.setColor(QPalette::Window, navBackground_);
        bar->setPalette(pal);
        bar->setAutoFillBackground(true);
    }
    const QColor fill = navBackground_.isValid() ? navBackground_ : bar->palette().color(QPalette::Window);
    if (title) {
        if (navTitle_.font.pointSizeF() > 0) title->setFont(navTitle_.font);
        if (navTitle_.foreground.isValid()) {
            QPalette pal = title->palette();
            setEnabledColor(pal, QPalette::WindowText, readableColor(navTitle_.foreground, fill));
            title->setPalette(pal);
        }
    }
    // The tint is the bar buttons' face; their titles take the bar-button attributes.
    for (auto* b : bar->findChildren<QAbstractButton*>()) {
        QPalette pal = b->palette();
        const QColor face = navTint_.isValid() ? navTint_ : pal.color(QPalette::Button);
        pal.setColor(QPalette::Button, face);
        if (barButton_.foreground.isValid())
            setEnabledColor(pal, QPalette::ButtonText, readableColor(barButton_.foreground, face, 5.0));
        b->setPalette(pal);
        if (barButton_.font.pointSizeF() > 0) b->setFont(barButton_.font);
    }
}

void Appearance::styleSegmentedControl(QWidget* control) const {
    if (!control || !segmentedTint_.isValid()) return;
    setViewKind(control, ViewKind::SegmentedControl);
    // The segments lie on the look's background; their titles take the control's title colour.
    const QColor face = lookBackground_.isValid() ? lookBackground_ : control->palette().color(QPalette::Window);
    // Small titles are drawn with soft edges: a margin over the ratio keeps their strokes at it.
    const QColor title = readableColor(control->palette().color(QPalette::Active, QPalette::ButtonText), face, 5.5);
    // The chosen segment is filled with the tint, as the phone's segmented control shows it,
    // and stands out from the others at least 3:1 (the tint moved lighter or darker if not).
    const QColor fill = readableColor(segmentedTint_, face, 3.0);
    const QColor chosenTitle = readableColor(lookText_.isValid() ? lookText_ : title, fill, 5.5);
    const QColor faded = disabledColor(title);
    control->setStyleSheet(
        QStringLiteral("QAbstractButton { background-color: %1; color: %2; border: 1px solid %3; padding: 4px 8px; }"
                       "QAbstractButton:checked { background-color: %3; color: %4; }"
                       "QAbstractButton:disabled { color: %5; }"
                       "QAbstractButton:focus { border: 2px solid %2; }")
            .arg(face.name(), title.name(), fill.name(), chosenTitle.name(), faded.name(QColor::HexArgb)));
}

namespace {
double channel(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double relativeLuminance(const QColor& c) {
    const QColor r = c.toRgb();
    return 0.2126 * channel(r.redF()) + 0.7152 * channel(r.greenF()) + 0.0722 * channel(r.blueF());
}
QColor mix(const QColor& a, const QColor& b, double t) {
    const QColor x = a.toRgb(), y = b.toRgb();
    return QColor::fromRgbF(float(x.redF() + (y.redF() - x.redF()) * t),
                            float(x.greenF() + (y.greenF() - x.greenF()) * t),
                            float(x.blueF() + (y.blueF() - x.blueF()) * t), float(x.alphaF()));
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableColor(const QColor& color, const QColor& background, double ratio) {
    if (!color.isValid() || !background.isValid() || contrastRatio(color, background) >= ratio) return color;
    // Towards whichever end can reach the ratio, the lighter end first on a dark background.
    const bool darkBackground = contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background);
    const QColor end = darkBackground ? QColor(Qt::white) : QColor(Qt::black);
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 20; ++i) {
        const double mid = (lo + hi) / 2;
        // A little over the ratio, so that eight bits a channel still draw it.
        if (contrastRatio(mix(color, end, mid), background) >= ratio + 0.05)
            hi = mid;
        else
            lo = mid;
    }
    return mix(color, end, hi);
}

QColor disabledColor(const QColor& color) {
    // Halfway to grey and faded: readable, but plainly not a live control.
    const QColor grey(128, 128, 128);
    QColor d = QColor::fromRgbF((color.redF() + grey.redF()) / 2, (color.greenF() + grey.greenF()) / 2,
                                (color.blueF() + grey.blueF()) / 2);
    d.setAlphaF(0.45 * color.alphaF());
    return d;
}

void setEnabledColor(QPalette& palette, QPalette::ColorRole role, const QColor& color) {
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    palette.setColor(QPalette::Disabled, role, disabledColor(color));
}

double textPointSize(const QWidget* w) {
    const QFont f = w->font();
    if (f.pointSizeF() > 0) return f.pointSizeF();
    return f.pixelSize() * 72.0 / std::max(1, w->logicalDpiY());
}

// ---------------------------------------------------------------------------------------
// Fit-to-width labels

namespace {

class FitWidthFilter : public QObject {
public:
    explicit FitWidthFilter(QLabel* label) : QObject(label), label_(label), base_(label->font()) {
        setObjectName("quorvexFitWidth");
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != label_) return false;
        switch (e->type()) {
        case QEvent::FontChange:
            if (!adjusting_) base_ = label_->font();
            break;
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Paint:
            fit();
            break;
        default:
            break;
        }
        return false;
    }

    void restore() {
        adjusting_ = true;
        label_->setFont(base_);
        adjusting_ = false;
    }

private:
    void fit() {
        const QString text = label_->text();
        const int available = label_->contentsRect().width();
        QFont f = base_;
        // A wrapping label needs only its longest word to fit a line; the rest wraps.
        const QFontMetrics metrics(base_);
        int needed = 0;
        if (label_->wordWrap()) {
            for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                needed = std::max(needed, metrics.horizontalAdvance(word));
        } else {
            needed = metrics.horizontalAdvance(text);
        }
        if (!text.isEmpty() && available > 0 && needed > available && base_.pointSizeF() > 0) {
            // Never below a size that still reads (a text set smaller keeps its own size).
            const double floor = std::min(base_.pointSizeF(), kLegiblePointSize);
            f.setPointSizeF(std::max(floor, base_.pointSizeF() * available / needed));
        }
        if (f != label_->font()) {
            adjusting_ = true;
            label_->setFont(f);
            adjusting_ = false;
        }
    }

    QLabel* label_;
    QFont base_;
    bool adjusting_ = false;
};

FitWidthFilter* fitFilter(const QLabel* label) {
    return label ? label->findChild<FitWidthFilter*>("quorvexFitWidth", Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

void setAdjustsFontSizeToFitWidth(QLabel* label, bool on) {
    if (!label) return;
    FitWidthFilter* existing = fitFilter(label);
    if (on && !existing) {
        auto* f = new FitWidthFilter(label);
        label->installEventFilter(f);
        label->update();
    } else if (!on && existing) {
        existing->restore();
        delete existing;
    }
}

bool adjustsFontSizeToFitWidth(const QLabel* label) { return fitFilter(label) != nullptr; }

// ---------------------------------------------------------------------------------------
// Layers

namespace {

class LayerOverlay : public QWidget {
public:
    explicit LayerOverlay(QWidget* view) : QWidget(view) {
        setObjectName("quorvexLayer");
        markAsLayer(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        view->installEventFilter(this);
        setGeometry(view->rect());
        show();
        raise();
    }

    void apply(const LayerStyle& s) {
        style = s;
        applyMask();
        update();
    }

    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched == parent()) {
            if (e->type() == QEvent::Resize) {
                setGeometry(parentWidget()->rect());
                applyMask();
            } else if (e->type() == QEvent::ChildAdded) {
                raise();  // the border stays above the view's content
            }
        }
        return false;
    }

    LayerStyle style;

protected:
    void paintEvent(QPaintEvent*) override {
        if (style.borderWidth <= 0.0 || !style.borderColor.isValid() || style.borderColor.alpha() == 0) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double w = style.borderWidth;
        QPainterPath outer, inner;
        const QRectF r = QRectF(rect());
        outer.addRoundedRect(r, style.cornerRadius, style.cornerRadius);
        const double innerRadius = std::max(0.0, style.cornerRadius - w);
        inner.addRoundedRect(r.adjusted(w, w, -w, -w), innerRadius, innerRadius);
        p.fillPath(outer.subtracted(inner), style.borderColor);
    }

private:
    void applyMask() {
        QWidget* view = parentWidget();
        if (!view) return;
        if (style.masksToBounds && style.cornerRadius > 0.0) {
            QPainterPath path;
            path.addRoundedRect(QRectF(view->rect()), style.cornerRadius, style.cornerRadius);
            view->setMask(QRegion(path.toFillPolygon().toPolygon()));
        } else {
            view->clearMask();
        }
    }
};

LayerOverlay* overlay(const QWidget* view) {
    return view ? view->findChild<LayerOverlay*>("quorvexLayer", Qt::FindDirectChildrenOnly) : nullptr;
}

}  // namespace

namespace {

// Two strokes, light over dark, so that the ring shows on either look and on any picture.
class FocusRing : public QWidget {
public:
    explicit FocusRing(QWidget* control) : QWidget(control) {
        setObjectName("quorvexFocusRing");
        markAsLayer(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        control->installEventFilter(this);
        setGeometry(control->rect());
        setVisible(control->hasFocus());
    }
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != parent()) return false;
        switch (e->type()) {
        case QEvent::FocusIn:
            setGeometry(parentWidget()->rect());
            show();
            raise();
            break;
        case QEvent::FocusOut:
            hide();
            break;
        case QEvent::Resize:
            setGeometry(parentWidget()->rect());
            break;
        default:
            break;
        }
        return false;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
        p.setPen(QPen(QColor(0, 70, 160), 4));
        p.drawRoundedRect(r, 6, 6);
        p.setPen(QPen(Qt::white, 2));
        p.drawRoundedRect(r, 6, 6);
    }
};

}  // namespace

void showFocusRing(QWidget* control) {
    if (!control || hasFocusRingShown(control)) return;
    new FocusRing(control);
}

bool hasFocusRingShown(const QWidget* control) {
    return control && control->findChild<QWidget*>("quorvexFocusRing", Qt::FindDirectChildrenOnly);
}

LayerStyle layerStyle(const QWidget* view) {
    if (auto* o = overlay(view)) return o->style;
    return {};
}

void setLayerStyle(QWidget* view, const LayerStyle& style) {
    if (!view) return;
    LayerOverlay* o = overlay(view);
    if (!o) o = new LayerOverlay(view);
    o->apply(style);
}

}  // namespace platform

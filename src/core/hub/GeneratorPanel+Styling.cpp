// View styling: the application-wide appearance of the two looks, restyling of one screen's
// view tree, borders, the picker row label and the background gradient.
#include <algorithm>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include "audio/accessory/AccessoryState.h"
#include "core/hub/SharedState.h"
#include "core/ui/Colors.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/UIMods.h"
#include "platform/ui/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "core/CoreSettingKeys.h"

using platform::logf;

namespace {

// Read from the settings at every call, so the next styling pass sees a changed setting. Zero
// selects the dark look, anything else the light one.
int32_t readContrast() { return int32_t(platform::Defaults::standard().integerForKey(corekeys::kGlobalHighContrast)); }

QFont boldSystemFont(double points) {
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(points);
    return f;
}

QColor q(const ColorValue& c) { return c.toQColor(); }

// The palette is copied, changed and set back, so the widget's other colours stay. Without the
// auto-fill flag a plain child widget would not paint its Window colour at all.
void setBackground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

// Three roles are set because widgets draw their text from different ones: labels from WindowText,
// buttons from ButtonText, text inputs from Text.
void setForeground(QWidget* w, const QColor& c) {
    QPalette pal = w->palette();
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        platform::setEnabledColor(pal, role, c);
    w->setPalette(pal);
}

// The one background gradient, below the content of the view it was set on.
class GradientLayer : public QWidget {
public:
    // The view is the parent, so the layer is deleted together with it. Mouse events pass through
    // to what lies behind the layer.
    explicit GradientLayer(QWidget* view) : QWidget(view) {
        platform::markAsLayer(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Runs straight down over the layer's current height, so a resized layer is painted with
        // the full range again: (64, 75, 86) at the top edge, (116, 136, 159) at the bottom.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(64, 75, 86));
        g.setColorAt(1, QColor(116, 136, 159));
        p.fillRect(rect(), g);
    }
};
// Becomes null by itself when the parent view is deleted and takes the layer along, so setGradient
// and updateGradient never meet a dangling pointer.
QPointer<GradientLayer> gradientLayer;

// Every view restyled once, so that a change of look reaches the screens already open.
std::vector<QPointer<QWidget>>& styledViews() {
    static std::vector<QPointer<QWidget>> views;
    return views;
}

// Drops the entries of deleted views first, then adds this one only if it is missing. The list
// therefore holds each living view once and does not grow with every screen that is opened and
// closed.
void rememberStyledView(QWidget* view) {
    auto& views = styledViews();
    views.erase(std::remove_if(views.begin(), views.end(), [](const QPointer<QWidget>& v) { return v.isNull(); }),
                views.end());
    if (std::find(views.begin(), views.end(), view) == views.end()) views.emplace_back(view);
}

// The screens open when the look changes take the new one: each restyled view again (after the
// caller, as its first styling ran), and a notice to the screens that colour themselves.
void restyleOpenScreens() {
    // The call only queues the work. The list must not change during this loop, and
    // doFixSetupScreen, which edits it through rememberStyledView, runs later from the event loop.
    for (const QPointer<QWidget>& view : styledViews())
        if (view) GeneratorPanel::fixSetupScreenAppearanceForiOS7UIview(view);
    // At this point the restyles above are queued, not done, so an observer must not count on the
    // views having their new colours yet.
    platform::NotificationCenter::defaultCenter().post(kLookDidChangeNotification);
}

}  // namespace

// -1 stands for "nothing applied yet". The next styling call then applies the look whatever the
// setting is, and counts as a first styling, so open screens are not restyled by it.
void GeneratorPanel::resetAppearanceForTesting() {
    globalAppearanceContrastApplied = -1;
    os7AppearanceContrastApplied = -1;
}

void GeneratorPanel::hideStatusBarFor(platform::ViewController*) {}

void GeneratorPanel::fixSetupScreenAppearanceForiOS7(platform::ViewController* vc) {
    fixSetupScreenAppearanceForiOS7UIview(vc);
}

void GeneratorPanel::fixSetupScreenAppearanceForiOS7UIview(QWidget* view) {
    // Without a shared panel the request is dropped, not kept for later.
    if (!view || !sharedGeneratorPanel) return;
    // Queued with the view as context: a view deleted first drops the work with it.
    QMetaObject::invokeMethod(
        view,
        [view] {
            // Tested a second time because the panel may have gone between the queuing and the
            // run.
            if (sharedGeneratorPanel) sharedGeneratorPanel->doFixSetupScreen(view);
        },
        Qt::QueuedConnection);
}

// Does its work only when the setting differs from the look applied last, so it is cheap to call
// from every screen's styling.
void GeneratorPanel::setupGlobalApperance() {
    highContrastMode = readContrast();
    if (highContrastMode == globalAppearanceContrastApplied) return;
    // Must be worked out before the next line overwrites the old value. Going from -1 to 1 is a
    // first styling and gives false; going from 1 to 0 is a change and gives true.
    const bool change = globalAppearanceContrastApplied >= 0;
    // Recorded before the restyle at the end, so the doFixSetupScreen runs queued there find the
    // look already applied and do not start another round.
    globalAppearanceContrastApplied = highContrastMode;
    if (verboseLogging) logf("SetupGlobalAppearence with highcontrast=%d", int(highContrastMode));
    const platform::TextAttributes barButton{boldSystemFont(15), q(Colors::iOS7ButtonColor())};
    auto& a = platform::Appearance::shared();
    // The look's colours last: the bars restyle when the application palette changes, and
    // then find their own attributes already set.
    if (highContrastMode != 0) {
        a.setNavigationBarTitleAttributes({boldSystemFont(18), q(Colors::darkBkgColor())});
        a.setNavigationBarTint(q(Colors::ltColor()));
        a.setNavigationBarBackground(Qt::white);
        a.setBarButtonTitleAttributes(barButton);
        a.setTextViewColors(Qt::black, Qt::white);
        a.setLookColors(q(Colors::lightBkgColor()), Qt::black);
    } else {
        a.setNavigationBarTitleAttributes({boldSystemFont(18), q(Colors::ltColor())});
        a.setNavigationBarTint(Qt::black);
        a.setNavigationBarBackground(Qt::black);
        a.setBarButtonTitleAttributes(barButton);
        a.setTextViewColors(Qt::white, q(Colors::darkBkgColor()));
        a.setLookColors(q(Colors::darkBkgColor()), Qt::white);
    }
    // Comes after the shared appearance has all its new values, since the views and the observers
    // of the notice take their colours from the new look. The first styling skips it.
    if (change) restyleOpenScreens();
}

// Keeps its own record of the applied look, apart from the one in setupGlobalApperance, so the two
// can be called in either order and each still does its part once per look.
void GeneratorPanel::fixAppearanceForOS7() {
    highContrastMode = readContrast();
    if (highContrastMode == os7AppearanceContrastApplied) return;
    os7AppearanceContrastApplied = highContrastMode;
    auto& a = platform::Appearance::shared();
    a.setSegmentedControlTint(QColor::fromRgbF(0.19140625f, 0.578125f, 0.8125f));
    // Returns early if a screen's styling has already applied this look; the tint above and the
    // title colour below are set in either case.
    setupGlobalApperance();
    a.setButtonTitleColor(q(Colors::iOS7ButtonColor()));
}

// Does the real work for one screen, from the event loop. The view is remembered before the global
// look is checked, so if that check finds a change, this view is in the list and gets a further
// pass, which then finds nothing new and ends there.
void GeneratorPanel::doFixSetupScreen(QWidget* view) {
    if (!view) return;
    rememberStyledView(view);
    setupGlobalApperance();
    highContrastMode = readContrast();
    QColor segmented;
    if (highContrastMode != 0) {
        setBackground(view, Qt::white);
        segmented = q(ColorValue::darkGrayColor());
    } else {
        setBackground(view, q(Colors::darkBkgColor()));
        // On the dark look the segment text is white below major version 13 and gray from 13 on.
        segmented = iosMajorVersion < 13 ? QColor(Qt::white) : q(ColorValue::grayColor());
    }
    for (QWidget* w : UIMods::allSubViews(view)) {
        const auto kind = platform::viewKind(w);
        if (kind == platform::ViewKind::SegmentedControl) {
            // The colour-only attributes replace the bold 12 pt set for the same state.
            setForeground(w, segmented);
            platform::Appearance::shared().styleSegmentedControl(w);
        } else if (kind == platform::ViewKind::TextField) {
            // The new hint is OR-ed in, so the hints a field already has, such as a numeric
            // keyboard, are kept.
            w->setInputMethodHints(w->inputMethodHints() | Qt::ImhNoPredictiveText);
        }
    }
    UIMods::changeColorOfLabels(view, highContrastMode);
}

// Turns on shrinking to fit for the plain labels below the view. A QLabel that the platform
// reports as another kind is left alone, as is one that shrinks already.
void GeneratorPanel::fixLabels(QWidget* view) {
    for (QWidget* w : UIMods::allSubViews(view)) {
        auto* label = qobject_cast<QLabel*>(w);
        if (label && platform::viewKind(label) == platform::ViewKind::Label &&
            !platform::adjustsFontSizeToFitWidth(label))
            platform::setAdjustsFontSizeToFitWidth(label, true);
    }
}

void GeneratorPanel::borderizeView(QWidget* view, bool rounded) {
    borderizeView(view, rounded, ColorValue::grayColor());
}

// Starts from the view's present style, so what is not set here survives: with rounded false an
// earlier corner radius stays.
void GeneratorPanel::borderizeView(QWidget* view, bool rounded, const ColorValue& color) {
    if (!view) return;
    platform::LayerStyle s = platform::layerStyle(view);
    s.borderColor = q(color);
    s.borderWidth = 2.0;
    if (rounded) s.cornerRadius = 5.0;
    s.masksToBounds = true;
    platform::setLayerStyle(view, s);
}

// Unlike borderizeView this sets no border colour; the one the view already has is kept.
void GeneratorPanel::roundRectView(QWidget* view, float radius) {
    if (!view) return;
    platform::LayerStyle s = platform::layerStyle(view);
    s.borderWidth = 2.0;
    if (radius != 0.0f) s.cornerRadius = 5.0;
    s.masksToBounds = true;
    platform::setLayerStyle(view, s);
}

// The colour follows the mode last read by a styling pass, not the setting itself: black on the
// light look, white on the dark one. Corner radius and clipping stay as they were.
void GeneratorPanel::setBorderOnView(QWidget* view, float size) {
    if (!view) return;
    platform::LayerStyle s = platform::layerStyle(view);
    s.borderColor = highContrastMode != 0 ? Qt::black : Qt::white;
    s.borderWidth = size;
    platform::setLayerStyle(view, s);
}

void GeneratorPanel::setSegmentedControlTextColor(QWidget* control) {
    if (!control) return;
    const QColor c = q(Colors::iOS7ButtonColor());
    // Only labels exactly two levels down are reached. The children may also be plain objects such
    // as layouts, hence the cast before colouring.
    for (QObject* level1 : control->children())
        for (QObject* level2 : level1->children())
            if (auto* label = qobject_cast<QLabel*>(level2)) setForeground(label, c);
}

QLabel* GeneratorPanel::pickerViewForRow(QWidget* picker, int64_t row, int64_t component,
                                         const PickerTitleSource& owner) {
    // Created without a parent, so the caller has to take ownership.
    auto* label = new QLabel;
    // The row is as wide as the picker and 44 high; without a picker the width is 0.
    label->setGeometry(0, 0, picker ? picker->width() : 0, 44);
    setBackground(label, q(ColorValue::lightGrayColor()));
    setForeground(label, Qt::black);
    const QString text = owner ? owner(picker, row, 0) : QString();
    label->setText(text);
    QFont font(QStringLiteral("Helvetica Neue"));
    font.setBold(true);
    // Long titles get the smaller size: 26 characters still use 18 points, 27 use 15.
    font.setPointSizeF(text.size() <= 26 ? 18 : 15);
    label->setFont(font);
    return label;
}

void GeneratorPanel::checkDarkModeForView(QWidget*) {}

void GeneratorPanel::setGradient(QWidget* view) {
    if (!view) return;
    // The old layer goes first, even if it sits on another view, so there is at most one gradient
    // in the program. Deleting null is harmless on the first call.
    delete gradientLayer.data();
    const QSizeF size = screenSize();
    auto* layer = new GradientLayer(view);
    // Sized to the screen and not to the view, so the view stays covered if it grows up to that
    // size.
    layer->setGeometry(QRect(view->rect().topLeft(), size.toSize()));
    if (verboseLogging) logf("8> Gradient view size %f x %f", double(view->height()), double(view->width()));
    // A child added to a view that is already visible stays hidden until shown. Lowering it then
    // puts it behind its siblings, which would otherwise be covered.
    layer->show();
    layer->lower();
    gradientLayer = layer;
}

void GeneratorPanel::updateGradient(QWidget* view, int64_t orientation) {
    if (!view) {
        logf(" $$ UpdateGradient veiw is nil!");
        return;
    }
    if (verboseLogging)
        logf("8> to:%d Gradient view size %fh x %fw", int(orientation), double(view->height()), double(view->width()));
    // Without a shared window a size of 1024 by 768 is assumed.
    const QSize screen = platform::Window::shared() ? platform::Window::shared()->logicalSize() : QSize(1024, 768);
    // Resizes the existing layer on whichever view setGradient put it. The view passed here gives
    // only the origin and the logged size, and the orientation is only logged.
    if (gradientLayer) gradientLayer->setGeometry(QRect(view->rect().topLeft(), screen));
}

void GeneratorPanel::keyboardWillShow(const platform::Notification&, QAbstractScrollArea* scrollView, QWidget* field,
                                      platform::ViewController*) {
    // Missing arguments are reported in the log and nothing else happens: no view is scrolled or
    // moved.
    if (!field) logf("++ Act nil");
    if (!scrollView) logf("++ scr nil");
}

void GeneratorPanel::keyboardWillHide(QAbstractScrollArea*, float) {}

bool GeneratorPanel::shiftViewsFor(platform::ViewController*, bool, float, float) {
    // No keyboard covers a field here, so nothing moves; the answer keeps the caller's flag
    // as the phone's would.
    return isIPad == 0;
}

bool GeneratorPanel::unshiftViewsFor(platform::ViewController*, bool, float, float) { return false; }

#include "core/ui/UIMods.h"

#include <algorithm>

#include <QAbstractSlider>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "core/ui/Colors.h"
#include "core/hub/SharedState.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace UIMods {

namespace {
QList<QWidget*> directSubviews(QWidget* view) {
    QList<QWidget*> out;
    for (QObject* child : view->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && !w->isWindow() && !platform::isLayer(w)) out.append(w);
    }
    return out;
}

void colourWidget(QWidget* w, const QColor& text, const QColor* background) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::Highlight, text);
    if (background) {
        // Inside a list or table a label fills with the viewport's Base role.
        pal.setColor(QPalette::Window, *background);
        pal.setColor(QPalette::Base, *background);
        w->setAutoFillBackground(true);
    }
    w->setPalette(pal);
}

// The observation of one view, owned by it.
class OrientationWatch : public QObject {
public:
    explicit OrientationWatch(QWidget* view) : QObject(view) {
        setObjectName("quorvexOrientationWatch");
        QPointer<QWidget> guard(view);
        observers.add(kDeviceOrientationDidChangeNotification, [guard](const platform::Notification& n) {
            if (guard) orientationChanged(guard, n.userInfo.value("orientation").toLongLong());
        });
    }
    platform::ObserverSet observers;
};
}  // namespace

QList<QWidget*> allSubViews(QWidget* view) {
    QList<QWidget*> out;
    if (!view) return out;
    out.append(view);
    for (QWidget* child : directSubviews(view)) out.append(allSubViews(child));
    return out;
}

bool skipView(QWidget* view) {
    using K = platform::ViewKind;
    switch (platform::viewKind(view)) {
    case K::SegmentedControl:
    case K::TextField:
    case K::NavigationBar:
    case K::Switch:
    case K::Slider:
    case K::ImageView:
    case K::TableView:
    case K::Toolbar:
    case K::BarButtonItem:
    case K::Button:
        return true;
    default:
        return false;
    }
}

void changeColorOfLabels(QWidget* view, int32_t mode) {
    if (!view || skipView(view)) return;
    const QColor text = mode == 0 ? Qt::white : Qt::black;
    const auto kind = platform::viewKind(view);
    if (kind == platform::ViewKind::ActivityIndicator) {
        colourWidget(view, text, nullptr);
        return;
    }
    if (kind == platform::ViewKind::Label) {
        const QColor background = mode == 0 ? Colors::darkBkgColor().toQColor() : QColor(Qt::white);
        colourWidget(view, text, &background);
        return;
    }
    for (QWidget* child : directSubviews(view))
        if (!skipView(child)) changeColorOfLabels(child, mode);
}

void startMonitoringOrientation(QWidget* view) {
    if (!view || isIPad != 0) return;
    if (view->findChild<OrientationWatch*>("quorvexOrientationWatch", Qt::FindDirectChildrenOnly)) return;
    new OrientationWatch(view);
}

void stopMonitoringOrientation(QWidget* view) {
    if (!view) return;
    delete view->findChild<OrientationWatch*>("quorvexOrientationWatch", Qt::FindDirectChildrenOnly);
}

void orientationChanged(QWidget* view, int64_t o) {
    if (!view) return;
    if (o == 2) {
        QPointer<QWidget> guard(view);
        platform::afterDelay(0.1, [guard] {
            if (guard) applyUpsideDownTransform(guard);
        });
    }
    // Portrait and the two landscapes go back to the identity, which is the only transform a
    // desktop widget has; face up, face down and unknown change nothing.
}

void applyUpsideDownTransform(QWidget* view) {
    // Widgets cannot be drawn rotated in place; the view stays upright (the desktop has no
    // upside-down orientation to follow).
    (void)view;
}

void setKeyboardSteps(QAbstractSlider* slider) {
    const int range = slider->maximum() - slider->minimum();
    slider->setSingleStep(std::max(1, range / 200));
    slider->setPageStep(std::max(1, range / 20));
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLabel* screenTitle(const QString& text, QWidget* parent) {
    auto* l = plainLabel(text, parent);
    l->setObjectName("screenTitle");
    l->setAlignment(Qt::AlignCenter);
    const QFont font = platform::Appearance::shared().navigationBarTitleAttributes().font;
    if (font.pointSizeF() > 0) l->setFont(font);
    // The bar's free width is the title's: a title that fits its width shrinks only when the
    // bar has no room left, and takes its size again when the room comes back.
    l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return l;
}

}  // namespace UIMods

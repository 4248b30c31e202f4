#include "platform/ui/Window.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>

#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/AlertDialogs.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/files/ImageFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace platform {

namespace {
Window* current = nullptr;
constexpr QSize kFormSheetSize(540, 620);
// Below this the scaled text stops being legible.
constexpr QSize kMinimumWindow(420, 500);
const QString kProgramName = QStringLiteral("Quorvex");

// The logical screen: black where no screen covers it. Painted, not styled: a style sheet here
// would mark every screen below it as styled, and Qt then stops handing palette changes down
// to them, so a change of look would leave open screens in the old one.
class LogicalScreen : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

QString screenName(ViewController* vc) {
    if (!vc) return QString();
    if (auto* nav = qobject_cast<NavigationController*>(vc))
        if (nav->topViewController()) return nav->topViewController()->title();
    return vc->title();
}
}  // namespace

Window::Window() {
    current = this;
    // Alerts raised from here on are shown as this window's dialogs.
    setAlertPresenter(&AlertDialogs::shared());
    setWindowTitle(kProgramName);
    setMinimumSize(kMinimumWindow);

    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setAlignment(Qt::AlignCenter);
    view_->setBackgroundBrush(Qt::black);
    // No antialiasing of the scaled screens themselves: it leaves seams at every child widget's
    // edge once the window is not at 1:1 (the drawings antialias their own strokes).
    view_->setRenderHints(QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    view_->setViewportUpdateMode(QGraphicsView::SmartViewportUpdate);

    canvas_ = new LogicalScreen;
    canvas_->setObjectName("logicalScreen");
    proxy_ = scene_->addWidget(canvas_);

    // Esc reaches the front screen wherever the focus is, inside the logical screen or not.
    qApp->installEventFilter(this);
    auto* quit = new QShortcut(QKeySequence::Quit, this);
    quit->setContext(Qt::ApplicationShortcut);
    connect(quit, &QShortcut::activated, this, [] { Application::shared().quit(); });

    resize(kLogicalLong, kLogicalShort);
    fitScreen();
    lastDeviceOrientation_ = deviceOrientation();
}

Window::~Window() {
    qApp->removeEventFilter(this);
    if (current == this) current = nullptr;
}

Window* Window::shared() { return current; }

QWidget* Window::dialogParent(QWidget* from) { return current ? static_cast<QWidget*>(current) : from; }

QSize Window::logicalSize() const {
    if (!override_.isEmpty()) return override_;
    const bool phone = Device::userInterfaceIdiom() == UserInterfaceIdiom::Phone;
    const int longSide = phone ? kPhoneLong : kLogicalLong;
    const int shortSide = phone ? kPhoneShort : kLogicalShort;
    return height() > width() ? QSize(shortSide, longSide) : QSize(longSide, shortSide);
}

void Window::setLogicalSizeOverride(QSize size) {
    override_ = size;
    fitScreen();
}

void Window::fitScreen() {
    view_->setGeometry(rect());
    const QSize logical = logicalSize();
    if (canvas_->size() != logical) canvas_->resize(logical);
    proxy_->setGeometry(QRectF(QPointF(0, 0), QSizeF(logical)));
    scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(logical)));
    scale_ = std::min(double(width()) / logical.width(), double(height()) / logical.height());
    if (scale_ <= 0.0) scale_ = 1.0;
    view_->resetTransform();
    view_->scale(scale_, scale_);
    view_->centerOn(logical.width() / 2.0, logical.height() / 2.0);
    if (root_) root_->setGeometry(canvas_->rect());
    layoutPresented();
}

QRectF Window::mapToWindow(const QWidget* w, const QRectF& r) const {
    if (!w) return {};
    const QRectF onCanvas(w->mapTo(canvas_, r.topLeft().toPoint()), r.size());
    const QPolygonF inScene = proxy_->mapToScene(onCanvas);
    const QPolygon inView = view_->mapFromScene(inScene);
    return QRectF(view_->mapTo(this, inView.boundingRect().topLeft()),
                  QSizeF(onCanvas.width() * scale_, onCanvas.height() * scale_));
}

QWidget* Window::widgetAt(const QPointF& windowPoint) const {
    const QPointF inScene = view_->mapToScene(view_->mapFrom(this, windowPoint.toPoint()));
    const QPointF onCanvas = proxy_->mapFromScene(inScene);
    if (!canvas_->rect().contains(onCanvas.toPoint())) return nullptr;
    return canvas_->childAt(onCanvas.toPoint());
}

void Window::setRootViewController(ViewController* vc) {
    root_ = vc;
    if (!vc) return;
    vc->setParent(canvas_);
    vc->setGeometry(canvas_->rect());
    vc->show();
    vc->lower();
    updateTitle();
}

ViewController* Window::topViewController() const {
    // The screen shown last is in front, whoever presented it (a screen inside a navigation
    // container presents on its own).
    for (auto it = presented_.rbegin(); it != presented_.rend(); ++it)
        if (*it) return *it;
    ViewController* top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void Window::updateTitle() {
    const QString name = screenName(topViewController());
    setWindowTitle(name.isEmpty() ? kProgramName : kProgramName + QStringLiteral(" — ") + name);
}

void Window::showPresented(ViewController* vc) {
    auto* backdrop = new QWidget(canvas_);
    backdrop->setAutoFillBackground(true);
    QPalette pal = backdrop->palette();
    const bool popover = vc->modalPresentationStyle() == ModalPresentationStyle::Popover;
    pal.setColor(QPalette::Window, popover ? QColor(0, 0, 0, 30) : QColor(0, 0, 0, 110));
    backdrop->setPalette(pal);
    backdrop->setVisible(vc->modalPresentationStyle() != ModalPresentationStyle::FullScreen);
    backdrop->show();
    backdrops_.push_back(backdrop);
    presented_.push_back(vc);
    popoverFrames_.push_back(QRect());
    vc->setParent(canvas_);
    vc->show();
    layoutPresented();
    backdrop->raise();
    vc->raise();
}

void Window::hidePresented(ViewController* vc) {
    for (size_t i = 0; i < presented_.size(); ++i) {
        if (presented_[i] != vc) continue;
        vc->hide();
        vc->setParent(nullptr);
        // Later: a click on the backdrop itself may be what closes the screen.
        backdrops_[i]->hide();
        backdrops_[i]->deleteLater();
        backdrops_.erase(backdrops_.begin() + long(i));
        popoverFrames_.erase(popoverFrames_.begin() + long(i));
        presented_.erase(presented_.begin() + long(i));
        break;
    }
}

void Window::setPopoverFrame(ViewController* vc, const QRect& frame) {
    for (size_t i = 0; i < presented_.size(); ++i)
        if (presented_[i] == vc) popoverFrames_[i] = frame;
    layoutPresented();
}

QWidget* Window::backdropFor(ViewController* vc) const {
    for (size_t i = 0; i < presented_.size(); ++i)
        if (presented_[i] == vc) return backdrops_[i];
    return nullptr;
}

void Window::layoutPresented() {
    const QRect area = canvas_->rect();
    for (size_t i = 0; i < presented_.size(); ++i) {
        ViewController* vc = presented_[i];
        if (!vc) continue;
        backdrops_[i]->setGeometry(area);
        if (vc->modalPresentationStyle() == ModalPresentationStyle::FullScreen) {
            vc->setGeometry(area);
        } else if (vc->modalPresentationStyle() == ModalPresentationStyle::Popover && popoverFrames_[i].isValid()) {
            // Kept on screen: moved (and if need be shrunk) to lie inside the logical screen.
            QRect f = popoverFrames_[i];
            f.setSize(f.size().boundedTo(area.size()));
            f.moveLeft(std::clamp(f.left(), 0, std::max(0, area.width() - f.width())));
            f.moveTop(std::clamp(f.top(), 0, std::max(0, area.height() - f.height())));
            vc->setGeometry(f);
        } else {
            QSize s = kFormSheetSize.boundedTo(area.size());
            vc->setGeometry(QRect(QPoint((area.width() - s.width()) / 2, (area.height() - s.height()) / 2), s));
        }
    }
}

void Window::keepGeometry() {
    const QString kept = Defaults::standard().stringForKey(QString::fromLatin1(kGeometryKey));
    if (!kept.isEmpty() && !restoreGeometry(QByteArray::fromBase64(kept.toLatin1())))
        logf("The kept window size could not be taken");
    keepsGeometry_ = true;
}

void Window::storeGeometry() {
    // Minimised or on its way out: what is kept is the window as the user last saw it.
    if (!keepsGeometry_ || !isVisible() || isMinimized()) return;
    const QString now = QString::fromLatin1(saveGeometry().toBase64());
    auto& store = Defaults::standard();
    if (store.stringForKey(QString::fromLatin1(kGeometryKey)) != now)
        store.setString(QString::fromLatin1(kGeometryKey), now);
}

void Window::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    storeGeometry();
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    fitScreen();
    storeGeometry();
    const int orientation = deviceOrientation();
    if (orientation == lastDeviceOrientation_) return;
    lastDeviceOrientation_ = orientation;
    // Laid out first, so observers see the new size.
    if (DeviceOrientation::isGeneratingDeviceOrientationNotifications())
        NotificationCenter::defaultCenter().post(kDeviceOrientationDidChangeNotification, nullptr,
                                                 {{QStringLiteral("orientation"), orientation}});
}

int Window::deviceOrientation() const {
    if (width() > height()) return 3;
    if (height() > width()) return 1;
    return 0;
}

bool Window::closeFrontScreen() {
    ViewController* top = topViewController();
    if (!top || top == root_) return false;
    // The screen's own Esc (its Done, with the work Done does) first; a screen without one is
    // dismissed by its presenter.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    inEscape_ = true;
    QApplication::sendEvent(top, &esc);
    inEscape_ = false;
    if (!esc.isAccepted() && topViewController() == top) {
        // Then its Done button, which closes it with the work Done does (its presenter takes
        // the audio back, forgets the screen); a screen with neither is dismissed.
        QAbstractButton* done = nullptr;
        for (auto* b : top->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->isEnabled() && (b->text() == localized("Done") || b->text() == "Done")) {
                done = b;
                break;
            }
        if (done)
            done->click();
        else if (top->presentingViewController())
            top->presentingViewController()->dismissViewController(true);
    }
    updateTitle();
    return true;
}

namespace {
// A drop-down list or menu that is open takes its own Esc (it closes just itself). Inside the
// screens' scene such a popup is a proxy item of the scene, not a window of the desktop.
bool popupOpen(QWidget* w, const QGraphicsScene* scene) {
    if (QApplication::activePopupWidget()) return true;
    for (QWidget* p = w; p; p = p->parentWidget())
        if (p->windowType() == Qt::Popup) return true;
    for (QGraphicsItem* item : scene->items())
        if (item->type() == QGraphicsProxyWidget::Type && item->isVisible())
            if (QWidget* embedded = static_cast<QGraphicsProxyWidget*>(item)->widget();
                embedded && embedded->windowType() == Qt::Popup && embedded->isVisible())
                return true;
    return false;
}
}  // namespace

namespace {
// The controls of a screen that Tab stops at, in the order a reader goes: rows from the top,
// each row from the left (a control's top within half a row of the row's first counts as in
// it). Covered screens below and hidden or dimmed controls are left out.
std::vector<QWidget*> tabStops(QWidget* screen) {
    struct Stop {
        QWidget* w;
        QRect r;
    };
    std::vector<Stop> stops;
    for (QWidget* w : screen->findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled() || !w->isVisibleTo(screen) || w->focusProxy())
            continue;
        if (w->window() != screen->window()) continue;  // a dialog or popup of its own
        stops.push_back({w, QRect(w->mapTo(screen, QPoint(0, 0)), w->size())});
    }
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.r.top() < b.r.top(); });
    std::vector<QWidget*> ordered;
    for (size_t i = 0; i < stops.size();) {
        const QRect& first = stops[i].r;
        size_t end = i + 1;
        while (end < stops.size() && stops[end].r.top() < first.top() + std::max(8, first.height() / 2)) ++end;
        std::stable_sort(stops.begin() + qsizetype(i), stops.begin() + qsizetype(end),
                         [](const Stop& a, const Stop& b) { return a.r.left() < b.r.left(); });
        for (size_t k = i; k < end; ++k) ordered.push_back(stops[k].w);
        i = end;
    }
    return ordered;
}
}  // namespace

bool Window::moveKeyboardFocus(bool forward) {
    ViewController* top = topViewController();
    if (!top) return false;
    const std::vector<QWidget*> stops = tabStops(top);
    if (stops.empty()) return false;
    QWidget* now = canvas_->focusWidget();
    auto at = std::find(stops.begin(), stops.end(), now);
    QWidget* next = nullptr;
    if (at == stops.end())
        next = forward ? stops.front() : stops.back();
    else if (forward)
        next = (at + 1 == stops.end()) ? stops.front() : *(at + 1);
    else
        next = (at == stops.begin()) ? stops.back() : *(at - 1);
    // The looks draw a control's focus frame only after a key has moved the focus.
    canvas_->setAttribute(Qt::WA_KeyboardFocusChange, true);
    setAttribute(Qt::WA_KeyboardFocusChange, true);
    next->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // A list reached by Tab shows which row the keys are on.
    if (auto* view = qobject_cast<QAbstractItemView*>(next); view && view->model() && !view->currentIndex().isValid())
        view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
    // A control further down a scrolled page comes into sight.
    for (QWidget* p = next->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(next);
            break;
        }
    return true;
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // Tab goes through the controls of the screen in front, in reading order (the scene the
    // screens are drawn in would otherwise keep it for itself).
    if (type == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        auto* w = qobject_cast<QWidget*>(watched);
        const bool tab = (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
                         !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (tab && w && (w == view_ || w->window() == canvas_) && !popupOpen(w, scene_) &&
            moveKeyboardFocus(k->key() == Qt::Key_Tab && !(k->modifiers() & Qt::ShiftModifier)))
            return true;
        // Return or Space on a table's row is a tap on it, as a click is.
        const bool press = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space) &&
                           k->modifiers() == Qt::NoModifier;
        auto* table = qobject_cast<QTableWidget*>(w);
        // (an open cell editor has the focus itself, so keys for it never come here)
        if (press && table && table->window() == canvas_) {
            const QModelIndex at = table->currentIndex();
            if (at.isValid() && (at.flags() & Qt::ItemIsEnabled)) {
                emit table->cellClicked(at.row(), at.column());
                return true;
            }
        }
    }
    if ((type == QEvent::ShortcutOverride || type == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // An open popup closes on Esc (as early as the key's shortcut check) and may hand the
        // key on to the screen below, which must not take it as its own Esc.
        auto* w = qobject_cast<QWidget*>(watched);
        if (!escTakenByPopup_ && popupOpen(w, scene_)) {
            escTakenByPopup_ = true;
            QTimer::singleShot(0, this, [this] { escTakenByPopup_ = false; });
        }
        if (type == QEvent::KeyPress && !inEscape_ && !escTakenByPopup_ && w &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
            (w == this || w->window() == canvas_ || w->window() == this) && closeFrontScreen())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool Window::snapshot(const QString& path) {
    QImage image(size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    render(&painter);
    painter.end();
    // The snapshot goes where the option says, inside the data folder or not.
    QString error;
    if (!saveImage(image, path, "PNG", &error, AtomicFile::Confinement::None)) {
        logf("Could not write snapshot %s: %s", qPrintable(path), qPrintable(error));
        return false;
    }
    return true;
}

}  // namespace platform

#include "platform/ui/Window.h"

#include <algorithm>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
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
#include "platform/ui/Appearance.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/files/ImageFile.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ViewController.h"

namespace platform {

namespace {
Window* current = nullptr;
constexpr QSize kFormSheetSize(540, 620);
constexpr QSize kMinimumWindow(420, 500);
const QString kProgramName = QStringLiteral("Quorvex");

// The logical screen: black where no screen covers it. Painted, not styled: a style sheet here
// would mark every screen below it as styled, and Qt then stops handing palette changes down
// to them, so a change of look would leave open screens in the old one.
class LogicalScreen : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::black); }
};

// The least scale at which every text of a screen still reads: its smallest text drawn at the
// legible size (a text set smaller is never drawn smaller than it is set); 0 without text.
double legibleScale(const QWidget* screen) {
    double smallest = 0.0;
    for (const QWidget* w : screen->findChildren<QWidget*>()) {
        // (not yet laid out when a screen has just been shown: its size is no test here)
        if (!w->isVisibleTo(screen)) continue;
        bool text = false;
        if (auto* l = qobject_cast<const QLabel*>(w))
            text = !l->text().trimmed().isEmpty();
        else if (auto* b = qobject_cast<const QAbstractButton*>(w))
            text = !b->text().trimmed().isEmpty();
        else
            text = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                   qobject_cast<const QAbstractItemView*>(w);
        if (!text) continue;
        const double pt = textPointSize(w);
        if (pt > 0.0 && (smallest == 0.0 || pt < smallest)) smallest = pt;
    }
    return smallest > 0.0 ? std::min(1.0, kLegiblePointSize / smallest) : 0.0;
}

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
    view_->setTransformationAnchor(QGraphicsView::NoAnchor);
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

void Window::fitScreen(bool fromStart) {
    view_->setGeometry(rect());
    const QSize logical = logicalSize();
    if (canvas_->size() != logical) canvas_->resize(logical);
    proxy_->setGeometry(QRectF(QPointF(0, 0), QSizeF(logical)));
    scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(logical)));
    if (root_) root_->setGeometry(canvas_->rect());
    layoutPresented();
    double fit = std::min(double(width()) / logical.width(), double(height()) / logical.height());
    if (fit <= 0.0) fit = 1.0;
    // A presented screen is never shrunk below legible text: beyond that the window scrolls
    // over it. (The meter below them is an instrument drawn whole at any size.)
    ViewController* top = topViewController();
    const double floor = top && top != root_ ? legibleScale(top) : 0.0;
    const double scale = std::max(fit, floor);
    if (scale == scale_ && !fromStart) return;
    scale_ = scale;
    const auto policy = scale_ > fit ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    view_->setHorizontalScrollBarPolicy(policy);
    view_->setVerticalScrollBarPolicy(policy);
    view_->resetTransform();
    view_->scale(scale_, scale_);
    if (scale_ > fit && top) {
        // Scrolled: the front screen shown from its top left, where a reader starts.
        const QPoint at = top->mapTo(canvas_, QPoint(0, 0));
        view_->horizontalScrollBar()->setValue(int(at.x() * scale_));
        view_->verticalScrollBar()->setValue(int(at.y() * scale_));
    } else {
        view_->centerOn(logical.width() / 2.0, logical.height() / 2.0);
    }
}

void Window::refitSoon() {
    if (refitPending_) return;
    refitPending_ = true;
    QTimer::singleShot(0, this, [this] {
        refitPending_ = false;
        fitScreen(false);
    });
}

void Window::showOnScreen(QWidget* w, const QRect& part) {
    if (!w || !canvas_->isAncestorOf(w)) return;
    const QRect r = part.isNull() ? w->rect() : part;
    const QRectF onCanvas(w->mapTo(canvas_, r.topLeft()), r.size());
    view_->ensureVisible(proxy_->mapRectToScene(onCanvas), 8, 8);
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
    ViewController* top = topViewController();
    const QString name = screenName(top);
    setWindowTitle(name.isEmpty() ? kProgramName : kProgramName + QStringLiteral(" — ") + name);
    // Another screen in front (or another page of it): fitted for its own text.
    ViewController* page = top;
    if (auto* nav = qobject_cast<NavigationController*>(top); nav && nav->topViewController())
        page = nav->topViewController();
    if (page != fittedFor_) {
        fittedFor_ = page;
        fitScreen(true);
    }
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
    focusBefore_.push_back(canvas_->focusWidget());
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
        const QPointer<QWidget> before = focusBefore_[i];
        focusBefore_.erase(focusBefore_.begin() + long(i));
        if (before && before->isVisible() && before->isEnabled() && !vc->isAncestorOf(before))
            before->setFocus(Qt::OtherFocusReason);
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
    // A page's scrolling body with controls in it is no stop of its own: it shows no focus, and
    // Tab brings each of its controls into sight (one with text alone keeps its stop, for the
    // keys that scroll it).
    std::vector<QWidget*> bodies;
    for (const Stop& s : stops)
        if (qobject_cast<QScrollArea*>(s.w) &&
            std::any_of(stops.begin(), stops.end(), [&](const Stop& o) { return s.w->isAncestorOf(o.w); }))
            bodies.push_back(s.w);
    std::erase_if(stops, [&](const Stop& s) { return std::find(bodies.begin(), bodies.end(), s.w) != bodies.end(); });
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

// The frame round the current row of a list that has the keyboard's focus, drawn over the
// row's cell widgets, which hide the list's own marks.
class CurrentRowFrame : public QWidget {
public:
    static void attach(QAbstractItemView* view) {
        if (!view->viewport()->findChild<QWidget*>(kName, Qt::FindDirectChildrenOnly)) new CurrentRowFrame(view);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type t = event->type();
        if (t == QEvent::FocusIn || t == QEvent::FocusOut || t == QEvent::Resize || t == QEvent::Show) follow();
        // A cell widget set later lies over the frame until it is raised again.
        if (t == QEvent::ChildAdded) QTimer::singleShot(0, this, [this] { follow(); });
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const QModelIndex at = view_->currentIndex();
        if (!at.isValid()) return;
        QRect row = view_->visualRect(at);
        const int last = view_->model()->columnCount(at.parent()) - 1;
        row = row.united(view_->visualRect(at.sibling(at.row(), 0)))
                  .united(view_->visualRect(at.sibling(at.row(), last)));
        QPainter p(this);
        p.setPen(QPen(readableColor(palette().color(QPalette::Highlight), palette().color(QPalette::Base), 4.5), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(row).adjusted(1, 1, -1, -1));
    }

private:
    static constexpr const char* kName = "quorvexCurrentRowFrame";
    explicit CurrentRowFrame(QAbstractItemView* view) : QWidget(view->viewport()), view_(view) {
        setObjectName(kName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        if (view->selectionModel())
            connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { follow(); });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { follow(); });
        follow();
    }
    void follow() {
        const bool shown = view_->hasFocus() && view_->currentIndex().isValid();
        setVisible(shown);
        if (!shown) return;
        setGeometry(view_->viewport()->rect());
        raise();  // above cell widgets set since
        update();
    }
    QAbstractItemView* view_;
};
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
    if (auto* view = qobject_cast<QAbstractItemView*>(next); view && view->model()) {
        if (!view->currentIndex().isValid()) view->setCurrentIndex(view->model()->index(0, 0, view->rootIndex()));
        CurrentRowFrame::attach(view);
    }
    // A control further down a scrolled page comes into sight, in the page and in the window.
    for (QWidget* p = next->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            area->ensureWidgetVisible(next);
            break;
        }
    showOnScreen(next);
    return true;
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    // A text of a presented screen shown or set in another size: its legible scale is taken
    // again once the screen has settled.
    if ((type == QEvent::FontChange || type == QEvent::Show) && !presented_.empty() && watched->isWidgetType() &&
        canvas_->isAncestorOf(static_cast<QWidget*>(watched)))
        refitSoon();
    // A list that takes the keys in any way (Tab, an arrow from a button, a screen closed over
    // it, the screen's first focus) shows which row they are on.
    if (type == QEvent::FocusIn)
        if (auto* view = qobject_cast<QAbstractItemView*>(watched);
            view && view->model() && canvas_->isAncestorOf(view))
            CurrentRowFrame::attach(view);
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
        auto* table = qobject_cast<QAbstractItemView*>(w);
        // (an open cell editor has the focus itself, so keys for it never come here)
        if (press && table && table->window() == canvas_) {
            const QModelIndex at = table->currentIndex();
            if (at.isValid() && (at.flags() & Qt::ItemIsEnabled)) {
                emit table->clicked(at);  // a table widget tells its cell and item from it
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

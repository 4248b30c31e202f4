/*
 * Stacks modally presented screens over a root screen, each with a dimming layer beneath it. Three
 * parallel vectors hold the screen, its layer and its popover frame under the same index, so an
 * entry must be added to or erased from all of them together. Positions are worked out in one
 * place, layoutPresented(), which runs after a presentation, a popover frame change or a resize.
 */
#include "platform/Window.h"

#include <algorithm>

#include <QImage>
#include <QPainter>

#include "platform/Log.h"
#include "platform/ViewController.h"

namespace platform {

namespace {
Window* current = nullptr;
constexpr QSize kFormSheetSize(540, 620);
}  // namespace

Window::Window() {
    current = this;
    setWindowTitle("Quorvex");
    resize(1024, 768);
}

Window::~Window() {
    // A newer window may have taken the pointer over already, so it is cleared only if it still
    // names this one.
    if (current == this) current = nullptr;
}

Window* Window::shared() { return current; }

void Window::setRootViewController(ViewController* vc) {
    root_ = vc;
    if (!vc) return;
    vc->setParent(this);
    vc->setGeometry(rect());
    vc->show();
    // A new child lands on top of its siblings; lowering it keeps screens already presented above
    // a root set later.
    vc->lower();
}

ViewController* Window::topViewController() const {
    ViewController* top = root_;
    while (top && top->presentedViewController()) top = top->presentedViewController();
    return top;
}

void Window::showPresented(ViewController* vc) {
    auto* backdrop = new QWidget(this);
    backdrop->setAutoFillBackground(true);
    QPalette pal = backdrop->palette();
    const bool popover = vc->modalPresentationStyle() == ModalPresentationStyle::Popover;
    pal.setColor(QPalette::Window, popover ? QColor(0, 0, 0, 30) : QColor(0, 0, 0, 110));
    backdrop->setPalette(pal);
    backdrop->setVisible(vc->modalPresentationStyle() != ModalPresentationStyle::FullScreen);
    backdrop->show();
    backdrops_.push_back(backdrop);
    presented_.push_back(vc);
    // An invalid rectangle stands for "no frame given yet"; until setPopoverFrame() is called a
    // popover is centred like a form sheet.
    popoverFrames_.push_back(QRect());
    vc->setParent(this);
    vc->show();
    layoutPresented();
    // Layer first, screen second: the screen ends above its own layer, and both end above whatever
    // was presented earlier.
    backdrop->raise();
    vc->raise();
}

void Window::hidePresented(ViewController* vc) {
    for (size_t i = 0; i < presented_.size(); ++i) {
        if (presented_[i] != vc) continue;
        vc->hide();
        vc->setParent(nullptr);
        delete backdrops_[i];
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
    for (size_t i = 0; i < presented_.size(); ++i) {
        ViewController* vc = presented_[i];
        if (!vc) continue;
        backdrops_[i]->setGeometry(rect());
        if (vc->modalPresentationStyle() == ModalPresentationStyle::FullScreen) {
            vc->setGeometry(rect());
        } else if (vc->modalPresentationStyle() == ModalPresentationStyle::Popover && popoverFrames_[i].isValid()) {
            // Kept on screen: moved (and if need be shrunk) to lie inside the window.
            QRect f = popoverFrames_[i];
            // Shrinking first keeps the upper bounds below from going negative. In a 1024 x 768
            // window a 300 x 200 frame at (900, 700) moves to (724, 568).
            f.setSize(f.size().boundedTo(size()));
            f.moveLeft(std::clamp(f.left(), 0, std::max(0, width() - f.width())));
            f.moveTop(std::clamp(f.top(), 0, std::max(0, height() - f.height())));
            vc->setGeometry(f);
        } else {
            // In a 1024 x 768 window the sheet keeps its 540 x 620 and sits at (242, 74).
            QSize s = kFormSheetSize.boundedTo(size());
            vc->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
        }
    }
}

void Window::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (root_) root_->setGeometry(rect());
    layoutPresented();
}

bool Window::snapshot(const QString& path) {
    QImage image(size(), QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it needs a ground before the widgets are drawn
    // on it.
    image.fill(Qt::black);
    QPainter painter(&image);
    render(&painter);
    painter.end();
    if (!image.save(path, "PNG")) {
        logf("Could not write snapshot %s", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace platform

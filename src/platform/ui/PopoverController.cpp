/*
 * Presents a content screen above its host, places it beside an anchor rectangle and closes it on
 * request or on a click outside. visible_ guards the cycle: a second presentation is refused while
 * it is set, and close() acts only then. Both ways of closing meet in close(), which tells the
 * delegate; only the click asks first.
 */
#include "platform/ui/PopoverController.h"

#include <QEvent>
#include <QWidget>

#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace platform {

PopoverController::PopoverController(ViewController* content, QObject* parent) : QObject(parent), content_(content) {
    if (content_) content_->setModalPresentationStyle(ModalPresentationStyle::Popover);
}

PopoverController::~PopoverController() {
    // The content is dismissed while it still exists, and the delegate is not told. If it was
    // destroyed elsewhere the weak pointer is null, and deleting null does nothing.
    if (visible_ && content_ && content_->presentingViewController()) content_->dismissViewController(false);
    delete content_.data();
}

void PopoverController::setDelegate(PopoverDelegate* delegate, QObject* owner) {
    delegate_ = delegate;
    owner_ = owner;
}

void PopoverController::presentPopoverFromRect(const QRect& rect, QWidget* view, bool animated) {
    if (!content_ || visible_ || !view) return;
    ViewController* host = nullptr;
    // The nearest screen at or above the view becomes the host; without one nothing is shown.
    for (QWidget* w = view; w; w = w->parentWidget())
        if (auto* vc = qobject_cast<ViewController*>(w)) {
            host = vc;
            break;
        }
    if (!host) return;
    // Present above whatever the host already shows.
    while (host->presentedViewController()) host = host->presentedViewController();
    content_->hide();
    host->presentViewController(content_, animated);
    visible_ = true;
    Window* window = Window::shared();
    if (!window) return;
    // On the window's logical screen, where the presented screens sit.
    QWidget* screen = window->screenArea();
    // mapTo() needs the screen area to be an ancestor of the view.
    const QRect anchor(view->mapTo(screen, rect.topLeft()), rect.size());
    QRect frame(QPoint(anchor.center().x() - contentSize_.width() / 2, anchor.bottom() + 8), contentSize_);
    // Moves above only if it overflows below and fits above; otherwise it stays below. For a 320
    // by 240 popover and an anchor at (400, 500) sized 41 by 30, the frame starts at (260, 537)
    // and ends at 776. On a screen 700 high that overflows, and 500 - 8 - 240 = 252 fits, so its
    // bottom moves to 492.
    if (frame.bottom() > screen->height() && anchor.top() - 8 - contentSize_.height() >= 0)
        frame.moveBottom(anchor.top() - 8);
    window->setPopoverFrame(content_, frame);
    backdrop_ = window->backdropFor(content_);
    if (backdrop_) backdrop_->installEventFilter(this);
}

bool PopoverController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == backdrop_ && event->type() == QEvent::MouseButtonPress) {
        outsideClicked();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void PopoverController::outsideClicked() {
    if (!visible_) return;
    PopoverDelegate* d = delegate();
    // No delegate, or one whose owner is gone, counts as consent.
    if (d && !d->popoverControllerShouldDismissPopover(this)) return;
    close();
}

void PopoverController::dismissPopoverAnimated(bool) { close(); }

void PopoverController::close() {
    if (!visible_) return;
    // Cleared before the dismissal and the delegate's call, so a close() made from within them
    // returns at once and the delegate may present the popover again.
    visible_ = false;
    if (backdrop_) backdrop_->removeEventFilter(this);
    backdrop_ = nullptr;
    if (content_ && content_->presentingViewController()) content_->dismissViewController(true);
    if (PopoverDelegate* d = delegate()) d->popoverControllerDidDismissPopover(this);
}

}  // namespace platform

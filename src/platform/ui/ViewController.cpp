/*
 * Runs the load and appearance hooks of a screen and links it to the one it presents. Presenting
 * and dismissing both bracket the window's work with beginAppearance and endAppearance, and the
 * two linked pointers decide what a later dismissal closes.
 */
#include "platform/ui/ViewController.h"

#include <QResizeEvent>

#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace platform {

ViewController::ViewController(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, true);
    setAutoFillBackground(true);
}

ViewController::~ViewController() = default;

void ViewController::loadViewIfNeeded() {
    if (loaded_) return;
    // Set before the hook, so a call back into here from viewDidLoad returns at once.
    loaded_ = true;
    viewDidLoad();
}

NavigationController* ViewController::navigationController() const { return nav_; }

void ViewController::beginAppearance(bool appearing, bool animated) {
    if (appearing) {
        loadViewIfNeeded();
        viewWillAppear(animated);
    } else {
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearance(bool appearing, bool animated) {
    appeared_ = appearing;
    if (appearing)
        viewDidAppear(animated);
    else
        viewDidDisappear(animated);
}

void ViewController::presentViewController(ViewController* vc, bool animated, std::function<void()> completion) {
    // One presented screen at a time: a second request is dropped and its completion does not run.
    if (!vc || presented_) return;
    Window* window = Window::shared();
    presented_ = vc;
    vc->presenting_ = this;
    if (window) window->showPresented(vc);
    vc->beginAppearance(true, animated);
    // Only a full-screen style hides the presenter, so under a sheet or popover it gets no
    // disappear hooks.
    if (vc->modalPresentationStyle() == ModalPresentationStyle::FullScreen) {
        beginAppearance(false, animated);
        endAppearance(false, animated);
    }
    vc->endAppearance(true, animated);
    if (window) window->updateTitle();
    if (completion) completion();
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    // With A presenting B and B presenting C, a call on A targets B, which first closes C; a call
    // on C closes C itself.
    ViewController* target = presented_ ? presented_.data() : this;
    ViewController* host = target->presenting_;
    if (!host) {
        if (completion) completion();
        return;
    }
    // A screen presented above the one going is dismissed with it.
    if (target->presented_) target->dismissViewController(false);
    const bool fullScreen = target->modalPresentationStyle() == ModalPresentationStyle::FullScreen;
    target->beginAppearance(false, animated);
    if (fullScreen) host->beginAppearance(true, animated);
    if (Window* window = Window::shared()) window->hidePresented(target);
    target->endAppearance(false, animated);
    if (fullScreen) host->endAppearance(true, animated);
    // Cleared before updateTitle, which may follow this link from the root to find the front
    // screen.
    host->presented_ = nullptr;
    target->presenting_ = nullptr;
    if (Window* window = Window::shared()) window->updateTitle();
    if (completion) completion();
}

void ViewController::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The first layout has no valid old size and is not reported as a change.
    if (loaded_ && e->oldSize().isValid() && e->oldSize() != e->size()) viewWillTransitionToSize(e->size());
}

}  // namespace platform

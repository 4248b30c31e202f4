/*
 * Keeps a stack of screens, shows the last one as the current page and passes its own appearance
 * calls on to it. Push and pop change the stack and the pages together and then refresh the bar.
 * While the controller is on screen, both screens involved get beginAppearance before the page
 * switches and endAppearance after it. While it is off screen they get none, and the top screen
 * hears when the controller itself appears.
 */
#include "platform/ui/NavigationController.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/ui/Appearance.h"
#include "platform/ui/Window.h"
#include "platform/Localized.h"

namespace platform {

NavigationController::NavigationController(ViewController* root, QWidget* parent) : ViewController(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    bar_ = new QWidget(this);
    bar_->setObjectName("navigationBar");
    auto* barLayout = new QHBoxLayout(bar_);
    back_ = new QPushButton(localized("Back"), bar_);
    back_->setObjectName("backButton");
    titleLabel_ = new QLabel(bar_);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setAlignment(Qt::AlignCenter);
    barLayout->addWidget(back_);
    barLayout->addWidget(titleLabel_, 1);
    // Balances the back button on the other side, so the title is centred on the whole bar while
    // that button shows.
    barLayout->addSpacing(back_->sizeHint().width());
    pages_ = new QStackedWidget(this);
    layout->addWidget(bar_);
    layout->addWidget(pages_, 1);
    connect(back_, &QPushButton::clicked, this, [this] { popViewController(true); });
    if (root) {
        // The root gets no appearance calls here; they follow from viewWillAppear() and
        // viewDidAppear().
        root->nav_ = this;
        stack_.push_back(root);
        pages_->addWidget(root);
    }
    updateBar();
    Appearance::shared().styleNavigationBar(bar_, titleLabel_);
}

void NavigationController::changeEvent(QEvent* e) {
    ViewController::changeEvent(e);
    // A new look reaches the application palette and from there this screen's: the bar takes
    // the look's appearance again. (Widgets hear of the application's palette as their own.)
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ApplicationPaletteChange)
        Appearance::shared().styleNavigationBar(bar_, titleLabel_);
}

// Null for an empty stack, which a null root leaves behind, and also when the top screen was
// destroyed elsewhere, because the entries are weak pointers.
ViewController* NavigationController::topViewController() const {
    return stack_.empty() ? nullptr : stack_.back().data();
}

void NavigationController::pushViewController(ViewController* vc, bool animated) {
    if (!vc) return;
    // Read before the push, as afterwards the top is already the new screen.
    ViewController* old = topViewController();
    vc->nav_ = this;
    // The stacked widget becomes the screen's parent and so owns it from here on.
    pages_->addWidget(vc);
    if (isAppeared() && old) old->beginAppearance(false, animated);
    if (isAppeared()) vc->beginAppearance(true, animated);
    stack_.push_back(vc);
    pages_->setCurrentWidget(vc);
    if (isAppeared() && old) old->endAppearance(false, animated);
    // Off screen the view is only loaded. Either way this precedes updateBar(), so a title set
    // during loading reaches the bar.
    if (isAppeared())
        vc->endAppearance(true, animated);
    else
        vc->loadViewIfNeeded();
    updateBar();
}

ViewController* NavigationController::popViewController(bool animated) {
    // The root is never popped.
    if (stack_.size() < 2) return nullptr;
    ViewController* gone = stack_.back();
    ViewController* below = stack_[stack_.size() - 2];
    if (isAppeared()) {
        gone->beginAppearance(false, animated);
        below->beginAppearance(true, animated);
    }
    stack_.pop_back();
    // The page below is made current before the other is removed, so the stacked widget does not
    // pick a page by itself. With [A, B, C], C leaves, B shows and [A, B] remains.
    pages_->setCurrentWidget(below);
    pages_->removeWidget(gone);
    if (isAppeared()) {
        gone->endAppearance(false, animated);
        below->endAppearance(true, animated);
    }
    updateBar();
    // removeWidget() does not delete the page. Deletion waits for the event loop because the pop
    // may have been called from the screen's own code, and the caller may still read the returned
    // pointer until then.
    gone->deleteLater();
    return gone;
}

// Each step is a full pop: on screen, [A, B, C] makes B appear and disappear again before A
// appears.
void NavigationController::popToRootViewController(bool animated) {
    while (stack_.size() > 1) popViewController(animated);
}

// The back button is the bar's child and hides with it. updateBar() changes only the button's
// visibility, so a hidden bar stays hidden across pushes.
void NavigationController::setNavigationBarHidden(bool hidden) { bar_->setVisible(!hidden); }

void NavigationController::updateBar() {
    ViewController* top = topViewController();
    titleLabel_->setText(top ? top->title() : QString());
    back_->setVisible(stack_.size() > 1);
    // The window's title names the page in front, after a push or a Back as well.
    if (Window* window = Window::shared()) window->updateTitle();
}

void NavigationController::viewWillAppear(bool animated) {
    if (auto* top = topViewController()) top->beginAppearance(true, animated);
    // The title may have changed while the controller was off screen, so it is read again.
    updateBar();
}
void NavigationController::viewDidAppear(bool animated) {
    if (auto* top = topViewController()) top->endAppearance(true, animated);
}
void NavigationController::viewWillDisappear(bool animated) {
    if (auto* top = topViewController()) top->beginAppearance(false, animated);
}
void NavigationController::viewDidDisappear(bool animated) {
    if (auto* top = topViewController()) top->endAppearance(false, animated);
}

}  // namespace platform

// The save/recall screen's list chooser in a popover.
#include "core/ui/XfrGraphTypeVC.h"
#include "platform/ui/PopoverController.h"
#include "storage/screens/SaveRecallViewController.h"

void SaveRecallViewController::buildPopoverWithButton(QWidget* button, int rows, float cellHt,
                                                      platform::ViewController* content, const QString& title) {
    if (!button || !content) return;
    // One chooser at a time: one still open goes first.
    if (listPopover_) listPopover_->dismissPopoverAnimated(false);
    // The popover gets this screen twice, and its closing comes back through
    // popoverControllerDidDismissPopover, which gives up both the pointer and the observer added
    // below.
    listPopover_ = XfrGraphTypeVC::presentInPopover(button, rows, cellHt, content, title, this, this);
    listPopoverObservers_.add("DismissThePopover", [this](const platform::Notification&) { dismissThePopover(); });
}

void SaveRecallViewController::dismissThePopover() {
    if (listPopover_) listPopover_->dismissPopoverAnimated(true);
}

void SaveRecallViewController::popoverControllerDidDismissPopover(platform::PopoverController* popover) {
    // A report about an earlier chooser must not drop the pointer and observer of the one now
    // open.
    if (!popover || popover != listPopover_) return;
    listPopoverObservers_.clear();
    // Deletion waits for the event loop, since the popover may still have calls on the stack.
    listPopover_->deleteLater();
    listPopover_.clear();
}

#pragma once
// A small content screen floating over the screen that presents it, laid out inside the one
// window next to the control it belongs to. A click outside it asks the delegate whether it
// may close; every close, asked or programmatic, tells the delegate once.
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

namespace platform {

class PopoverController;
class ViewController;

class PopoverDelegate {
public:
    virtual ~PopoverDelegate() = default;
    // Asked before a close that the user started (a click outside); NO keeps it open.
    virtual bool popoverControllerShouldDismissPopover(PopoverController* popover) { return true; }
    // Told after the popover closed, whatever closed it.
    virtual void popoverControllerDidDismissPopover(PopoverController* popover) {}
};

class PopoverController : public QObject {
    Q_OBJECT
public:
    // Takes ownership of the content screen.
    explicit PopoverController(ViewController* content, QObject* parent = nullptr);
    ~PopoverController() override;

    ViewController* contentViewController() const { return content_; }
    // The delegate and the object whose lifetime it shares (a destroyed owner is never called).
    void setDelegate(PopoverDelegate* delegate, QObject* owner);
    PopoverDelegate* delegate() const { return owner_ ? delegate_ : nullptr; }
    void setPopoverContentSize(QSize size) { contentSize_ = size; }
    QSize popoverContentSize() const { return contentSize_; }

    // Shows the content next to `rect` of `view` (below it when there is room, else above).
    void presentPopoverFromRect(const QRect& rect, QWidget* view, bool animated = true);
    void dismissPopoverAnimated(bool animated = true);
    bool isPopoverVisible() const { return visible_; }

    // A click outside the content (the window's layer under the popover calls it).
    void outsideClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void close();
    QPointer<ViewController> content_;
    PopoverDelegate* delegate_ = nullptr;
    QPointer<QObject> owner_;
    QSize contentSize_{320, 240};
    bool visible_ = false;
    QPointer<QWidget> backdrop_;
};

}  // namespace platform

#pragma once
// A screen: a widget with load and appear/disappear hooks, presenting others modally inside
// the one window.
#include <functional>

#include <QPointer>
#include <QString>
#include <QWidget>

namespace platform {

class NavigationController;

enum class ModalPresentationStyle { FullScreen, FormSheet, Popover };

class ViewController : public QWidget {
    Q_OBJECT
public:
    explicit ViewController(QWidget* parent = nullptr);
    ~ViewController() override;

    // Runs viewDidLoad once, the first time the view is needed.
    void loadViewIfNeeded();
    bool isViewLoaded() const { return loaded_; }

    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // The layout size changed (rotation on the phone; a window resize here).
    virtual void viewWillTransitionToSize(QSize size) {}

    QString title() const { return title_; }
    void setTitle(const QString& t) { title_ = t; }

    ModalPresentationStyle modalPresentationStyle() const { return style_; }
    void setModalPresentationStyle(ModalPresentationStyle s) { style_ = s; }

    // Shows vc above this screen (it covers the window, or sits centred as a form sheet).
    void presentViewController(ViewController* vc, bool animated = true, std::function<void()> completion = {});
    // Dismisses the screen this one presented, or this one when it presents nothing.
    void dismissViewController(bool animated = true, std::function<void()> completion = {});

    ViewController* presentedViewController() const { return presented_; }
    ViewController* presentingViewController() const { return presenting_; }
    NavigationController* navigationController() const;

    // Appearance bookkeeping, called by the window and the containers.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);
    bool isAppeared() const { return appeared_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    friend class NavigationController;
    QString title_;
    bool loaded_ = false;
    bool appeared_ = false;
    ModalPresentationStyle style_ = ModalPresentationStyle::FullScreen;
    QPointer<ViewController> presented_;
    QPointer<ViewController> presenting_;
    QPointer<NavigationController> nav_;
};

}  // namespace platform

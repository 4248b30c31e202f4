/*
 * The container is a ViewController itself, so it is shown like any other screen and forwards its
 * appearance to the screen on top.
 */
#pragma once
// A stack of screens under a bar with the top screen's title and a back button.
#include <vector>

#include <QPointer>

#include "platform/ui/ViewController.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace platform {

class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController* root, QWidget* parent = nullptr);

    void pushViewController(ViewController* vc, bool animated = true);
    // Returns null when only the root is left. The returned screen is already due for deletion, so
    // it must not be kept or pushed again.
    ViewController* popViewController(bool animated = true);
    void popToRootViewController(bool animated = true);

    ViewController* topViewController() const;
    // Bottom screen first, the visible one last.
    const std::vector<QPointer<ViewController>>& viewControllers() const { return stack_; }

    void setNavigationBarHidden(bool hidden);
    QPushButton* backButton() const { return back_; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void changeEvent(QEvent* e) override;

private:
    void updateBar();
    // Weak pointers: the screens belong to pages_ as its child widgets, and an entry turns null if
    // its screen is destroyed elsewhere.
    std::vector<QPointer<ViewController>> stack_;
    QStackedWidget* pages_;
    QWidget* bar_;
    QLabel* titleLabel_;
    QPushButton* back_;
};

}  // namespace platform

#pragma once
// The application's one window: the root screen and, above it, the screens presented modally.
#include <vector>

#include <QPointer>
#include <QWidget>

namespace platform {

class ViewController;

class Window : public QWidget {
    Q_OBJECT
public:
    Window();
    ~Window() override;

    // The window in use, or nullptr before one is made.
    static Window* shared();

    void setRootViewController(ViewController* vc);
    ViewController* rootViewController() const { return root_; }
    // The top-most presented screen (the root when nothing is presented).
    ViewController* topViewController() const;

    // Called by ViewController's presentation.
    void showPresented(ViewController* vc);
    void hidePresented(ViewController* vc);
    // Popovers: where the presented screen sits (kept inside the window), and the layer
    // under it that takes the clicks outside it.
    void setPopoverFrame(ViewController* vc, const QRect& frame);
    QWidget* backdropFor(ViewController* vc) const;

    // Renders the window into a PNG file.
    bool snapshot(const QString& path);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutPresented();
    QPointer<ViewController> root_;
    std::vector<QPointer<ViewController>> presented_;
    std::vector<QWidget*> backdrops_;
    std::vector<QRect> popoverFrames_;
};

}  // namespace platform

#pragma once
// The application's one window: the root screen and, above it, the screens presented modally.
// The screens live on a logical screen of the idiom's size (1024 x 768 points, turned upright
// when the window is taller than wide), which the window shows scaled uniformly to fit and
// centred (letterboxed), so every control stays where it is drawn at any window size. A
// presented screen is not shrunk below legible text: a window too small for it scrolls. Desktop habits: Ctrl+Q quits
// through the orderly quit, Esc closes the front modal screen wherever the focus is, the title names the program and
// the screen in front.
#include <vector>

#include <QPointer>
#include <QWidget>

class QGraphicsProxyWidget;
class QGraphicsScene;
class QGraphicsView;

namespace platform {

class ViewController;

class Window : public QWidget {
    Q_OBJECT
public:
    Window();
    ~Window() override;

    // The window in use, or nullptr before one is made.
    static Window* shared();
    // The parent for a dialog that is a window of its own (a file dialog): the program's window.
    // The screens are drawn in a scene, and such a dialog made a child of a screen shows as a
    // black window there. Without a window (tests), `from` itself.
    static QWidget* dialogParent(QWidget* from);

    void setRootViewController(ViewController* vc);
    ViewController* rootViewController() const { return root_; }
    // The top-most presented screen (the root when nothing is presented).
    ViewController* topViewController() const;

    // Called by ViewController's presentation.
    void showPresented(ViewController* vc);
    void hidePresented(ViewController* vc);
    // Popovers: where the presented screen sits (kept inside the logical screen), and the
    // layer under it that takes the clicks outside it.
    void setPopoverFrame(ViewController* vc, const QRect& frame);
    QWidget* backdropFor(ViewController* vc) const;
    // The title follows the screen in front, and so does the fit (a newly shown screen is
    // scaled for its own text).
    void updateTitle();

    // The logical screen: its size in points, the widget the screens sit on, and the factor
    // from points to window pixels.
    static constexpr int kLogicalLong = 1024;
    static constexpr int kLogicalShort = 768;
    static constexpr int kPhoneLong = 844;
    static constexpr int kPhoneShort = 390;
    QSize logicalSize() const;
    // A logical screen of exactly this size in place of the idiom's (tests of a phone's screen
    // classes); an empty size goes back to the idiom's.
    void setLogicalSizeOverride(QSize size);
    QWidget* screenArea() const { return canvas_; }
    double scale() const { return scale_; }
    // A rectangle of a widget on the logical screen, in window coordinates.
    QRectF mapToWindow(const QWidget* w, const QRectF& r) const;
    // The widget of the logical screen drawn at a window point (nullptr in the letterbox).
    QWidget* widgetAt(const QPointF& windowPoint) const;
    // Scrolls the window (when it scrolls) until the widget, or that part of it, is in sight.
    void showOnScreen(QWidget* w, const QRect& part = QRect());

    // The window's size and place are kept in the settings store from now on, and the kept
    // ones taken now (before the window is shown), so a restart opens it as it was left.
    void keepGeometry();
    static constexpr const char* kGeometryKey = "desktopWindowGeometry";

    // Renders the window into a PNG file.
    bool snapshot(const QString& path);

    // The device's orientation as the window's aspect gives it (the desktop has no sensor):
    // 1 portrait (taller than wide), 3 landscape, 0 unknown (square). While the notices are
    // asked for (DeviceOrientation), turning from one to another posts
    // kDeviceOrientationDidChangeNotification, once the new size is laid out.
    int deviceOrientation() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutPresented();
    // Scales the logical screen for the window and the front screen's text; `fromStart`
    // scrolls a window too small for it to the screen's top left.
    void fitScreen(bool fromStart = true);
    void refitSoon();
    bool refitPending_ = false;
    bool closeFrontScreen();
    // Tab and Shift+Tab: the next or previous control of the screen in front; false for none.
    bool moveKeyboardFocus(bool forward);
    QGraphicsScene* scene_ = nullptr;
    QGraphicsView* view_ = nullptr;
    QGraphicsProxyWidget* proxy_ = nullptr;
    QWidget* canvas_ = nullptr;
    bool escTakenByPopup_ = false;  // until the event loop's next turn
    double scale_ = 1.0;
    QSize override_;
    bool inEscape_ = false;
    int lastDeviceOrientation_ = 0;
    bool keepsGeometry_ = false;
    void storeGeometry();
    QPointer<ViewController> root_;
    QPointer<ViewController> fittedFor_;
    std::vector<QPointer<ViewController>> presented_;
    std::vector<QWidget*> backdrops_;
    std::vector<QRect> popoverFrames_;
    // Where the keyboard's focus was when each screen came up: it goes back there when the
    // screen goes.
    std::vector<QPointer<QWidget>> focusBefore_;
};

}  // namespace platform

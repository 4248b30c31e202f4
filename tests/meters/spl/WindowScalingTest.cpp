// The root meter in the program's window at small, wide, nominal and large window sizes: the
// logical screen is scaled to fit, every control lies inside the window, and a click where a
// control is drawn reaches that control. Desktop habits of the window: Esc, the title, the
// wheel on the range knob.
#include <memory>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGraphicsView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "MeterFixture.h"
#include "meters/MeterSettingKeys.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/MeterImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "support/WaitFor.h"

namespace {

class WindowScaling : public MeterFixture {
protected:
    void TearDown() override {
        // The window's logical screen owns the meter: it goes with the window.
        meter.release();
        window.reset();
        MeterFixture::TearDown();
    }
    SplMeterViewController* showInWindow(int w, int h) {
        window = std::make_unique<platform::Window>();
        meter = std::make_unique<SplMeterViewController>();
        window->setRootViewController(meter.get());
        window->resize(w, h);
        window->show();
        meter->beginAppearance(true, false);
        meter->endAppearance(true, false);
        QCoreApplication::processEvents();
        return meter.get();
    }
    QGraphicsView* view() const { return window->findChild<QGraphicsView*>(); }
    // A left click at a window point, delivered where the window's view would get it.
    void clickAt(QPointF p) {
        QGraphicsView* v = view();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->viewport()->mapFrom(window.get(), p.toPoint()));
    }
    std::unique_ptr<platform::Window> window;
};

TEST_F(WindowScaling, EveryControlOfTheMeterIsInsideAndHitWhereItIsDrawn) {
    struct Size {
        int w, h;
        QSize logical;
    } sizes[] = {
        {420, 600, {768, 1024}}, {1200, 500, {1024, 768}}, {1024, 768, {1024, 768}}, {2560, 1440, {1024, 768}}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        auto* m = showInWindow(s.w, s.h);
        ASSERT_EQ(window->size(), QSize(s.w, s.h));
        EXPECT_EQ(window->logicalSize(), s.logical);
        EXPECT_EQ(m->size(), s.logical);
        EXPECT_NEAR(window->scale(), std::min(double(s.w) / s.logical.width(), double(s.h) / s.logical.height()), 1e-9);
        const QRectF inside(0, 0, s.w, s.h);

        std::vector<QWidget*> controls;
        for (auto* b : m->findChildren<QAbstractButton*>()) controls.push_back(b);
        for (auto* l : m->findChildren<QLabel*>()) controls.push_back(l);
        controls.push_back(m->knob());
        int checked = 0;
        for (QWidget* c : controls) {
            if (!c || !c->isVisibleTo(m) || c->size().isEmpty()) continue;
            ++checked;
            const QRectF r = window->mapToWindow(c, c->rect());
            EXPECT_TRUE(inside.contains(r.adjusted(0.5, 0.5, -0.5, -0.5)))
                << c->metaObject()->className() << " " << r.x() << "," << r.y() << " " << r.width() << "x"
                << r.height();
            EXPECT_NEAR(r.width(), c->width() * window->scale(), 1.0);
            // What is drawn there takes the click: the control, or the instrument view for the
            // pictures it handles itself.
            QWidget* hit = window->widgetAt(r.center());
            const bool mouseTransparent = c->testAttribute(Qt::WA_TransparentForMouseEvents);
            EXPECT_TRUE(hit == c || c->isAncestorOf(hit) || (mouseTransparent && hit && hit->isAncestorOf(c)))
                << c->metaObject()->className() << " hit " << (hit ? hit->metaObject()->className() : "nothing");
        }
        EXPECT_GE(checked, 6);

        // A real click at the drawn place of each switch reaches it.
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(m->weightingButton()), static_cast<QAbstractButton*>(m->decayButton())}) {
            QSignalSpy clicked(b, &QAbstractButton::clicked);
            clickAt(window->mapToWindow(b, b->rect()).center());
            EXPECT_EQ(clicked.count(), 1);
        }
        meter.reset();
        window.reset();
    }
}

TEST_F(WindowScaling, MinimumSizeKeepsTheScaleLegible) {
    showInWindow(100, 100);
    EXPECT_GE(window->width(), 420);
    EXPECT_GE(window->height(), 500);
    EXPECT_GE(window->scale(), 0.45);
}

TEST_F(WindowScaling, TitleNamesTheScreenInFrontAndEscClosesItWhereverTheFocusIs) {
    auto* m = showInWindow(1024, 768);
    EXPECT_EQ(window->windowTitle(), "Quorvex — SPL Meter");
    auto* page = new platform::ViewController;
    page->setTitle("Page");
    m->presentViewController(page, false);
    EXPECT_EQ(window->windowTitle(), "Quorvex — Page");
    // The focus on the meter's view below: Esc still closes the page in front.
    m->setFocus();
    QTest::keyClick(m, Qt::Key_Escape);
    EXPECT_EQ(m->presentedViewController(), nullptr);
    EXPECT_EQ(window->windowTitle(), "Quorvex — SPL Meter");
    delete page;

    // A screen opened by the menu inside a navigation container is the one in front.
    auto* menu = new platform::ViewController;
    menu->setTitle("Menu");
    auto* nav = new platform::NavigationController(menu);
    m->presentViewController(nav, false);
    EXPECT_EQ(window->windowTitle(), "Quorvex — Menu");
    auto* child = new platform::ViewController;
    child->setTitle("Child");
    menu->presentViewController(child, false);
    EXPECT_EQ(window->topViewController(), child);
    EXPECT_EQ(window->windowTitle(), "Quorvex — Child");
    QTest::keyClick(m, Qt::Key_Escape);
    EXPECT_EQ(menu->presentedViewController(), nullptr);
    EXPECT_EQ(m->presentedViewController(), nav);
    EXPECT_EQ(window->windowTitle(), "Quorvex — Menu");
    QTest::keyClick(m, Qt::Key_Escape);
    EXPECT_EQ(m->presentedViewController(), nullptr);
    delete child;
    delete nav;
}

TEST_F(WindowScaling, EscInAnOpenDropDownClosesOnlyTheDropDown) {
    auto* m = showInWindow(1024, 768);
    auto* page = new platform::ViewController;
    page->setTitle("Page");
    auto* combo = new QComboBox(page);
    combo->addItems({"A", "B", "C"});
    combo->setGeometry(20, 20, 160, 30);
    m->presentViewController(page, false);
    combo->showPopup();
    QWidget* popup = combo->view();
    ASSERT_TRUE(waitFor([&] { return popup->isVisible(); }, 2000));
    // The key reaches the window's view, as the desktop delivers it, and the scene passes it on.
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return !popup->isVisible(); }, 2000));
    EXPECT_EQ(m->presentedViewController(), page);
    // With the list closed, Esc closes the page as before.
    ASSERT_TRUE(drainMainQueue());
    QTest::keyClick(view(), Qt::Key_Escape);
    EXPECT_EQ(m->presentedViewController(), nullptr);
    delete page;
}

// The keyboard alone: Tab moves a frame drawn on the screen through the meter's controls from
// the top down, Space flips the weighting switch, the arrows turn the knob, Shift+Tab goes back.
TEST_F(WindowScaling, TheKeyboardAloneReachesAndWorksTheMetersControls) {
    auto* m = showInWindow(1024, 768);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QWindow* keys = window->windowHandle();
    const auto drawn = [&](QWidget* w) {
        QCoreApplication::processEvents();
        return window->grab(window->mapToWindow(w, QRectF(w->rect())).toAlignedRect().adjusted(-2, -2, 2, 2)).toImage();
    };
    QWidget* weighting = m->weightingButton();
    const QImage plain = drawn(weighting);
    std::vector<QWidget*> reached;
    for (int i = 0; i < 8 && !weighting->hasFocus(); ++i) {
        QTest::keyClick(keys, Qt::Key_Tab);
        if (QWidget* f = window->screenArea()->focusWidget()) reached.push_back(f);
    }
    ASSERT_TRUE(weighting->hasFocus()) << "Tab never reached the weighting switch";
    // From the top down: the wrench at the top comes before the switch below the dial.
    ASSERT_GE(reached.size(), 2u);
    EXPECT_LT(reached.front()->mapTo(m, QPoint()).y(), weighting->mapTo(m, QPoint()).y());
    EXPECT_NE(drawn(weighting), plain) << "no focus frame is drawn on the focused switch";

    const long long filter = defaults().integerForKey(meterkeys::kFilterValue);
    QTest::keyClick(keys, Qt::Key_Space);
    EXPECT_NE(defaults().integerForKey(meterkeys::kFilterValue), filter) << "Space did not flip the switch";

    for (int i = 0; i < 8 && !m->knob()->hasFocus(); ++i) QTest::keyClick(keys, Qt::Key_Tab);
    ASSERT_TRUE(m->knob()->hasFocus());
    const int start = m->rangeKnobIndex();
    QTest::keyClick(keys, start < 10 ? Qt::Key_Up : Qt::Key_Down);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), start < 10 ? start + 1 : start - 1);

    QTest::keyClick(keys, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_FALSE(m->knob()->hasFocus()) << "Shift+Tab stayed on the knob";
}

TEST_F(WindowScaling, WheelOnTheKnobTurnsTheRangeOneDetent) {
    auto* m = showInWindow(1024, 768);
    const int start = m->rangeKnobIndex();
    QWidget* v = view()->viewport();
    const QPoint at = v->mapFrom(window.get(), window->mapToWindow(m->knob(), m->knob()->rect()).center().toPoint());
    auto wheel = [&](int dy) {
        QWheelEvent e(at, v->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(v, &e);
    };
    // Up turns it one detent up; small steps (a touchpad) add up to one.
    wheel(120);
    EXPECT_EQ(m->rangeKnobIndex(), start + 1);
    EXPECT_EQ(defaults().integerForKey("rangeIndex"), start + 1);
    wheel(-60);
    EXPECT_EQ(m->rangeKnobIndex(), start + 1);
    wheel(-60);
    EXPECT_EQ(m->rangeKnobIndex(), start);
    // Away from the knob the wheel changes nothing.
    const QPoint away = v->mapFrom(window.get(), QPoint(5, 5));
    QWheelEvent e(away, v->mapToGlobal(away), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &e);
    EXPECT_EQ(m->rangeKnobIndex(), start);
}

}  // namespace

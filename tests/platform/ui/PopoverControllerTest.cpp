// The popover: a click outside asks the delegate first; every close tells it once.
#include <QTest>
#include <gtest/gtest.h>

#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

namespace {

struct Delegate : platform::PopoverDelegate {
    bool answer = false;
    int asked = 0, dismissed = 0;
    bool popoverControllerShouldDismissPopover(platform::PopoverController*) override {
        ++asked;
        return answer;
    }
    void popoverControllerDidDismissPopover(platform::PopoverController*) override { ++dismissed; }
};

}  // namespace

TEST(PopoverController, OutsideClickAsksAndEveryCloseIsReportedOnce) {
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.resize(800, 600);
    window.show();
    QObject owner;
    Delegate d;

    auto* popover = new platform::PopoverController(new platform::ViewController);
    popover->setDelegate(&d, &owner);
    popover->setPopoverContentSize(QSize(260, 176));
    popover->presentPopoverFromRect(QRect(700, 560, 80, 30), root);
    ASSERT_TRUE(popover->isPopoverVisible());
    // Kept inside the window's logical screen.
    const QRect frame = popover->contentViewController()->geometry();
    EXPECT_TRUE(window.screenArea()->rect().contains(frame)) << frame.x() << "," << frame.y();

    // A real click on the layer outside it: NO keeps it open.
    QTest::mouseClick(window.backdropFor(popover->contentViewController()), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(d.asked, 1);
    EXPECT_TRUE(popover->isPopoverVisible());
    EXPECT_EQ(d.dismissed, 0);
    // YES closes it from inside the click on the layer, which must outlive that click.
    d.answer = true;
    QTest::mouseClick(window.backdropFor(popover->contentViewController()), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_EQ(d.dismissed, 1);
    popover->outsideClicked();
    EXPECT_EQ(d.dismissed, 1);
    delete popover;

    // A programmatic close is reported too, and the next popover opens cleanly.
    auto* second = new platform::PopoverController(new platform::ViewController);
    second->setDelegate(&d, &owner);
    second->presentPopoverFromRect(QRect(10, 10, 50, 20), root);
    second->dismissPopoverAnimated(true);
    EXPECT_EQ(d.dismissed, 2);
    delete second;
    auto* third = new platform::PopoverController(new platform::ViewController);
    third->presentPopoverFromRect(QRect(10, 10, 50, 20), root);
    EXPECT_TRUE(third->isPopoverVisible());
    EXPECT_EQ(window.topViewController(), third->contentViewController());
    delete third;
    EXPECT_EQ(window.topViewController(), root);
}

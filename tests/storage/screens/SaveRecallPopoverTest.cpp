// The save/recall screen's list chooser in a popover: its size, a chosen row closing it, a
// click outside closing it, and the screen letting go of it each time.
#include <QCoreApplication>
#include <QPushButton>

#include "SaveRecallTestSupport.h"
#include "core/ui/XfrGraphTypeVC.h"
#include "platform/ui/PopoverController.h"

TEST_F(SaveRecallTest, TheListChooserPopoverHasItsSizeAndClosesOnAChoiceOrAClickOutside) {
    setUpType(7);
    sr->loadViewIfNeeded();
    ASSERT_TRUE(sr->submenuButton);
    struct Case {
        int rows;
        float cellHt;
        int chosenRow;  // -1: a click outside
        QSize size;
    };
    for (const Case& c : {Case{10, 40.0f, 6, {280, 448}}, Case{3, 30.0f, -1, {280, 138}}}) {
        SCOPED_TRACE(c.rows);
        int32_t choice = -1;
        QStringList titles;
        for (int i = 0; i < 12; ++i) titles << QString("Row %1").arg(i);
        auto* chooser = new XfrGraphTypeVC(titles, c.cellHt);
        chooser->setResultPointer(&choice);
        sr->buildPopoverWithButton(sr->submenuButton, c.rows, c.cellHt, chooser, "Weighting");
        QPointer<platform::PopoverController> pc = sr->popoverController();
        ASSERT_TRUE(pc);
        EXPECT_TRUE(pc->isPopoverVisible());
        EXPECT_EQ(pc->popoverContentSize(), c.size);
        EXPECT_EQ(chooser->title(), "Weighting");
        ASSERT_TRUE(sr->presentedViewController());
        EXPECT_EQ(pc->contentViewController(), sr->presentedViewController());  // the navigation container
        EXPECT_EQ(pc->delegate(), static_cast<platform::PopoverDelegate*>(sr));

        if (c.chosenRow >= 0) {
            chooser->loadViewIfNeeded();
            chooser->didSelectRow(c.chosenRow);  // writes the row and posts "DismissThePopover"
            EXPECT_EQ(choice, c.chosenRow);
        } else {
            pc->outsideClicked();
            EXPECT_EQ(choice, -1);
        }
        EXPECT_FALSE(sr->popoverController());
        EXPECT_FALSE(sr->presentedViewController());
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(pc);  // let go, with its content
    }
    // With nothing open, a stray "DismissThePopover" or a dismissal does nothing.
    platform::NotificationCenter::defaultCenter().post("DismissThePopover");
    sr->dismissThePopover();
    EXPECT_FALSE(sr->popoverController());
}

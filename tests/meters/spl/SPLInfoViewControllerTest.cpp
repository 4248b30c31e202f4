// The meter's information screen: "Select input" opens the list for input selection, Done
// writes the settings store; and the wrench menu's Information opens it once.
#include <QCoreApplication>
#include <QFile>

#include "MeterFixture.h"
#include "audio/calibration/CalViewController.h"
#include "audio/calibration/MicSelectorVC.h"
#include "meters/spl/SPLInfoViewController.h"

using SPLInfoViewControllerTest = MeterFixture;

TEST_F(SPLInfoViewControllerTest, SelectInputOpensTheListInInputSelectionMode) {
    auto* m = show(1024, 768);
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last());
    ASSERT_TRUE(alerts.last()->tap("Information"));
    QCoreApplication::processEvents();
    clock.advance(0.0);
    auto* info = dynamic_cast<SPLInfoViewController*>(m->presentedViewController());
    ASSERT_TRUE(info);
    info->selectInputSource();
    auto* list = dynamic_cast<MicSelectorVC*>(info->presentedViewController());
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->calEnabled);
    EXPECT_FALSE(list->calViewController);
    EXPECT_EQ(list->modalPresentationStyle(), platform::ModalPresentationStyle::FullScreen);
    list->doneButtonPressed();
    EXPECT_EQ(info->presentedViewController(), nullptr);

    // Done writes the store to disk and closes; the next Information shows the same screen.
    defaults().setInteger("skin", 3);
    info->SPLInoDoneButtonPressed();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    QFile f(platform::Defaults::standard().filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("\"skin\""));
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Information"));
    QCoreApplication::processEvents();
    clock.advance(0.0);
    EXPECT_EQ(m->presentedViewController(), info);
}

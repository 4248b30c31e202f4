// The meter's information screen: "Select input" opens the list for input selection, Done
// writes the settings store; and the wrench menu's Information opens it once.
#include <atomic>
#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QFile>

#include "MeterFixture.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/ui/PdfViewer.h"
#include "platform/ui/AudioRoutePicker.h"
#include "meters/spl/SPLInfoViewController.h"
#include "meters/spl/SplProSetupViewController.h"

#include <QCheckBox>
#include <QPdfDocument>
#include <QPushButton>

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

    // Done writes the store to disk and closes at once: the window does not wait for the disk
    // (the writer is held here); the next Information shows the same screen.
    std::atomic<bool> held{false}, letGo{false};
    defaults().setBackgroundWriteHookForTesting([&] {
        held = true;
        for (int i = 0; i < 5000 && !letGo.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto written = [] {
        QFile f(platform::Defaults::standard().filePath());
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("\"skin\"");
    };
    defaults().setInteger("skin", 3);
    info->SPLInoDoneButtonPressed();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    EXPECT_FALSE(written()) << "Done waited for the disk";
    letGo = true;
    defaults().waitForWrites();
    defaults().setBackgroundWriteHookForTesting({});
    EXPECT_TRUE(held.load());
    EXPECT_TRUE(written());
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Information"));
    QCoreApplication::processEvents();
    clock.advance(0.0);
    EXPECT_EQ(m->presentedViewController(), info);
}

namespace {
SPLInfoViewController* openInformation(SplMeterViewController* m, platform::RecordingAlertSink& alerts,
                                       FakeTimerQueue& clock) {
    m->infoButtonPressed();
    if (!alerts.last() || !alerts.last()->tap("Information")) return nullptr;
    QCoreApplication::processEvents();
    clock.advance(0.0);
    return dynamic_cast<SPLInfoViewController*>(m->presentedViewController());
}
}  // namespace

// The professional meter's set-up, reached from the information screen: the skin and the
// filtered-output switch store their keys; the skin shows again in the same run, a new run
// starts at the first; with no professional view the switch starts off.
TEST_F(SPLInfoViewControllerTest, ProfessionalSetupStoresItsKeys) {
    auto* m = show(1024, 768);
    auto* info = openInformation(m, alerts, clock);
    ASSERT_TRUE(info);
    splProSkinIndex = 0;
    info->proSetupButton->click();
    auto* pro = dynamic_cast<SplProSetupViewController*>(info->presentedViewController());
    ASSERT_TRUE(pro);
    EXPECT_FALSE(pro->filteredOutputSwitch->isChecked());
    EXPECT_EQ(pro->selectedSkin(), 0);

    pro->selectSkinForTesting(2);
    EXPECT_EQ(defaults().integerForKey("skin"), 2);
    EXPECT_EQ(splProSkinChanged, 1);
    pro->filteredOutputSwitch->click();
    EXPECT_TRUE(defaults().boolForKey("filteredOutput"));
    pro->filteredOutputSwitch->click();
    EXPECT_FALSE(defaults().boolForKey("filteredOutput"));
    EXPECT_TRUE(defaults().hasStoredValue("filteredOutput"));

    pro->doneButton->click();
    EXPECT_EQ(info->presentedViewController(), nullptr);
    info->proSetupButtonPressed();
    auto* again = dynamic_cast<SplProSetupViewController*>(info->presentedViewController());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->selectedSkin(), 2);  // same run
    again->SPLProInoDoneButtonPressed();

    splProSkinIndex = 0;  // a new run does not load the stored skin
    info->proSetupButtonPressed();
    auto* fresh = dynamic_cast<SplProSetupViewController*>(info->presentedViewController());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->selectedSkin(), 0);
    fresh->selectInputButton->click();
    EXPECT_TRUE(dynamic_cast<MicSelectorVC*>(fresh->presentedViewController()));
}

TEST_F(SPLInfoViewControllerTest, QuickGuideOpensThePdfAndDoneCloses) {
    auto* m = show(1024, 768);
    auto* info = openInformation(m, alerts, clock);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->routePicker);
    EXPECT_EQ(info->routePicker->parentWidget(), info->routeView);
    info->guideButton->click();
    auto* guide = dynamic_cast<PdfViewer*>(info->presentedViewController());
    ASSERT_TRUE(guide);
    EXPECT_EQ(guide->pdfPath, ":/pdf/QuickGuide.pdf");
    EXPECT_EQ(guide->document->pageCount(), 1);
    guide->doneButton->click();
    EXPECT_EQ(info->presentedViewController(), nullptr);
}

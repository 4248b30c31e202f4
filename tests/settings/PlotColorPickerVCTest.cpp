// The plot-colour page: its two columns of buttons, built once however often the page appears
// again, and the three ways of leaving after a change.
#include <QPushButton>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/ui/Colors.h"
#include "core/ui/NavController.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "settings/ColorPickerVC.h"
#include "settings/PlotColorPickerVC.h"

namespace {

class PlotColorPickerVCTest : public ::testing::Test {
protected:
    void SetUp() override {
        Colors::resetForTesting();
        host.resize(1024, 768);
        host.loadViewIfNeeded();
        page = new PlotColorPickerVC;
        page->resize(1024, 460);
        host.presentViewController(page, false);
    }
    void TearDown() override { Colors::resetForTesting(); }
    // Opens the picker on a button and answers it.
    void pickAndAnswer(int tag, const ColorValue* chosen) {
        page->modColor(tag);
        ASSERT_TRUE(page->pickerNav);
        auto* picker = qobject_cast<ColorPickerVC*>(page->pickerNav->topViewController());
        ASSERT_NE(picker, nullptr);
        if (chosen)
            picker->choose(chosen->toQColor());
        else
            picker->cancel();
    }
    // What is stored is the built-in palette (rebuilding it stores it again) or nothing.
    static void expectStoredDefaultsOrNothing() {
        auto& store = platform::Defaults::standard();
        if (!store.hasStoredValue(Colors::kStoreKey)) return;
        std::vector<ColorValue> stored;
        ASSERT_TRUE(Colors::decodeColors(store.objectForKey(Colors::kStoreKey), &stored));
        const auto defaults = Colors::defaultPalette();
        ASSERT_EQ(stored.size(), defaults.size());
        for (size_t i = 0; i < stored.size(); ++i) EXPECT_NEAR(stored[i].r(), defaults[i].r(), 1e-6) << i;
    }
    TempDataDir dir;
    platform::RecordingAlertSink alerts;
    platform::ViewController host;
    PlotColorPickerVC* page = nullptr;
};

TEST_F(PlotColorPickerVCTest, TwentyButtonsInTwoColumnsBuiltOnce) {
    ASSERT_EQ(Colors::numColors(), 21);
    const double step = PlotColorPickerVC::rowStep(page->height());
    EXPECT_DOUBLE_EQ(step, 40.0);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(page->colorButtons().size(), 20);
        for (int i = 0; i < 20; ++i) ASSERT_NE(page->buttonForTag(100 + i), nullptr) << i;
        EXPECT_EQ(page->buttonForTag(120), nullptr);
        EXPECT_EQ(page->buttonForTag(109)->geometry(), QRect(5, int(70 + 9 * step), 150, 20));
        EXPECT_EQ(page->buttonForTag(110)->geometry(), QRect(165, 70, 150, 20));
        EXPECT_EQ(page->buttonForTag(119)->geometry(), QRect(165, int(70 + 9 * step), 150, 20));
        pickAndAnswer(103, nullptr);  // the page appears again after each picker visit
    }
}

TEST_F(PlotColorPickerVCTest, RowStepIsCappedAt700Points) {
    EXPECT_DOUBLE_EQ(PlotColorPickerVC::rowStep(460), 40.0);
    EXPECT_DOUBLE_EQ(PlotColorPickerVC::rowStep(1000), 70.0);
}

TEST_F(PlotColorPickerVCTest, LeavingAfterAChange) {
    const ColorValue red = ColorValue::rgb(1, 0, 0);
    const ColorValue original = Colors::rawColorForIndex(2);
    auto& store = platform::Defaults::standard();

    // No change: no question.
    page->dismissSelf();
    EXPECT_TRUE(alerts.alerts.empty());

    // Cancel Changes: the stored palette comes back.
    host.presentViewController(page, false);
    pickAndAnswer(102, &red);
    EXPECT_TRUE(page->changed);
    EXPECT_NEAR(Colors::rawColorForIndex(2).r(), 1.0, 1e-6);
    page->dismissSelf();
    ASSERT_EQ(alerts.countTitled("Save Changed Colors?"), 1);
    alerts.last()->tap("Cancel Changes");
    EXPECT_NEAR(Colors::rawColorForIndex(2).r(), original.r(), 1e-6);
    expectStoredDefaultsOrNothing();

    // Save Changes: the palette is stored with the new colour.
    host.presentViewController(page, false);
    pickAndAnswer(102, &red);
    page->dismissSelf();
    alerts.last()->tap("Save Changes");
    ASSERT_TRUE(store.hasStoredValue(Colors::kStoreKey));
    std::vector<ColorValue> stored;
    ASSERT_TRUE(Colors::decodeColors(store.objectForKey(Colors::kStoreKey), &stored));
    EXPECT_NEAR(stored.at(2).r(), 1.0, 1e-6);

    // Default Colors: the stored palette goes and the buttons show the defaults.
    host.presentViewController(page, false);
    pickAndAnswer(102, &red);
    page->dismissSelf();
    alerts.last()->tap("Default Colors");
    expectStoredDefaultsOrNothing();
    EXPECT_EQ(page->buttonForTag(102)->palette().color(QPalette::ButtonText), Colors::colorForIndex(2).toQColor());
    EXPECT_NEAR(Colors::rawColorForIndex(2).r(), original.r(), 1e-6);
}

}  // namespace

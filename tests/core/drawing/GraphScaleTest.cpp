// Graph scale: the level and frequency limits, the dialog's edits on a 20..80 dB axis
// (typed garbage included), and the round trip through the settings store.
#include <cmath>
#include <limits>

#include <QButtonGroup>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "core/drawing/GraphDim.h"
#include "core/drawing/GraphScaleVC.h"
#include "core/hub/SharedState.h"
#include "platform/Defaults.h"

namespace {

TEST(GraphDimTest, LevelLimits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        bool tablet;
        // The span is held between 10 and 120, or 140 on a tablet, and the bottom is not allowed
        // below -40. The top may reach 120: a span of 120 from 10 would end at 130, so the bottom
        // drops to 0 and the span is kept.
        float span, bottom, limitedSpan, limitedBottom;
    } rows[] = {
        {false, 150, 0, 120, 0},  {true, 150, -20, 140, -20}, {false, 4, 20, 10, 20},
        {false, 120, 10, 120, 0}, {false, 60, -50, 60, -40},
    };
    for (const Row& r : rows) {
        isIPad = r.tablet;
        GraphDim g;
        g.scaleDb = r.span;
        g.bottomDb = r.bottom;
        g.limitGraphScale();
        EXPECT_EQ(g.scaleDb, r.limitedSpan) << r.span;
        EXPECT_EQ(g.bottomDb, r.limitedBottom) << r.span;
    }
    isIPad = 0;
    GraphDim g;
    g.scaleDb = nan;
    g.bottomDb = nan;
    g.limitGraphScale();
    // NaN fails every ordinary comparison, so plain clamping could let it through; both values
    // have to come out finite.
    EXPECT_TRUE(std::isfinite(g.scaleDb) && std::isfinite(g.bottomDb));
    EXPECT_LE(g.bottomDb + g.scaleDb, g.maxScale - 20);
}

TEST(GraphDimTest, FrequencyLimits) {
    GraphDim g;
    g.lowGraphFrequency = 19000;
    g.highGraphFrequency = 19200;
    g.limitGraphFrequencyScale(true);
    // The range is 200 Hz wide and is widened to 500 by lowering the low end: 19200 - 500 = 18700.
    // The high end stays.
    EXPECT_EQ(g.lowGraphFrequency, 18700);
    EXPECT_EQ(g.highGraphFrequency, 19200);
    g.lowGraphFrequency = 15000;
    g.highGraphFrequency = 20000;
    // With false a wider range is required: 15000..20000 becomes 10000..20000, again by moving the
    // low end.
    g.limitGraphFrequencyScale(false);
    EXPECT_EQ(g.lowGraphFrequency, 10000);
    EXPECT_EQ(g.highGraphFrequency, 20000);
    g.lowGraphFrequency = 0;
    g.highGraphFrequency = 30000;
    g.limitGraphTimeScale();
    EXPECT_FLOAT_EQ(g.lowGraphFrequency, GraphDim::kMinGraphFrequency);
    EXPECT_EQ(g.highGraphFrequency, 20000);
}

// Gives a GraphDim the settings keys it loads from and saves to. The lock and the log/line mode
// have no name of their own here; they appear under the level scale's key with a suffix, such as
// rtaScaleLock.
class GraphStoreTest : public ::testing::Test {
protected:
    void name(GraphDim& g) {
        g.scaleDbName = "rtaScale";
        g.bottomDbName = "rtaBottom";
        g.lowFrequencyName = "rtaLow";
        g.highFrequencyName = "rtaHigh";
    }
    platform::Defaults& d() { return platform::Defaults::standard(); }
    TempDataDir dir;
};

TEST_F(GraphStoreTest, FetchesWriteBackMissingEndsAndKeepTheLock) {
    GraphDim g;
    name(g);
    // Nothing is stored yet, so the fetch writes default frequency ends back, while a missing
    // level scale simply reads as 0.
    g.fetchSavedValues();
    EXPECT_FLOAT_EQ(d().floatForKey("rtaLow"), 19.480598f);
    EXPECT_EQ(d().floatForKey("rtaHigh"), 20000);
    EXPECT_EQ(g.scaleDb, 0);

    d().removeObjectForKey("rtaLow");
    d().removeObjectForKey("rtaHigh");
    d().setBool("rtaScaleLock", true);
    d().setInteger("rtaScaleLogLine", 1);
    // A new object, so what it holds afterwards can only have come from the store or the defaults.
    GraphDim t;
    name(t);
    t.fetchSavedTimeValues();
    EXPECT_EQ(d().floatForKey("rtaLow"), 0);
    // A missing key would also read as 0, so the check above cannot show by itself that the value
    // was written.
    EXPECT_TRUE(d().hasStoredValue("rtaLow"));
    EXPECT_EQ(d().floatForKey("rtaHigh"), 1);
    EXPECT_TRUE(d().boolForKey("rtaScaleLock"));
    EXPECT_EQ(d().integerForKey("rtaScaleLogLine"), 1);
    EXPECT_TRUE(t.lockGraph);
    EXPECT_EQ(t.logLinMode, 1);

    // Without the optional names nothing is written under an empty key.
    GraphDim bare;
    bare.scaleDbName = "splScale";
    bare.bottomDbName = "splBottom";
    bare.fetchSavedTimeValues();
    bare.saveValues();
    EXPECT_FALSE(d().hasStoredValue(""));

    // A stored value that is not finite reads as missing.
    d().setFloat("rtaScale", std::numeric_limits<float>::quiet_NaN());
    g.fetchSavedValues();
    EXPECT_EQ(g.scaleDb, 0);

    g.scaleDb = 70;
    g.bottomDb = 10;
    g.lockGraph = true;
    g.saveValues();
    GraphDim again;
    name(again);
    again.fetchSavedValues();
    EXPECT_EQ(again.scaleDb, 70);
    EXPECT_EQ(again.bottomDb, 10);
    EXPECT_TRUE(again.lockGraph);
}

// Opens the dialog on an axis from 20 to 80 dB. The model is filled and attached before the view
// loads, because the fields take their text from it then.
class GraphScaleVCTest : public GraphStoreTest {
protected:
    void SetUp() override {
        isIPad = 0;
        name(model);
        model.bottomDb = 20;
        model.scaleDb = 60;
        vc.graphDim = &model;
        vc.loadViewIfNeeded();
    }
    void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        // setText alone does not commit an edit, so the handler for the Return key is called
        // directly.
        vc.textFieldShouldReturn(field);
    }
    // Declared before the dialog, and so destroyed after it, since the dialog keeps a pointer to
    // it.
    GraphDim model;
    GraphScaleVC vc;
};

TEST_F(GraphScaleVCTest, LowAndHighEditsKeepTheOtherEnd) {
    EXPECT_EQ(vc.dbLowField->text(), "20.0 dB");
    EXPECT_EQ(vc.dbHighField->text(), "80.0 dB");
    // The model stores bottom and span, not the top. Moving the bottom to 30 with the top held at
    // 80 makes the span 50; a top of 100 then makes it 70.
    type(vc.dbLowField, "30");
    EXPECT_EQ(model.bottomDb, 30);
    EXPECT_EQ(model.scaleDb, 50);
    type(vc.dbHighField, "100");
    EXPECT_EQ(model.scaleDb, 70);
    EXPECT_TRUE(vc.scalesChanged);
}

TEST_F(GraphScaleVCTest, TheTopStaysBelowItsLimit) {
    type(vc.dbLowField, "30");
    // The typed unit is accepted. 130 - 30 gives a span of 100, but the top may not pass 120, so
    // the span is kept and the bottom slides down to 20.
    type(vc.dbHighField, "130 dB");
    EXPECT_EQ(model.scaleDb, 100);
    EXPECT_EQ(model.bottomDb, 20);
    EXPECT_EQ(vc.dbLowField->text(), "20.0 dB");
    EXPECT_EQ(vc.dbHighField->text(), "120.0 dB");
}

TEST_F(GraphScaleVCTest, TextWithoutAFiniteNumberChangesNothing) {
    // 1e999 looks like a number but is too large for a floating-point value, so it has to be
    // rejected like the infinities.
    for (const char* bad : {"nan", "abc", "inf", "-inf", "", "1e999"}) {
        type(vc.dbLowField, bad);
        type(vc.dbHighField, bad);
        EXPECT_EQ(model.bottomDb, 20) << bad;
        EXPECT_EQ(model.scaleDb, 60) << bad;
    }
    EXPECT_EQ(vc.dbLowField->text(), "20.0 dB");
}

TEST_F(GraphScaleVCTest, DoneSavesTheSwitchAndSelector) {
    EXPECT_FALSE(vc.freqStackView->isVisibleTo(&vc));
    vc.lockGraphScaleSwitch->setChecked(true);
    vc.logLinSelector->button(1)->click();
    // The switch and selector reach the model at once; the settings are checked after Done.
    EXPECT_TRUE(model.lockGraph);
    EXPECT_EQ(model.logLinMode, 1);
    type(vc.dbLowField, "40");
    vc.donePressed();
    EXPECT_TRUE(d().boolForKey("rtaScaleLock"));
    EXPECT_EQ(d().integerForKey("rtaScaleLogLine"), 1);
    EXPECT_EQ(d().floatForKey("rtaBottom"), 40);
    // The top stays at 80, so a bottom of 40 leaves a span of 40 and both stored values are equal.
    EXPECT_EQ(d().floatForKey("rtaScale"), 40);
}

}  // namespace

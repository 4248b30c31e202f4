// What the root meter draws while it runs: nothing while its figures stand still, only the
// needle's and the figures' regions when they change, and nothing while it cannot be seen.
#include <QLabel>

#include "MeterFixture.h"
#include "support/screens/PaintCounter.h"
#include "meters/spl/MeterButton.h"
#include "meters/spl/MeterImageView.h"
#include "platform/ui/Application.h"

class SplMeterDrawingTest : public MeterFixture {
protected:
    void SetUp() override {
        MeterFixture::SetUp();
        // A steady 77 dB on the 80 dB range: the needle stands in its travel, not at an end.
        activeCalLowCal = 100.0;
        defaults().setInteger("rangeIndex", 4);
        defaults().setBool("fastMode", true);
        device->setTone(1000, -20);
    }
    void TearDown() override {
        platform::Application::shared().resetForTesting();
        MeterFixture::TearDown();
    }
    // One display tick of audio and clock.
    void tick() {
        device->step(2400);
        clock.advance(0.05);
    }
};

TEST_F(SplMeterDrawingTest, SteadyFiguresAreNotDrawnAgain) {
    auto* m = show(1024, 768);
    run(3.0);  // the needle has risen, the knob has settled, the figures read the level
    ASSERT_NEAR(m->currentDb(), 77.0f, 1.0f);
    PaintCounter paints(m);
    ASSERT_TRUE(paints.flush());
    paints.clear();
    // 50 ticks: the figures are set twelve times, the range label and the battery dot once.
    run(2.5);
    ASSERT_TRUE(paints.flush());
    EXPECT_EQ(paints.count(), 0) << paints.names().toStdString();
    EXPECT_EQ(m->dbLabel()->text(), QString::asprintf("%3.1f", double(m->currentDb())));
}

TEST_F(SplMeterDrawingTest, AChangedLevelRepaintsTheNeedleAndTheFiguresOnly) {
    auto* m = show(1024, 768);
    run(3.0);
    PaintCounter paints(m);
    ASSERT_TRUE(paints.flush());
    paints.clear();
    const QString before = m->dbLabel()->text();

    // 3 dB up: every place the needle and its shadow pass through, and the two figures.
    device->setTone(1000, -17);
    QRegion allowed = QRegion(m->needle()->geometry()) + m->shadow()->geometry();
    for (int i = 0; i < 12; ++i) {
        tick();
        allowed += m->needle()->geometry();
        allowed += m->shadow()->geometry();
    }
    allowed += m->dbLabel()->geometry();
    allowed += m->maxLabel()->geometry();
    ASSERT_TRUE(paints.flush());
    ASSERT_NE(m->dbLabel()->text(), before);
    EXPECT_GT(paints.countOn(m->needle()), 0);
    EXPECT_GT(paints.countOn(m->dbLabel()), 0);
    const QRegion painted = paints.regionIn(m->meterView());
    EXPECT_TRUE((painted - allowed).isEmpty())
        << "painted outside: " << (painted - allowed).boundingRect().x() << ","
        << (painted - allowed).boundingRect().y() << " " << paints.names().toStdString();
    // The range label, the switches and the wrench were not touched.
    for (QWidget* w : {static_cast<QWidget*>(m->rangeLabel()), static_cast<QWidget*>(m->weightingButton()),
                       static_cast<QWidget*>(m->infoButton())})
        EXPECT_EQ(paints.countOn(w), 0) << w->objectName().toStdString();
}

TEST_F(SplMeterDrawingTest, MinimisedOrCoveredItDrawsNothingAndComesBackOnTheLevel) {
    auto& app = platform::Application::shared();
    app.launch();
    auto* m = show(1024, 768);
    app.watchWindow(host.get());
    run(3.0);
    PaintCounter paints(m);
    ASSERT_TRUE(paints.flush());
    paints.clear();

    host->showMinimized();
    ASSERT_EQ(app.state(), platform::Application::State::Background);
    EXPECT_FALSE(m->bargraphTicking());
    device->setTone(1000, -10);
    run(1.0);
    ASSERT_TRUE(paints.flush());
    EXPECT_EQ(paints.count(), 0) << paints.names().toStdString();

    host->showNormal();
    ASSERT_EQ(app.state(), platform::Application::State::Active);
    EXPECT_TRUE(m->bargraphTicking());
    run(0.5);
    ASSERT_TRUE(paints.flush());
    EXPECT_GT(paints.countOn(m->needle()), 0);
    EXPECT_NEAR(m->currentDb(), 87.0f, 1.0f);

    // Covered by a full-screen screen, it rests too; in front again, it ticks.
    disappear();
    EXPECT_FALSE(m->bargraphTicking());
    EXPECT_TRUE(m->hasBargraphTimer());
    appearAgain();
    EXPECT_TRUE(m->bargraphTicking());
}

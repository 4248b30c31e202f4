// The generator screen draws only what changed, and nothing while its window is minimised,
// where a playing signal plays on and its input is measured on.
#include <QLabel>
#include <QLineEdit>

#include "GenFixture.h"
#include "support/screens/PaintCounter.h"
#include "platform/ui/Application.h"

class GenDrawingTest : public GenFixture {
protected:
    void TearDown() override {
        platform::Application::shared().resetForTesting();
        GenFixture::TearDown();
    }
};

TEST_F(GenDrawingTest, SteadyReadoutsAreNotDrawnAgain) {
    device->setTone(1000, -20);  // 200 whole cycles in each readout
    auto* g = show();
    run(5.0);  // the readout's smoothing has settled
    ASSERT_TRUE(g->levelField && g->inputReadout);
    PaintCounter paints(g);
    ASSERT_TRUE(paints.flush());
    paints.clear();
    run(2.0);  // ten readouts
    ASSERT_TRUE(paints.flush());
    EXPECT_EQ(paints.count(), 0) << paints.names().toStdString();
    EXPECT_TRUE(g->inputReadout->text().endsWith(" dBu")) << g->inputReadout->text().toStdString();
}

TEST_F(GenDrawingTest, MinimisedItDrawsNothingWhileTheSignalPlaysOn) {
    auto& app = platform::Application::shared();
    app.launch();
    auto* g = show();
    app.watchWindow(host.get());
    g->genOnSwitchChanged(true);
    run(2.0);  // the rings set a second after loading
    PaintCounter paints(g);
    ASSERT_TRUE(paints.flush());
    paints.clear();

    host->showMinimized();
    ASSERT_EQ(app.state(), platform::Application::State::Background);
    ASSERT_TRUE(paints.flush());
    paints.clear();  // the focused field drawn without its focus
    const int cycles = device->cyclesRun();
    device->captureOutput(960);
    run(1.0);
    ASSERT_TRUE(paints.flush());
    EXPECT_EQ(paints.count(), 0) << paints.names().toStdString();
    // The signal plays on and its input is summed for the next readout.
    EXPECT_GE(device->cyclesRun(), cycles + 50);
    EXPECT_EQ(g->unitIsRunning(), 1);
    EXPECT_GT(barSampleCount.load(), 0.0);
    const auto played = device->capturedOutput(0);
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](float v) { return v != 0.0f; }));

    host->showNormal();
    run(0.4);
    ASSERT_TRUE(paints.flush());
    EXPECT_GT(paints.count(), 0);
}

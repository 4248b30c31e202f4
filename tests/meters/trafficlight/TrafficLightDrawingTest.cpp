// The display left on a steady level draws nothing again but the clock: its light, its figures
// and its labels are set only when they change.
#include <QLabel>

#include "support/screens/PaintCounter.h"
#include "TrafficLightFixture.h"

using TrafficLightDrawingTest = TrafficLightFixture;

TEST_F(TrafficLightDrawingTest, SteadyLevelIsNotDrawnAgain) {
    struct Case {
        int decayMode;
        bool fullScreenColor;
    } cases[] = {{0, true}, {0, false}, {3, true}, {3, false}};  // Fast and 2 s Leq; a light or a coloured screen
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decayMode << (c.fullScreenColor ? " colour" : " light"));
        activeCalLowCal = 100.0;  // a -20 dBFS peak reads 77 dB: yellow
        device->setTone(1000, -20);
        defaults().setInteger("trafficLightDecayMode", c.decayMode);
        defaults().setBool("fullScreenColor", c.fullScreenColor);
        auto* s = show();
        run(4.0);  // loaded, the window full, the light lit
        ASSERT_EQ(s->lightImageName(), "YellowStopLight.png");
        PaintCounter paints(s);
        ASSERT_TRUE(paints.flush());
        paints.clear();
        run(2.0);  // ten ticks, two of them on a new second
        ASSERT_TRUE(paints.flush());
        const QRegion outside = paints.regionIn(s) - s->timeField()->geometry();
        EXPECT_TRUE(outside.isEmpty()) << paints.names().toStdString();
        EXPECT_GT(paints.countOn(s->timeField()), 0);  // its seconds moved on
        EXPECT_EQ(s->dbValue()->text(), c.decayMode == 0 ? "77" : " 77");
        screen.reset();
        host.reset();
        AvHelper::resetForTesting();
    }
}

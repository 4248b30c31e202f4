// The root meter's wrench menu opens the traffic light, which takes over the audio unit and gives
// it back when it closes.
#include <QCoreApplication>

#include "../spl/MeterFixture.h"
#include "meters/trafficlight/TrafficLightRender.h"
#include "meters/trafficlight/TrafficLightSPL.h"

using TrafficLightEntryTest = MeterFixture;

TEST_F(TrafficLightEntryTest, WrenchMenuOpensAndDoneReturns) {
    auto* m = show(1024, 768);
    ASSERT_EQ(m->unitIsRunning(), 1);
    m->infoButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Traffic Light"));
    QCoreApplication::processEvents();
    auto* tl = qobject_cast<TrafficLightSPL*>(m->trafficLight());
    ASSERT_NE(tl, nullptr);
    EXPECT_EQ(m->presentedViewController(), tl);
    EXPECT_EQ(m->unitIsRunning(), 0);
    EXPECT_EQ(tl->unitIsRunning(), 1);
    EXPECT_EQ(currentTrafficLight, tl);
    clock.advance(1.2);
    EXPECT_TRUE(tl->hasBargraphTimer());

    // Back from the background, the traffic light in front takes the unit, not the meter.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post("applicationWillResignActive");
    EXPECT_EQ(remoteIOUnit.load(), nullptr);
    center.post("applicationDidBecomeActive");
    EXPECT_EQ(tl->unitIsRunning(), 1);
    EXPECT_EQ(m->unitIsRunning(), 0);

    tl->doneButtonPressed();
    QCoreApplication::processEvents();
    EXPECT_EQ(m->presentedViewController(), nullptr);
    EXPECT_EQ(m->trafficLight(), nullptr);
    EXPECT_EQ(m->unitIsRunning(), 1);
    EXPECT_EQ(currentTrafficLight, nullptr);
}

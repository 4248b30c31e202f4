// The location stamp passes each batch on in the form its delegate takes; errors go nowhere.
#include <gtest/gtest.h>

#include "storage/screens/MyCLController.h"

namespace {

// Checks how MyCLController turns a batch from its location manager into one delegate call. This
// delegate answers the two respondsTo questions from flags and records what it receives, so each
// case picks the form it accepts and then reads back what came. Batches are fed in through the
// controller's own locationManager, after its updates have been started.
struct Delegate : MyCLControllerDelegate {
    bool takesCoordinates = false;
    bool takesLocations = false;
    void newError(const platform::LocationError&) override { ++errors; }
    bool respondsToNewLocationUpdate() const override { return takesCoordinates; }
    void newLocationUpdate(const QString& tag, double lat, double lon) override {
        tags.push_back(tag);
        coordinates.push_back({lat, lon});
    }
    bool respondsToNewCLLocationUpdate() const override { return takesLocations; }
    void newCLLocationUpdate(const platform::Location& l) override { locations.push_back(l); }
    int errors = 0;
    std::vector<QString> tags;
    std::vector<std::pair<double, double>> coordinates;
    std::vector<platform::Location> locations;
};

}  // namespace

TEST(MyCLController, DeliversTheLastLocationOfEachBatchAsTheDelegateTakesIt) {
    // The two positions differ in both values, so receiving 3.5 and -4.25 proves that the last one
    // was taken.
    const std::vector<platform::Location> batch = {{1.0, 2.0, {}}, {3.5, -4.25, {}}};
    // The second round accepts both forms, and the coordinates still win. Controller and delegate
    // are new each time, so tags holds exactly one entry after the batch.
    for (const bool both : {false, true}) {
        MyCLController controller;
        Delegate coords;
        coords.takesCoordinates = true;
        coords.takesLocations = both;
        controller.delegate = &coords;
        EXPECT_FALSE(controller.locationManager->pausesLocationUpdatesAutomatically);
        controller.locationManager->startUpdatingLocation();
        controller.locationManager->deliver(batch);
        ASSERT_EQ(coords.tags, std::vector<QString>{"new1"});
        EXPECT_EQ(coords.coordinates[0], std::make_pair(3.5, -4.25));
        EXPECT_TRUE(coords.locations.empty()) << "never the location object as well";
        // The single-location callback is told apart by its tag: "new" here, "new1" for a batch.
        controller.locationManagerDidUpdateToLocation({7.0, 8.0, {}}, {});
        EXPECT_EQ(coords.tags.back(), "new");
    }

    MyCLController controller;
    Delegate objects;
    objects.takesLocations = true;
    controller.delegate = &objects;
    controller.locationManager->startUpdatingLocation();
    controller.locationManager->deliver(batch);
    ASSERT_EQ(objects.locations.size(), 1u);
    EXPECT_EQ(objects.locations[0].latitude, 3.5);
    controller.locationManager->fail("denied");
    EXPECT_EQ(objects.errors, 0) << "errors reach no delegate";
    controller.locationManager->stopUpdatingLocation();
    controller.locationManager->deliver(batch);
    EXPECT_EQ(objects.locations.size(), 1u) << "nothing after the updates stopped";
}

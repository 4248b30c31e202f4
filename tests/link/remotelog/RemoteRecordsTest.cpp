// Records from the service's replies: typed values that never throw, and a location's events.
#include <QJsonDocument>
#include <QJsonObject>

#include "RemoteLogFixture.h"
#include "link/remotelog/RemoteJson.h"

namespace {

// Text that is not a JSON object, whether malformed or an array, gives an empty object here and no
// error, so a slip in a test's literal looks like a reply with its keys missing.
QJsonObject object(const char* json) { return QJsonDocument::fromJson(json).object(); }

TEST(RemoteRecords, ValuesOfEveryType) {
    const auto loc = RemoteLocation::fromJson(
        object(R"({"id":"17","latDeg":"40.5","locationName":null,"locationVenue":5,"locationAddress":"Main St"})"));
    EXPECT_EQ(loc->locationId, 17);
    EXPECT_DOUBLE_EQ(loc->latitude, 40.5);
    EXPECT_DOUBLE_EQ(loc->longitude, 0.0);  // missing
    EXPECT_EQ(loc->locationName, "");       // null
    EXPECT_EQ(loc->locationVenue, "");      // wrong type
    EXPECT_EQ(loc->locationAddress, "Main St");

    struct Row {
        const char* json;
        int32_t id;
    } rows[] = {
        {R"({"id":1e12})", 0}, {R"({"id":-1e12})", 0}, {R"({"id":"x"})", 0},
        {R"({"id":[1]})", 0},  {R"({"id":12.9})", 12}, {R"({"id":-2147483648})", INT32_MIN},
        {R"({})", 0},
    };
    // A number outside int32_t reads as 0 and is not clamped to the nearest limit: 1e12 and -1e12
    // both give 0, while INT32_MIN itself still fits. A fraction is cut off, not rounded, so 12.9
    // gives 12.
    for (const Row& r : rows) EXPECT_EQ(remotejson::integer(object(r.json), "id"), r.id) << r.json;

    const RemoteEvent e =
        RemoteEvent::fromJson(object(R"({"id":4,"name":null,"deviceId":"9","highCal":2,"lowCal":-5})"));
    EXPECT_EQ(e.name, "");
    EXPECT_EQ(e.operatorName, "");
    EXPECT_EQ(e.deviceID, 9);
    EXPECT_DOUBLE_EQ(e.lowCal, -5.0);
    // Three reply keys end up in fields of another name: audioInterfaceSerialNumber fills
    // PbxSerialNumber, deviceModelNumber fills modelNumber and datCalTimestamp fills calDate.
    const RemoteDevice d = RemoteDevice::fromJson(object(
        R"({"id":8,"micName":"M","audioInterfaceSerialNumber":"P1","deviceModelNumber":"X","datCalTimestamp":"t"})"));
    EXPECT_EQ(d.PbxSerialNumber, "P1");
    EXPECT_EQ(d.modelNumber, "X");
    EXPECT_EQ(d.calDate, "t");
}

TEST_F(RemoteLogFixture, EventListsOfALocation) {
    RemoteLocation loc;
    loc.locationId = 3;
    int posts = 0;
    platform::NotificationCenter::defaultCenter().addObserver("RemoteEventsLoadComplete",
                                                              [&](const platform::Notification&) { ++posts; });
    server.route("GET", at("events/location/header/json/3"), 200, R"([{"id":70},{"id":71}])");
    EXPECT_EQ(loc.loadAllEventsRemLog(*client), 2);
    EXPECT_EQ(posts, 1);

    // The wrong shape keeps the list and posts nothing.
    server.route("GET", at("events/location/header/json/3"), 200, R"({"a":1})");
    // A reply of the wrong shape returns 0 just as an empty list does. The two differ in the
    // notification, which stays at 1 post here and reaches 2 for the empty list below, and in the
    // stored list, which keeps 70 and 71 here.
    EXPECT_EQ(loc.loadAllEventsRemLog(*client), 0);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(loc.events()->size(), 2u);

    // The stored event, else the first.
    platform::Defaults::standard().setInteger("RemoteLoggingEvent", 71);
    loc.selectCurrentEvent();
    EXPECT_EQ(loc.currentEventMrw()->eventId, 71);
    platform::Defaults::standard().setInteger("RemoteLoggingEvent", 5);
    // No event in the kept list has id 5, so the choice falls back to 70 even though 71 was
    // current a moment before.
    loc.selectCurrentEvent();
    EXPECT_EQ(loc.currentEventMrw()->eventId, 70);

    // An empty reply is a success with no events; the event fetch has no network gate.
    server.route("GET", at("events/location/header/json/3"), 200, "[]");
    setOnline(false);
    EXPECT_EQ(loc.loadAllEventsRemLog(*client), 0);
    EXPECT_EQ(posts, 2);
    EXPECT_TRUE(loc.events()->empty());
    EXPECT_EQ(alerts.alerts.size(), 0u);
}

}  // namespace

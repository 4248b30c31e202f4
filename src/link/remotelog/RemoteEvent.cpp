/*
 * Fills an event from one JSON object, reading its fields through the remotejson helpers.
 */
#include "link/remotelog/RemoteEvent.h"

#include "link/remotelog/RemoteJson.h"

RemoteEvent RemoteEvent::fromJson(const QJsonObject& o) {
    RemoteEvent e;
    e.eventId = remotejson::integer(o, "id");
    e.name = remotejson::text(o, "name");
    e.operatorName = remotejson::text(o, "operatorName");
    e.deviceID = remotejson::integer(o, "deviceId");
    // The JSON key is "splWeight", so renaming the field must leave the key as it is.
    e.weighting = remotejson::integer(o, "splWeight");
    e.locationID = remotejson::integer(o, "locationId");
    e.highCal = remotejson::number(o, "highCal");
    e.lowCal = remotejson::number(o, "lowCal");
    return e;
}

int32_t RemoteEvent::sendSplEntry(double, const QDateTime&) const { return 0; }

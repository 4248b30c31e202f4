/*
 * Fills a device from one JSON object; some keys differ from the field names, such as
 * "datCalTimestamp", which goes to calDate as text with no date parsed here.
 */
#include "link/remotelog/RemoteDevice.h"

#include "link/remotelog/RemoteJson.h"

RemoteDevice RemoteDevice::fromJson(const QJsonObject& o) {
    RemoteDevice d;
    d.deviceId = remotejson::integer(o, "id");
    d.PbxSerialNumber = remotejson::text(o, "audioInterfaceSerialNumber");
    d.micName = remotejson::text(o, "micName");
    d.micSerialNumber = remotejson::text(o, "micSerialNumber");
    d.modelNumber = remotejson::text(o, "deviceModelNumber");
    d.calDate = remotejson::text(o, "datCalTimestamp");
    d.highCal = remotejson::number(o, "highCal");
    d.lowCal = remotejson::number(o, "lowCal");
    return d;
}

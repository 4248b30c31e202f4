// Replies of the remote-logging service: any bytes give an id (or 0) and a list of records
// (or none), and never throw or overflow.
#include <QByteArray>
#include <QJsonObject>

#include "FuzzEntry.h"
#include "link/remotelog/RemoteDevice.h"
#include "link/remotelog/RemoteJson.h"
#include "link/remotelog/RemoteLocation.h"
#include "link/remotelog/RemoteLog.h"

static int fuzzRemoteLogReplies(const uint8_t* data, size_t size) {
    const QByteArray reply(reinterpret_cast<const char*>(data), qsizetype(size));
    RemoteLog::getOneReplyParm(reply);
    const auto objects = remotejson::arrayOfObjects(reply);
    if (!objects) return 0;
    for (const QJsonObject& o : *objects) {
        const auto loc = RemoteLocation::fromJson(o);
        const RemoteDevice dev = RemoteDevice::fromJson(o);
        const RemoteEvent ev = RemoteEvent::fromJson(o);
        FUZZ_CHECK(loc->latitude == loc->latitude);  // never NaN
        FUZZ_CHECK(dev.highCal == dev.highCal && ev.lowCal == ev.lowCal);
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(remoteLogReplies, fuzzRemoteLogReplies)

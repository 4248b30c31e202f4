/*
 * Builds a location from its JSON object, then fetches and publishes its events. A fetch parses
 * the reply into a private list, swaps that in under the lock and posts a notification, so a
 * reader keeps an unchanging snapshot. The current event is separate state under the same lock:
 * publishing a new list leaves it alone, so it has to be chosen again afterwards.
 */
#include "link/remotelog/RemoteLocation.h"

#include <QJsonValue>

#include "link/remotelog/RemoteJson.h"
#include "link/remotelog/RemoteLog.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "link/LinkSettingKeys.h"

std::shared_ptr<RemoteLocation> RemoteLocation::fromJson(const QJsonObject& o) {
    auto l = std::make_shared<RemoteLocation>();
    l->locationId = remotejson::integer(o, "id");
    l->locationName = remotejson::text(o, "locationName");
    l->locationVenue = remotejson::text(o, "locationVenue");
    l->locationDescription = remotejson::text(o, "locationDescription");
    l->locationAddress = remotejson::text(o, "locationAddress");
    l->latitude = remotejson::number(o, "latDeg");
    l->longitude = remotejson::number(o, "lngDeg");
    l->timeCreated = o.value("locationTimeCreated").toVariant();
    return l;
}

RemoteLocation::EventList RemoteLocation::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void RemoteLocation::setEvents(std::vector<EventPtr> events) {
    // Built before the lock is taken, so the lock does not cover the allocation.
    auto list = std::make_shared<const std::vector<EventPtr>>(std::move(events));
    std::lock_guard lock(mutex_);
    events_ = std::move(list);
}

RemoteLocation::EventPtr RemoteLocation::currentEventMrw() const {
    std::lock_guard lock(mutex_);
    return currentEventMrw_;
}

void RemoteLocation::setCurrentEventMrw(EventPtr e) {
    std::lock_guard lock(mutex_);
    currentEventMrw_ = std::move(e);
}

int32_t RemoteLocation::loadAllEventsRemLog(RemoteLog& client) { return loadEvents(client).value_or(0); }

std::optional<int32_t> RemoteLocation::loadEvents(RemoteLog& client) {
    const auto reply = client.send("GET", client.remoteLogURLWithInt("events/location/header/json", locationId));
    if (!reply || !reply->isSuccess()) return std::nullopt;
    platform::logf("%s", reply->body.constData());
    const auto objects = remotejson::arrayOfObjects(reply->body);
    if (!objects) return std::nullopt;
    std::vector<EventPtr> list;
    list.reserve(objects->size());
    for (const QJsonObject& o : *objects) list.push_back(std::make_shared<RemoteEvent>(RemoteEvent::fromJson(o)));
    // Counted before the move below, after which the list's contents are unspecified.
    const auto count = int32_t(list.size());
    setEvents(std::move(list));
    // Posted after the swap and outside the lock, so an observer that calls events() gets the new
    // list.
    platform::NotificationCenter::defaultCenter().post("RemoteEventsLoadComplete");
    return count;
}

void RemoteLocation::selectCurrentEvent() {
    const EventList list = events();
    if (list->empty()) return;
    const long long stored = platform::Defaults::standard().integerForKey(linkkeys::kRemoteLoggingEvent);
    // With events 4, 7 and 9 and a stored 5, the loop finds nothing and event 4 becomes current.
    // The stored id is not rewritten here.
    for (const auto& e : *list) {
        if (e->eventId == stored) {
            setCurrentEventMrw(e);
            return;
        }
    }
    setCurrentEventMrw(list->front());
}

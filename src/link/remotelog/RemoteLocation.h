#pragma once
// A measurement place of a remote-logging account, with the events held there. The event
// list is fetched on the client's worker and read by the screens, so it is published whole
// under a lock; the texts are only changed on the main thread (the edit screen).
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include "link/remotelog/RemoteEvent.h"

class RemoteLog;

class RemoteLocation {
public:
    using EventPtr = std::shared_ptr<RemoteEvent>;
    using EventList = std::shared_ptr<const std::vector<EventPtr>>;

    int32_t locationId = 0;
    QString locationName;
    QString locationVenue;
    QString locationDescription;
    QString locationAddress;
    double latitude = 0.0;
    double longitude = 0.0;
    QVariant timeCreated;  // as the service returns it

    static std::shared_ptr<RemoteLocation> fromJson(const QJsonObject& o);

    // Never null (an empty list at first).
    EventList events() const;
    void setEvents(std::vector<EventPtr> events);
    EventPtr currentEventMrw() const;
    void setCurrentEventMrw(EventPtr e);

    // Fetches this location's events (blocking, no network gate). Returns how many were read,
    // 0 on any failure; a failure keeps the old list and posts nothing.
    int32_t loadAllEventsRemLog(RemoteLog& client);
    // The same, telling a failure (none) from an empty list.
    std::optional<int32_t> loadEvents(RemoteLog& client);
    // The event stored under "RemoteLoggingEvent", else the first; nothing when there are none.
    void selectCurrentEvent();

private:
    mutable std::mutex mutex_;
    EventList events_ = std::make_shared<const std::vector<EventPtr>>();
    EventPtr currentEventMrw_;
};

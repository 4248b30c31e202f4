/*
 * Fills the list screen with the events of the client's current location. Rows, highlight and edit
 * record are looked up through that location each time, so a change of location shows at the next
 * reload. A tap sets the current event on the client, and a finished load reloads the table
 * through newData.
 */
#include "link/remotelog/screens/RemoteEventVC.h"

#include "link/remotelog/screens/RemoteEventAddVC.h"
#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Log.h"

RemoteEventVC::RemoteEventVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent)
    : RemoteListVC(std::move(remLog), parent) {}

void RemoteEventVC::viewDidLoad() {
    RemoteListVC::viewDidLoad();
    observers_.add("RemoteEventsLoadComplete", [this](const platform::Notification&) { newData("newData:Event"); });
}

std::vector<RemoteListVC::Row> RemoteEventVC::currentRows() const {
    const auto location = remLog()->currentLocation();
    std::vector<Row> rows;
    // Without a location the table is simply empty; the log line keeps the same form as in the
    // normal case.
    if (!location) {
        platform::logf("remLog.currentLocation=%s, num=%d", "(none)", 0);
        return rows;
    }
    const auto list = location->events();
    platform::logf("remLog.currentLocation=%s, num=%d", qPrintable(location->locationName), int(list->size()));
    // May be null, in which case no row is highlighted.
    const auto current = location->currentEventMrw();
    for (const auto& e : *list)
        rows.push_back({e->eventId, e->name, e->operatorName, current && current->eventId == e->eventId});
    return rows;
}

void RemoteEventVC::tapRow(const Row& row) {
    // Set before the reload, which asks the location for its current event again.
    remLog()->setCurEvForId(row.id);
    reloadData();
}

platform::ViewController* RemoteEventVC::makeAddVC(int32_t id) {
    RemoteLocation::EventPtr record;
    // With no location, an id of 0 or an unknown id, record stays null and the form opens in add
    // mode.
    if (const auto location = remLog()->currentLocation())
        for (const auto& e : *location->events())
            if (id != 0 && e->eventId == id) record = e;
    return new RemoteEventAddVC(remLog(), record, this);
}

std::function<void()> RemoteEventVC::deleteTask(int32_t id) const {
    auto client = remLog();
    return [client, id] {
        remotescreen::sendDelete(*client, "events", id);
        platform::NotificationCenter::defaultCenter().post("RemoteEventDeleteComplete");
        // A failed fetch keeps the events and the stored choice.
        const auto location = client->currentLocation();
        // The location is looked up after the delete, on the worker, and may have become null
        // since the button was pressed.
        if (location && location->loadEvents(*client)) client->validateCurrentEvent();
    };
}

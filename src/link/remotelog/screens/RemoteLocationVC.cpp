/*
 * Fills the generic list with the client's locations and supplies the work behind a tap, an add,
 * an edit and a delete. Requests run on the client's worker, and the notices subscribed to in
 * viewDidLoad bring the results back as a table reload.
 */
#include "link/remotelog/screens/RemoteLocationVC.h"

#include "link/remotelog/screens/RemoteLocationAddVC.h"
#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Log.h"

RemoteLocationVC::RemoteLocationVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent)
    : RemoteListVC(std::move(remLog), parent) {}

void RemoteLocationVC::viewDidLoad() {
    RemoteListVC::viewDidLoad();
    for (const char* name : {"RemoteLocationGetAllComplete", "RemoteLocationDeleteComplete"})
        observers_.add(name, [this](const platform::Notification&) { newData("newData:Location"); });
    observers_.add("setCurLocForIdComplete", [this](const platform::Notification&) { updateComplete(); });
}

void RemoteLocationVC::updateComplete() { newData("updateComplete:Location"); }

// With no current location, no row is marked.
std::vector<RemoteListVC::Row> RemoteLocationVC::currentRows() const {
    const auto current = remLog()->currentLocation();
    std::vector<Row> rows;
    for (const auto& l : *remLog()->locations())
        rows.push_back({l->locationId, l->locationName, l->locationDescription,
                        current && current->locationId == l->locationId});
    return rows;
}

// The id is copied out because row is a reference that need not outlive this call, while the task
// runs later.
void RemoteLocationVC::tapRow(const Row& row) {
    auto client = remLog();
    const int32_t id = row.id;
    runInBackground([client, id] { client->setCurLocForId(id); });
}

// An id of 0, or one no longer in the list, leaves record null, which opens the form in add mode.
platform::ViewController* RemoteLocationVC::makeAddVC(int32_t id) {
    RemoteLog::LocationPtr record;
    for (const auto& l : *remLog()->locations())
        if (id != 0 && l->locationId == id) record = l;
    return new RemoteLocationAddVC(remLog(), record, this);
}

QString RemoteLocationVC::deleteMessage() const {
    return "This location and all events associated with the location will be deleted, along with the SPL data for "
           "those events. It cannot be undone.";
}

std::function<void()> RemoteLocationVC::deleteTask(int32_t id) const {
    auto client = remLog();
    return [client, id] {
        // The service is sent the delete twice, as it has always been.
        const bool sent = remotescreen::sendDelete(*client, "locations/id", id, 2);
        // Posted even when offline. The list is fetched again only if the requests were attempted,
        // since sent does not say that the service accepted them.
        platform::NotificationCenter::defaultCenter().post("RemoteLocationDeleteComplete");
        if (sent) client->getAllLocations();
    };
}

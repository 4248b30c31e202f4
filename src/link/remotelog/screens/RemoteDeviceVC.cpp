/*
 * Fills the list screen with the client's devices. The highlighted row is the one whose id matches
 * the stored setting, so a tap writes that setting, tells the client and rebuilds the rows.
 * Fetches end in a notification that reloads the table through newData.
 */
#include "link/remotelog/screens/RemoteDeviceVC.h"

#include "link/remotelog/screens/RemoteDeviceAddVC.h"
#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "link/LinkSettingKeys.h"

RemoteDeviceVC::RemoteDeviceVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent)
    : RemoteListVC(std::move(remLog), parent) {}

void RemoteDeviceVC::viewDidLoad() {
    RemoteListVC::viewDidLoad();
    // The handler holds a plain this; the base class clears observers_ on closing and in its
    // destructor.
    observers_.add("RemoteDeviceGetAllComplete", [this](const platform::Notification&) { newData("newData:Device"); });
}

std::vector<RemoteListVC::Row> RemoteDeviceVC::currentRows() const {
    const auto location = remLog()->currentLocation();
    const auto list = remLog()->devices();
    platform::logf("remLog.currentLocation=%s, num=%d", location ? qPrintable(location->locationName) : "(none)",
                   int(list->size()));
    const auto stored = platform::Defaults::standard().integerForKey(linkkeys::kRemoteLoggingDevice);
    std::vector<Row> rows;
    for (const auto& d : *list) rows.push_back({d->deviceId, d->micName, d->PbxSerialNumber, d->deviceId == stored});
    return rows;
}

void RemoteDeviceVC::tapRow(const Row& row) {
    // Must come before reloadData, since currentRows reads this setting to choose the highlighted
    // row.
    platform::Defaults::standard().setInteger(linkkeys::kRemoteLoggingDevice, row.id);
    remLog()->setCurDevForId(row.id);
    reloadData();
}

platform::ViewController* RemoteDeviceVC::makeAddVC(int32_t id) {
    RemoteLog::DevicePtr record;
    // An id of 0, or one no longer listed, leaves record null, which opens the form in add mode.
    for (const auto& d : *remLog()->devices())
        if (id != 0 && d->deviceId == id) record = d;
    return new RemoteDeviceAddVC(remLog(), record, this);
}

std::function<void()> RemoteDeviceVC::deleteTask(int32_t id) const {
    auto client = remLog();
    return [client, id] {
        // Runs on the worker; the fetch comes last so that it asks for the list after the delete
        // was sent.
        remotescreen::sendDelete(*client, "devices", id);
        platform::NotificationCenter::defaultCenter().post("RemoteDeviceDeleteComplete");
        client->getAllDevices();
    };
}

/*
 * Turns the event form into a create or update request. A new event is tied to the client's
 * current device and location at the moment of the press, while an update resends the values the
 * record already holds beside the edited name and operator. Once the request has run, refreshTask
 * loads the location's events again and lets the client check its current event against them.
 */
#include "link/remotelog/screens/RemoteEventAddVC.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>

#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Log.h"
#include "link/LinkSettingKeys.h"

// A null event means add mode with a fresh record; the base tests it before the pointer is moved
// into remoteEvent_.
RemoteEventAddVC::RemoteEventAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteEvent> event,
                                   QWidget* parent)
    : RemoteAddVC(std::move(remLog), !event, parent),
      remoteEvent_(event ? std::move(event) : std::make_shared<RemoteEvent>()) {}

std::optional<std::pair<QString, QString>> RemoteEventAddVC::guardAlert() const {
    // Only the current location is tested here; a missing device does not block the form.
    if (remLog()->currentLocation()) return std::nullopt;
    return std::make_pair(QString("No Location Set"),
                          QString("You must be logged in, and first create a location, before you can create an event. "
                                  "Events are associated with locations."));
}

void RemoteEventAddVC::buildFields(QFormLayout* form) {
    locationLabel = new QLabel(this);
    const auto location = remLog()->currentLocation();
    // buildFields runs before the guard alert is considered, so a missing location must be handled
    // here and gives an empty name.
    locationLabel->setText(QString("Location: %1").arg(location ? location->locationName : QString()));
    form->addRow(locationLabel);
    nameField = addField(form, "Name");
    operatorField = addField(form, "Operator");
}

void RemoteEventAddVC::fillFields() {
    operatorField->setText(remoteEvent_->operatorName);
    nameField->setText(remoteEvent_->name);
}

std::function<void()> RemoteEventAddVC::requestTask() {
    // Nothing is checked here, so this form always yields a request, even with empty fields.
    remoteEvent_->name = nameField->text();
    remoteEvent_->operatorName = operatorField->text();
    auto client = remLog();
    if (addMode()) {
        // Read at the press and not when the form opened, so a change of device in between counts.
        // With no current device the body carries deviceId 0.
        const auto device = client->currentDevice();
        const auto location = client->currentLocation();
        const QByteArray body = RemoteLog::requestBody()
                                    .add("deviceId", device ? device->deviceId : 0)
                                    .add("name", remoteEvent_->name)
                                    .add("highCal", kHighCal)
                                    .add("locationId", location ? location->locationId : 0)
                                    .add("lowCal", kLowCal)
                                    .add("operatorName", remoteEvent_->operatorName)
                                    .add("splWeight", 0)
                                    .toJson();
        return remotescreen::createTask(client, "events", body, linkkeys::kRemoteLoggingEvent, "Create Reply",
                                        "RemoteLocationCreateComplete");
    }
    // Device, calibration and weighting have no field on this form, so they are sent back from the
    // record unchanged. The location is not part of an update.
    const QByteArray body = RemoteLog::requestBody()
                                .add("deviceId", remoteEvent_->deviceID)
                                .add("name", remoteEvent_->name)
                                .add("highCal", remoteEvent_->highCal)
                                .add("lowCal", remoteEvent_->lowCal)
                                .add("operatorName", remoteEvent_->operatorName)
                                .add("splWeight", remoteEvent_->weighting)
                                .toJson();
    return remotescreen::updateTask(client, "rest/events/header/update", remoteEvent_->eventId, body, "Update Reply",
                                    "RemoteLocationUpdateComplete");
}

std::function<void()> RemoteEventAddVC::refreshTask() const {
    auto client = remLog();
    // Runs on the worker after the request, with the client kept alive by the capture.
    return [client] {
        platform::logf("createComplete:Event");
        // A failed fetch keeps the events and the stored choice.
        const auto location = client->currentLocation();
        // The && order matters: the current event is validated only against a list that was really
        // loaded.
        if (location && location->loadEvents(*client)) client->validateCurrentEvent();
    };
}

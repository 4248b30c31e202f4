/*
 * Turns the location form into work for the client's worker. The fields are filled from tempLoc_,
 * and requestTask copies them back into it before building the JSON for a create or an update. The
 * returned functions hold the client and the finished data but not the screen, so they can still
 * run after it has closed. A completion notice is posted whether or not the service took the
 * request.
 */
#include "link/remotelog/screens/RemoteLocationAddVC.h"

#include <QFormLayout>
#include <QLineEdit>

#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/NotificationCenter.h"
#include "platform/WallClock.h"
#include "link/LinkSettingKeys.h"

// The base is initialised before tempLoc_, so !location is evaluated while location still holds
// its pointer, and only afterwards is it moved. A null location selects add mode and gets a fresh
// record.
RemoteLocationAddVC::RemoteLocationAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteLocation> location,
                                         QWidget* parent)
    : RemoteAddVC(std::move(remLog), !location, parent),
      tempLoc_(location ? std::move(location) : std::make_shared<RemoteLocation>()) {}

std::optional<std::pair<QString, QString>> RemoteLocationAddVC::guardAlert() const {
    if (remLog()->loggedIn()) return std::nullopt;
    return std::make_pair(QString("Not Logged In"), QString("You must be logged in to add locations."));
}

// The field pointers are null until this has run, so fillFields and requestTask depend on it.
void RemoteLocationAddVC::buildFields(QFormLayout* form) {
    nameField = addField(form, "Name");
    venueField = addField(form, "Venue");
    addressField = addField(form, "Address");
    descriptionField = addField(form, "Description");
}

void RemoteLocationAddVC::fillFields() {
    addressField->setText(tempLoc_->locationAddress);
    venueField->setText(tempLoc_->locationVenue);
    nameField->setText(tempLoc_->locationName);
    descriptionField->setText(tempLoc_->locationDescription);
}

std::function<void()> RemoteLocationAddVC::requestTask() {
    // In edit mode this is the client's own entry: the list shows the edit at once.
    tempLoc_->locationAddress = addressField->text();
    tempLoc_->locationDescription = descriptionField->text();
    tempLoc_->locationName = nameField->text();
    tempLoc_->locationVenue = venueField->text();
    auto client = remLog();
    if (addMode()) {
        OrderedJsonObject body = RemoteLog::requestBody();
        body.add("accountNumber", client->accountNumber())
            .add("locationAddress", tempLoc_->locationAddress)
            .add("locationDescription", tempLoc_->locationDescription)
            .add("latDeg", kLatDeg)
            .add("lngDeg", kLngDeg)
            .add("locationName", tempLoc_->locationName);
        const QString name = tempLoc_->locationName, venue = tempLoc_->locationVenue;
        // Captures of a non-mutable lambda are const, so body is copied into full before the time
        // and venue are added.
        return [client, body, venue] {
            // Created is when it is sent.
            OrderedJsonObject full = body;
            full.add("locationTimeCreated", platform::currentDateTime().toLocalTime().toString(RemoteLog::kTimeFormat))
                .add("locationVenue", venue);
            // On a successful reply this also stores the new location's id under the given
            // settings key.
            remotescreen::sendCreate(*client, "locations", full.toJson(), linkkeys::kRemoteLoggingLocation,
                                     "PUT Reply");
            platform::NotificationCenter::defaultCenter().post("RemoteLocationCreateComplete");
        };
    }
    // The id travels in the URL, not in the body. The account number and coordinates are sent only
    // on creation.
    const QByteArray body = RemoteLog::requestBody()
                                .add("locationAddress", tempLoc_->locationAddress)
                                .add("locationDescription", tempLoc_->locationDescription)
                                .add("locationName", tempLoc_->locationName)
                                .add("locationVenue", tempLoc_->locationVenue)
                                .toJson();
    return remotescreen::updateTask(client, "locations/id", tempLoc_->locationId, body, "POST Reply",
                                    "RemoteLocationUpdateComplete");
}

std::function<void()> RemoteLocationAddVC::refreshTask() const {
    auto client = remLog();
    return [client] { client->getAllLocations(); };
}

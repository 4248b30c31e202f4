#include "link/remotelog/screens/RemoteLocationAddVC.h"

#include <QFormLayout>
#include <QLineEdit>

#include "link/remotelog/RemoteLog.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/WallClock.h"
#include "link/LinkSettingKeys.h"

RemoteLocationAddVC::RemoteLocationAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteLocation> location,
                                         QWidget* parent)
    : RemoteAddVC(std::move(remLog), !location, parent),
      tempLoc_(location ? std::move(location) : std::make_shared<RemoteLocation>()) {}

std::optional<std::pair<QString, QString>> RemoteLocationAddVC::guardAlert() const {
    if (remLog()->loggedIn()) return std::nullopt;
    return std::make_pair(QString("Not Logged In"), QString("You must be logged in to add locations."));
}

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
        return [client, body, venue] {
            auto& center = platform::NotificationCenter::defaultCenter();
            if (!client->isInternetAvailable()) {
                center.post("RemoteLocationCreateComplete");
                return;
            }
            OrderedJsonObject full = body;
            full.add("locationTimeCreated", platform::currentDateTime().toLocalTime().toString(RemoteLog::kTimeFormat))
                .add("locationVenue", venue);
            const auto reply = client->send("PUT", client->remoteLogURL("locations"), full.toJson());
            platform::logf("PUT Reply: %s", reply ? reply->body.constData() : "(none)");
            // Only a reply the service accepted names the new location.
            if (reply && reply->isSuccess())
                platform::Defaults::standard().setInteger(linkkeys::kRemoteLoggingLocation, RemoteLog::idFromReply(reply));
            center.post("RemoteLocationCreateComplete");
        };
    }
    const QByteArray body = RemoteLog::requestBody()
                                .add("locationAddress", tempLoc_->locationAddress)
                                .add("locationDescription", tempLoc_->locationDescription)
                                .add("locationName", tempLoc_->locationName)
                                .add("locationVenue", tempLoc_->locationVenue)
                                .toJson();
    const int32_t id = tempLoc_->locationId;
    return [client, body, id] {
        auto& center = platform::NotificationCenter::defaultCenter();
        if (client->isInternetAvailable()) {
            const auto reply = client->send("POST", client->remoteLogURLWithInt("locations/id", id), body);
            platform::logf("POST Reply: %s", reply ? reply->body.constData() : "(none)");
        }
        center.post("RemoteLocationUpdateComplete");
    };
}

std::function<void()> RemoteLocationAddVC::refreshTask() const {
    auto client = remLog();
    return [client] { client->getAllLocations(); };
}

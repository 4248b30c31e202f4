/*
 * Turns the device form into a create or update request. The constructor picks the mode from
 * whether a device was passed, and the base class then calls buildFields, fillFields in edit mode,
 * and requestTask when the button is pressed. requestTask checks the calibration texts, copies the
 * fields into dev_ and builds the JSON body before anything reaches the worker. refreshTask then
 * fetches the device list again.
 */
#include "link/remotelog/screens/RemoteDeviceAddVC.h"

#include <charconv>
#include <cmath>

#include <QFormLayout>
#include <QLineEdit>

#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/WallClock.h"
#include "link/LinkSettingKeys.h"

// A null device means add mode with a fresh record. The base is initialised before dev_, so
// !device is tested before the pointer is moved from.
RemoteDeviceAddVC::RemoteDeviceAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteDevice> device,
                                     QWidget* parent)
    : RemoteAddVC(std::move(remLog), !device, parent),
      dev_(device ? std::move(device) : std::make_shared<RemoteDevice>()) {}

// Parses the whole trimmed text with a decimal point: "-5" gives -5, " +2.5 " gives 2.5 and ""
// gives 0. "2,5" gives none, because parsing stops at the comma and leaves text over.
std::optional<double> RemoteDeviceAddVC::calValue(const QString& text) {
    const QByteArray s = text.trimmed().toLatin1();
    if (s.isEmpty()) return 0.0;
    // std::from_chars does not accept a leading plus sign, so it is stepped over here.
    const char* begin = s.constData() + (s.startsWith('+') ? 1 : 0);
    double v = 0.0;
    const auto r = std::from_chars(begin, s.constData() + s.size(), v);
    // The end pointer check refuses trailing text such as "3dB"; isfinite refuses "inf" and "nan",
    // which from_chars itself accepts.
    if (r.ec != std::errc() || r.ptr != s.constData() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<std::pair<QString, QString>> RemoteDeviceAddVC::guardAlert() const {
    if (remLog()->loggedIn()) return std::nullopt;
    return std::make_pair(QString("Not Logged In"), QString("You must be logged in to add devices."));
}

void RemoteDeviceAddVC::buildFields(QFormLayout* form) {
    micNameField = addField(form, "Microphone");
    micSerialNumberField = addField(form, "Mic serial number");
    preampModelField = addField(form, "Interface model");
    preampSerialNumberField = addField(form, "Interface serial number");
    lowCalField = addField(form, "Low calibration");
    highCalField = addField(form, "High calibration");
}

void RemoteDeviceAddVC::fillFields() {
    micNameField->setText(dev_->micName);
    micSerialNumberField->setText(dev_->micSerialNumber);
    preampModelField->setText(dev_->modelNumber);
    preampSerialNumberField->setText(dev_->PbxSerialNumber);
    // Two decimals, so -5 shows as "-5.00". A comma would be refused by calValue when the form is
    // sent, hence the replacement by a point.
    lowCalField->setText(QString::asprintf("%4.2f", dev_->lowCal).replace(',', '.'));
    highCalField->setText(QString::asprintf("%4.2f", dev_->highCal).replace(',', '.'));
    for (QLineEdit* f : {micSerialNumberField, preampModelField, preampSerialNumberField}) {
        f->setReadOnly(true);
        f->setToolTip("The service takes only the microphone's name and the calibration values in a change.");
    }
}

std::function<void()> RemoteDeviceAddVC::requestTask() {
    const auto low = calValue(lowCalField->text());
    const auto high = calValue(highCalField->text());
    // Both values are checked before dev_ is touched, so a refused form leaves the record as it
    // was; the empty function tells create() to stay open.
    if (!low || !high) {
        auto alert = platform::Alert::make("Calibration", "The calibration values must be numbers, such as -5 or 2.5.");
        alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
        platform::Alert::present(alert);
        return {};
    }
    dev_->micName = micNameField->text();
    dev_->lowCal = *low;
    dev_->highCal = *high;
    auto client = remLog();
    if (addMode()) {
        dev_->micSerialNumber = micSerialNumberField->text();
        dev_->modelNumber = preampModelField->text();
        dev_->PbxSerialNumber = preampSerialNumberField->text();
        dev_->calDate = platform::currentDateTime().toLocalTime().toString(RemoteLog::kTimeFormat);
        // The body is finished here on the main thread, so the worker needs neither the fields nor
        // dev_.
        const QByteArray body = RemoteLog::requestBody()
                                    .add("micName", dev_->micName)
                                    .add("micSerialNumber", dev_->micSerialNumber)
                                    .add("audioInterfaceSerialNumber", dev_->PbxSerialNumber)
                                    .add("deviceModelNumber", dev_->modelNumber)
                                    .add("highCal", dev_->highCal)
                                    .add("lowCal", dev_->lowCal)
                                    .toJson();
        return remotescreen::createTask(client, "devices", body, linkkeys::kRemoteLoggingDevice, "PUT Reply",
                                        "RemoteDeviceCreateComplete");
    }
    const QByteArray body = RemoteLog::requestBody()
                                .add("micName", dev_->micName)
                                .add("highCal", dev_->highCal)
                                .add("lowCal", dev_->lowCal)
                                .toJson();
    return remotescreen::updateTask(client, "devices", dev_->deviceId, body, "POST Reply",
                                    "RemoteDeviceUpdateComplete");
}

std::function<void()> RemoteDeviceAddVC::refreshTask() const {
    auto client = remLog();
    // Captures the client by shared pointer because the screen may be gone when this runs.
    return [client] { client->getAllDevices(); };
}

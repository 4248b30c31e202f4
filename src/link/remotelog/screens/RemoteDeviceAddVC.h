#pragma once
// Creates a device on the remote-logging service, or changes one. An update sends only the
// microphone's name and the calibration values, so in edit mode the other fields are shown
// read-only.
#include "link/remotelog/screens/RemoteAddVC.h"
#include "link/remotelog/RemoteDevice.h"

class RemoteDeviceAddVC : public RemoteAddVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:device: (none: a new device)
    RemoteDeviceAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteDevice> device,
                      QWidget* parent = nullptr);

    // A calibration field's value without the locale; empty reads as 0, anything else that is
    // not a number as none.
    static std::optional<double> calValue(const QString& text);

    QLineEdit* micNameField = nullptr;
    QLineEdit* micSerialNumberField = nullptr;
    QLineEdit* preampModelField = nullptr;
    QLineEdit* preampSerialNumberField = nullptr;
    QLineEdit* lowCalField = nullptr;
    QLineEdit* highCalField = nullptr;
    const std::shared_ptr<RemoteDevice>& dev() const { return dev_; }

protected:
    std::optional<std::pair<QString, QString>> guardAlert() const override;
    void buildFields(QFormLayout* form) override;
    void fillFields() override;
    QString addTitle() const override { return "Add Device"; }
    QString editTitle() const override { return "Device"; }
    std::function<void()> requestTask() override;
    std::function<void()> refreshTask() const override;

private:
    std::shared_ptr<RemoteDevice> dev_;
};

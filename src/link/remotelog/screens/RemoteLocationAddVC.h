#pragma once
// Creates a location on the remote-logging service, or changes one.
#include "link/remotelog/screens/RemoteAddVC.h"
#include "link/remotelog/RemoteLocation.h"

class RemoteLocationAddVC : public RemoteAddVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:location: (none: a new location)
    RemoteLocationAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteLocation> location,
                        QWidget* parent = nullptr);

    // Every new location carries these coordinates; the form has no fields for them.
    static constexpr double kLatDeg = 40.01;
    static constexpr double kLngDeg = -105.1;

    QLineEdit* addressField = nullptr;
    QLineEdit* venueField = nullptr;
    QLineEdit* nameField = nullptr;
    QLineEdit* descriptionField = nullptr;
    const std::shared_ptr<RemoteLocation>& tempLoc() const { return tempLoc_; }

protected:
    std::optional<std::pair<QString, QString>> guardAlert() const override;
    void buildFields(QFormLayout* form) override;
    void fillFields() override;
    QString addTitle() const override { return "Add Location"; }
    QString editTitle() const override { return "Location"; }
    std::function<void()> requestTask() override;
    std::function<void()> refreshTask() const override;

private:
    std::shared_ptr<RemoteLocation> tempLoc_;
};

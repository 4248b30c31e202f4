#pragma once
// Creates an event at the current location on the remote-logging service, or changes one.
#include "link/remotelog/screens/RemoteAddVC.h"
#include "link/remotelog/RemoteEvent.h"

class RemoteEventAddVC : public RemoteAddVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:event: (none: a new event)
    RemoteEventAddVC(std::shared_ptr<RemoteLog> remLog, std::shared_ptr<RemoteEvent> event, QWidget* parent = nullptr);

    // New events are made with these values.
    static constexpr double kHighCal = 2;
    static constexpr double kLowCal = -5;

    QLabel* locationLabel = nullptr;
    QLineEdit* operatorField = nullptr;
    QLineEdit* nameField = nullptr;
    const std::shared_ptr<RemoteEvent>& remoteEvent() const { return remoteEvent_; }

protected:
    std::optional<std::pair<QString, QString>> guardAlert() const override;
    void buildFields(QFormLayout* form) override;
    void fillFields() override;
    QString addTitle() const override { return "Add Event"; }
    QString editTitle() const override { return "Event"; }
    std::function<void()> requestTask() override;
    std::function<void()> refreshTask() const override;

private:
    std::shared_ptr<RemoteEvent> remoteEvent_;
};

/*
 * Adapts the shared list screen to events by supplying the rows, the tap action, the form and the
 * delete request.
 */
#pragma once
// The events of the current location; a tap makes one current.
#include "link/remotelog/screens/RemoteListVC.h"

class RemoteEventVC : public RemoteListVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:
    explicit RemoteEventVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent = nullptr);
    void viewDidLoad() override;

protected:
    QString screenTitle() const override { return "Events"; }
    // Gives no rows when there is no current location, so callers must accept an empty list.
    std::vector<Row> currentRows() const override;
    void tapRow(const Row& row) override;
    platform::ViewController* makeAddVC(int32_t id) override;
    QString deleteTitle() const override { return "Delete Event?"; }
    QString deleteMessage() const override {
        return "This event and all SPL data for this event will be deleted. It cannot be undone.";
    }
    // The returned function runs on the client's worker and must not touch widgets.
    std::function<void()> deleteTask(int32_t id) const override;
};

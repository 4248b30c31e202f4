/*
 * Adapts the shared list screen to devices by supplying the rows, the tap action, the form and the
 * delete request.
 */
#pragma once
// The service's devices; a tap makes one current.
#include "link/remotelog/screens/RemoteListVC.h"

class RemoteDeviceVC : public RemoteListVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:
    explicit RemoteDeviceVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent = nullptr);
    void viewDidLoad() override;

protected:
    QString screenTitle() const override { return "Devices"; }
    std::vector<Row> currentRows() const override;
    void tapRow(const Row& row) override;
    platform::ViewController* makeAddVC(int32_t id) override;
    QString deleteTitle() const override { return "Delete Device?"; }
    QString deleteMessage() const override { return "This device will be deleted. It cannot be undone."; }
    // Called on the main thread, but the function it returns runs on the client's worker and so
    // must not touch widgets.
    std::function<void()> deleteTask(int32_t id) const override;
};

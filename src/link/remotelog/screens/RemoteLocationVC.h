/*
 * Supplies the rows, texts and requests for locations, while RemoteListVC runs the table, the
 * delete confirmation and the background steps.
 */
#pragma once
// The account's locations; a tap makes one current (and fetches its events).
#include "link/remotelog/screens/RemoteListVC.h"

class RemoteLocationVC : public RemoteListVC {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:
    explicit RemoteLocationVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent = nullptr);
    void viewDidLoad() override;
    void updateComplete();

protected:
    QString screenTitle() const override { return "Locations"; }
    std::vector<Row> currentRows() const override;
    void tapRow(const Row& row) override;
    // An id of 0 asks for a new location; the id of a listed one opens that record for editing.
    platform::ViewController* makeAddVC(int32_t id) override;
    QString deleteTitle() const override { return "Delete Location?"; }
    QString deleteMessage() const override;
    std::function<void()> deleteTask(int32_t id) const override;
};

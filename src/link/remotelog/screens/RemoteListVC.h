#pragma once
// The pattern of the three remote-logging list screens: one table of the client's records
// with the current one marked yellow, a row tap that makes it current, a detail button that
// opens the edit screen, a delete after confirmation and an add button. Subclasses give the
// rows and the requests. The record to delete is kept by id from the moment the row's delete
// is pressed, so a fetch during the confirmation cannot shift it.
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class RemoteLog;

class RemoteListVC : public platform::ViewController {
    Q_OBJECT
public:
    struct Row {
        int32_t id = 0;
        QString title;
        QString subtitle;
        bool current = false;
    };

    static constexpr int kRowHeight = 64;

    RemoteListVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent);
    ~RemoteListVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- table ---
    int numberOfRows() const { return int(rows_.size()); }
    const Row& rowAt(int row) const { return rows_.at(size_t(row)); }
    void reloadData();
    void didSelectRow(int row);
    void accessoryButtonTapped(int row);
    // The swipe's delete: asks for confirmation; 0.25 s later the table reloads.
    void commitDelete(int row);
    void addPressed();
    void donePressed();
    // Runs the background step of a confirmed delete of that id.
    void confirmDelete(int32_t id);

    QTableWidget* tableView = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* doneButton = nullptr;
    const std::shared_ptr<RemoteLog>& remLog() const { return remLog_; }
    int32_t deleteId() const { return deleteId_; }

protected:
    virtual QString screenTitle() const = 0;
    virtual std::vector<Row> currentRows() const = 0;
    // On the main thread.
    virtual void tapRow(const Row& row) = 0;
    virtual platform::ViewController* makeAddVC(int32_t idOrZero) = 0;
    virtual QString deleteTitle() const = 0;
    virtual QString deleteMessage() const = 0;
    // The delete request and what follows it, for the worker: it holds the client, never
    // the screen, which may be gone by the time it runs.
    virtual std::function<void()> deleteTask(int32_t id) const = 0;

    // Runs fn on the client's worker, then (if this screen still exists) stops the indicator
    // and reloads on the main thread: every background step ends with a completion.
    void runInBackground(std::function<void()> fn);
    // Reloads and stops the indicator.
    void newData(const char* logName);
    void presentChild(platform::ViewController* vc);

    platform::ObserverSet observers_;

private:
    void buildViews();
    std::shared_ptr<RemoteLog> remLog_;
    std::vector<Row> rows_;
    int32_t deleteId_ = 0;
    bool closed_ = false;
};

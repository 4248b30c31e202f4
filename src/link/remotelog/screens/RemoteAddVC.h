#pragma once
// The pattern of the three remote-logging form screens: a record's text fields, a create (or,
// for an existing record, update) button, a busy indicator while the request runs and a
// done button. The fields are read on the main thread when the button is pressed; the
// request runs on the client's worker with what was read, and the screen closes when it ends.
// The button stays disabled while a request runs, so one press makes one request.
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QString>

#include "platform/ui/ViewController.h"

class QFormLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class RemoteLog;

class RemoteAddVC : public platform::ViewController {
    Q_OBJECT
public:
    RemoteAddVC(std::shared_ptr<RemoteLog> remLog, bool addMode, QWidget* parent);

    void viewDidLoad() override;
    // The create/update button.
    void create();
    void donePressed();
    bool addMode() const { return addMode_; }
    bool requestRunning() const { return running_; }

    QLabel* navBar = nullptr;  // the title
    QPushButton* createButton = nullptr;
    QPushButton* doneButton = nullptr;
    QProgressBar* activityIndicator = nullptr;
    const std::shared_ptr<RemoteLog>& remLog() const { return remLog_; }

protected:
    // The alert shown instead of the form when it cannot be used (title, message), if any.
    virtual std::optional<std::pair<QString, QString>> guardAlert() const = 0;
    virtual void buildFields(QFormLayout* form) = 0;
    // Edit mode: the fields show the record; titles.
    virtual void fillFields() = 0;
    virtual QString addTitle() const = 0;
    virtual QString editTitle() const = 0;
    virtual QString addButtonTitle() const { return "Create"; }
    // Reads the fields (main thread) and gives the request for the worker; none when the form
    // holds something that cannot be sent (the subclass has told the user).
    virtual std::function<void()> requestTask() = 0;
    // What runs on the worker after the request: the list fetch.
    virtual std::function<void()> refreshTask() const = 0;

    QLineEdit* addField(QFormLayout* form, const QString& label);

private:
    void mainThreadCreateComplete();
    std::shared_ptr<RemoteLog> remLog_;
    bool addMode_;
    bool running_ = false;
    bool closed_ = false;
};

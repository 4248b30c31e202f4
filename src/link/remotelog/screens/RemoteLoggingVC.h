#pragma once
// The remote-logging account screen: sign-in to the service, the account's details, the
// location, event and device that logged levels belong to, the logging switch and a test
// batch of levels. Network work runs on the client's worker; this screen only ever touches
// its controls on the main thread.
#include <memory>

#include <QPointer>
#include <QString>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QButtonGroup;
class RemoteLog;

class RemoteLoggingVC : public platform::ViewController {
    Q_OBJECT
public:
    // initWithNibName:bundle:remoteLog:
    explicit RemoteLoggingVC(std::shared_ptr<RemoteLog> remoteLog, QWidget* parent = nullptr);
    ~RemoteLoggingVC() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // --- actions ---
    void getInfo();
    void addSPL();
    void recordDisplayChanged(int index);
    void devicePressed();
    void locationPressed();
    void eventPressed();
    void enableChanged(bool on);
    void doneButtonPressed();
    void textFieldDidEndEditing(QLineEdit* field);
    void textFieldShouldReturn(QLineEdit* field);

    // --- steps ---
    void tryLogin();
    // The password from the secret store, once it answered.
    void storedPasswordRead(const QString& stored);
    void tryLoginComplete();
    void setButtonTitles();
    void bkgAddSplComplete(const platform::Notification& n);

    // --- fields ---
    const std::shared_ptr<RemoteLog>& remoteLog() const { return remoteLog_; }
    QLineEdit* accountField = nullptr;
    QLineEdit* passwordField = nullptr;
    QPushButton* eventButton = nullptr;
    QPushButton* locationButton = nullptr;
    QPushButton* deviceButton = nullptr;
    QCheckBox* enableLoggingSwitch = nullptr;
    QLabel* nameLabel = nullptr;
    QLabel* companyLabel = nullptr;
    QLabel* addressLabel = nullptr;
    QLabel* accountType = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* addSplButton = nullptr;
    QLabel* testResultLabel = nullptr;  // what the last test batch came to
    int testBatchesPending = 0;         // sent and not yet answered
    QButtonGroup* recordDisplayControl = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* doneButton = nullptr;
    float prevSpl = 0.0f;
    bool accountInfoChanged = false;
    bool wasEnabled = false;
    bool loginRunning() const { return loginRunning_; }

    static constexpr int kTestPoints = 1000;

private:
    void buildViews();
    void presentChild(platform::ViewController* vc);
    void setEnabledLook(QPushButton* b, bool on);
    void applyField(QLineEdit* field);

    std::shared_ptr<RemoteLog> remoteLog_;
    platform::ObserverSet observers_;
    bool loginRunning_ = false;
    bool closed_ = false;
};

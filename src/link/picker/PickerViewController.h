#pragma once
// The wireless link's peer picker: a full-screen list of the other services of the link's type
// on the local network, under a header naming this device's own service (so the user can pick
// this device on the companion instead). Tapping a peer shows a "connecting" overlay and asks
// the link to connect; the overlay's Cancel withdraws that attempt, the picker's Cancel closes
// the picker (the link hears "cancelQserverPicker"). Avahi reports a service once per interface
// and protocol: rows are keyed on (name, type, domain), so such a peer is one row.
#include <map>
#include <memory>
#include <vector>

#include <QString>

#include "link/LinkPicker.h"
#include "link/picker/ServiceList.h"
#include "platform/net/ServiceDiscovery.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QListWidget;
class QPushButton;
class QWidget;

class PickerViewController : public platform::ViewController, public LinkPicker {
    Q_OBJECT
public:
    PickerViewController(const QString& type, LinkPickerDelegate* delegate, QWidget* parent = nullptr);
    ~PickerViewController() override;

    // Makes the link's pickers from now on.
    static void installAsLinkPicker();

    void viewDidLoad() override;

    void start();
    void stop();
    void cancelConnect() override;
    void connectFailed(const QString& message) override;
    void cancelPicker();
    void infoPressed();
    void connectCancelAction();
    void setLocalService(const platform::ServiceInfo& service);
    void setWifiType(int wifiType) override;
    // A row was tapped.
    void didSelectRow(int row);

    // ---- LinkPicker
    QObject* pickerObject() override { return this; }
    void setOwnService(const platform::ServiceInfo& own) override { setLocalService(own); }
    void startBrowsing() override { start(); }
    void stopBrowsing() override { stop(); }
    void present(platform::ViewController* from, bool animated) override;
    void dismiss(bool animated) override;

    // ---- read by the tests
    const std::vector<platform::ServiceInfo>& services() const { return services_.items(); }
    bool browsing() const { return browser_ != nullptr; }
    bool connectViewShown() const;
    int reloadCount() const { return reloads_; }
    const QString& type() const { return type_; }
    int wifiType() const { return wifiType_; }

    QLabel* waitingLabel = nullptr;
    QLabel* orConnectLabel = nullptr;
    QWidget* pickerHeader = nullptr;
    QLabel* localServiceNameLabel = nullptr;
    QWidget* connectView = nullptr;
    QLabel* connectLabel = nullptr;
    QListWidget* table = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* connectCancelButton = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void found(const platform::ServiceInfo& s);
    void removed(const platform::ServiceInfo& s);
    void browseFailed(int code, const QString& message);
    void fillLocalServiceName();
    void scheduleReload();
    void sortAndReload();
    void reloadTable();
    void hideConnectView(bool tellDelegate);
    void placeConnectView();

    const QString type_;
    LinkPickerDelegate* delegate_;
    int wifiType_ = 0;
    bool hasLocalService_ = false;
    platform::ServiceInfo localService_;
    QFont localServiceNameLabelFont_;
    QString connectLabelTemplate_;
    ServiceList services_;
    std::unique_ptr<platform::ServiceBrowser> browser_;
    bool reloadPending_ = false;
    int reloads_ = 0;
    bool loaded_ = false;
};

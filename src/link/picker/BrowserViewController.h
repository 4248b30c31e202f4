#pragma once
// A reusable table screen that browses the local network for services of one type, lists them
// by name, resolves the one the user taps and hands the result (or none, on Cancel) to its
// delegate. It can hide the device's own service, shows a "searching" line once a second has
// passed with nothing found, and a spinner on a row whose resolve takes longer than a second.
#include <memory>
#include <optional>

#include <QString>

#include "link/picker/ServiceList.h"
#include "platform/Dispatch.h"
#include "platform/net/ServiceDiscovery.h"
#include "platform/ui/ViewController.h"

class BrowserViewController;
class QListWidget;
class QPushButton;

struct ResolvedInstance {
    platform::ServiceInfo service;
    platform::ResolvedService resolved;
};

class BrowserViewControllerDelegate {
public:
    virtual ~BrowserViewControllerDelegate() = default;
    // Exactly one call per resolve or Cancel; none on Cancel.
    virtual void browserViewControllerDidResolveInstance(BrowserViewController* browser,
                                                         const std::optional<ResolvedInstance>& instance) = 0;
};

class BrowserViewController : public platform::ViewController {
    Q_OBJECT
public:
    BrowserViewController(const QString& title, bool showDisclosureIndicators, bool showCancelButton,
                          QWidget* parent = nullptr);
    ~BrowserViewController() override;

    void setDelegate(BrowserViewControllerDelegate* d) { delegate_ = d; }
    bool searchForServicesOfType(const QString& type, const QString& domain);
    void setSearchingForServicesString(const QString& text);
    void setOwnName(const QString& name);
    void cancelAction();
    void didSelectRow(int row);

    // ---- read by the tests
    int numberOfRows() const;
    const std::vector<platform::ServiceInfo>& services() const { return services_.items(); }
    bool initialWaitOver() const { return initialWaitOver_; }
    bool needsActivityIndicator() const { return needsActivityIndicator_; }
    bool resolving() const { return resolver_ != nullptr; }
    std::optional<platform::ServiceInfo> currentResolve() const { return currentResolve_; }
    std::optional<platform::ServiceInfo> ownEntry() const;
    QListWidget* table = nullptr;
    QPushButton* cancelButton = nullptr;

private:
    void found(const platform::ServiceInfo& s);
    void removed(const platform::ServiceInfo& s);
    void stopCurrentResolve();
    void showWaiting(int timerGeneration, const platform::ServiceInfo& service);
    void scheduleReload();
    void reloadTable();

    BrowserViewControllerDelegate* delegate_ = nullptr;
    QString searchingForServicesString_;
    QString ownName_;
    // The reports of the own service, kept out of the list (one per interface it was seen on).
    ServiceList own_;
    bool showDisclosureIndicators_ = false;
    ServiceList services_;
    std::unique_ptr<platform::ServiceBrowser> netServiceBrowser_;
    std::optional<platform::ServiceInfo> currentResolve_;
    std::unique_ptr<platform::ServiceResolver> resolver_;
    platform::DelayedCall timer_;
    int timerGeneration_ = 0;
    bool needsActivityIndicator_ = false;
    bool initialWaitOver_ = false;
    platform::DelayedCall initialWait_;
    bool reloadPending_ = false;
};

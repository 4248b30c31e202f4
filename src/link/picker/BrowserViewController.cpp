/*
 * Feeds the reports of a search into two lists: services_, which the table shows, and own_, which
 * holds the services named ownName_. found() and setOwnName() keep an entry in the list its name
 * calls for, and removed() looks in both. A tap starts one resolve at a time, and
 * stopCurrentResolve() is the one way it ends, be it by result, failure, withdrawal, a new search,
 * another tap or Cancel.
 */
#include "link/picker/BrowserViewController.h"
#include "core/ui/ScreenParts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

BrowserViewController::BrowserViewController(const QString& title, bool showDisclosureIndicators, bool showCancelButton,
                                             QWidget* parent)
    : platform::ViewController(parent), showDisclosureIndicators_(showDisclosureIndicators) {
    setTitle(title);
    auto* box = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    bar->addWidget(heading);
    bar->addStretch();
    if (showCancelButton) {
        cancelButton = new QPushButton("Cancel", this);
        bar->addWidget(cancelButton);
        connect(cancelButton, &QPushButton::clicked, this, [this] { cancelAction(); });
    }
    box->addLayout(bar);
    table = new QListWidget(this);
    box->addWidget(table, 1);
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { didSelectRow(table->row(item)); });
    // The second counts from construction, not from a search. Once it is over, the searching line
    // can appear as soon as the list is empty again.
    initialWait_ = platform::afterDelay(1.0, [this] {
        initialWaitOver_ = true;
        if (services_.empty()) reloadTable();
    });
}

BrowserViewController::~BrowserViewController() {
    // The delayed calls capture this, so they are cancelled while the object is still whole;
    // stopCurrentResolve() does the same for timer_.
    initialWait_.cancel();
    stopCurrentResolve();
    netServiceBrowser_.reset();
}

bool BrowserViewController::searchForServicesOfType(const QString& type, const QString& domain) {
    stopCurrentResolve();
    netServiceBrowser_.reset();
    // Counts from the old search would not be matched by removals from the new one, so both lists
    // start empty.
    services_.clear();
    own_.clear();
    netServiceBrowser_ = platform::ServiceDiscovery::shared().browse(type, domain);
    if (!netServiceBrowser_) return false;
    connect(netServiceBrowser_.get(), &platform::ServiceBrowser::found, this,
            [this](const platform::ServiceInfo& s) { found(s); });
    connect(netServiceBrowser_.get(), &platform::ServiceBrowser::removed, this,
            [this](const platform::ServiceInfo& s) { removed(s); });
    reloadTable();
    return true;
}

void BrowserViewController::setSearchingForServicesString(const QString& text) {
    if (text == searchingForServicesString_) return;
    searchingForServicesString_ = text;
    // The text shows only in the placeholder row, so a filled list needs no redraw.
    if (services_.empty()) reloadTable();
}

// First returns the hidden entries to the list, then hides those with the new name; an empty name
// hides nothing. With "Desk" hidden after 3 reports, take() gives 3 and add() stores 3, so three
// removals are still needed before it goes. The loops run over copies because take() erases from
// the list being read.
void BrowserViewController::setOwnName(const QString& name) {
    if (name == ownName_) return;
    ownName_ = name;
    // Every report moves with its entry, so a service seen on several interfaces is hidden or
    // shown as one.
    for (const platform::ServiceInfo& s : std::vector<platform::ServiceInfo>(own_.items()))
        services_.add(s, own_.take(s));
    if (!name.isEmpty()) {
        for (const platform::ServiceInfo& s : std::vector<platform::ServiceInfo>(services_.items()))
            if (s.name == name) own_.add(s, services_.take(s));
    }
    services_.sort();
    reloadTable();
}

std::optional<platform::ServiceInfo> BrowserViewController::ownEntry() const {
    if (own_.empty()) return std::nullopt;
    return own_.items().front();
}

void BrowserViewController::found(const platform::ServiceInfo& s) {
    if (!ownName_.isEmpty() && s.name == ownName_)
        own_.add(s);
    else
        services_.add(s);
    scheduleReload();
}

void BrowserViewController::removed(const platform::ServiceInfo& s) {
    // A withdrawn service ends its resolve without a call to the delegate.
    if (currentResolve_ && currentResolve_->sameService(s)) stopCurrentResolve();
    if (own_.contains(s))
        own_.remove(s);
    else
        services_.remove(s);
    scheduleReload();
}

void BrowserViewController::scheduleReload() {
    // One sort and reload after the results that arrived together.
    if (reloadPending_) return;
    // add() appends unsorted; the sort waits until control is back in the event loop. With this as
    // context the call is dropped if the screen is destroyed first.
    reloadPending_ = true;
    QTimer::singleShot(0, this, [this] {
        reloadPending_ = false;
        services_.sort();
        reloadTable();
    });
}

// The placeholder counts as a row: with no services, a text set and the wait over the result is 1;
// otherwise an empty list gives 0.
int BrowserViewController::numberOfRows() const {
    if (!services_.empty()) return services_.size();
    return !searchingForServicesString_.isEmpty() && initialWaitOver_ ? 1 : 0;
}

void BrowserViewController::reloadTable() {
    table->clear();
    if (services_.empty()) {
        if (numberOfRows() == 1) {
            auto* item = new QListWidgetItem(searchingForServicesString_, table);
            item->setForeground(QColor(128, 128, 128, 128));
            item->setFlags(Qt::ItemIsEnabled);  // not selectable
        }
        return;
    }
    for (const auto& s : services_.items()) {
        auto* item = new QListWidgetItem(showDisclosureIndicators_ ? s.name + QStringLiteral("  \u203A") : s.name,
                                         table);
        item->setForeground(Qt::black);
        if (needsActivityIndicator_ && currentResolve_ && currentResolve_->sameService(s)) {
            auto* holder = new QWidget;
            auto* spinner = screenparts::makeBusyIndicator(holder);
            spinner->setFixedSize(40, 12);
            spinner->show();  // shown with its row
            auto* hb = new QHBoxLayout(holder);
            hb->setContentsMargins(0, 0, 8, 0);
            hb->addStretch();
            hb->addWidget(spinner);
            // The table owns the holder from here and deletes it with the row, so clear() also
            // removes the spinner.
            table->setItemWidget(item, holder);
        }
    }
}

void BrowserViewController::didSelectRow(int row) {
    // Also stops a tap on the placeholder: it is row 0 while size() is 0.
    if (row < 0 || row >= services_.size()) return;
    // A copy, because the callbacks below can outlive the list entry if the service is withdrawn.
    const platform::ServiceInfo service = services_.items()[size_t(row)];
    stopCurrentResolve();
    currentResolve_ = service;
    resolver_ = platform::ServiceDiscovery::shared().resolve(service);
    if (resolver_) {
        connect(resolver_.get(), &platform::ServiceResolver::resolved, this,
                [this, service](const platform::ResolvedService& r) {
                    if (!currentResolve_ || !currentResolve_->sameService(service)) return;
                    stopCurrentResolve();
                    if (delegate_)
                        delegate_->browserViewControllerDidResolveInstance(this, ResolvedInstance{service, r});
                });
        connect(resolver_.get(), &platform::ServiceResolver::failed, this, [this](int, const QString&) {
            stopCurrentResolve();
            reloadTable();
        });
    }
    // Example from 0: the first tap goes to 1 in stopCurrentResolve() and to 2 here, the next to 3
    // and 4, so a late call carrying 2 no longer matches in showWaiting().
    const int generation = ++timerGeneration_;
    timer_ = platform::afterDelay(1.0, [this, generation, service] { showWaiting(generation, service); });
    reloadTable();
}

void BrowserViewController::showWaiting(int generation, const platform::ServiceInfo& service) {
    if (generation != timerGeneration_) return;
    table->clearSelection();
    if (currentResolve_ && currentResolve_->sameService(service)) {
        needsActivityIndicator_ = true;
        reloadTable();
    }
}

void BrowserViewController::stopCurrentResolve() {
    needsActivityIndicator_ = false;
    timer_.cancel();
    ++timerGeneration_;
    resolver_.reset();  // dropping the resolver cancels it: no late result follows
    currentResolve_.reset();
}

void BrowserViewController::cancelAction() {
    // The resolve stops first, so a late result cannot reach the delegate after the cancel.
    stopCurrentResolve();
    // The empty instance is how the delegate learns of the Cancel; nothing here closes the screen.
    if (delegate_) delegate_->browserViewControllerDidResolveInstance(this, std::nullopt);
}

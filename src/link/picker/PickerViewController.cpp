/*
 * Builds the picker screen and moves between two states: browsing, where reports fill services_
 * and a burst ends in one sort and redraw, and connecting, where an overlay lies over a disabled
 * table. didSelectRow() enters the connecting state and hideConnectView() leaves it. The delegate
 * hears of a tap and of the overlay's Cancel, while the picker's Cancel goes out as a
 * notification. Several methods can run before viewDidLoad() has made the widgets, hence the null
 * checks and loaded_.
 */
#include "link/picker/PickerViewController.h"

#include <algorithm>

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/CalInfo.h"
#include "link/StreamComm.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "core/ui/ScreenParts.h"

namespace {
constexpr const char* kCaptionWireless = "Link to Quorvex Wireless running on:";
constexpr const char* kCaptionGenerator = "Link to Generator App (not Quorvex) on:";
}  // namespace

// The factory hands out a picker without a parent; dismiss() is what deletes it, so the holder
// must not use it afterwards.
void PickerViewController::installAsLinkPicker() {
    setLinkPickerFactory([](const QString& type, LinkPickerDelegate* delegate, int wifiType) -> LinkPicker* {
        auto* p = new PickerViewController(type, delegate);
        p->setWifiType(wifiType);
        return p;
    });
}

PickerViewController::PickerViewController(const QString& type, LinkPickerDelegate* delegate, QWidget* parent)
    : platform::ViewController(parent), type_(type), delegate_(delegate) {
    setTitle("Wireless");
}

PickerViewController::~PickerViewController() { browser_.reset(); }

void PickerViewController::viewDidLoad() {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel("Wireless", this);
    title->setAlignment(Qt::AlignCenter);
    const auto bar = screenparts::makeTopBar(this, "Cancel", title, "Info");
    bar.layout->setContentsMargins(12, 8, 12, 4);
    cancelButton = bar.left;
    infoButton = bar.right;
    infoButton->setToolTip("About the wireless link");
    box->addLayout(bar.layout);

    // The header: this device's own service, and the caption above the list.
    pickerHeader = new QWidget(this);
    pickerHeader->setObjectName("pickerHeader");
    pickerHeader->setAttribute(Qt::WA_StyledBackground, true);
    pickerHeader->setStyleSheet(
        "#pickerHeader { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #3a4a5c, stop:1 #1c2530); }"
        "#pickerHeader QLabel { color: white; }");
    auto* hb = new QVBoxLayout(pickerHeader);
    hb->setContentsMargins(16, 10, 16, 10);
    auto* youAre = new QLabel("This device is advertised as:", pickerHeader);
    localServiceNameLabel = new QLabel(pickerHeader);
    localServiceNameLabel->setObjectName("localServiceNameLabel");
    QFont big = localServiceNameLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.5);
    big.setBold(true);
    localServiceNameLabel->setFont(big);
    localServiceNameLabel->setTextFormat(Qt::PlainText);
    orConnectLabel = new QLabel(pickerHeader);
    waitingLabel = new QLabel(pickerHeader);
    waitingLabel->setTextFormat(Qt::PlainText);
    hb->addWidget(youAre);
    hb->addWidget(localServiceNameLabel);
    hb->addSpacing(8);
    hb->addWidget(orConnectLabel);
    hb->addWidget(waitingLabel);
    box->addWidget(pickerHeader);

    table = new QListWidget(this);
    table->setObjectName("pickerTable");
    box->addWidget(table, 1);
    QFont rowFont = table->font();
    rowFont.setPointSizeF(rowFont.pointSizeF() * 1.3);
    table->setFont(rowFont);

    // The "connecting" overlay.
    connectView = new QWidget(this);
    connectView->setObjectName("connectView");
    connectView->setAttribute(Qt::WA_StyledBackground, true);
    connectView->setStyleSheet(
        "#connectView { background: #303030; border-radius: 10px; } "
        "#connectView QLabel { color: white; }");
    auto* shadow = new QGraphicsDropShadowEffect(connectView);
    shadow->setOffset(3, 3);
    // The alpha is 0.7 * 255 = 178.5, cut to 178.
    shadow->setColor(QColor(0, 0, 0, int(0.7 * 255)));
    shadow->setBlurRadius(8);
    connectView->setGraphicsEffect(shadow);
    auto* cb = new QVBoxLayout(connectView);
    connectLabel = new QLabel("Connecting to %1…", connectView);
    connectLabel->setTextFormat(Qt::PlainText);
    connectLabel->setAlignment(Qt::AlignCenter);
    connectLabel->setWordWrap(true);
    connectCancelButton = new QPushButton("Cancel", connectView);
    cb->addWidget(connectLabel);
    cb->addWidget(connectCancelButton, 0, Qt::AlignHCenter);
    connectView->resize(320, 120);
    connectView->hide();
    // Keeps the text with its %1, because a tap overwrites the label with a filled copy.
    connectLabelTemplate_ = connectLabel->text();

    connect(cancelButton, &QPushButton::clicked, this, [this] { cancelPicker(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoPressed(); });
    connect(connectCancelButton, &QPushButton::clicked, this, [this] { connectCancelAction(); });
    connect(table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { didSelectRow(table->row(item)); });

    // Set only once the widgets exist. The lines below then catch up with whatever setWifiType(),
    // setLocalService() and start() stored before.
    loaded_ = true;
    waitingLabel->clear();
    orConnectLabel->setText(wifiType_ == 0 ? kCaptionWireless : kCaptionGenerator);
    // Taken after the enlarging above, so fillLocalServiceName() can return to the big bold font.
    localServiceNameLabelFont_ = localServiceNameLabel->font();
    fillLocalServiceName();
    reloadTable();
}

void PickerViewController::setWifiType(int wifiType) {
    wifiType_ = wifiType;
    if (orConnectLabel) orConnectLabel->setText(wifiType_ == 0 ? kCaptionWireless : kCaptionGenerator);
}

void PickerViewController::fillLocalServiceName() {
    if (!localServiceNameLabel) return;
    if (hasLocalService_ && !localService_.name.isEmpty()) {
        localServiceNameLabel->setFont(localServiceNameLabelFont_);
        localServiceNameLabel->setText(localService_.name);
    } else {
        // A new font, so the placeholder is not bold. With a 10 point label font the name is 15
        // points and this text 15 * 0.75 = 11.25.
        QFont italic;
        italic.setItalic(true);
        italic.setPointSizeF(localServiceNameLabelFont_.pointSizeF() * 0.75);
        localServiceNameLabel->setFont(italic);
        localServiceNameLabel->setText("registering…");
    }
}

void PickerViewController::setLocalService(const platform::ServiceInfo& service) {
    hasLocalService_ = !service.name.isEmpty();
    localService_ = service;
    fillLocalServiceName();
    // found() filters the own service only as a report arrives, so a row listed before the own
    // service was known would stay. Restarting the browse drops it and has new reports judged
    // against the new value.
    if (browser_) {
        stop();
        start();
    }
}

void PickerViewController::start() {
    // Does nothing while a browser runs or rows remain. A failure keeps the rows found so far, so
    // stop() must clear them before another start() takes effect.
    if (browser_ || !services_.empty()) return;
    if (waitingLabel) waitingLabel->clear();
    if (orConnectLabel) orConnectLabel->setText(wifiType_ == 0 ? kCaptionWireless : kCaptionGenerator);
    browser_ = platform::ServiceDiscovery::shared().browse(type_, "local.");
    if (!browser_) {
        browseFailed(0, "no browser");
        return;
    }
    connect(browser_.get(), &platform::ServiceBrowser::found, this,
            [this](const platform::ServiceInfo& s) { found(s); });
    connect(browser_.get(), &platform::ServiceBrowser::removed, this,
            [this](const platform::ServiceInfo& s) { removed(s); });
    connect(browser_.get(), &platform::ServiceBrowser::failed, this,
            [this](int code, const QString& message) { browseFailed(code, message); });
}

void PickerViewController::stop() {
    browser_.reset();
    // The counts belong to the browser just dropped; if kept, they would also make the next
    // start() return early.
    services_.clear();
    if (loaded_) reloadTable();
}

void PickerViewController::browseFailed(int code, const QString& message) {
    platform::logf("peer browsing failed (%d): %s", code, qPrintable(message));
    browser_.reset();
    // The list stays usable the other way round: the companion can still pick this device.
    if (waitingLabel) waitingLabel->setText("Searching the local network failed: " + message);
}

void PickerViewController::found(const platform::ServiceInfo& s) {
    if (hasLocalService_ && s.sameService(localService_)) return;
    services_.add(s);
    scheduleReload();
}

void PickerViewController::removed(const platform::ServiceInfo& s) {
    if (hasLocalService_ && s.sameService(localService_)) return;
    if (!services_.contains(s)) return;
    services_.remove(s);
    scheduleReload();
}

void PickerViewController::scheduleReload() {
    // Results of one burst arrive together: the list is sorted and reloaded once after them.
    if (reloadPending_) return;
    reloadPending_ = true;
    // Runs when control returns to the event loop, and not at all if the picker is destroyed
    // first. The flag falls before the reload, so later reports can schedule another.
    QTimer::singleShot(0, this, [this] {
        reloadPending_ = false;
        sortAndReload();
    });
}

void PickerViewController::sortAndReload() {
    services_.sort();
    if (loaded_) reloadTable();
}

void PickerViewController::reloadTable() {
    if (!table) return;
    ++reloads_;
    table->clear();
    for (const auto& s : services_.items()) table->addItem(s.name);  // names are shown as text only
}

// Puts up the overlay and locks the table before asking for the connection. For a peer named "Lab
// %1" the label reads "Connecting to Lab %1…", as replace() does not scan inserted text again.
void PickerViewController::didSelectRow(int row) {
    if (row < 0 || row >= services_.size()) return;
    // A copy, because a delegate that stops the browse during its call empties the list.
    const platform::ServiceInfo service = services_.items()[size_t(row)];
    table->clearSelection();
    if (waitingLabel) waitingLabel->clear();  // a failure told before
    // The template is filled with the name as plain text; the name is never read as a format.
    connectLabel->setText(QString(connectLabelTemplate_).replace("%1", service.name));
    placeConnectView();
    connectView->show();
    connectView->raise();
    // Holds off a second tap until hideConnectView() turns the table on again.
    table->setEnabled(false);
    // Comes last, so a delegate that answers at once with connectFailed() or cancelConnect() finds
    // the overlay up and can take it down.
    if (delegate_) delegate_->pickerConnectToService(this, service);
}

bool PickerViewController::connectViewShown() const { return connectView && connectView->isVisible(); }

void PickerViewController::placeConnectView() {
    if (!connectView || !table) return;
    const QRect t = table->geometry();
    // Both are children of the picker, so they share coordinates. A 400 by 600 table at (0, 100)
    // has its center at (199, 399); the 320 by 120 overlay moves to (39, 339).
    connectView->move(t.center() - QPoint(connectView->width() / 2, connectView->height() / 2));
}

void PickerViewController::resizeEvent(QResizeEvent* e) {
    platform::ViewController::resizeEvent(e);
    placeConnectView();
}

void PickerViewController::hideConnectView(bool tellDelegate) {
    // isHidden() rather than isVisible(): while the picker itself is off screen the overlay counts
    // as not visible, yet it must still be hidden and the table enabled.
    if (connectView && !connectView->isHidden()) {
        connectView->hide();
        table->setEnabled(true);
    }
    if (tellDelegate && delegate_) delegate_->pickerDidCancelConnect(this);
}

void PickerViewController::cancelConnect() { hideConnectView(false); }

// The delegate is not told, since this call is itself the news that the attempt ended. The message
// replaces whatever the header showed.
void PickerViewController::connectFailed(const QString& message) {
    hideConnectView(false);
    if (waitingLabel) waitingLabel->setText(message);
}

void PickerViewController::connectCancelAction() { hideConnectView(true); }

void PickerViewController::cancelPicker() {
    platform::logf("do some cancel");
    // If a listener calls dismiss() during the post, the picker still exists for the next line,
    // because dismiss() only schedules the deletion.
    platform::NotificationCenter::defaultCenter().post("cancelQserverPicker");
    cancelConnect();
}

void PickerViewController::infoPressed() {
    platform::logf("do some info");
    auto* info = new CalInfo("quorvexWireless", "Quorvex Wireless");
    info->hide();
    presentViewController(info, true);
}

void PickerViewController::present(platform::ViewController* from, bool animated) {
    if (!from) return;
    setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    from->presentViewController(this, animated);
}

void PickerViewController::dismiss(bool animated) {
    // Ends the browse now, since the object lives on until the event loop carries out its
    // deletion.
    stop();
    if (presentingViewController()) dismissViewController(animated);
    deleteLater();
}

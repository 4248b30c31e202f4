/*
 * Builds the account form and keeps it in step with a shared RemoteLog client. viewDidLoad creates
 * the controls, subscribes to notices and asks the secret store for the password, whose arrival
 * can start a log-in. tryLogin queues the log-in on the client's worker, and the notice posted
 * there leads to tryLoginComplete. setButtonTitles derives the button texts and the logging switch
 * from the client, and runs again when a selection or list notice arrives. loginRunning_ admits
 * one log-in at a time, and closed_ stops title updates once Done is pressed.
 */
#include "link/remotelog/screens/RemoteLoggingVC.h"

#include <vector>

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/ui/CalInfo.h"
#include "link/remotelog/screens/RemoteDeviceVC.h"
#include "link/remotelog/screens/RemoteEventVC.h"
#include "link/remotelog/screens/RemoteLocationVC.h"
#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "link/LinkSettingKeys.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/desktop/SecretStore.h"
#include "platform/WallClock.h"
#include "core/ui/ScreenParts.h"

namespace {

void showAlert(const QString& title, const QString& message) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

}  // namespace

RemoteLoggingVC::RemoteLoggingVC(std::shared_ptr<RemoteLog> remoteLog, QWidget* parent)
    : platform::ViewController(parent), remoteLog_(std::move(remoteLog)) {
    setTitle("Remote Logging");
}

// The handlers capture this as a raw pointer, so they are dropped before the members they use are
// destroyed.
RemoteLoggingVC::~RemoteLoggingVC() { observers_.clear(); }

void RemoteLoggingVC::buildViews() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    const auto bar = remotescreen::makeTopBar(this, "Remote Logging", "Info");
    doneButton = bar.left;
    infoButton = bar.right;
    outer->addLayout(bar.layout);

    auto* form = new QFormLayout;
    accountField = new QLineEdit(this);
    accountField->setPlaceholderText("e-mail");
    passwordField = new QLineEdit(this);
    passwordField->setEchoMode(QLineEdit::Password);
    passwordField->setPlaceholderText("password");
    form->addRow("Account", accountField);
    form->addRow("Password", passwordField);
    nameLabel = new QLabel(this);
    companyLabel = new QLabel(this);
    addressLabel = new QLabel(this);
    accountType = new QLabel(this);
    form->addRow("Name", nameLabel);
    form->addRow("Company", companyLabel);
    form->addRow("Address", addressLabel);
    form->addRow("", accountType);
    locationButton = new QPushButton("Select Location", this);
    eventButton = new QPushButton("Select Event", this);
    deviceButton = new QPushButton("Select Device", this);
    form->addRow("Location", locationButton);
    form->addRow("Event", eventButton);
    form->addRow("Device", deviceButton);
    enableLoggingSwitch = new QCheckBox("Remote SPL logging", this);
    platform::setViewKind(enableLoggingSwitch, platform::ViewKind::Switch);
    form->addRow("Logging", enableLoggingSwitch);
    auto* segments = new QWidget(this);
    auto* segRow = new QHBoxLayout(segments);
    segRow->setContentsMargins(0, 0, 0, 0);
    recordDisplayControl = new QButtonGroup(this);
    recordDisplayControl->setExclusive(true);
    const char* labels[] = {"Levels", "Graph"};
    for (int i = 0; i < 2; ++i) {
        auto* b = new QPushButton(labels[i], segments);
        b->setCheckable(true);
        // The button id is the display mode itself: 0 for Levels, 1 for Graph. viewDidLoad looks
        // the button up by the stored mode and recordDisplayChanged passes the id back, so the
        // order of the labels matters.
        recordDisplayControl->addButton(b, i);
        segRow->addWidget(b);
    }
    segRow->addStretch();
    platform::setViewKind(segments, platform::ViewKind::SegmentedControl);
    form->addRow("Records", segments);
    addSplButton = new QPushButton("Send Test Levels", this);
    form->addRow("Test", addSplButton);
    testResultLabel = new QLabel(this);
    testResultLabel->setWordWrap(true);
    form->addRow(QString(), testResultLabel);
    outer->addLayout(form);
    activityIndicator = screenparts::makeBusyIndicator(this);
    outer->addWidget(activityIndicator);
    outer->addStretch();

    connect(doneButton, &QPushButton::clicked, this, [this] { doneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { getInfo(); });
    connect(locationButton, &QPushButton::clicked, this, [this] { locationPressed(); });
    connect(eventButton, &QPushButton::clicked, this, [this] { eventPressed(); });
    connect(deviceButton, &QPushButton::clicked, this, [this] { devicePressed(); });
    connect(addSplButton, &QPushButton::clicked, this, [this] { addSPL(); });
    // clicked and idClicked come from the user's action and not from setChecked, so setting these
    // controls in code does not call the handlers again.
    connect(enableLoggingSwitch, &QCheckBox::clicked, this, [this](bool on) { enableChanged(on); });
    connect(recordDisplayControl, &QButtonGroup::idClicked, this, [this](int i) { recordDisplayChanged(i); });
    // Return also makes a line edit emit editingFinished, so applyField can run more than once for
    // one entry. That is why it compares the text with the client's value before storing it.
    for (QLineEdit* field : {accountField, passwordField}) {
        connect(field, &QLineEdit::editingFinished, this, [this, field] { textFieldDidEndEditing(field); });
        connect(field, &QLineEdit::returnPressed, this, [this, field] { textFieldShouldReturn(field); });
    }
}

// The views come first because the lines below write into them.
void RemoteLoggingVC::viewDidLoad() {
    buildViews();
    enableLoggingSwitch->setChecked(remoteLog_->loggingEnabled());
    // Remembered before setButtonTitles can run, because that switches logging off while the
    // client is not logged in. After a successful log-in this flag lets it switch logging on
    // again.
    wasEnabled = remoteLog_->loggingEnabled();
    remoteLog_->setAccountEmail(platform::Defaults::standard().stringForKey("RemoteLoggingAccount"));
    // The password is the stored one, once the store has answered (below).
    remoteLog_->setAccountPassword(QString());
    const QString email = remoteLog_->accountEmail();
    if (email.size() > 2) accountField->setText(email);
    // button() returns null for a mode other than 0 or 1, and then neither segment is checked.
    if (auto* b = recordDisplayControl->button(remoteLog_->recordDisplayMode())) b->setChecked(true);

    observers_.add("RemoteLocationLoginComplete", [this](const platform::Notification&) { tryLoginComplete(); });
    for (const char* name : {"RemoteLocationDeleteComplete", "RemoteLocationCreateComplete", "setCurLocForIdComplete",
                             "setCurDevForIdComplete", "RemoteLocationGetAllComplete", "setCurEvForIdComplete",
                             "RemoteDeviceGetAllComplete"})
        observers_.add(name, [this](const platform::Notification&) { setButtonTitles(); });
    observers_.add(
        "RemoteSplCreateComplete", [this](const platform::Notification& n) { bkgAddSplComplete(n); }, remoteLog_.get());

    // The secret service may wait for the user to unlock it: the screen opens meanwhile.
    QPointer<RemoteLoggingVC> self(this);
    // The answer may come after the screen has been deleted. The QPointer is null by then and the
    // answer is dropped. A missing secret becomes an empty string, which storedPasswordRead
    // ignores.
    platform::SecretStore::readSecretLater(linkkeys::kRemoteLoggingPassword, [self](std::optional<QString> stored) {
        if (self) self->storedPasswordRead(stored.value_or(QString()));
    });
}

void RemoteLoggingVC::storedPasswordRead(const QString& stored) {
    if (passwordField->isModified() || accountInfoChanged || stored.isEmpty()) return;  // typed meanwhile: that counts
    remoteLog_->setAccountPassword(stored);
    if (stored.size() > 2) passwordField->setText(stored);
    // Both texts need at least 3 characters for an automatic log-in. A stored password of 2
    // characters is still handed to the client above, but it is not shown and starts nothing.
    if (remoteLog_->accountEmail().size() >= 3 && stored.size() >= 3 && !loginRunning_) tryLogin();
}

void RemoteLoggingVC::viewWillAppear(bool) { setButtonTitles(); }

// The flag is set before the work is queued, so a second Return press during a log-in does
// nothing. It is cleared in tryLoginComplete, which relies on the notice being posted after
// loginToAccount returns, whatever its result.
void RemoteLoggingVC::tryLogin() {
    if (loginRunning_) return;  // one log-in at a time
    loginRunning_ = true;
    activityIndicator->show();
    // The task holds its own reference to the client and not this, so the client outlives the
    // screen if the log-in is still running when it closes.
    auto client = remoteLog_;
    client->perform([client] {
        client->loginToAccount();
        platform::NotificationCenter::defaultCenter().post("RemoteLocationLoginComplete");
    });
}

void RemoteLoggingVC::tryLoginComplete() {
    if (!loginRunning_) return;  // another screen's log-in
    loginRunning_ = false;
    nameLabel->setText(remoteLog_->accountName());
    companyLabel->setText(remoteLog_->accountCompany());
    addressLabel->setText(remoteLog_->accountAddress());
    if (remoteLog_->loggedIn()) {
        accountType->setText(QString("Account Type: %1").arg(remoteLog_->accountType()));
    } else {
        accountType->clear();
        switch (remoteLog_->lastLoginResult()) {
        case RemoteLog::LoginResult::UnknownAccount:
        case RemoteLog::LoginResult::WrongPassword:
            // Blanks the stored e-mail, so the next opening of the screen finds fewer than 3
            // characters and does not repeat the rejected log-in by itself. A missing answer keeps
            // the e-mail, as the account may be right.
            platform::Defaults::standard().setString("RemoteLoggingAccount", "");
            showAlert("Login Failed", "Account email not found or password is incorrect.");
            break;
        case RemoteLog::LoginResult::NoReply:
            showAlert("Login Failed", "The remote-logging service did not answer. Please try again later.");
            break;
        case RemoteLog::LoginResult::Offline:  // the network gate has told the user
        case RemoteLog::LoginResult::LoggedIn:
            break;
        }
    }
    setButtonTitles();
    activityIndicator->hide();
}

// Disabling also dims the button: the alpha property is 0.5, and 128 of 255 in the style sheet is
// about the same half. An empty style sheet removes the dimming again.
void RemoteLoggingVC::setEnabledLook(QPushButton* b, bool on) {
    b->setEnabled(on);
    b->setProperty("alpha", on ? 1.0 : 0.5);
    b->setStyleSheet(on ? QString() : QString("color: rgba(0,0,0,128);"));
}

// Safe to call repeatedly, as it works from the client's present state. It leaves early before the
// views exist and after Done.
void RemoteLoggingVC::setButtonTitles() {
    if (!isViewLoaded() || closed_) return;
    // With a non-empty rlURLStr the switch needs no log-in, location or event, and the texts and
    // the other buttons stay as they are. enableChanged makes the same exception.
    if (!remoteLog_->rlURLStr().isEmpty()) {
        enableLoggingSwitch->setEnabled(true);
        return;
    }
    if (remoteLog_->loggedIn()) {
        const auto location = remoteLog_->currentLocation();
        // The event is reached only through the location, so without a location there is no event
        // either.
        const auto event = location ? location->currentEventMrw() : nullptr;
        if (!location || location->locationName.isEmpty()) {
            locationButton->setText("Select Location");
            eventButton->setText("Select Event");
        } else {
            locationButton->setText(location->locationName);
        }
        // Has the last word on the event text whenever a location exists. For a location without a
        // name but with an event called "Show", the branch above sets "Select Event" and this line
        // changes it to "Show", while the location button keeps "Select Location".
        if (location) eventButton->setText(event && !event->name.isEmpty() ? event->name : QString("Select Event"));
        const auto device = remoteLog_->currentDevice();
        deviceButton->setText(device && !device->micName.isEmpty() ? device->micName : QString("Select Device"));
        for (QPushButton* b : {locationButton, eventButton, deviceButton}) setEnabledLook(b, true);
        enableLoggingSwitch->setEnabled(true);
        // Logging comes back on only where it could be switched on by hand.
        if (wasEnabled) {
            const bool possible = location && event;
            enableLoggingSwitch->setChecked(possible);
            remoteLog_->setLoggingEnabled(possible);
        }
    } else {
        locationButton->setText("Select Location");
        eventButton->setText("Select Event");
        for (QPushButton* b : {locationButton, eventButton, deviceButton}) setEnabledLook(b, false);
        // Logging is switched off in the client as well as on screen, so the two agree while
        // nobody is logged in.
        remoteLog_->setLoggingEnabled(false);
        enableLoggingSwitch->setChecked(false);
        enableLoggingSwitch->setEnabled(false);
    }
}

// The client takes the new value first, and it is undone if the conditions fail. Switching off
// needs no check, and neither does switching on with a non-empty rlURLStr. Otherwise there must be
// a current location that has a current event.
void RemoteLoggingVC::enableChanged(bool on) {
    remoteLog_->setLoggingEnabled(on);
    if (!remoteLog_->rlURLStr().isEmpty() || !on) return;
    const auto location = remoteLog_->currentLocation();
    if (!location) {
        remoteLog_->setLoggingEnabled(false);
        enableLoggingSwitch->setChecked(false);
        showAlert("Location Required", "You must select a location to enable remote SPL logging.");
    }
    if (!location || !location->currentEventMrw()) {
        remoteLog_->setLoggingEnabled(false);
        enableLoggingSwitch->setChecked(false);
        showAlert("Event Required", "You must select an event to enable remote SPL logging.");
    }
}

// Passes a changed text to the client and stores it: the e-mail in the defaults, the password in
// the secret store. If the client's value is empty, the text counts as changed whatever it is.
// accountInfoChanged then lets Return start a log-in and keeps a late stored password from
// replacing what was typed.
void RemoteLoggingVC::applyField(QLineEdit* field) {
    const QString text = field->text();
    if (field == accountField) {
        const QString current = remoteLog_->accountEmail();
        if (current.isEmpty() || text != current) {
            accountInfoChanged = true;
            remoteLog_->setAccountEmail(text);
            platform::Defaults::standard().setString("RemoteLoggingAccount", text);
        }
    } else if (field == passwordField) {
        const QString current = remoteLog_->accountPassword();
        if (current.isEmpty() || text != current) {
            accountInfoChanged = true;
            remoteLog_->setAccountPassword(text);
            platform::SecretStore::keepPasswordLater(linkkeys::kRemoteLoggingPassword, text);
        }
    }
}

void RemoteLoggingVC::textFieldDidEndEditing(QLineEdit* field) { applyField(field); }

// The text is applied before the check, because the log-in uses what the client holds. Leaving a
// field without Return stores the text but starts no log-in.
void RemoteLoggingVC::textFieldShouldReturn(QLineEdit* field) {
    field->clearFocus();
    applyField(field);
    if (accountInfoChanged && !loginRunning_) tryLogin();
}

void RemoteLoggingVC::presentChild(platform::ViewController* vc) { remotescreen::presentSheet(this, vc); }

// The three list screens work on this same client, so a choice made there is what setButtonTitles
// reads here.
void RemoteLoggingVC::locationPressed() { presentChild(new RemoteLocationVC(remoteLog_, this)); }
void RemoteLoggingVC::eventPressed() { presentChild(new RemoteEventVC(remoteLog_, this)); }
void RemoteLoggingVC::devicePressed() { presentChild(new RemoteDeviceVC(remoteLog_, this)); }

void RemoteLoggingVC::getInfo() {
    auto* info = new CalInfo("remoteLogging", "Remote Logging", this);
    info->deleteOnDismiss = true;
    presentChild(info);
}

void RemoteLoggingVC::addSPL() {
    // The batch is made here and handed over whole, so the worker shares nothing with the screen.
    if (prevSpl == 0.0f) prevSpl = 10.0f;
    // prevSpl carries on from one batch to the next. The first batch runs from 10.0 in steps of
    // 0.004 to about 13.996 over its 1000 levels, and the next one starts at about 14.0.
    std::vector<float> levels(kTestPoints);
    for (float& level : levels) {
        level = prevSpl;
        prevSpl = float(double(prevSpl) + 0.004);
    }
    activityIndicator->show();
    testResultLabel->setText(QString("Sending %1 test levels…").arg(kTestPoints));
    // Counted before the work is queued, so the completion notice cannot arrive ahead of the
    // count.
    ++testBatchesPending;
    auto client = remoteLog_;
    // The start time is taken at the press, not when the worker gets to the batch, so waiting in
    // the queue does not shift the records.
    const QDateTime start = platform::currentDateTime();
    client->perform([client, levels = std::move(levels), start] {
        client->addSplRecordsAt(start, levels.data(), int32_t(levels.size()), 1);
    });
}

void RemoteLoggingVC::bkgAddSplComplete(const platform::Notification& n) {
    // A log-in uses the same indicator, so it stays visible until tryLoginComplete hides it.
    if (!loginRunning_) activityIndicator->hide();
    // The traffic light's own uploads post the same notice: only a test batch is told here.
    if (testBatchesPending > 0) {
        --testBatchesPending;
        // A notice without numSent gives 0 here and is reported as nothing sent.
        const int sent = n.userInfo.value("numSent").toInt();
        testResultLabel
            ->setText(sent > 0 ? QString("%1 test levels were sent.").arg(sent)
                      : remoteLog_->loggedIn()
                          ? QString("No test levels were sent: the remote-logging service did not take them.")
                          : QString("No test levels were sent: log in to the remote-logging service first."));
    }
    // Logged for every notice that gets here, including those that are not for a test batch.
    platform::logf("%d spl records added at %s", n.userInfo.value("numSent").toInt(),
                   qPrintable(n.userInfo.value("lastDate").toDateTime().toString(RemoteLog::kTimeFormat)));
}

void RemoteLoggingVC::recordDisplayChanged(int index) { remoteLog_->setRecordDisplayMode(index); }

// closed_ is set before the notice is posted, so a second press or a title update set off by it
// returns at once. The observers go before the dismissal, so later completions no longer reach the
// controls.
void RemoteLoggingVC::doneButtonPressed() {
    if (closed_) return;
    closed_ = true;
    platform::NotificationCenter::defaultCenter().post("RemoteLogUpdateComplete");
    observers_.clear();
    QPointer<RemoteLoggingVC> self(this);
    // Deletion waits for the dismissal to finish and then for the event loop. The QPointer covers
    // the case that the parent has already destroyed the screen.
    dismissViewController(true, [self] {
        if (self) self->deleteLater();
    });
}

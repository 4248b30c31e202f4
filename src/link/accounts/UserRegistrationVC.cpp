/*
 * Runs the account screen: registering, logging in and out, resetting the password and deleting
 * the account. One number, formMode, decides what is shown: 0 is the register form, 1 the log-in
 * form and 2 the logged-in account, and setupUI must follow each change of it. A button starts a
 * BackendHelper request, and the answer comes back later as a notification, which observeBackend
 * routes to a handler on the main thread. The handlers hide the busy indicator, report the outcome
 * and, for most outcomes, choose the next mode.
 */
#include "link/accounts/UserRegistrationVC.h"

#include <QButtonGroup>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "link/accounts/AccountScreenParts.h"
#include "link/accounts/BackendHelper.h"
#include "platform/Alert.h"
#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/ui/Appearance.h"
#include "platform/Log.h"
#include "core/ui/ScreenParts.h"

using platform::localized;

UserRegistrationVC::UserRegistrationVC(QWidget* parent) : platform::ViewController(parent) { setTitle("Account"); }

bool UserRegistrationVC::validateEmailWithString(const QString& email) {
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}")));
    return pattern.match(email).hasMatch();
}

// The widgets must exist before connectControls and setupUI, which use them without a null test.
// setupUI comes last because it needs formMode, taken here from whether a user is already logged
// in.
void UserRegistrationVC::viewDidLoad() {
    QVBoxLayout* outer = nullptr;
    accountscreens::makeTop(this, outer, doneButton);
    buildFormModes(outer);
    buildFields(outer);
    buildAccountButtons(outer);
    buildAccountPageButton(outer);
    outer->addStretch(1);

    activityIndicator = screenparts::makeBusyIndicator(this);
    activityIndicator->setFixedWidth(160);
    outer->addWidget(activityIndicator, 0, Qt::AlignHCenter);

    emailField->setText(platform::Defaults::standard().stringForKey(BackendHelper::kEmailKey));

    connectControls();
    observeBackend();
    formMode = BackendHelper::isLoggedIn() ? 2 : 0;
    setupUI();
}

// Register or Log In.
void UserRegistrationVC::buildFormModes(QVBoxLayout* outer) {
    formModeBox = new QWidget(this);
    auto* modes = new QHBoxLayout(formModeBox);
    formModeControl = new QButtonGroup(this);
    int id = 0;
    for (const char* title : {"Register", "Log In"}) {
        auto* b = new QPushButton(localized(title), formModeBox);
        b->setCheckable(true);
        // The button ids 0 and 1 are the formMode values themselves, since idClicked passes them
        // straight to changeFormMode. Adding or reordering buttons changes their meaning. Mode 2
        // has no button.
        formModeControl->addButton(b, id++);
        modes->addWidget(b);
    }
    formModeControl->button(0)->setChecked(true);
    // Drawn as the look's segmented control: the chosen mode stands out from the other.
    modes->setSpacing(0);
    platform::Appearance::shared().styleSegmentedControl(formModeBox);
    outer->addWidget(formModeBox);
}

// The e-mail, the password twice and the names.
void UserRegistrationVC::buildFields(QVBoxLayout* outer) {
    auto* form = new QFormLayout;
    auto field = [this](const QString& placeholder, bool secret) {
        auto* f = new QLineEdit(this);
        f->setPlaceholderText(placeholder);
        if (secret) f->setEchoMode(QLineEdit::Password);
        return f;
    };
    emailField = field(localized("Email"), false);
    password1Field = field(localized("Password"), true);
    password2Field = field(localized("Password again"), true);
    form->addRow(emailField);
    form->addRow(password1Field);
    form->addRow(password2Field);
    outer->addLayout(form);
    // Both names sit in one widget, so setupUI hides or shows them together.
    namesStack = new QWidget(this);
    auto* names = new QHBoxLayout(namesStack);
    names->setContentsMargins(0, 0, 0, 0);
    firstNameField = field(localized("First name"), false);
    lastNameField = field(localized("Last name"), false);
    names->addWidget(firstNameField);
    names->addWidget(lastNameField);
    outer->addWidget(namesStack);
}

// Register, Log In and Reset Password, and the logged-in account's lines and buttons.
void UserRegistrationVC::buildAccountButtons(QVBoxLayout* outer) {
    registerButton = new QPushButton(localized("Register"), this);
    outer->addWidget(registerButton);
    // A container of its own lets setupUI switch both log-in buttons with one call.
    loginStackview = new QWidget(this);
    auto* login = new QHBoxLayout(loginStackview);
    login->setContentsMargins(0, 0, 0, 0);
    loginButton = new QPushButton(localized("Log In"), loginStackview);
    resetPasswordButton = new QPushButton(localized("Reset Password"), loginStackview);
    login->addWidget(loginButton);
    login->addWidget(resetPasswordButton);
    outer->addWidget(loginStackview);

    loggInAsLabel = new QLabel(this);
    loggedInThanksLabel = new QLabel(localized("Thank you for registering."), this);
    logoutButton = new QPushButton(localized("Log Out"), this);
    deleteAccountButton = new QPushButton(localized("Delete Account"), this);
    QPalette red = deleteAccountButton->palette();
    red.setColor(QPalette::ButtonText, Qt::red);
    deleteAccountButton->setPalette(red);
    outer->addWidget(loggInAsLabel);
    outer->addWidget(loggedInThanksLabel);
    outer->addWidget(logoutButton);
    outer->addWidget(deleteAccountButton);
}

// The account web page opens in the browser, over https only.
void UserRegistrationVC::buildAccountPageButton(QVBoxLayout* outer) {
    // The address is read once, while the screen is built; a later change of the setting shows
    // only on a new screen.
    const QUrl page(platform::Defaults::standard().stringForKey(kAccountPageKey).trimmed());
    accountPageButton = new QPushButton(localized("Open the Account Web Page"), this);
    if (page.scheme() != QLatin1String("https") || page.host().isEmpty()) {
        accountPageButton->setEnabled(false);
        accountPageButton->setToolTip(
            localized("No account web page is configured (an https address in the setting \"accountWebPage\")."));
    }
    outer->addWidget(accountPageButton);
    connect(accountPageButton, &QPushButton::clicked, this,
            [page] { platform::Application::shared().openURL(page.toString()); });
}

void UserRegistrationVC::connectControls() {
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(formModeControl, &QButtonGroup::idClicked, this, [this](int i) { changeFormMode(i); });
    connect(registerButton, &QPushButton::clicked, this, [this] { registerPressed(); });
    connect(loginButton, &QPushButton::clicked, this, [this] { loginPressed(); });
    connect(resetPasswordButton, &QPushButton::clicked, this, [this] { resetPasswordPressed(); });
    connect(logoutButton, &QPushButton::clicked, this, [this] { logoutPressed(); });
    connect(deleteAccountButton, &QPushButton::clicked, this, [this] { deleteAccountPressed(); });
    // The field is captured by value, which tells setNextResponderFrom where Return was pressed.
    for (QLineEdit* f : {emailField, password1Field, password2Field, firstNameField, lastNameField})
        connect(f, &QLineEdit::returnPressed, this, [this, f] { setNextResponderFrom(f); });
}

// The backend's answers, on the main thread while the screen lasts.
void UserRegistrationVC::observeBackend() {
    // The handlers hold a plain this pointer, so they may run only while the screen exists. The
    // guard is tested inside the main-thread call and not before it, because the screen can go
    // away between the notification and that call. The notification is captured by value since it
    // has to last until then.
    QPointer<UserRegistrationVC> self(this);
    auto on = [this, self](const char* name, std::function<void(const platform::Notification&)> fn) {
        observers_.add(QString::fromLatin1(name), [self, fn](const platform::Notification& n) {
            platform::runOnMain([self, fn, n] {
                if (self) fn(n);
            });
        });
    };
    on(BackendHelper::kLoggedSuccess, [this](const platform::Notification&) { loginSuccess(); });
    on(BackendHelper::kLogginFail,
       [this](const platform::Notification& n) { userLogginFail(n.userInfo.value("message").toString()); });
    on(BackendHelper::kLogoutSuccess, [this](const platform::Notification&) { logoutSuccess(); });
    on(BackendHelper::kLogoutFailed,
       [this](const platform::Notification& n) { userLogoutFailed(n.userInfo.value("message").toString()); });
    on(BackendHelper::kPasswordReset, [this](const platform::Notification&) { passwordWasReset(); });
    on(BackendHelper::kRegistrationComplete, [this](const platform::Notification&) { registrationComplete(); });
    on(BackendHelper::kRegistrationFailed,
       [this](const platform::Notification& n) { registrationFailed(n.userInfo.value("message").toString()); });
}

// The password is shown in both forms, but its repetition and the names only when registering. The
// account page button, Done and the busy indicator do not depend on the mode.
void UserRegistrationVC::setupUI() {
    const bool reg = formMode == 0, log = formMode == 1, in = formMode == 2;
    emailField->setVisible(reg || log);
    password1Field->setVisible(reg || log);
    password2Field->setVisible(reg);
    namesStack->setVisible(reg);
    registerButton->setVisible(reg);
    formModeBox->setVisible(reg || log);
    loginStackview->setVisible(log);
    logoutButton->setVisible(in);
    loggInAsLabel->setVisible(in);
    loggedInThanksLabel->setVisible(in);
    deleteAccountButton->setVisible(in);
    if (in) {
        // There may be no current user even in this mode; the line is then left empty.
        const auto user = BackendHelper::currentUser();
        loggInAsLabel->setText(user ? localized("Logged in as %1").arg(user->email) : QString());
    }
}

void UserRegistrationVC::changeFormMode(int segment) {
    formMode = segment;
    setupUI();
}

// Return walks the fields in the order they are shown. When logging in, the first password is the
// last visible field, so the focus is dropped there rather than moved to a hidden one. The last
// name has no successor either.
void UserRegistrationVC::setNextResponderFrom(QLineEdit* f) {
    QLineEdit* next = nullptr;
    if (f == emailField)
        next = password1Field;
    else if (f == password1Field)
        next = formMode == 0 ? password2Field : nullptr;
    else if (f == password2Field)
        next = firstNameField;
    else if (f == firstNameField)
        next = lastNameField;
    if (next)
        next->setFocus();
    else
        f->clearFocus();  // the keyboard closes
}

// All the conditions are worked out first, then the first failed one in table order is reported
// and the rest are left. An empty e-mail fails both of the first two rows, but the user sees only
// "Email Required". New checks should therefore stand after those they depend on. The texts are
// translated only when shown.
bool UserRegistrationVC::checkRegisterLogic() {
    struct Check {
        bool failed;
        const char* title;
        const char* message;
    };
    const QString email = emailField->text();
    const Check checks[] = {
        {GeneratorPanel::isEmpty(email), "Email Required", "An email is required."},
        {!validateEmailWithString(email), "Valid Email Required", "A valid email field is required."},
        {GeneratorPanel::isEmpty(password1Field->text()), "Password Required",
         "A valid Password is required in first field."},
        {GeneratorPanel::isEmpty(password2Field->text()), "Password Required",
         "A valid Password is required in second field."},
        {password1Field->text() != password2Field->text(), "Passwords Do Not Match",
         "Please re-enter matching passwords."},
        {GeneratorPanel::isEmpty(firstNameField->text()), "Name Required", "First name is required."},
        {GeneratorPanel::isEmpty(lastNameField->text()), "Name Required", "Last name is required."},
    };
    for (const Check& c : checks) {
        if (c.failed) {
            showMessageWithTitle(localized(c.title), localized(c.message));
            return false;
        }
    }
    return true;
}

// Nothing is stored or sent until the form passes. The indicator then stays until
// registrationComplete or registrationFailed hides it. The e-mail and names are trimmed, but the
// password goes as typed, because spaces may be part of it.
void UserRegistrationVC::registerPressed() {
    if (!checkRegisterLogic()) return;
    saveLoginFields();
    startActivity();
    BackendHelper::registerUser(emailField->text().trimmed(), password1Field->text(), firstNameField->text().trimmed(),
                                lastNameField->text().trimmed());
}

void UserRegistrationVC::saveLoginFields() {
    platform::Defaults::standard().setString(BackendHelper::kEmailKey, emailField->text().trimmed());
    // The secret service may ask the user to unlock it: the page does not wait for it.
    if (!password1Field->text().isEmpty()) BackendHelper::savePassword(password1Field->text());
}

// The request goes out 1.1 seconds after the press. pendingLogin_ keeps the handle so that
// donePressed can cancel it, and the guarded pointer covers a screen destroyed in the meantime.
void UserRegistrationVC::loginPressed() {
    saveLoginFields();
    QPointer<UserRegistrationVC> self(this);
    pendingLogin_ = platform::afterDelay(1.1, [self] {
        if (self) self->actuallyLogin();
    });
    startActivity();
}

// Reads the fields when the delay ends, so an edit made after the press still counts.
void UserRegistrationVC::actuallyLogin() {
    BackendHelper::loginUser(emailField->text().trimmed(), password1Field->text());
}

// The logged-in account's address comes first. The field, hidden in this mode, serves only when
// there is no current user.
void UserRegistrationVC::logoutPressed() {
    const QString email = BackendHelper::currentUser() ? BackendHelper::currentUser()->email : emailField->text();
    startActivity();
    BackendHelper::logoutUser(email);
}

// resetPassword takes no address, so the typed e-mail is stored before the call.
void UserRegistrationVC::resetPasswordPressed() {
    saveLoginFields();
    BackendHelper::resetPassword();
}

// This only asks. The deletion starts from the destructive button, while Cancel has no action.
void UserRegistrationVC::deleteAccountPressed() {
    auto alert = platform::Alert::make(localized("Delete User Account"),
                                       localized("Your account and all the data stored with it will be deleted. This "
                                                 "cannot be undone."));
    alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel);
    // The alert's action can outlast this screen, so it holds a guarded pointer and does nothing
    // once the screen is gone.
    QPointer<UserRegistrationVC> self(this);
    alert->addAction(localized("Delete Account"), platform::AlertAction::Style::Destructive, [self](platform::Alert&) {
        if (self) self->deleteUserAccount();
    });
    platform::Alert::present(alert);
}

void UserRegistrationVC::deleteUserAccount() {
    BackendHelper::deleteUser();
    platform::logf("...and its gone");
}

// The observers are removed and a waiting login is cancelled before the screen is dismissed, so
// that a closing screen neither sends a new request nor reacts to later notifications.
void UserRegistrationVC::donePressed() {
    platform::Defaults::standard().saveInBackground();
    observers_.clear();
    pendingLogin_.cancel();
    dismissViewController(true);
}

void UserRegistrationVC::showMessageWithTitle(const QString& title, const QString& message) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction(localized("OK"));
    platform::Alert::present(alert);
}

// Showing and hiding are not counted: one stopActivity ends the display however many requests were
// started.
void UserRegistrationVC::startActivity() { activityIndicator->show(); }
void UserRegistrationVC::stopActivity() { activityIndicator->hide(); }

void UserRegistrationVC::loginSuccess() {
    stopActivity();
    showMessageWithTitle(localized("Login Success"), localized("Thank you for logging into your Merrowind account."));
    formMode = 2;
    setupUI();
}
// A backend that was never set up is not the user's typing.
static QString failureText(const QString& message) {
    // One fixed message marks a missing set-up. Any other is replaced by general advice, so the
    // backend's own text does not reach the user through the log-in and log-out failures.
    return message == QLatin1String(BackendHelper::kNotConfigured)
               ? localized("The account service is not configured on this computer.")
               : localized("Check the user name and password and try again.");
}

void UserRegistrationVC::userLogginFail(const QString& message) {
    stopActivity();
    showMessageWithTitle(localized("Login Failed"), failureText(message));
    formMode = 0;
    setupUI();
}
void UserRegistrationVC::logoutSuccess() {
    stopActivity();
    formMode = 0;
    // The mode buttons kept their last choice while hidden, so Register is marked again to agree
    // with formMode. setChecked does not emit idClicked, which is why setupUI is still called
    // explicitly.
    formModeControl->button(0)->setChecked(true);
    setupUI();
}
void UserRegistrationVC::userLogoutFailed(const QString& message) {
    stopActivity();
    showMessageWithTitle(localized("Logout Failed"), failureText(message));
    formMode = 0;
    setupUI();
}
void UserRegistrationVC::passwordWasReset() {
    stopActivity();
    showMessageWithTitle(localized("Password Was Reset"),
                         localized("Check your email to find the link to update your account password."));
    formMode = 2;
    setupUI();
}
// The mode stays as it was: registering does not log the user in, and the confirmation mail comes
// first.
void UserRegistrationVC::registrationComplete() {
    stopActivity();
    showMessageWithTitle(localized("Registration Entered"), localized("Please watch for your confirmation email."));
}
// Here the backend's message is shown as it came, without failureText, and the form stays open
// with its entries for another try.
void UserRegistrationVC::registrationFailed(const QString& message) {
    stopActivity();
    showMessageWithTitle(localized("Registration Failed"), message);
}

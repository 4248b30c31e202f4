/*
 * Exercises the account form: the order of its input checks, what each mode shows, and the message
 * for a log-in with no backend configured. The tests fill the widgets directly, call the screen's
 * methods or click its buttons, and read the outcome from the widgets or from a recording alert
 * sink. An in-memory store takes the place of the real secret store. BackendHelper holds static
 * state, so the tests that switch modes reset it before creating the screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/desktop/MemorySecretStore.h"
#include "support/files/TempDataDir.h"
#include "link/accounts/BackendHelper.h"
#include "link/accounts/UserRegistrationVC.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "support/WaitFor.h"

namespace {
struct Form {
    const char* email;
    const char* pw1;
    const char* pw2;
    const char* first;
    const char* last;
    const char* title;  // nullptr: passes
    const char* message;
};
}  // namespace

TEST(AccountScreen, FirstFailingCheckWins) {
    TempDataDir dir;
    MemorySecretStore secrets;
    platform::RecordingAlertSink alerts;
    // Each failing row satisfies the checks that come before the one it names, which fixes the
    // order: email, first password, second password, match, first name, last name. The first row
    // is blank throughout, yet only the email is reported. Entries made of whitespace count as
    // missing, and the password comparison is case-sensitive, so Secret1 and secret1 differ.
    const Form cases[] = {
        {"", "", "", "", "", "Email Required", "An email is required."},
        {"a@b.museum", "x", "x", "A", "B", "Valid Email Required", "A valid email field is required."},
        {"note a@b.info", "x", "x", "A", "B", "Valid Email Required", "A valid email field is required."},
        {"a@b.info", " ", "x", "A", "B", "Password Required", "A valid Password is required in first field."},
        {"a@b.info", "x", "\n", "A", "B", "Password Required", "A valid Password is required in second field."},
        {"a@b.info", "Secret1", "secret1", "A", "B", "Passwords Do Not Match", "Please re-enter matching passwords."},
        {"a@b.info", "x", "x", "", "B", "Name Required", "First name is required."},
        {"a@b.info", "x", "x", "A", "   ", "Name Required", "Last name is required."},
        {"a@b.info", "x", "x", "A", "B", nullptr, nullptr},
    };
    UserRegistrationVC screen;
    screen.loadViewIfNeeded();
    for (const Form& c : cases) {
        // One screen and one sink serve all the rows, so old alerts must go or the count of one
        // below would fail from the second failing row on.
        alerts.alerts.clear();
        screen.emailField->setText(c.email);
        screen.password1Field->setText(c.pw1);
        screen.password2Field->setText(c.pw2);
        screen.firstNameField->setText(c.first);
        screen.lastNameField->setText(c.last);
        EXPECT_EQ(screen.checkRegisterLogic(), c.title == nullptr) << c.email << "|" << c.pw1 << "|" << c.last;
        if (c.title) {
            // Stops the test if no alert came, since last() is dereferenced next.
            ASSERT_EQ(alerts.alerts.size(), 1u) << c.title;
            EXPECT_EQ(alerts.last()->title, c.title);
            EXPECT_EQ(alerts.last()->message, c.message);
        } else {
            EXPECT_TRUE(alerts.alerts.empty());
        }
    }
    EXPECT_TRUE(UserRegistrationVC::validateEmailWithString("a@b.info"));
    EXPECT_FALSE(UserRegistrationVC::validateEmailWithString("a@b.info x"));
}

TEST(AccountScreen, ModesShowTheirFieldsKeepContentsAndHidePasswords) {
    TempDataDir dir;
    MemorySecretStore secrets;
    BackendHelper::resetForTesting();
    UserRegistrationVC screen;
    screen.loadViewIfNeeded();
    EXPECT_EQ(screen.password1Field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(screen.password2Field->echoMode(), QLineEdit::Password);
    screen.firstNameField->setText("Zoe");
    screen.password2Field->setText("pw");
    // Mode 1 is log-in, mode 0 registration and mode 2 the signed-in view. Switching hides fields
    // without clearing them, so "Zoe" and "pw" are still there on return to mode 0.
    screen.changeFormMode(1);
    EXPECT_FALSE(screen.namesStack->isVisibleTo(&screen));
    EXPECT_FALSE(screen.password2Field->isVisibleTo(&screen));
    EXPECT_TRUE(screen.loginStackview->isVisibleTo(&screen));
    screen.changeFormMode(0);
    EXPECT_TRUE(screen.namesStack->isVisibleTo(&screen));
    EXPECT_EQ(screen.firstNameField->text(), "Zoe");
    EXPECT_EQ(screen.password2Field->text(), "pw");
    EXPECT_FALSE(screen.deleteAccountButton->isVisibleTo(&screen));

    // In log-in mode Return in the first password field goes nowhere (the keyboard closes).
    screen.show();
    screen.changeFormMode(1);
    // Keyboard focus needs a shown window, which is why this part calls show() while the checks
    // above manage without it.
    screen.password1Field->setFocus();
    screen.setNextResponderFrom(screen.password1Field);
    EXPECT_FALSE(screen.password2Field->hasFocus());
    screen.changeFormMode(0);
    screen.setNextResponderFrom(screen.password1Field);
    // Where the desktop does not activate the window, no widget in the application has focus; the
    // second condition accepts that case.
    EXPECT_TRUE(waitFor([&] { return screen.password2Field->hasFocus() || !QApplication::focusWidget(); }, 5000));

    screen.changeFormMode(2);
    EXPECT_TRUE(screen.logoutButton->isVisibleTo(&screen));
    EXPECT_TRUE(screen.deleteAccountButton->isVisibleTo(&screen));
    EXPECT_FALSE(screen.emailField->isVisibleTo(&screen));
    BackendHelper::resetForTesting();
}

// A backend that was never set up is not the user's typing: the page says which it is.
TEST(AccountScreen, ALogInWithoutTheServiceConfiguredSaysSo) {
    TempDataDir dir;
    MemorySecretStore secrets;
    platform::RecordingAlertSink alerts;
    BackendHelper::resetForTesting();
    // Removing the stored address is what leaves the service unconfigured, so it has to happen
    // before the log-in click.
    platform::Defaults::standard().removeObjectForKey(BackendHelper::kBackendAddressKey);
    UserRegistrationVC screen;
    screen.loadViewIfNeeded();
    screen.changeFormMode(1);
    screen.emailField->setText("a@b.info");
    screen.password1Field->setText("pw");
    screen.loginButton->click();
    // The answer may come after the click has returned, so the test waits for exactly one alert
    // with this title.
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Login Failed") == 1; }, 10000));
    EXPECT_EQ(alerts.last()->message, "The account service is not configured on this computer.");
    // Backend work must have finished before the counter is read, or a late call could be missed.
    // The zero holds the rule that the secret store is not called on the main thread during a
    // log-in.
    BackendHelper::waitForIdle();
    EXPECT_EQ(secrets.mainThreadCalls.load(), 0);
}

#pragma once
// The account page: a form with three modes (register, log in, logged in) chosen by a
// segmented control, wired to the account client, and a link to the maker's account web page.
// Passwords are typed hidden and kept only in the secret store.
#include <cstdint>

#include <QPointer>
#include <QString>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class QButtonGroup;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

class UserRegistrationVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit UserRegistrationVC(QWidget* parent = nullptr);

    static constexpr const char* kAccountPageKey = "accountWebPage";

    void viewDidLoad() override;
    void setupUI();
    void changeFormMode(int segment);
    void registerPressed();
    void loginPressed();
    void logoutPressed();
    void resetPasswordPressed();
    void deleteAccountPressed();
    void deleteUserAccount();
    void donePressed();
    // Return in a field: the next field, or the keyboard closes.
    void setNextResponderFrom(QLineEdit* field);
    // The checks in order; the first that fails shows its alert and gives false.
    bool checkRegisterLogic();
    static bool validateEmailWithString(const QString& email);
    void showMessageWithTitle(const QString& title, const QString& message);

    // Outcomes of the account client.
    void loginSuccess();
    void userLogginFail(const QString& message = QString());
    void logoutSuccess();
    void userLogoutFailed(const QString& message = QString());
    void passwordWasReset();
    void registrationComplete();
    void registrationFailed(const QString& message);

    int32_t formMode = 0;  // 0 register, 1 log in, 2 logged in
    QLineEdit* emailField = nullptr;
    QLineEdit* password1Field = nullptr;
    QLineEdit* password2Field = nullptr;
    QLineEdit* firstNameField = nullptr;
    QLineEdit* lastNameField = nullptr;
    QButtonGroup* formModeControl = nullptr;
    QWidget* formModeBox = nullptr;
    QWidget* loginStackview = nullptr;
    QWidget* namesStack = nullptr;
    QPushButton* registerButton = nullptr;
    QPushButton* loginButton = nullptr;
    QPushButton* resetPasswordButton = nullptr;
    QPushButton* logoutButton = nullptr;
    QPushButton* deleteAccountButton = nullptr;
    QPushButton* doneButton = nullptr;
    QPushButton* accountPageButton = nullptr;
    QLabel* loggInAsLabel = nullptr;
    QLabel* loggedInThanksLabel = nullptr;
    QProgressBar* activityIndicator = nullptr;

private:
    void buildFormModes(QVBoxLayout* outer);
    void buildFields(QVBoxLayout* outer);
    void buildAccountButtons(QVBoxLayout* outer);
    void buildAccountPageButton(QVBoxLayout* outer);
    void connectControls();
    void observeBackend();
    void saveLoginFields();
    void actuallyLogin();
    void startActivity();
    void stopActivity();
    platform::ObserverSet observers_;
    platform::DelayedCall pendingLogin_;
};

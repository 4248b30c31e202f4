#pragma once
// The user's account with the hosted account backend (register, log in and out, reset the
// password, refresh, update and delete the record) and new users' entry into the mailing list.
// Every operation returns at once and runs, in call order, on one worker thread; the first
// one initialises the backend (logging in the saved user) before anything else runs. Outcomes
// are posted as notifications from that thread.
//
// The backend speaks JSON over HTTPS under the "backendServiceAddress" setting:
//   POST users/login {"login","password"}  POST users/logout  POST users/register {...}
//   GET users/restorepassword/<e-mail>  GET|PUT|DELETE data/Users/<objectId>
// with the application id and API key in the "application-id" and "api-key" headers; an
// error reply carries {"message": text}. The ids and keys, the mailing-list keys and the saved
// password are read from the secret store, never from settings; a step whose keys are absent
// is skipped (logged).
#include <optional>

#include <QJsonObject>
#include <QString>

class BackendHelper {
public:
    struct User {
        QString email;
        QString objectId;
        QJsonObject record;
    };

    // Notification names.
    static constexpr const char* kPasswordReset = "UserPasswordReset";
    static constexpr const char* kRegistrationComplete = "UserRegistrationComplete";
    static constexpr const char* kRegistrationFailed = "UserRegistrationFailed";
    static constexpr const char* kLoggedSuccess = "UserLoggedSuccess";
    static constexpr const char* kLogginFail = "UserLogginFail";
    static constexpr const char* kLogoutSuccess = "UserLogoutSuccess";
    static constexpr const char* kLogoutFailed = "UserLogoutFailed";

    // Settings and secret-store names.
    static constexpr const char* kEmailKey = "UserEmailDefault";
    static constexpr const char* kPasswordSecret = "UserPasswordDefault";
    static constexpr const char* kBackendAddressKey = "backendServiceAddress";
    static constexpr const char* kMailingListAddressKey = "mailingListServiceAddress";
    static constexpr const char* kMailingListIdKey = "mailingListId";
    static constexpr const char* kAppIdSecret = "backendApplicationId";
    static constexpr const char* kApiKeySecret = "backendApiKey";
    static constexpr const char* kListApiKeySecret = "mailingListApiKey";
    static constexpr const char* kListSecretKeySecret = "mailingListSecretKey";
    // The error text of every backend step while the address or keys are missing; a failed
    // log-in posts it under "message".
    static constexpr const char* kNotConfigured = "The account service is not configured.";

    static void doBackendLog(const QString& text);
    static bool isLoggedIn();
    static void loginSavedUser();
    static void loginUser(const QString& email, const QString& password);
    static void logoutUser(const QString& email);
    static void registerUser(const QString& email, const QString& password, const QString& first, const QString& last);
    static void resetPassword();
    static void refreshCurrentUser();
    static void clearCurrentUser();
    static void updateUserRecord();
    static void deleteUser();
    static void addToMailingListWithName(const QString& name, const QString& email);
    static void listRecipientWithEmail(const QString& email);

    // Stores the password in the secret store, on the worker (before the operations queued
    // after); one that cannot be kept is told to the user once.
    static void savePassword(const QString& password);

    static std::optional<User> currentUser();
    static bool backendInitialized();

    // Tests: waits until everything queued so far has run; forgets the user and the
    // initialisation.
    static void waitForIdle();
    static bool isIdle();
    static void resetForTesting();

    // The mailing-list bodies (members in this order, no blanks).
    static QByteArray contactBody(const QString& name, const QString& email);
    static QByteArray listRecipientBody(const QString& email, const QString& listId);

    BackendHelper() = delete;
};

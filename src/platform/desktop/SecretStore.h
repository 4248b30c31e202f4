#pragma once
// Secrets (passwords, service keys) kept out of the settings file and out of every log.
// The store in use is the desktop's secret service (QtKeychain on libsecret, service
// "quorvex"); values an installer provides can also come from a read-only file "secrets.json"
// in the data folder, which is read only while no one but its owner may read it (mode 0600).
// Any thread may call; a secret service that does not answer in time counts as absent. The
// service may wait a long time for the user to unlock it, so screens use the ...Later calls,
// which run on one serial worker (a read after a write sees it) and answer on the main thread.
#include <functional>
#include <optional>

#include <QString>

namespace platform {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The secret under key; nothing when absent or when no store answers.
    virtual std::optional<QString> readSecret(const QString& key) = 0;
    virtual bool writeSecret(const QString& key, const QString& value) = 0;
    virtual bool removeSecret(const QString& key) = 0;

    // The store in use: the desktop's unless a test installed another.
    static SecretStore& standard();
    // Installs a store (nullptr restores the desktop's). The caller keeps ownership.
    static void setStandard(SecretStore* store);

    // The installer's file (<data folder>/secrets.json, a JSON object of strings); nothing when
    // the file is missing, unreadable, malformed or readable by others (logged).
    static std::optional<QString> fileSecret(const QString& key);
    static QString secretsFilePath();

    // Off the main thread, on the store in use when called; `done` (optional) runs on the
    // main thread.
    static void readSecretLater(const QString& key, std::function<void(std::optional<QString>)> done);
    static void writeSecretLater(const QString& key, const QString& value, std::function<void(bool)> done = {});
    static void removeSecretLater(const QString& key, std::function<void(bool)> done = {});
    // Keeps a password the user typed; when it cannot be kept the user is told, once a run
    // ("Password Not Saved").
    static void keepPasswordLater(const QString& key, const QString& value);
    // The once-a-run notice that a password could not be kept; main thread.
    static void tellPasswordNotKept();
    static constexpr const char* kNotKeptTitle = "Password Not Saved";
    static constexpr const char* kNotKeptMessage =
        "The password could not be kept: no secret service (such as GNOME Keyring or KWallet) answers on this "
        "desktop. It will be asked for again the next time Quorvex starts.";

    // Tests: waits until every ...Later call made so far has run; tells the notice again.
    static void waitForPendingForTesting();
    static void resetNoticeForTesting();
};

// The desktop's secret service, with the installer's file as the fallback for reads.
class KeychainSecretStore final : public SecretStore {
public:
    std::optional<QString> readSecret(const QString& key) override;
    bool writeSecret(const QString& key, const QString& value) override;
    bool removeSecret(const QString& key) override;
    // Long enough for the user to unlock the keyring when the service asks.
    static constexpr int kTimeoutMs = 60000;
};

}  // namespace platform

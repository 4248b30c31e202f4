#pragma once
// Secrets (passwords, service keys) kept out of the settings file and out of every log.
// The store in use is the desktop's secret service (QtKeychain on libsecret, service
// "quorvex"); values an installer provides can also come from a read-only file "secrets.json"
// in the data folder, which is read only while no one but its owner may read it (mode 0600).
// Any thread may call; a secret service that does not answer in time counts as absent.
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

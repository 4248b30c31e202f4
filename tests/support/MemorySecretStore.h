/*
 * Keeps secrets in a map behind one mutex, so code under test can use them from several threads.
 * Nothing outlasts the object.
 */
#pragma once
// A secret store in memory for tests; installs itself as the standard one while it lives.
#include <map>
#include <mutex>

#include "platform/desktop/SecretStore.h"

class MemorySecretStore : public platform::SecretStore {
public:
    MemorySecretStore() { platform::SecretStore::setStandard(this); }
    // Leaves no standard store rather than the previous one, so two of these must not overlap in
    // life.
    ~MemorySecretStore() override { platform::SecretStore::setStandard(nullptr); }

    std::optional<QString> readSecret(const QString& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = secrets_.find(key);
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    bool writeSecret(const QString& key, const QString& value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        secrets_[key] = value;
        return true;
    }
    bool removeSecret(const QString& key) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Erasing an absent key is no error, so removal succeeds either way.
        secrets_.erase(key);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<QString, QString> secrets_;
};

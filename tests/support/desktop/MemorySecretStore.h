#pragma once
// A secret store in memory for tests; installs itself as the standard one while it lives. It
// counts the calls made on the main thread (a real secret service may keep a caller waiting for
// a minute) and can refuse writes as a desktop without a secret service does.
#include <atomic>
#include <map>
#include <mutex>

#include <QCoreApplication>
#include <QThread>

#include "platform/desktop/SecretStore.h"

class MemorySecretStore : public platform::SecretStore {
public:
    MemorySecretStore() { platform::SecretStore::setStandard(this); }
    ~MemorySecretStore() override { platform::SecretStore::setStandard(nullptr); }

    std::optional<QString> readSecret(const QString& key) override {
        count();
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = secrets_.find(key);
        if (it == secrets_.end()) return std::nullopt;
        return it->second;
    }
    bool writeSecret(const QString& key, const QString& value) override {
        count();
        if (failWrites) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        secrets_[key] = value;
        return true;
    }
    bool removeSecret(const QString& key) override {
        count();
        std::lock_guard<std::mutex> lock(mutex_);
        secrets_.erase(key);
        return true;
    }

    std::atomic<int> mainThreadCalls{0};
    std::atomic<bool> failWrites{false};

private:
    void count() {
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            ++mainThreadCalls;
    }
    std::mutex mutex_;
    std::map<QString, QString> secrets_;
};

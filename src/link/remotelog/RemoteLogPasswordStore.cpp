/*
 * Hands out the store for the remote-logging password: the one last installed, or a mutex-guarded
 * in-memory map when none is.
 */
#include "link/remotelog/RemoteLogPasswordStore.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

// Held for the run of the program only.
class MemoryStore : public RemoteLogPasswordStore {
public:
    QString read(const QString& item) override {
        std::lock_guard lock(mutex_);
        const auto it = items_.find(item);
        // A missing item reads as a null QString, which isEmpty() cannot tell from a stored empty
        // value.
        return it == items_.end() ? QString() : it->second;
    }
    void write(const QString& item, const QString& value) override {
        std::lock_guard lock(mutex_);
        items_[item] = value;
    }

private:
    std::mutex mutex_;
    std::map<QString, QString> items_;
};

std::atomic<RemoteLogPasswordStore*> installed{nullptr};

}  // namespace

RemoteLogPasswordStore& RemoteLogPasswordStore::current() {
    static MemoryStore fallback;
    RemoteLogPasswordStore* s = installed.load();
    return s ? *s : fallback;
}

// Only the pointer is kept, so the store must outlive its use through current().
void RemoteLogPasswordStore::install(RemoteLogPasswordStore* store) { installed.store(store); }

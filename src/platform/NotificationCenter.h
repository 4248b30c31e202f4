#pragma once
// Named notifications. An observer runs at once when the post is made on the thread it was
// added on; otherwise the call is queued to that thread's event loop.
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <QString>
#include <QVariantMap>

class QObject;
class QThread;

namespace platform {

struct Notification {
    QString name;
    const void* object = nullptr;  // identity of the poster, compared by address only
    QVariantMap userInfo;
};

class NotificationCenter {
public:
    using Token = long long;
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    NotificationCenter() = default;
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // object: only posts from that object reach the handler; nullptr takes every post.
    Token addObserver(const QString& name, Handler handler, const void* object = nullptr);
    void removeObserver(Token token);

    void post(const QString& name, const void* object = nullptr, const QVariantMap& userInfo = {});

    // Drops every observer (tests).
    void removeAll();

private:
    struct Entry {
        QString name;
        const void* object;
        std::shared_ptr<Handler> handler;
        QThread* thread;
        QObject* context;  // one per thread, lives on the observer's thread
        std::shared_ptr<std::atomic<bool>> alive;
    };
    std::mutex mutex_;
    std::map<Token, Entry> entries_;
    Token next_ = 1;
};

// Removes its observers when it goes (a screen's member).
class ObserverSet {
public:
    ObserverSet() = default;
    ~ObserverSet() { clear(); }
    ObserverSet(const ObserverSet&) = delete;
    ObserverSet& operator=(const ObserverSet&) = delete;

    void add(const QString& name, NotificationCenter::Handler handler, const void* object = nullptr);
    void clear();
    bool empty() const { return tokens_.empty(); }

private:
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace platform

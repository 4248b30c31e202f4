/*
 * Delivers named posts to handlers on the thread that registered them. A post copies the matching
 * entries under the mutex, then calls or queues each handler with the mutex released. Every entry
 * shares an alive flag with its copies, which is how a removal reaches deliveries already under
 * way.
 */
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter() = default;

namespace {
// Queued deliveries go through one object that lives (and dies) on the observer's thread.
QObject* threadContext() {
    // Made on a thread's first registration, which ties the object to that thread, so calls queued
    // to it run there.
    thread_local std::unique_ptr<QObject> context(new QObject);
    return context.get();
}
}  // namespace

NotificationCenter::Token NotificationCenter::addObserver(const QString& name, Handler handler, const void* object) {
    QObject* context = threadContext();
    std::lock_guard<std::mutex> lock(mutex_);
    const Token t = next_++;
    // The handler is held by shared pointer so that a copy waiting in an event queue can still
    // call it after the entry is erased.
    entries_.emplace(t, Entry{name, object, std::make_shared<Handler>(std::move(handler)), QThread::currentThread(),
                              context, std::make_shared<std::atomic<bool>>(true)});
    return t;
}

void NotificationCenter::removeObserver(Token token) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return;
    // Erasing alone would not stop copies that post has already taken; they test this flag just
    // before calling.
    it->second.alive->store(false);
    entries_.erase(it);
}

void NotificationCenter::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [t, e] : entries_) e.alive->store(false);
    entries_.clear();
}

void NotificationCenter::post(const QString& name, const void* object, const QVariantMap& userInfo) {
    // Handlers run from this copy, not from the map, because one that adds or removes observers
    // would lock mutex_ again and could change the map being walked.
    std::vector<Entry> targets;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [t, e] : entries_)
            if (e.name == name && (e.object == nullptr || e.object == object)) targets.push_back(e);
    }
    const Notification n{name, object, userInfo};
    QThread* here = QThread::currentThread();
    for (const Entry& e : targets) {
        if (e.thread == here) {
            if (e.alive->load()) (*e.handler)(n);
        } else {
            auto handler = e.handler;
            auto alive = e.alive;
            QMetaObject::invokeMethod(
                e.context,
                [handler, alive, n] {
                    if (alive->load()) (*handler)(n);
                },
                Qt::QueuedConnection);
        }
    }
}

void ObserverSet::add(const QString& name, NotificationCenter::Handler handler, const void* object) {
    tokens_.push_back(NotificationCenter::defaultCenter().addObserver(name, std::move(handler), object));
}

void ObserverSet::clear() {
    // Tokens already dropped by removeAll are harmless here, as removeObserver ignores unknown
    // ones.
    for (auto t : tokens_) NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
}

}  // namespace platform

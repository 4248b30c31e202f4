/*
 * Carries work to the main thread and runs it there, at once or after a delay. afterDelay() and
 * RepeatingTimer take the queue from timerQueue() when they start and remember it, so a later
 * cancel goes to the queue that holds the timer; isAlive() is asked first because that queue may
 * be gone. The Qt queue creates and removes its timers through runOnMainAndWait(), which keeps its
 * timer map on one thread.
 */
#include "platform/Dispatch.h"

#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace platform {

namespace {
std::mutex aliveMutex;
// Built by the first queue's constructor, so it is ready even during static initialisation and
// outlives a static queue.
std::set<const TimerQueue*>& aliveTimerQueues() {
    static std::set<const TimerQueue*> s;
    return s;
}
}  // namespace

TimerQueue::TimerQueue() {
    std::lock_guard<std::mutex> lock(aliveMutex);
    aliveTimerQueues().insert(this);
}

TimerQueue::~TimerQueue() {
    std::lock_guard<std::mutex> lock(aliveMutex);
    aliveTimerQueues().erase(this);
}

bool TimerQueue::isAlive(const TimerQueue* s) {
    std::lock_guard<std::mutex> lock(aliveMutex);
    return aliveTimerQueues().count(s) != 0;
}

namespace {

class QtTimerQueue final : public TimerQueue {
public:
    Id schedule(double seconds, bool repeating, std::function<void()> fn) override {
        const Id id = next_++;
        auto make = [this, id, seconds, repeating, fn = std::move(fn)]() mutable {
            auto* t = new QTimer;
            if (QCoreApplication::instance()) t->moveToThread(QCoreApplication::instance()->thread());
            t->setSingleShot(!repeating);
            t->setTimerType(Qt::PreciseTimer);
            // Rounds to the nearest millisecond: 0.0166 s becomes 17.1 and is cut to 17.
            t->setInterval(static_cast<int>(seconds * 1000.0 + 0.5));
            timers_[id] = t;
            QObject::connect(t, &QTimer::timeout, t, [this, id, repeating, fn] {
                // A one-shot leaves the map before fn runs, so cancelling its id from inside fn
                // finds nothing to do.
                if (!repeating) finish(id);
                fn();
            });
            t->start();
        };
        runOnMainAndWait(make);
        return id;
    }
    void cancel(Id id) override {
        runOnMainAndWait([this, id] { finish(id); });
    }
    double now() const override { return clock_.nsecsElapsed() / 1e9; }

    QtTimerQueue() { clock_.start(); }

private:
    void finish(Id id) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        it->second->stop();
        // Deletion is put off because the timer may be in the middle of its own timeout signal.
        it->second->deleteLater();
        timers_.erase(it);
    }
    std::map<Id, QTimer*> timers_;  // main thread only
    // Starts at 1 because RepeatingTimer reads id 0 as not running.
    Id next_ = 1;
    QElapsedTimer clock_;
};

QtTimerQueue& qtTimerQueue() {
    static QtTimerQueue s;
    return s;
}
TimerQueue* installed = nullptr;

}  // namespace

TimerQueue& timerQueue() { return installed ? *installed : qtTimerQueue(); }
void setTimerQueue(TimerQueue* s) { installed = s; }

namespace {
// The thread that ran the static initialisers: the main thread, also before the application
// object exists and after it has gone.
const std::thread::id processMainThread = std::this_thread::get_id();
}  // namespace

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app ? QThread::currentThread() == app->thread() : std::this_thread::get_id() == processMainThread;
}

// Without an application object there is no loop to hand work to: the main thread runs it at
// once; another thread's (a sound server's callback while the program ends) is dropped, since
// running main-thread work on a library's thread is what would break.
void runOnMain(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app) {
        if (isMainThread()) fn();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMainAndWait(const std::function<void()>& fn) {
    // Needed on the main thread: a blocking queued call to the caller's own thread would wait for
    // itself for ever.
    if (isMainThread()) {
        fn();
        return;
    }
    auto* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

// Shared by the handle, its copies and the scheduled closure, so dropping the handle does not
// cancel the call.
struct DelayedCall::State {
    TimerQueue* owner = nullptr;
    TimerQueue::Id id = 0;
    bool pending = false;
};

DelayedCall afterDelay(double seconds, std::function<void()> fn) {
    DelayedCall call;
    call.state_ = std::make_shared<DelayedCall::State>();
    std::weak_ptr<DelayedCall::State> weak = call.state_;
    auto state = call.state_;
    state->owner = &timerQueue();
    // Set before schedule(), because the closure drops the call when it finds this false.
    state->pending = true;
    state->id = state->owner->schedule(seconds, false, [state, fn = std::move(fn)] {
        if (!state->pending) return;
        state->pending = false;
        fn();
    });
    return call;
}

void DelayedCall::cancel() {
    if (!state_ || !state_->pending) return;
    // This alone keeps fn from running; the cancel below then takes the timer off its queue.
    state_->pending = false;
    if (TimerQueue::isAlive(state_->owner)) state_->owner->cancel(state_->id);
}

bool DelayedCall::pending() const { return state_ && state_->pending; }

void RepeatingTimer::start(double intervalSeconds, std::function<void()> fn) {
    // Ends the earlier timer, whose id would otherwise be overwritten and could no longer be
    // cancelled.
    stop();
    owner_ = &timerQueue();
    id_ = owner_->schedule(intervalSeconds, true, std::move(fn));
}

void RepeatingTimer::stop() {
    if (id_ == 0) return;
    if (TimerQueue::isAlive(owner_)) owner_->cancel(id_);
    id_ = 0;
    owner_ = nullptr;
}

}  // namespace platform

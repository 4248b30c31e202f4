#pragma once
// Main-thread dispatch and run-loop timers. Timers go through a TimerQueue so that tests can
// run delayed work on a clock of their own.
#include <functional>
#include <memory>

namespace platform {

class TimerQueue {
public:
    using Id = long long;
    TimerQueue();
    virtual ~TimerQueue();
    // Whether s is a timer queue that still exists (timers outliving a test's clock).
    static bool isAlive(const TimerQueue* s);
    // Runs fn on the main thread after `seconds`, and every `seconds` after that when repeating.
    virtual Id schedule(double seconds, bool repeating, std::function<void()> fn) = 0;
    virtual void cancel(Id id) = 0;
    // Seconds on this queue's clock (monotonic).
    virtual double now() const = 0;
};

// The timer queue in use: the Qt event loop's unless a test installed another.
TimerQueue& timerQueue();
// Installs a timer queue (nullptr restores the Qt one). The caller keeps ownership.
void setTimerQueue(TimerQueue* s);

bool isMainThread();
// Queues fn on the main thread's event loop (also when called on the main thread). Before the
// application object exists or after it has gone: run at once on the main thread, dropped on
// any other.
void runOnMain(std::function<void()> fn);
// Runs fn on the main thread and waits for it; runs it at once on the main thread (without an
// application object, dropped on any other thread).
void runOnMainAndWait(const std::function<void()>& fn);

// A one-shot delayed call on the main run loop; cancelled when the handle is cancelled.
class DelayedCall {
public:
    DelayedCall() = default;
    void cancel();
    bool pending() const;

private:
    friend DelayedCall afterDelay(double, std::function<void()>);
    struct State;
    std::shared_ptr<State> state_;
};
DelayedCall afterDelay(double seconds, std::function<void()> fn);

// A repeating main-run-loop timer; stops when destroyed.
class RepeatingTimer {
public:
    RepeatingTimer() = default;
    ~RepeatingTimer() { stop(); }
    RepeatingTimer(const RepeatingTimer&) = delete;
    RepeatingTimer& operator=(const RepeatingTimer&) = delete;

    void start(double intervalSeconds, std::function<void()> fn);
    void stop();
    bool isRunning() const { return id_ != 0; }

private:
    TimerQueue::Id id_ = 0;
    TimerQueue* owner_ = nullptr;
};

}  // namespace platform

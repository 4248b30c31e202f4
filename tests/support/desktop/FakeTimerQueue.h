#pragma once
// A clock that moves only when the test says so; delayed calls and timers run on it.
#include <functional>
#include <map>

#include "platform/Dispatch.h"

class FakeTimerQueue : public platform::TimerQueue {
public:
    FakeTimerQueue() { platform::setTimerQueue(this); }
    ~FakeTimerQueue() override { platform::setTimerQueue(nullptr); }

    Id schedule(double seconds, bool repeating, std::function<void()> fn) override;
    void cancel(Id id) override { tasks_.erase(id); }
    double now() const override { return now_; }

    // Moves the clock on, running everything that falls due, in time order.
    void advance(double seconds);
    int pending() const { return int(tasks_.size()); }
    // One-shot calls due at exactly that time on this clock.
    int pendingAt(double due) const {
        int n = 0;
        for (const auto& [id, t] : tasks_) n += !t.repeating && t.due > due - 1e-9 && t.due < due + 1e-9;
        return n;
    }

private:
    struct Task {
        double due;
        double interval;
        bool repeating;
        std::function<void()> fn;
    };
    std::map<Id, Task> tasks_;
    Id next_ = 1;
    double now_ = 0.0;
};

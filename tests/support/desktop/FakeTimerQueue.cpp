/*
 * Finds the earliest due task afresh after each call, so a callback may schedule or cancel others,
 * and whatever it adds within the window still runs in the same advance().
 */
#include "support/desktop/FakeTimerQueue.h"

FakeTimerQueue::Id FakeTimerQueue::schedule(double seconds, bool repeating, std::function<void()> fn) {
    const Id id = next_++;
    tasks_[id] = Task{now_ + seconds, seconds, repeating, std::move(fn)};
    return id;
}

void FakeTimerQueue::advance(double seconds) {
    const double end = now_ + seconds;
    for (;;) {
        Id best = 0;
        double due = end + 1;
        for (const auto& [id, t] : tasks_)
            if (t.due <= end + 1e-12 && t.due < due) {
                due = t.due;
                best = id;
            }
        if (best == 0) break;
        now_ = due;
        auto fn = tasks_[best].fn;
        // Rescheduled or erased before the call, so the callback can cancel its own id. A
        // repeating task with interval 0 runs once; kept, it would hold the loop forever.
        if (tasks_[best].repeating && tasks_[best].interval > 0)
            tasks_[best].due += tasks_[best].interval;
        else
            tasks_.erase(best);
        fn();
    }
    now_ = end;
}

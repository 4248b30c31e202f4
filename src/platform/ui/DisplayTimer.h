#pragma once
// A screen's display timer: a repeating main-run-loop timer that rests while nobody can see
// what it draws: while the program is in the background (its window minimised) and while the
// screen holds it back (covered by another screen). The audio measures on meanwhile; the first
// tick back shows where the measurement stands.
#include <functional>

#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"

namespace platform {

class DisplayTimer {
public:
    DisplayTimer();
    ~DisplayTimer() = default;
    DisplayTimer(const DisplayTimer&) = delete;
    DisplayTimer& operator=(const DisplayTimer&) = delete;

    void start(double intervalSeconds, std::function<void()> tick);
    void stop();
    // Held back by the screen itself, on top of the background rule.
    void setHeld(bool held);
    // Started and not stopped, whether or not it ticks right now.
    bool isRunning() const { return wanted_; }
    bool isTicking() const { return timer_.isRunning(); }

private:
    void follow();
    RepeatingTimer timer_;
    ObserverSet observers_;
    double interval_ = 0.0;
    std::function<void()> tick_;
    bool wanted_ = false;
    bool held_ = false;
};

}  // namespace platform

/*
 * Drives one repeating timer from three conditions: started, not held, and the application not in
 * the background. Every change of a condition ends in follow(), which starts or stops the timer to
 * match.
 */
#include "platform/ui/DisplayTimer.h"

#include "platform/ui/Application.h"

namespace platform {

DisplayTimer::DisplayTimer() {
    observers_.add(kApplicationDidEnterBackgroundNotification, [this](const Notification&) { follow(); });
    observers_.add(kApplicationWillEnterForegroundNotification, [this](const Notification&) { follow(); });
}

void DisplayTimer::start(double intervalSeconds, std::function<void()> tick) {
    interval_ = intervalSeconds;
    tick_ = std::move(tick);
    wanted_ = true;
    // follow() leaves a running timer alone, so without this stop a second start() would keep the
    // old interval.
    timer_.stop();
    follow();
}

void DisplayTimer::stop() {
    wanted_ = false;
    timer_.stop();
}

void DisplayTimer::setHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    follow();
}

void DisplayTimer::follow() {
    const bool tick = wanted_ && !held_ && Application::shared().state() != Application::State::Background;
    if (!tick) {
        timer_.stop();
        return;
    }
    if (!timer_.isRunning()) timer_.start(interval_, [this] { tick_(); });
}

}  // namespace platform

#pragma once
// The longest lateness of a 5 ms timer on the main thread: how long the window stood still
// while something ran (the stall bench's measure, and the tests' bound of 50 ms).
#include <algorithm>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class StallProbe {
public:
    void start() {
        worst_ = 0;
        clock_.start();
        last_ = 0;
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(kPeriodMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, double(now - last_) / 1e6 - kPeriodMs);
            last_ = now;
        });
        timer_.start();
    }
    // The longest lateness so far, in ms, counting the time since the last tick.
    double stop() {
        timer_.stop();
        worst_ = std::max(worst_, double(clock_.nsecsElapsed() - last_) / 1e6 - kPeriodMs);
        QObject::disconnect(&timer_, nullptr, nullptr, nullptr);
        return std::max(0.0, worst_);
    }

private:
    static constexpr int kPeriodMs = 5;
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    double worst_ = 0;
};

#pragma once
// A wall clock set by the test: the local date and time it reports until it is moved.
#include <QDateTime>

#include "platform/WallClock.h"

class FakeWallClock {
public:
    explicit FakeWallClock(QDateTime start = QDateTime(QDate(2026, 6, 15), QTime(12, 0))) : now_(start) {
        platform::setWallClock([this] { return now_; });
    }
    ~FakeWallClock() { platform::setWallClock({}); }
    FakeWallClock(const FakeWallClock&) = delete;
    FakeWallClock& operator=(const FakeWallClock&) = delete;

    void set(const QDateTime& t) { now_ = t; }
    // A time of day on the fixture's day (or the day after, for times after midnight).
    void setTime(int h, int m, int s = 0, int dayOffset = 0) {
        now_ = QDateTime(QDate(2026, 6, 15).addDays(dayOffset), QTime(h, m, s));
    }
    void advance(double seconds) { now_ = now_.addMSecs(qint64(seconds * 1000.0)); }
    QDateTime now() const { return now_; }

private:
    QDateTime now_;
};

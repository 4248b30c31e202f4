#pragma once
// The wall clock: today's date and time of day. Code that depends on the date reads it here, so
// that tests can set the day and hour (the timer queue's clock is monotonic and has no date).
#include <functional>

#include <QDateTime>

namespace platform {

// The local date and time now.
QDateTime currentDateTime();
// Milliseconds since the epoch now, on the same clock. Cheaper than the local time, which looks
// the time zone up again on each reading.
qint64 currentMSecsSinceEpoch();
// Replaces the clock (tests); an empty function restores the system's.
void setWallClock(std::function<QDateTime()> clock);

}  // namespace platform

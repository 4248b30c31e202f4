/*
 * Both readings go through one function-local override: while it is set they ask it and so agree,
 * and while it is empty they ask Qt's system clock.
 */
#include "platform/WallClock.h"

namespace platform {

namespace {
std::function<QDateTime()>& clockOverride() {
    static std::function<QDateTime()> c;
    return c;
}
}  // namespace

QDateTime currentDateTime() {
    const auto& c = clockOverride();
    return c ? c() : QDateTime::currentDateTime();
}

qint64 currentMSecsSinceEpoch() {
    const auto& c = clockOverride();
    return c ? c().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void setWallClock(std::function<QDateTime()> clock) { clockOverride() = std::move(clock); }

}  // namespace platform

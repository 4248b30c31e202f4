#pragma once
// The file server's log of what its peers ask: a few lines per period for each server, what is
// held back counted in the next line let through, so no one hammering it can flood the log.
// The server's threads name their server's log; a line written on any other thread goes to
// the plain log.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/LogThrottle.h"

class ServerLog {
public:
    static constexpr int kLinesPerPeriod = 60;
    static constexpr double kPeriodSeconds = 10.0;

    ServerLog() : throttle_(kLinesPerPeriod, kPeriodSeconds) {}
    // The log of the server whose thread this is (nullptr: none).
    static void setCurrent(ServerLog* log);
    // Whether a line may be written now, with how many were held back before it; a line held
    // back costs one atomic count and takes no lock (every request of a flood asks).
    bool admit(int64_t* held);
    void write(const char* line);

private:
    std::mutex mutex_;
    platform::LogThrottle throttle_;
    std::atomic<int64_t> closedUntil_{0};  // steady-clock ticks; lines before are held back
    std::atomic<int64_t> heldUnlocked_{0};
};

// A line of a server's request work, through the current thread's server log.
void serverLogf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

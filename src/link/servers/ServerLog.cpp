/*
 * Throttles log lines: both writers ask admit() first, and a line let through follows a count of
 * those held back, if any. serverLogf finds its log through a per-thread pointer, so a thread that
 * never called setCurrent logs unthrottled.
 */
#include "link/servers/ServerLog.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

#include "platform/Log.h"

namespace {
thread_local ServerLog* current = nullptr;
}

// Not owned: the log must outlive its use by this thread.
void ServerLog::setCurrent(ServerLog* log) { current = log; }

bool ServerLog::admit(int64_t* held) {
    const int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    // Until the published period end, refused lines are counted without the mutex.
    if (now < closedUntil_.load(std::memory_order_relaxed)) {
        heldUnlocked_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    std::lock_guard<std::mutex> l(mutex_);
    if (!throttle_.allow(held)) {
        closedUntil_.store(throttle_.periodEnd().time_since_epoch().count(), std::memory_order_relaxed);
        return false;
    }
    *held += heldUnlocked_.exchange(0, std::memory_order_relaxed);
    return true;
}

void ServerLog::write(const char* line) {
    int64_t held = 0;
    if (!admit(&held)) return;
    if (held > 0) platform::logf("file server: %lld log lines held back", static_cast<long long>(held));
    platform::logLine(line);
}

void serverLogf(const char* fmt, ...) {
    int64_t held = 0;
    // A line held back is not formatted.
    if (current && !current->admit(&held)) return;
    // vsnprintf cuts longer lines to 1023 bytes plus the terminator.
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (held > 0) platform::logf("file server: %lld log lines held back", static_cast<long long>(held));
    platform::logLine(buf);
}

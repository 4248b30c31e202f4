#include "link/servers/ServerLog.h"

#include <cstdarg>
#include <cstdio>

#include "platform/Log.h"

namespace {
thread_local ServerLog* current = nullptr;
}

void ServerLog::setCurrent(ServerLog* log) { current = log; }

void ServerLog::write(const char* line) {
    int64_t held = 0;
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (!throttle_.allow(&held)) return;
    }
    if (held > 0) platform::logf("file server: %lld log lines held back", static_cast<long long>(held));
    platform::logLine(line);
}

void serverLogf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (current)
        current->write(buf);
    else
        platform::logLine(buf);
}

#include "platform/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include <unistd.h>

namespace platform {
namespace {
std::mutex logMutex;  // the captured lines
std::vector<std::string>* captured = nullptr;
int captureDepth = 0;
std::atomic<bool> capturing{false};
std::atomic<bool> echo{true};

// "HH:mm:ss.zzz" in local time. The local time of the second is worked out once a second
// per thread: threads that log a lot (the file server's) would otherwise spend their time
// in time-zone conversion.
void timestamp(char (&out)[16]) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    thread_local time_t second = -1;
    thread_local char hms[9] = {};
    if (now.tv_sec != second) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        std::strftime(hms, sizeof hms, "%H:%M:%S", &local);
        second = now.tv_sec;
    }
    std::snprintf(out, sizeof out, "%s.%03d", hms, int(now.tv_nsec / 1000000));
}
}  // namespace

void logLine(const std::string& line) {
    const int savedErrno = errno;  // callers log a failure and then look at errno
    struct Restore {
        int e;
        ~Restore() { errno = e; }
    } restore{savedErrno};
    if (capturing.load()) {
        std::lock_guard<std::mutex> lock(logMutex);
        if (captured) captured->push_back(line);
    }
    if (!echo.load()) return;
    // One write per line, without a lock: lines of several threads stay whole and none waits
    // for another's.
    char ts[16];
    timestamp(ts);
    std::string out;
    out.reserve(line.size() + 32);
    out.append(ts).append(" quorvex: ").append(line).push_back('\n');
    const char* p = out.data();
    size_t n = out.size();
    while (n > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= size_t(w);
    }
}

void logf(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    logLine(line);
}

void setLogEcho(bool on) { echo = on; }

LogCapture::LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (captureDepth++ == 0) captured = new std::vector<std::string>();
    capturing = true;
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (--captureDepth == 0) {
        delete captured;
        captured = nullptr;
        capturing = false;
    }
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(logMutex);
    return captured ? *captured : std::vector<std::string>{};
}

bool LogCapture::contains(const std::string& fragment) const { return count(fragment) > 0; }

int LogCapture::count(const std::string& fragment) const {
    int n = 0;
    for (const auto& l : lines())
        if (l.find(fragment) != std::string::npos) ++n;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(logMutex);
    if (captured) captured->clear();
}

}  // namespace platform

#pragma once
// Free-form log lines of the application. Lines go to stderr; tests can capture them.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Non-zero: the detailed lines of every layer are logged too. Any thread reads it.
inline std::atomic<int32_t> verboseLogging{0};

// printf-style; the design's "%@" placeholders are written as "%s" with a C string.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logLine(const std::string& line);

// Collects every line logged while it lives (tests). Thread-safe.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(const std::string& fragment) const;
    int count(const std::string& fragment) const;
    void clear();
};

// Silences stderr output (lines are still captured). Used by tests that expect noise.
void setLogEcho(bool on);

}  // namespace platform

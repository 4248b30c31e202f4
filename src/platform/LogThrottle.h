#pragma once
// Rate limit for log lines driven by a peer (an accessory's stream, a socket): at most a few
// lines per period; what is held back is counted and told in the next line let through.
#include <chrono>
#include <cstdint>

namespace platform {

class LogThrottle {
public:
    explicit LogThrottle(int linesPerPeriod = 5, double periodSeconds = 10.0)
        : limit_(linesPerPeriod), period_(periodSeconds) {}

    // True when a line may be written now; *suppressed (when given) gets how many lines were
    // held back since the last one let through.
    bool allow(int64_t* suppressed = nullptr);
    // When the period that holds lines back now ends (lines before it are held back).
    std::chrono::steady_clock::time_point periodEnd() const {
        return start_ +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(period_));
    }

private:
    int limit_;
    double period_;
    int used_ = 0;
    int64_t held_ = 0;
    std::chrono::steady_clock::time_point start_{};
};

}  // namespace platform

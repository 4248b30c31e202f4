/*
 * Counts the lines let through in a period that opens with its first line, and tallies the refused
 * ones.
 */
#include "platform/LogThrottle.h"

namespace platform {

bool LogThrottle::allow(int64_t* suppressed) {
    const auto now = std::chrono::steady_clock::now();
    if (used_ == 0 || std::chrono::duration<double>(now - start_).count() >= period_) {
        start_ = now;
        used_ = 0;
    }
    // With the defaults, the sixth call within ten seconds is refused.
    if (used_ >= limit_) {
        ++held_;
        return false;
    }
    ++used_;
    if (suppressed) *suppressed = held_;
    held_ = 0;
    return true;
}

}  // namespace platform

// The level of a steady tone as an audio unit's render callback hands it over: the mean square of
// the left channel of each cycle, and their median, so that a cycle a busy test server filled
// with silence does not count as the program's doing.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

class CycleLevels {
public:
    // Written from the audio thread: one cycle of interleaved 16-bit stereo.
    void add(const int16_t* interleaved, uint32_t frames) {
        if (frames == 0) return;
        double sum = 0.0;
        for (uint32_t i = 0; i < frames; ++i)
            sum += double(interleaved[2 * i]) * interleaved[2 * i] / (32768.0 * 32768.0);
        const int n = count_.load();
        if (n < kCycles) {
            cycles_[size_t(n)].store(sum / frames);
            count_.store(n + 1);
        }
        frames_.fetch_add(long(frames));
    }
    void clear() {
        count_.store(0);
        frames_.store(0);
    }
    long frames() const { return frames_.load(); }
    // The median cycle's level in dB full scale; -999 before any cycle.
    double medianDb() const {
        std::vector<double> ms;
        for (int i = 0, n = std::min(count_.load(), kCycles); i < n; ++i) ms.push_back(cycles_[size_t(i)].load());
        if (ms.empty()) return -999.0;
        std::nth_element(ms.begin(), ms.begin() + ptrdiff_t(ms.size() / 2), ms.end());
        return 10.0 * std::log10(ms[ms.size() / 2]);
    }

private:
    static constexpr int kCycles = 512;
    std::array<std::atomic<double>, kCycles> cycles_{};
    std::atomic<int> count_{0};
    std::atomic<long> frames_{0};
};

#pragma once
// A display tick's time-weighted level: the peak of the averaging blocks closed since the last
// tick. A sound server may hand the input over in pieces longer than a tick (100 ms and more on
// some PipeWire set-ups, network and Bluetooth sources); a tick in which no block closed while
// the input still arrives keeps the last peak. Only input stopped for longer than the time
// weighting's window (Fast 125 ms, Slow 1 s) reads as no level. Main thread only.
#include <atomic>
#include <cstdint>

#include "audio/engine/InputSums.h"

class SplTickLevel {
public:
    // The peak read and cleared each tick: the time-weighted one, or another the blocks raise
    // (the largest block, for a dBFS reading).
    explicit SplTickLevel(std::atomic<double>& peak = splPeakMeanSquare) : peak_(peak) {}

    // Takes the peak for this tick and returns the mean square to show (0: no level, also for a
    // peak below what the input resolves).
    // `fast` is the time weighting; `now` the main thread's clock in seconds.
    double take(bool fast, double now);

    static constexpr double kFastWindow = 0.125;
    static constexpr double kSlowWindow = 1.0;

private:
    std::atomic<double>& peak_;
    uint32_t blocksSeen_ = 0;
    double lastBlockAt_ = -1.0e9;
    double last_ = 0.0;
};

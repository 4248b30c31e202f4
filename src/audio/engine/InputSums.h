#pragma once
// The running sums of the measurement: the screens' render callbacks add to them, their timers
// take them with one exchange, so nothing added between the read and the clear is lost.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

// The level displays: sums, smoothed levels, clip hold and settling.
inline std::atomic<double> inputSumSquares{0.0};
inline std::atomic<double> inputSumSquaresRight{0.0};
inline std::atomic<double> inputSampleCount{0.0};
inline std::atomic<double> barSampleCount{0.0};
inline std::atomic<int32_t> clipHoldTicks{0};
inline std::atomic<double> inputRmsSmoothed{0.0};
inline std::atomic<double> inputRmsSmoothedRight{0.0};
inline std::atomic<double> inputLevelDb{0.0};
inline std::atomic<double> inputLevelDbRight{0.0};
inline std::atomic<int32_t> rangeChangeSettleTicks{0};
inline std::atomic<double> barSmoothNewWeight{0.5};
inline std::atomic<double> barSmoothOldWeight{0.5};
// The sound-level meter's averaging blocks and time-weighted mean squares.
inline std::atomic<double> splBlockSumSquares{0.0};
inline std::atomic<int32_t> splBlockSumCount{0};
inline std::atomic<int32_t> splBlockSampleCount{0};
inline std::atomic<int32_t> splSamplesPerBlock{49};
inline std::atomic<double> splTimeWeightedMeanSquare{0.0};
inline std::atomic<double> splFastMeanSquare{0.0};
inline std::atomic<double> splPeakMeanSquare{0.0};
inline std::atomic<double> splMaxBlockMeanSquare{0.0};
inline std::atomic<int32_t> splRestartBlocks{0};
// Averaging blocks closed so far (wraps): a display tick tells by it whether input arrived.
inline std::atomic<uint32_t> splClosedBlocks{0};

// Adds on the audio thread; the timer's exchange never loses a clear.
inline void accumulate(std::atomic<double>& sum, double v) { sum.fetch_add(v, std::memory_order_relaxed); }
// The timer's read-and-clear.
inline double takeAndClear(std::atomic<double>& sum) { return sum.exchange(0.0, std::memory_order_relaxed); }

// Steps of additions under way (low half) and finished (high half).
inline std::atomic<uint64_t> sumsSteps{0};

// A render callback's additions to sums read together (a sum and its count) are one step: the
// timer takes all of them from the same buffers, never a sum with a count one buffer apart.
class SumsStep {
public:
    SumsStep() { sumsSteps.fetch_add(1, std::memory_order_acq_rel); }
    ~SumsStep() { sumsSteps.fetch_add((uint64_t(1) << 32) - 1, std::memory_order_acq_rel); }
    SumsStep(const SumsStep&) = delete;
    SumsStep& operator=(const SumsStep&) = delete;
};

// Takes and clears the sums as of one moment between steps. A step that came between the
// exchanges gets its part given back and the take runs again; after many such tries (an audio
// thread stopped inside its step) nothing is taken and everything waits for the next tick.
template <size_t N>
std::array<double, N> takeTogether(const std::array<std::atomic<double>*, N>& sums) {
    std::array<double, N> taken{};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const uint64_t before = sumsSteps.load(std::memory_order_seq_cst);
        for (size_t i = 0; i < N; ++i) taken[i] = sums[i]->exchange(0.0, std::memory_order_seq_cst);
        const uint64_t after = sumsSteps.load(std::memory_order_seq_cst);
        if ((before & 0xFFFFFFFFu) == 0 && before == after) return taken;
        for (size_t i = 0; i < N; ++i) sums[i]->fetch_add(taken[i], std::memory_order_seq_cst);
    }
    return {};
}

// Every sum above back to the value it starts with.
void resetInputSums();

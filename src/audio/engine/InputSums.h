#pragma once
// The running sums of the measurement: the screens' render callbacks add to them, their timers
// take them with one exchange, so nothing added between the read and the clear is lost.
#include <atomic>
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

// Every sum above back to the value it starts with.
void resetInputSums();

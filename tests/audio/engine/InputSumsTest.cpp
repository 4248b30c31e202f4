// A display timer's take of a sum and its count against a render callback adding to both on
// its own thread: every take is of whole buffers and nothing is lost.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "audio/engine/InputSums.h"

TEST(InputSums, ATimerTakesASumAndItsCountFromTheSameBuffers) {
    resetInputSums();
    std::atomic<bool> done{false};
    constexpr int kSteps = 200000;
    double written = 0.0;
    std::atomic<int> takes{0};
    std::thread callback([&] {
        // Every buffer's mean square is 0.25: any take mixing two buffers' figures shows it.
        // It runs on until the timer has taken many times meanwhile, however the two are scheduled.
        for (int i = 0; i < kSteps || takes.load() < 1000; ++i) {
            const double n = double(1 + (i * 7919) % 4096);
            const SumsStep step;
            accumulate(inputSumSquares, 0.25 * n);
            accumulate(barSampleCount, n);
            written += n;
        }
        done = true;
    });
    double taken = 0.0;
    int mixed = 0;
    auto take = [&] {
        const auto [count, sum] = takeTogether<2>({&barSampleCount, &inputSumSquares});
        if (count == 0.0 && sum == 0.0) return;
        ++takes;
        if (sum != 0.25 * count) ++mixed;
        taken += count;
    };
    while (!done.load()) take();
    callback.join();
    take();
    EXPECT_EQ(mixed, 0) << "of " << takes.load() << " takes";
    EXPECT_EQ(taken, written);
    resetInputSums();
}

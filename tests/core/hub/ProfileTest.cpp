// The timing profiler: one log line per completed period, with the mean of that period only.
#include <gtest/gtest.h>

#include "core/hub/Profile.h"
#include "platform/Log.h"

namespace {

TEST(ProfileTest, LogsTheMeanOfEachPeriodAndStartsAgain) {
    double clock = 100.0;
    // The profiler reads `clock` through the lambda, so the step inside `sample` is exactly the
    // time measured.
    Profile profile(50, "SPL Calculations", [&clock] { return clock; });
    platform::LogCapture log;
    auto sample = [&](double seconds) {
        profile.startSample();
        clock += seconds;
        profile.endSample();
    };
    // The samples of 1 to 49 ms add up to 1.225 s; the fiftieth, of 50 ms, makes it 1.275 s, and
    // 1.275 / 50 = 0.0255.
    for (int ms = 1; ms <= 49; ++ms) sample(ms / 1000.0);
    EXPECT_EQ(log.count("Average elapsed time"), 0);
    sample(0.050);
    EXPECT_TRUE(log.contains("Average elapsed time for SPL Calculations = 0.0255"));
    EXPECT_EQ(profile.timeForProfile(), 0.0);  // nothing sampled in the new period

    log.clear();
    // A sum carried over would give (1.275 + 0.1) / 100 = 0.01375 instead of 0.002.
    for (int i = 0; i < 50; ++i) sample(0.002);
    ASSERT_EQ(log.count("Average elapsed time"), 1);
    EXPECT_TRUE(log.contains("Average elapsed time for SPL Calculations = 0.002")) << log.lines().back();
}

TEST(ProfileTest, APeriodBelowOneLogsEverySample) {
    double clock = 0.0;
    // With a period of 0 the first sample already completes it.
    Profile profile(0, "p", [&clock] { return clock; });
    platform::LogCapture log;
    profile.startSample();
    clock = 0.25;
    profile.endSample();
    EXPECT_TRUE(log.contains("Average elapsed time for p = 0.25"));
}

}  // namespace

// Log lines from several threads at once: each arrives whole and once, on stderr and in a
// capture; a line logged after a failure leaves errno as it was.
#include <cerrno>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QtGlobal>
#include <gtest/gtest.h>

#include "platform/Log.h"

namespace {

TEST(Log, LinesOfManyThreadsArriveWholeOnStderrAndInTheCapture) {
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string pad(300, 'x');
    platform::LogCapture capture;
    platform::setLogEcho(true);
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) platform::logf("t%d line %d %s", t, i, pad.c_str());
        });
    for (std::thread& t : threads) t.join();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::regex shape("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} quorvex: (t\\d+ line \\d+) x{300}$");
    std::set<std::string> echoed;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_TRUE(echoed.insert(m[1]).second) << line;
    }
    EXPECT_EQ(echoed.size(), size_t(kThreads * kLines));
    EXPECT_EQ(capture.count(" line "), kThreads * kLines);

    platform::setLogEcho(false);
    testing::internal::CaptureStderr();
    errno = EPIPE;
    platform::logf("quiet");
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(capture.contains("quiet"));
    platform::setLogEcho(qEnvironmentVariableIsSet("QUORVEX_TEST_LOG"));  // as the test program set it
}

}  // namespace

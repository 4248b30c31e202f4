// The sample ring between the main thread and the audio thread: under a reader running at the
// same time (and under TSan) every sample read is one that was written, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/WaitFor.h"
#include "link/RemoteSampleRing.h"

TEST(RemoteSampleRingTest, ConcurrentReaderSeesWrittenSamplesInOrder) {
    RemoteSampleRing ring;
    ring.allocate();
    ring.setMinSamples(256);
    std::atomic<bool> stop{false};
    std::atomic<int> disorder{0}, read{0};
    std::thread audio([&] {
        int32_t last = 0;
        while (!stop.load()) {
            const int32_t s = ring.next32();
            if (s == 0) continue;  // empty or paused
            // Samples count up from 1; a drop skips ahead, never back.
            if (s <= last) disorder.fetch_add(1);
            last = s;
            read.fetch_add(1);
        }
    });
    int32_t block[300];
    int32_t next = 1;
    for (int round = 0; round < 2000; ++round) {
        for (int32_t& s : block) s = next++;
        ring.write32(block, 300);
        if (ring.available() >= uint32_t(ring.minSamples())) ring.setPaused(false);
        if (round % 500 == 499) ring.clean();
        std::this_thread::yield();
    }
    // The last round cleaned the ring: a reader that has not run yet (a busy machine) needs
    // one more block, and the time it takes to get to it.
    for (int32_t& s : block) s = next++;
    ring.write32(block, 300);
    ring.setPaused(false);
    pollFor([&] { return read.load() > 0; });
    stop.store(true);
    audio.join();
    EXPECT_EQ(disorder.load(), 0);
    EXPECT_GT(read.load(), 0);
}

TEST(RemoteSampleRingTest, FullRingHoldsItsCountAndDropsTheSurplus) {
    RemoteSampleRing ring;
    EXPECT_EQ(ring.write16("\x01\x00", 1), 0u);  // no rings yet
    ring.allocate();
    std::vector<int32_t> big(RemoteSampleRing::kCapacity - 10, 7);
    EXPECT_EQ(ring.write32(big.data(), uint32_t(big.size())), big.size());
    EXPECT_EQ(ring.write32(big.data(), 100), 10u);
    EXPECT_EQ(ring.available(), RemoteSampleRing::kCapacity);
    ring.clean();
    EXPECT_EQ(ring.available(), 0u);
    EXPECT_EQ(ring.write32(big.data(), 100), 100u);  // room again after a clean
}

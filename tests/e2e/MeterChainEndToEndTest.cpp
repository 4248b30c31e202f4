// The virtual device's 1 kHz sine at -20 dBFS through an input-only unit whose callback runs the
// meter's chain (fetch, scale, limit, DC strip, A-weighting, 1 ms blocks, Fast time weighting).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/MeasurementFilters.h"
#include "platform/Log.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {

// What the meter's callback keeps for the test (reserved before the unit starts).
std::vector<float> gFetched;
// Counts the samples the callback had to limit. The tone peaks at 0.1, far below the 0.95 limit,
// so the test expects this to stay 0.
int gOvers = 0;

// Reads the settings once per call, so a whole buffer is measured with the same block length,
// strip and weighting. Without a unit, or when the render fails, it returns early and the sums
// stay as they were.
int32_t meterCallback(void*, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts, uint32_t,
                      uint32_t frames, platform::AudioBufferList* io) {
    platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_relaxed);
    if (!unit || unit->render(flags, ts, 1, frames, io) != 0) return 0;
    const uint32_t n = copyInputBuffer16(io, frames);
    const int32_t perBlock = splSamplesPerBlock.load(std::memory_order_relaxed);
    const bool dcStrip = dcStripEnabled.load(std::memory_order_relaxed) != 0;
    const int32_t weighting = weightingFilterIndex.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < n; ++i) {
        // Maps 16-bit samples to -1.0 up to just under 1.0: -32768 gives exactly -1.0, and 3277
        // gives about 0.1.
        float s = float(inputSampleInt16(inputCopyBuffer, int32_t(i))) * (1.0f / 32768.0f);
        // Stops at the reserved capacity, so push_back never allocates inside the callback; later
        // samples are measured but not kept.
        if (gFetched.size() < gFetched.capacity()) gFetched.push_back(s);
        if (s > 0.95f) {
            s = 0.95f;
            ++gOvers;
        } else if (s < -0.95f) {
            s = -0.95f;
            ++gOvers;
        }
        if (dcStrip) s = dcStripL(s);
        const double w = weightFilterL(weighting, s);
        accumulate(splBlockSumSquares, w * w);
        splBlockSumCount.fetch_add(1, std::memory_order_relaxed);
        // fetch_add returns the count before this sample, hence the + 1: with 49 per block, the
        // old value 48 closes the block and the next sample starts again from 0.
        if (splBlockSampleCount.fetch_add(1, std::memory_order_relaxed) + 1 >= perBlock) {
            splBlockSampleCount.store(0, std::memory_order_relaxed);
            splTimeWeightBlock(1);
        }
    }
    // The meter plays silence.
    for (uint32_t b = 0; b < io->numberBuffers; ++b)
        std::fill_n(static_cast<char*>(io->buffers[b].data), io->buffers[b].dataByteSize, 0);
    return 0;
}

}  // namespace

TEST(MeterChainEndToEnd, SineAtMinus20DbfsGivesItsMeanSquareAfterTheStartupMute) {
    TempDataDir dir;
    FakeTimerQueue clock;
    platform::setLogEcho(false);
    ASSERT_TRUE(platform::selectAudioDevice("virtual:sine=1000,dbfs=-20,stepped"));
    auto device = std::dynamic_pointer_cast<platform::VirtualAudioDevice>(platform::currentAudioDeviceShared());
    ASSERT_TRUE(device);

    weightingFilterIndex = WeightingA;
    dcStripEnabled = 1;
    AvHelper::setMaxSampleRate();
    AvHelper::setAudioInputIsAvailable();
    AvHelper::setAudioSessionType();
    AvHelper::setBufferDuration(0.02f);
    const float rate = AvHelper::setNormalSampleRate();
    ASSERT_EQ(rate, 48000.0f);
    splSamplesPerBlock = int32_t(rate * 0.001) + 1;
    EXPECT_EQ(splSamplesPerBlock.load(), 49);
    // Must come before the unit starts: the callback keeps samples only while there is spare
    // capacity.
    gFetched.reserve(48000);
    ASSERT_NE(AvHelper::SetupRemoteIOcallBack({&meterCallback, nullptr}, rate), nullptr);
    ASSERT_TRUE(AvHelper::startAudioUnit());

    // The first 20,000 samples of the process are silent; the 20,001st is the tone.
    device->step(24000);
    ASSERT_GE(gFetched.size(), 24000u);
    int nonZero = 0;
    for (int i = 0; i < kInputMuteSamples; ++i) nonZero += gFetched[i] != 0.0f;
    EXPECT_EQ(nonZero, 0);
    // A sine may be exactly 0 at one sample, so two neighbours are added; with 48 samples to a
    // period they cannot both be zero.
    EXPECT_NE(gFetched[kInputMuteSamples] + gFetched[kInputMuteSamples + 1], 0.0f);
    EXPECT_EQ(inputMuteDone.load(), 1);

    // After settling, the Fast mean square is that of the sine (A-weighting is 0 dB at 1 kHz).
    device->step(3 * 48000);
    double sum = 0.0;
    const int reads = 50;
    for (int k = 0; k < reads; ++k) {
        // 960 samples are 20 ms, so the 50 reads span one second and average out the ripple the
        // time weighting leaves.
        device->step(960);
        sum += splTimeWeightedMeanSquare.load();
    }
    // -20 dBFS is a peak of 0.1, and a sine's mean square is half its squared peak: 0.005. The
    // 0.05 dB tolerance below allows about 1.2 % either way.
    const double expected = 0.01 / 2.0;
    EXPECT_NEAR(10.0 * std::log10(sum / reads / expected), 0.0, 0.05);
    EXPECT_EQ(gOvers, 0);

    AvHelper::shutdownAudioUnit();
    platform::setCurrentAudioDevice(nullptr);
    platform::setLogEcho(true);
}

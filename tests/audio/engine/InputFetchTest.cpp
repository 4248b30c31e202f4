// The input readers: start-up mute, fetch priority, polarity, channel mapping, the 8.24
// conversion, bounded copies and the calibration offset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/RemoteAudio.h"
#include "platform/Log.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/VirtualAudioDevice.h"

namespace {

// A remote link with values a test sets directly. Its 16-bit and 32-bit samples are unrelated, so
// a result shows which of the two a reader asked for.
class FakeFeed : public RemoteAudioFeed {
public:
    bool running() const override { return isRunning; }
    int32_t nextSample32() override { return sample32; }
    int16_t nextSample16() override { return sample16; }
    float calOffsetDb() const override { return offset; }
    void scheduleBufferClean(float seconds) override { cleanAfter = seconds; }
    bool isRunning = true;
    int32_t sample32 = 0x00400000;  // 0.25
    int16_t sample16 = -1234;
    float offset = 97.5f;
    // Negative means no clean was asked for; a test passes a positive number of seconds.
    float cleanAfter = -1.0f;
};

class InputFetchTest : public ::testing::Test {
protected:
    // The count and the flag both go back to zero, so every test starts with the whole mute still
    // ahead. A test that wants real samples at once calls passMute first.
    void SetUp() override {
        inputMuteCount = 0;
        inputMuteDone = 0;
        resetCalibrationState();
        resetAccessoryState();
        resetAudioState();
        maxInputChannels = 2;
        setRemoteAudioFeed(nullptr);
    }
    // The feeds are locals of the test bodies and already gone here, so the pointer must not
    // outlive them. The mute is left finished so that whatever runs next in this process gets real
    // samples.
    void TearDown() override {
        setRemoteAudioFeed(nullptr);
        inputMuteDone = 1;
        activeCalReversePolarity = 0;
        activeCalMappedChannel = 0;
    }
    // Sets the pair as a completed mute leaves it, the same end state the first test reaches by
    // fetching.
    static void passMute() {
        inputMuteCount = kInputMuteSamples;
        inputMuteDone = 1;
    }
};

}  // namespace

// One counter serves all four readers: each is called for a quarter of the 20,000 fetches, and the
// mute ends on their total.
TEST_F(InputFetchTest, FirstTwentyThousandFetchesOfAllReadersAreSilent) {
    const int16_t stereo[2] = {1000, 2000};
    // 0.5 in 8.24, and the stereo samples are non-zero too, so a zero result can only be the mute.
    const int32_t fixed[1] = {0x00800000};
    int nonZero = 0;
    for (int call = 1; call <= kInputMuteSamples; ++call) {
        float v = 0;
        switch (call % 4) {
        case 0:
            v = inputSampleInt16(stereo, 0);
            break;
        case 1:
            v = inputSampleInt16Right(stereo, 0);
            break;
        case 2:
            v = inputSampleFixed824(fixed, 0);
            break;
        case 3:
            v = inputSampleFixed824Mapped(fixed, fixed, 0);
            break;
        }
        // Counted rather than asserted on each call, so a broken mute gives one failure and not
        // thousands.
        nonZero += v != 0;
    }
    EXPECT_EQ(nonZero, 0);
    // The last muted fetch sets the flag itself, and the count stops exactly at the limit.
    EXPECT_EQ(inputMuteDone.load(), 1);
    EXPECT_EQ(inputMuteCount.load(), kInputMuteSamples);
    EXPECT_EQ(inputSampleInt16(stereo, 0), 1000) << "call 20,001 is real";
    // A later unit is not muted again.
    AvHelper::shutdownAudioUnit();
    EXPECT_EQ(inputSampleInt16Right(stereo, 0), 2000);
}

TEST_F(InputFetchTest, RemoteAudioComesFirstAndDoesNotUseUpTheMute) {
    FakeFeed feed;
    setRemoteAudioFeed(&feed);
    // Reversed polarity must leave the remote samples alone, yet show on the local sample at the
    // end, where 1000 comes back as -1000.
    activeCalReversePolarity = 1;
    const int16_t stereo[2] = {1000, 2000};
    const int32_t fixed[1] = {0x00800000};
    // More fetches than the mute is long. If remote samples counted towards it, the mute would be
    // over before the local input is first read.
    for (int i = 0; i < 30000; ++i) {
        ASSERT_EQ(inputSampleInt16(stereo, 0), -1234) << "no polarity on remote samples";
        // While remote audio runs, the right 16-bit reader gives silence, not the feed's sample.
        ASSERT_EQ(inputSampleInt16Right(stereo, 0), 0);
        // 0x00400000 / 2^24 = 0.25 comes from the feed; the local buffer would give 0.5.
        ASSERT_FLOAT_EQ(inputSampleFixed824(fixed, 0), 0.25f);
        ASSERT_FLOAT_EQ(inputSampleFixed824Mapped(fixed, fixed, 0), 0.25f);
    }
    EXPECT_FLOAT_EQ(currentInputCalOffsetDb(), 97.5f);
    scheduleWirelessBufferClean(1.0f);
    EXPECT_EQ(feed.cleanAfter, 1.0f);
    // The feed stays attached but stopped, which is enough to send the readers back to the local
    // input, with the full mute still to serve.
    feed.isRunning = false;
    int nonZero = 0;
    for (int i = 0; i < kInputMuteSamples; ++i) nonZero += inputSampleInt16(stereo, 0) != 0;
    EXPECT_EQ(nonZero, 0);
    EXPECT_EQ(inputSampleInt16(stereo, 0), -1000);
}

TEST_F(InputFetchTest, WithoutALinkNothingIsRemote) {
    EXPECT_FALSE(isRemoteAudioRunning());
    EXPECT_EQ(remoteAudioNextSample16(), 0);
    EXPECT_EQ(remoteAudioNextSample32(), 0);
    EXPECT_EQ(remoteCalOffsetDb(), 0.0f);
    scheduleWirelessBufferClean(1.0f);  // nothing to empty
    FakeFeed feed;
    setRemoteAudioFeed(&feed);
    // An offset that is not finite or is far out of range reads as 0 dB, so it cannot spoil the
    // levels it is added to. The -150 below is still accepted as it is.
    for (float bad : {NAN, INFINITY, 250.0f, -1e6f}) {
        feed.offset = bad;
        EXPECT_EQ(remoteCalOffsetDb(), 0.0f) << bad;
    }
    feed.offset = -150.0f;
    EXPECT_EQ(remoteCalOffsetDb(), -150.0f);
}

TEST_F(InputFetchTest, ChannelSelectionAndPolarity) {
    passMute();
    // Two interleaved frames: (-32768, 300) and (11, 22).
    const int16_t stereo[4] = {-32768, 300, 11, 22};
    EXPECT_EQ(inputSampleInt16(stereo, 0), -32768);
    activeCalChannel = 1;
    // The index counts frames, not samples: frame 1, channel 1 is element 2 * 1 + 1 = 3.
    EXPECT_EQ(inputSampleInt16(stereo, 1), 22);
    activeCalReversePolarity = 1;
    activeCalChannel = 0;
    // The negation, 32768, does not fit in 16 bits, so this one value is kept instead of wrapping
    // or failing.
    EXPECT_EQ(inputSampleInt16(stereo, 0), -32768) << "-32768 stays -32768";
    // The right reader takes the second sample of the frame even though channel 0 is selected.
    EXPECT_EQ(inputSampleInt16Right(stereo, 0), -300);
    const int32_t fixed[1] = {0x00800000};
    EXPECT_FLOAT_EQ(inputSampleFixed824(fixed, 0), -0.5f);
}

TEST_F(InputFetchTest, FixedPointConversion) {
    passMute();
    struct Case {
        // Unsigned because a pattern such as 0xFF000000 does not fit int32_t, and brace
        // initialisation rejects a narrowing constant.
        uint32_t bits;
        float value;
    };
    // The signed value is divided by 2^24: 0xFF000000 is -16777216 and gives -1. 0x7FFFFFFF is
    // just under 128, but a float holds only 24 significant bits, so it rounds to exactly 128.
    for (const Case c : {Case{0x00800000u, 0.5f}, Case{0xFF000000u, -1.0f}, Case{0xFFFFFFFFu, -std::ldexp(1.0f, -24)},
                         Case{0x01000000u, 1.0f}, Case{0x7FFFFFFFu, 128.0f}, Case{0x80000000u, -128.0f}}) {
        const int32_t a = int32_t(c.bits);
        EXPECT_EQ(fixed824ToFloat(a), c.value) << std::hex << c.bits;
        EXPECT_EQ(inputSampleFixed824(&a, 0), c.value) << std::hex << c.bits;
    }
}

TEST_F(InputFetchTest, MappedChannelAndMultiplexer) {
    passMute();
    // Each row holds its own number plus one, so the value read names the row: 4 << 20 can only be
    // row 3.
    for (int row = 0; row < kInputChannelRows; ++row) inputChannelBuffers[row][5] = (row + 1) << 20;
    const int32_t left[8] = {0, 0, 0, 0, 0, 0x00012345, 0, 0};
    const int32_t right[8] = {0, 0, 0, 0, 0, 0x00100000, 0, 0};
    struct Case {
        int channel, mapped;
        int32_t expected;
    };
    // A mapping of -1 reads the left or right buffer by channel, 0 to 7 reads that row, and 8 and
    // 9 fall back to row 0.
    for (const Case c : {Case{0, -1, 0x00012345}, Case{1, -1, 0x00100000}, Case{0, 3, 4 << 20}, Case{0, 7, 8 << 20},
                         Case{0, 0, 1 << 20}, Case{0, 9, 1 << 20}, Case{0, 8, 1 << 20}}) {
        activeCalChannel = c.channel;
        activeCalMappedChannel = c.mapped;
        EXPECT_EQ(inputSampleFixed824Mapped(left, right, 5), fixed824ToFloat(c.expected))
            << c.channel << " " << c.mapped;
    }
    // The multiplexer running on a 4-channel input picks the row, whatever the mapping.
    maxInputChannels = 4;
    muxRunningForInput = 1;
    activeCalChannel = 0;
    for (int m : {-1, 3, 9}) {
        activeCalMappedChannel = m;
        muxCurrentChannel = 2;
        EXPECT_EQ(inputSampleFixed824Mapped(left, right, 5), fixed824ToFloat(3 << 20)) << m;
        // A multiplexer channel without a row of its own also falls back to row 0.
        muxCurrentChannel = 8;
        EXPECT_EQ(inputSampleFixed824Mapped(left, right, 5), fixed824ToFloat(1 << 20)) << m;
    }
    // On two channels the multiplexer does not apply.
    maxInputChannels = 2;
    // The multiplexer is still marked as running on channel 8, which would read row 0; the mapping
    // to row 3 decides instead.
    activeCalMappedChannel = 3;
    EXPECT_EQ(inputSampleFixed824Mapped(left, right, 5), fixed824ToFloat(4 << 20));
    // 0x45 is the low byte of left[5], 0x00012345. The fetch just made returned row 3, whose low
    // byte is 0, so this is not the low byte of the returned sample.
    EXPECT_EQ(lastSampleLowByte.load(), 0x45);
}

TEST_F(InputFetchTest, CopiesAreBoundedToTheBuffers) {
    // A 20,000-frame 16-bit render copies 16,384 frames (inputCopyBuffer's capacity).
    std::vector<int16_t> big(2 * 20000, 7);
    platform::AudioBufferList list;
    list.numberBuffers = 1;
    // Channels, size in bytes, data: 40,000 samples of two bytes each.
    list.buffers[0] = {2, uint32_t(big.size() * 2), big.data()};
    EXPECT_EQ(copyInputBuffer16(&list, 20000), uint32_t(kInputCopyBufferFrames));
    // The last slot is written, so the copy fills the whole buffer and stops there.
    EXPECT_EQ(inputCopyBuffer[kInputCopyBufferSamples - 1], 7);
    // A buffer smaller than the frame count is not read past its end.
    std::vector<int16_t> small(2 * 10, 5);
    list.buffers[0] = {2, uint32_t(small.size() * 2), small.data()};
    // 20 samples are 40 bytes, and at 4 bytes a stereo frame that is 10 frames, whatever the
    // caller asked for.
    EXPECT_EQ(copyInputBuffer16(&list, 960), 10u);

    // One 8.24 buffer fills rows 0 and 1 alike; two fill their own rows.
    std::vector<int32_t> a(960, 0x111), b(960, 0x222);
    list.numberBuffers = 1;
    list.buffers[0] = {1, 960 * 4, a.data()};
    EXPECT_EQ(copyInputBuffers824(&list, 960), 960u);
    EXPECT_EQ(inputChannelBuffers[0][959], 0x111);
    EXPECT_EQ(inputChannelBuffers[1][959], 0x111);
    list.numberBuffers = 2;
    list.buffers[1] = {1, 960 * 4, b.data()};
    copyInputBuffers824(&list, 960);
    EXPECT_EQ(inputChannelBuffers[1][0], 0x222);
}

TEST_F(InputFetchTest, CalibrationOffsetByRange) {
    activeCalLowCal = 90.0;
    activeCalLowOffset = 1.5;
    activeCalHighCal = 110.0;
    activeCalHighOffset = -2.0;
    // The offset is the nominal figure plus its correction: 90 + 1.5 = 91.5 for range 0, 110 - 2 =
    // 108 for the others. Ranges 1 and 2 share the high pair.
    for (const auto& [range, expected] : {std::pair{0, 91.5f}, std::pair{1, 108.0f}, std::pair{2, 108.0f}}) {
        currentMicRange = range;
        EXPECT_FLOAT_EQ(currentInputCalOffsetDb(), expected) << range;
    }
}

TEST_F(InputFetchTest, StoredInputPlaysOnlyWhenEnabledAndLoops) {
    passMute();
    // Handed over through storedInputSamples and given up by clearStoredInputBuffer at the end, so
    // it is not deleted here.
    auto* samples = new double[3]{0.5, -0.25, 2.0};
    storedInputSamples = samples;
    storedInputLength = 3;
    storedInputLoaded = 1;
    storedInputName = "test";
    const int16_t stereo[2] = {10, 20};
    // This fetch must not move the stored position either, as the next one expects the first
    // stored sample.
    EXPECT_EQ(inputSampleInt16(stereo, 0), 10) << "inert until enabled";
    storedInputEnabled = 1;
    // 0.5 of 32768 is 16384 and -0.25 is -8192; 2.0 would be 65536 and is held at 32767.
    EXPECT_EQ(inputSampleInt16(stereo, 0), 16384);
    EXPECT_EQ(inputSampleInt16(stereo, 0), -8192);
    EXPECT_EQ(inputSampleInt16(stereo, 0), 32767) << "saturates";
    // Taking the third of three samples wraps the position at once, not on the next fetch.
    EXPECT_EQ(storedInputLoops.load(), 1);
    EXPECT_EQ(storedInputPos.load(), 0);
    EXPECT_EQ(inputSampleInt16Right(stereo, 0), 20) << "the right reader has no stored step";
    const int32_t fixed[1] = {0};
    // The 8.24 reader shares the position with the 16-bit one and returns the stored value
    // unconverted in place of the buffer's zero.
    EXPECT_FLOAT_EQ(inputSampleFixed824(fixed, 0), 0.5f) << "as is, from the start again";
    // Switched off before the buffer goes, so that no reader is still playing from it.
    storedInputEnabled = 0;
    clearStoredInputBuffer();
    EXPECT_EQ(storedInputLoaded.load(), 0);
    EXPECT_EQ(storedInputSamples.load(), nullptr);
    EXPECT_TRUE(storedInputName.isEmpty());
}

// pullInputChannels inside a duplex unit's input callback, on the stepped virtual device.
namespace {
// The callbacks are registered with a null context, so the frame count comes back through this
// global.
uint32_t gPulled = 0;
// The buffer list is ignored: pullInputChannels fetches the audio with the flags, time stamp and
// bus it is given.
int32_t pullCallback(void*, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts,
                     uint32_t bus, uint32_t frames, platform::AudioBufferList*) {
    gPulled = pullInputChannels(flags, ts, bus, frames);
    return 0;
}
int32_t silentOutput(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t, uint32_t,
                     platform::AudioBufferList*) {
    return 0;
}
}  // namespace

TEST_F(InputFetchTest, PullInputChannelsFillsTheRowsOfTheDevice) {
    platform::setLogEcho(false);
    auto dev = std::make_shared<platform::VirtualAudioDevice>();
    // A stepped device moves only when step is called, so the number of frames pulled is exact.
    dev->setPacing(platform::VirtualAudioDevice::Pacing::Stepped);
    dev->setTone(1000.0, -6.0);
    platform::setCurrentAudioDevice(dev);
    platform::AudioSession::sharedInstance().reset();
    AvHelper::resetForTesting();
    struct Case {
        int bitMode, channels;
    };
    for (const Case c : {Case{1, 1}, Case{1, 3}, Case{0, 1}}) {
        dev->setInputPorts({platform::VirtualAudioDevice::makePort(platform::kAudioPortUSBAudio, "Box", "usb",
                                                                   c.channels)});
        audioBitMode24 = c.bitMode;
        // A marker in every row, so that a zero after set-up proves the rebuild cleared it.
        for (int row = 0; row < kInputChannelRows; ++row) inputChannelBuffers[row][100] = 0x7777;
        // 0.005 s at 48 kHz is 240 frames, the size of the step below.
        AvHelper::setBufferDuration(0.005f);
        ASSERT_NE(AvHelper::SetupRemoteIOcallBackInput({&pullCallback, nullptr}, {&silentOutput, nullptr}, 48000.0,
                                                       c.bitMode),
                  nullptr);
        EXPECT_EQ(inputChannelBuffers[5][100], 0) << "rows cleared on rebuild";
        audioBitMode24 = c.bitMode;  // the builder leaves it; shutdown clears it
        ASSERT_TRUE(AvHelper::startAudioUnit());
        gPulled = 0;
        dev->step(240);
        EXPECT_EQ(gPulled, 240u);
        if (c.bitMode) {
            EXPECT_NE(inputChannelBuffers[0][100], 0);
            // At least two rows are filled: one channel goes to rows 0 and 1, three channels go to
            // rows 0 to 2. The device plays the same tone on each channel.
            for (int row = 1; row < std::max(2, c.channels); ++row)
                EXPECT_EQ(inputChannelBuffers[row][100], inputChannelBuffers[0][100]) << row;
        } else {
            EXPECT_NE(inputCopyBuffer[200], 0);
            // Elements 200 and 201 are the two sides of frame 100, so the single channel is on
            // both.
            EXPECT_EQ(inputCopyBuffer[200], inputCopyBuffer[201]);
        }
        // Shut down inside the loop, so that the next case builds a unit for its own bit mode and
        // channel count.
        AvHelper::shutdownAudioUnit();
    }
    // Replaces the stepped device, which would deliver nothing to a test that does not step it.
    platform::setCurrentAudioDevice(std::make_shared<platform::VirtualAudioDevice>());
    platform::setLogEcho(true);
}

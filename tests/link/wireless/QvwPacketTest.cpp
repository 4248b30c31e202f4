// Packet bytes against hand-checked wire images, and the stream cutter fed whole and split.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "support/sound/SteppedAudio.h"
#include "support/files/TempDataDir.h"
#include "audio/calibration/Calibrations.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "core/hub/GeneratorPanel.h"
#include "link/wireless/QvwPacket.h"
#include "link/wireless/QvwPacketReader.h"
#include "platform/Defaults.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the bytes out, so the result stays valid after the packet is rebuilt or destroyed.
Bytes bytesOf(const QvwPacket& p) { return Bytes(p.data(), p.data() + p.dataLength()); }

// Takes the number from the caller, so stream tests can create gaps and restarts at will.
Bytes packet(uint32_t type, uint32_t number, const Bytes& payload = {}) {
    QvwPacket p;
    EXPECT_TRUE(p.build(type, number, payload.data(), payload.size()));
    return bytesOf(p);
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// All fields are 32-bit little-endian: magic word, total length, type, number, then the payload
// and a CRC-32. The fixed parts take 20 bytes, so the empty ack has length 0x14 and one payload
// byte makes it 0x15. The value 300 is cut to its low byte, 0x2C.
TEST(QvwPacket, WireImages) {
    EXPECT_EQ(packet(kQvwPacketAck, 7),
              (Bytes{0x45, 0x23, 0xAA, 0x55, 0x14, 0, 0, 0, 0xF5, 0, 0, 0, 7, 0, 0, 0, 0x89, 0x09, 0xE3, 0x8C}));
    EXPECT_EQ(packet(kQvwPacketUploadStart, 0, {uint8_t(300)}),
              (Bytes{0x45, 0x23, 0xAA, 0x55, 0x15, 0, 0, 0, 0xC8, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0xF3, 0x79, 0xFA, 0xC4}));
    EXPECT_EQ(packet(kQvwPacketUploadEnd, 0, {0, 0, 0, 0}),
              (Bytes{0x45, 0x23, 0xAA, 0x55, 0x18, 0, 0, 0, 0xCA, 0,    0,    0,
                     0,    0,    0,    0,    0,    0, 0, 0, 0xA2, 0x01, 0xC3, 0xE4}));

    // The audio builders number packets from a shared counter, so it is reset to make this packet
    // number 1 whatever ran before.
    QvwPacket::resetPacketNumber();
    QvwPacket a;
    const int16_t frames[] = {1, -1, 2, -2, 3, -3};
    // Three stereo frames go in, but only the first sample of each pair goes out: 1, 2, 3. That is
    // 6 payload bytes, so the length is 26, or 0x1A.
    ASSERT_TRUE(a.buildAudio16PacketLen(3, frames));
    EXPECT_EQ(bytesOf(a), (Bytes{0x45, 0x23, 0xAA, 0x55, 0x1A, 0, 0, 0, 3, 0,    0,    0,    1,
                                 0,    0,    0,    1,    0,    2, 0, 3, 0, 0xC2, 0xB7, 0x1D, 0x66}));

    QvwPacket::resetPacketNumber();
    QvwPacket s;
    // The payload is two NUL-terminated strings, the count 8 and eight 32-bit values. "Mic" takes
    // 4 bytes, the empty string 1, the count 4 and the values 32; with the fixed 20 the length is
    // 61, or 0x3D.
    ASSERT_TRUE(s.buildAudioSetup("Mic", "", {1, 2, 48000, 1234, 0, 2, 0, 0x0810}));
    EXPECT_EQ(bytesOf(s),
              (Bytes{0x45, 0x23, 0xAA, 0x55, 0x3D, 0, 0, 0, 2, 0, 0, 0,    1,    0,    0, 0,    0x4D, 0x69, 0x63, 0, 0,
                     8,    0,    0,    0,    1,    0, 0, 0, 2, 0, 0, 0,    0x80, 0xBB, 0, 0,    0xD2, 4,    0,    0, 0,
                     0,    0,    0,    2,    0,    0, 0, 0, 0, 0, 0, 0x10, 8,    0,    0, 0x94, 0x11, 0xCC, 0x5F}));
}

TEST(QvwPacket, ChecksumAgreesWithZlib) {
    EXPECT_EQ(QvwPacket::checksumFor(reinterpret_cast<const uint8_t*>("abc"), 3), 0x352441C2u);
    EXPECT_EQ(QvwPacket::checksumFor(nullptr, 0), 0u);
    // A fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 rng(7);
    for (size_t len : {1u, 3u, 255u, 4096u, 32783u}) {
        Bytes b(len);
        for (auto& v : b) v = uint8_t(rng());
        EXPECT_EQ(QvwPacket::checksumFor(b.data(), len), crc32(0, b.data(), uInt(len))) << len;
    }
}

TEST(QvwPacket, AudioLimitsAndCopy) {
    // Both buffers hold one sample or frame more than the limit, so even the calls that must be
    // refused are given valid memory. The 16-bit input has two values per frame, the 24-bit input
    // one per sample.
    std::vector<int32_t> s32(kQvwMaxSamples32 + 1, 0x123456);
    std::vector<int16_t> s16(2 * (kQvwMaxSamples16 + 1), -2);
    QvwPacket::resetPacketNumber();
    QvwPacket p;
    EXPECT_FALSE(p.buildAudio24PacketLen(kQvwMaxSamples32 + 1, s32.data()));
    EXPECT_FALSE(p.buildAudio16PacketLen(kQvwMaxSamples16 + 1, s16.data()));
    EXPECT_EQ(qvwPacketCounter, 0u);  // a refused packet takes no number

    ASSERT_TRUE(p.buildAudio16PacketLen(kQvwMaxSamples16, s16.data()));
    // Each frame adds 2 bytes to the fixed 20, so the length is even and the fullest packet stops
    // one byte short of the limit.
    EXPECT_EQ(p.dataLength(), kQvwMaxPacketBytes - 1);
    ASSERT_TRUE(p.buildAudio24PacketLen(kQvwMaxSamples32, s32.data()));
    EXPECT_EQ(p.dataLength(), 20u + 4 * kQvwMaxSamples32);
    // Two packets were accepted after the two refusals, so the number is 2.
    EXPECT_EQ(p.packetNumber(), 2u);

    Bytes big(kQvwMaxPayloadBytes + 1);
    // One byte over the payload limit is refused, and the call below with one byte less fills the
    // packet exactly.
    EXPECT_FALSE(p.build(kQvwPacketUploadChunk, 0, big.data(), big.size()));
    ASSERT_TRUE(p.build(kQvwPacketUploadChunk, 0, big.data(), big.size() - 1));
    EXPECT_EQ(p.dataLength(), kQvwMaxPacketBytes);
    auto copy = QvwPacket::initAsCopyOf(p);  // the longest packet fits the copy
    EXPECT_EQ(bytesOf(*copy), bytesOf(p));
}

// Appends zlib's CRC-32 of everything before it, little-endian.
Bytes sealed(Bytes b) {
    // The length field inside `b` must already count the 4 bytes added here. The first image below
    // has 45 bytes before sealing and states 0x31, which is 49.
    const uint32_t c = uint32_t(crc32(0, b.data(), uInt(b.size())));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(c >> (8 * i)));
    return b;
}

// The set-up of this device: the hub's input-source text and the current profile's
// compensation file, as the link's peer reads them.
class DeviceSetupPacket : public ::testing::Test {
protected:
    void SetUp() override {
        device = useSteppedVirtualDevice();
        store = Calibrations::initWithFile();
        // The global only borrows the pointer; `store` owns the object. TearDown therefore clears
        // the global before it resets `store`.
        calibrationsStore = store.get();
        store->restoreCalibrationsForCurrentRoute();
        ASSERT_TRUE(store->currentCalibration());
        sharedGeneratorPanel = new GeneratorPanel;
        audioInputAvailable = 1;
        inputDeselected = 0;
        activeCalGainCanBeChanged = 0;
        // This text comes back as the first string of both set-up images.
        activeCalName = "Desk";
        // The images below contain packet numbers, so counting must start at 1 for each test.
        QvwPacket::resetPacketNumber();
    }
    void TearDown() override {
        delete sharedGeneratorPanel;
        sharedGeneratorPanel = nullptr;
        calibrationsStore = nullptr;
        store.reset();
        activeCalName.clear();
        audioInputAvailable = 0;
        micCompensationEnabled = 0;
        platform::setCurrentAudioDevice(nullptr);
    }
    // Declared first and so destroyed last, after the store and device that may still use the
    // directory.
    TempDataDir dir;
    std::shared_ptr<platform::VirtualAudioDevice> device;
    std::unique_ptr<Calibrations> store;
};

TEST_F(DeviceSetupPacket, TypesTwoAndThreeAgainstTheirWireImages) {
    // Parameter count 2, then 1 channel and 2 bytes per channel.
    const Bytes params = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0};
    // A full path is stored, but the image carries only the last part, "7001234.txt".
    store->currentCalibration()->compFilename = dir.file("Documents/public/calibration/7001234.txt");
    struct Case {
        const char* name;
        bool compensation;
        Bytes image;
    };
    // The order of the cases matters, as their images hold the packet numbers 1 and 2.
    const Case cases[] = {
        {"compensation on", true,
         sealed({0x45, 0x23, 0xAA, 0x55, 0x31, 0,   0,   0,   2,   0, 0, 0, 1, 0, 0, 0, 'D', 'e', 's', 'k', 0, '7', '0',
                 '0',  '1',  '2',  '3',  '4',  '.', 't', 'x', 't', 0, 2, 0, 0, 0, 1, 0, 0,   0,   2,   0,   0, 0})},
        // No compensation file: a lone NUL.
        {"compensation off", false, sealed({0x45, 0x23, 0xAA, 0x55, 0x26, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 'D',
                                            'e',  's',  'k',  0,    0,    2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be set before the packet is built, because the build decides whether the file name
        // goes in.
        platform::Defaults::standard().setInteger("compensationFiltersEnabled", c.compensation ? 1 : 0);
        QvwPacket p;
        // The caller passes only the parameters; the two strings in front of them are added during
        // the build.
        ASSERT_TRUE(p.initWithType(kQvwPacketAudioSetup, params.data(), params.size()));
        EXPECT_EQ(bytesOf(p), c.image);
        EXPECT_TRUE(QvwPacket::testChkSumFor(p.data(), p.dataLength(), p.chksum()));
    }

    // Audio: the bytes as they are, numbered on from the set-ups.
    const Bytes samples = {0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80};
    // The samples are 1, 32767 and -32768 in little-endian form, so both 16-bit extremes must pass
    // unchanged.
    QvwPacket a;
    ASSERT_TRUE(a.initWithType(kQvwPacketAudioData, samples.data(), samples.size()));
    EXPECT_EQ(bytesOf(a), sealed({0x45, 0x23, 0xAA, 0x55, 0x1A, 0,    0,    0,    3,    0,    0,
                                  0,    3,    0,    0,    0,    0x01, 0x00, 0xFF, 0x7F, 0x00, 0x80}));

    // Any other type: a number and nothing written; too long: refused without a number.
    QvwPacket other;
    // Success here does not mean there is something to send: the call returns true while
    // dataLength() is 0.
    ASSERT_TRUE(other.initWithType(kQvwPacketAck, nullptr, 0));
    EXPECT_EQ(other.packetNumber(), 4u);
    EXPECT_EQ(other.dataLength(), 0u);
    const Bytes big(kQvwMaxPayloadBytes + 1, 0);
    EXPECT_FALSE(a.initWithType(kQvwPacketAudioData, big.data(), big.size()));
    EXPECT_FALSE(a.initWithType(kQvwPacketAudioSetup, big.data(), big.size()));
    EXPECT_EQ(qvwPacketCounter, 4u);
}

// A stream and what the cutter makes of it: numbers of the packets handed on, skips left.
struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<uint32_t> numbers;
    // A skip is one stray byte, one packet with a bad checksum, one bad length or one gap in the
    // numbers. For a 20-byte ack with a bad length, magic word and length go as one skip and the
    // other 12 bytes one by one, which gives 1 + 12.
    int skips;
    size_t leftOver;
};

Bytes withLength(Bytes b, uint32_t len) {
    // Overwrites bytes 4 to 7 and leaves the checksum stale. The length is judged first, so 40000
    // is rejected at once instead of being waited for, and 12 is rejected as less than the fixed
    // 20 bytes.
    QvwPacket::addUint32(len, b.data() + 4);
    return b;
}

Bytes flipped(Bytes b, size_t at) {
    // XOR with 1 changes the byte whatever its value, so the checksum is sure to fail.
    b[at] ^= 0x01;
    return b;
}

std::vector<StreamCase> streamCases() {
    const Bytes ack1 = packet(kQvwPacketAck, 1);
    const Bytes data = packet(kQvwPacketAudioData, 2, {1, 0, 2, 0});
    // A type the reader has no special meaning for is still handed on if its checksum holds, as
    // the "merged" case expects.
    const Bytes unknown = packet(0x77, 3, Bytes(40, 0xEE));
    return {
        {"strays", cat({{9, 8, 7}, ack1}), {1}, 3, 0},
        {"merged", cat({ack1, data, unknown}), {1, 2, 3}, 0, 0},
        {"oversized", cat({withLength(ack1, 40000), data}), {2}, 1 + 12, 0},
        {"too short then good", cat({withLength(ack1, 12), data}), {2}, 1 + 12, 0},
        // The last three bytes could begin a magic word, so they wait.
        {"oversized alone", withLength(ack1, 40000), {}, 1 + 9, 3},
        {"flipped payload byte", flipped(data, 17), {}, 1, 0},
        {"flipped checksum", flipped(ack1, 19), {}, 1, 0},
        {"gap", cat({packet(kQvwPacketAck, 1), packet(kQvwPacketAck, 2), packet(kQvwPacketAck, 4)}), {1, 2, 4}, 1, 0},
        {"restart is no gap", cat({packet(kQvwPacketAck, 5), packet(kQvwPacketAck, 1)}), {5, 1}, 0, 0},
        {"incomplete waits", Bytes(data.begin(), data.end() - 1), {}, 0, data.size() - 1},
    };
}

std::pair<std::vector<uint32_t>, QvwPacketReader*> feed(QvwPacketReader& r, const Bytes& s, size_t chunk) {
    std::vector<uint32_t> got;
    for (size_t at = 0; at < s.size(); at += chunk) {
        // The last piece may be shorter than `chunk`. Packets are drained after each append, so
        // the buffer holds only an unfinished tail when the next piece arrives.
        r.append(s.data() + at, std::min(chunk, s.size() - at));
        while (auto p = r.next()) got.push_back(p->number);
    }
    return {got, &r};
}

TEST(QvwPacket, CompressedAudioFitsOrGoesOutRaw) {
    // Noise barely compresses: the longest packet then goes out raw, never past the limit.
    std::mt19937 rng(7);
    std::vector<int16_t> frames(2 * kQvwMaxSamples16);
    for (auto& v : frames) v = int16_t(rng());
    // A constant signal compresses well, so this is the case that must go out compressed.
    std::vector<int16_t> quiet(2 * kQvwMaxSamples16, 3);
    // The flag is global and is cleared at the end, because other tests expect uncompressed audio.
    qvwCompressionFlag.store(kQvwCompressedBit);
    struct Case {
        const std::vector<int16_t>* frames;
        uint32_t typeWord;
    };
    // The type word 0x1003 is audio type 3 with the compressed bit set; a plain 3 means the
    // builder fell back to raw samples.
    for (const Case c : {Case{&frames, 3}, Case{&quiet, 0x1003}}) {
        QvwPacket p;
        ASSERT_TRUE(p.buildAudio16PacketLen(kQvwMaxSamples16, c.frames->data()));
        EXPECT_LE(p.dataLength(), kQvwMaxPacketBytes);
        EXPECT_EQ(QvwPacket::uInt32FromData(p.data() + 8), c.typeWord);
        QvwPacketReader r;
        r.append(p.data(), p.dataLength());
        const auto got = r.next();
        ASSERT_TRUE(got.has_value());
        if (c.typeWord == 3) {
            EXPECT_EQ(p.dataLength(), 20u + 2 * kQvwMaxSamples16);
        } else {
            // Compressed audio starts with two 32-bit words: the frame count and the compressed
            // size. Those 8 bytes and the fixed 20 make the 28 added below.
            EXPECT_EQ(QvwPacket::uInt32FromData(got->payload.data()), uint32_t(kQvwMaxSamples16));
            EXPECT_EQ(QvwPacket::uInt32FromData(got->payload.data() + 4) + 28, p.dataLength());
        }
    }
    qvwCompressionFlag.store(0);
}

TEST(QvwPacketReader, StreamTableWholeAndSplit) {
    for (const auto& c : streamCases()) {
        // However the stream is cut, the packets, skips and leftover bytes must be the same.
        // Pieces of 1, 3 and 7 bytes also split the magic word and the other header fields.
        for (size_t chunk : {c.stream.size(), size_t(1), size_t(3), size_t(7)}) {
            if (chunk == 0) continue;
            QvwPacketReader r;
            auto [got, _] = feed(r, c.stream, chunk);
            EXPECT_EQ(got, c.numbers) << c.name << " chunk " << chunk;
            EXPECT_EQ(r.skips(), c.skips) << c.name << " chunk " << chunk;
            EXPECT_EQ(r.buffered(), c.leftOver) << c.name << " chunk " << chunk;
        }
    }
}

TEST(QvwPacketReader, PayloadGapAndResync) {
    QvwPacketReader r;
    const Bytes s = cat({packet(kQvwPacketAck, 1), packet(kQvwPacketAck, 2),
                         packet(kQvwPacketAudioData | kQvwCompressedBit, 4, {5, 6, 7})});
    r.append(s.data(), s.size());
    // Taking packets 1 and 2 makes the reader expect 3, so packet 4 shows up as a gap but is still
    // handed on.
    r.next();
    r.next();
    auto p = r.next();
    ASSERT_TRUE(p);
    // type() leaves out the compressed bit, which compressed() reports instead. The payload comes
    // through as sent, not unpacked.
    EXPECT_EQ(p->type(), kQvwPacketAudioData);
    EXPECT_TRUE(p->compressed());
    EXPECT_EQ(p->payload, (Bytes{5, 6, 7}));
    EXPECT_EQ(r.lastGapExpected(), 3u);
    EXPECT_EQ(r.lastGapReceived(), 4u);

    // After a corrupt packet empties the buffer, the next one is taken again.
    const Bytes bad = flipped(packet(kQvwPacketAck, 5), 10);
    r.append(bad.data(), bad.size());
    EXPECT_FALSE(r.next());
    const Bytes good = packet(kQvwPacketAck, 6);
    r.append(good.data(), good.size());
    auto q = r.next();
    ASSERT_TRUE(q);
    // Number 5 was lost with the corrupt packet, and the gap does not hold back number 6.
    EXPECT_EQ(q->number, 6u);
}

TEST(QvwPacketReader, OverflowEmptiesAndRecovers) {
    QvwPacketReader r;
    // Leaves 2 bytes free for a 20-byte ack. next() is not called in between, so the zeros are
    // still buffered when the ack arrives.
    Bytes junk(QvwPacketReader::kCapacity - 2, 0);
    r.append(junk.data(), junk.size());
    const Bytes ack = packet(kQvwPacketAck, 1);
    r.append(ack.data(), ack.size());  // would overflow: emptied, the new bytes kept
    EXPECT_LE(r.buffered(), QvwPacketReader::kCapacity);
    auto p = r.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->number, 1u);
}

}  // namespace

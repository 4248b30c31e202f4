/*
 * Lays out link packets in a fixed buffer and computes their checksums. Each builder checks its
 * size first, because the steps after that have no bounds checks: writeHeader sets the fields and
 * rewinds the write index, appendBytes and addUint32ToData move it on, and finish adds the
 * checksum. The audio builders copy samples to a per-thread staging buffer, try buildCompressed,
 * and send the staged bytes raw if it declines. Numbers come from one counter shared by all
 * packets and are taken after the size checks, so a refused packet leaves no gap for the receiver
 * to report.
 */
#include "link/wireless/QvwPacket.h"

#include <array>
#include <cstring>

#include <lzo/lzo1x.h>

#include <QFileInfo>

#include "audio/calibration/Calibrations.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "platform/Log.h"

namespace {

// LZO's worst-case growth of the largest packet.
constexpr size_t kCompressBufferBytes = 34904;

// Compression buffers, made once per thread that builds audio packets.
struct CompressBuffers {
    // LZO can grow n bytes to n + n/16 + 67. The largest input here is 2 * 16383 = 32766 bytes,
    // which gives at most 32766 + 2047 + 67 = 34880 and fits.
    std::unique_ptr<uint8_t[]> out{new uint8_t[kCompressBufferBytes]};
    std::unique_ptr<uint8_t[]> work{new uint8_t[LZO1X_1_MEM_COMPRESS]};
    // Sized for 16-bit audio, 32766 bytes; the 32-bit form needs 4 * 8191 = 32764 and fits as
    // well. Raising either sample limit means checking this again.
    std::unique_ptr<uint8_t[]> staging{new uint8_t[2 * kQvwMaxSamples16]};
};
// The reference belongs to the calling thread; the next audio packet built on that thread
// overwrites the contents.
CompressBuffers& compressBuffers() {
    thread_local CompressBuffers b;
    return b;
}
uint32_t qvwCompressLogCounter = 0;

// Entry i is byte i after eight steps of the bit-reflected CRC. For i = 0x80, seven shifts bring
// it to 1 and the eighth yields 0xEDB88320. Built on first use, which C++ makes safe between
// threads.
const std::array<uint32_t, 256>& crcTable() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

QvwPacket::QvwPacket() : data_(new uint8_t[kQvwPacketBufferBytes]()) {}

// Copies only the dataLength_ bytes in use. A source emptied by clearMem has length 0 and no
// buffer, and its copy keeps a fresh zeroed one.
std::unique_ptr<QvwPacket> QvwPacket::initAsCopyOf(const QvwPacket& other) {
    auto p = std::make_unique<QvwPacket>();
    p->dataLength_ = other.dataLength_;
    p->packetNumber_ = other.packetNumber_;
    p->packetType_ = other.packetType_;
    p->chksum_ = other.chksum_;
    p->dataIndex_ = other.dataIndex_;
    p->calString_ = other.calString_;
    p->compFilepath_ = other.compFilepath_;
    if (other.data_ && other.dataLength_ <= kQvwPacketBufferBytes)
        std::memcpy(p->data_.get(), other.data_.get(), other.dataLength_);
    return p;
}

// Writes byte by byte, so neither the host's byte order nor the alignment of p matters: 0x55AA2345
// becomes 45 23 AA 55.
void QvwPacket::addUint32(uint32_t v, uint8_t* p) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

uint32_t QvwPacket::uInt32FromData(const uint8_t* p) {
    // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Starts from all ones and returns the complement; the low byte of the running value, mixed with
// the next byte, picks the table entry.
uint32_t QvwPacket::checksumFor(const uint8_t* bytes, size_t len) {
    if (len == 0) return 0;
    const auto& t = crcTable();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < len; ++i) c = t[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return ~c;
}

bool QvwPacket::testChkSumFor(const uint8_t* packet, uint32_t len, uint32_t expected) {
    // Without this, len - kWordSize would wrap to a huge unsigned length and the CRC would read
    // far past the packet.
    if (len < uint32_t(kWordSize)) return false;
    uint32_t got = checksumFor(packet, len - kWordSize);
    if (got == expected) return true;
    platform::logf("checksum failure for len=%d, %04x != %04x", int(len), got, expected);
    return false;
}

void QvwPacket::showBfrBytesor(const uint8_t* bytes, size_t len) {
    platform::logLine("Buffer Data:");
    for (size_t i = 0; i < len; ++i) platform::logf("%3d   %02x", int(i), bytes[i]);
}

void QvwPacket::showBytes() const {
    platform::logLine("Packet Data:");
    if (!data_) return;
    for (uint32_t i = 0; i < dataLength_ && i < kQvwPacketBufferBytes; ++i)
        platform::logf("%3d   %02x", int(i), data_[i]);
}

// Increments first, so the packet after a reset is number 1, which QvwPacketReader takes as a
// restart and not as a gap.
uint32_t QvwPacket::incrementPacketNumber() { return ++qvwPacketCounter; }
void QvwPacket::resetPacketNumber() { qvwPacketCounter = 0; }

void QvwPacket::clearMem() {
    data_.reset();
    dataLength_ = 0;
}

// Checks neither the buffer nor the index: writeHeader must have run since the last clearMem, and
// the caller must have checked the total size.
void QvwPacket::addUint32ToData(uint32_t v) {
    addUint32(v, data_.get() + dataIndex_);
    dataIndex_ += kWordSize;
}

// len is the whole packet, checksum included. The order of the four words is the wire format: the
// reader finds the length at offset 4, the type at 8 and the number at 12.
void QvwPacket::writeHeader(uint32_t len, uint32_t typeWord, uint32_t number) {
    if (!data_) data_.reset(new uint8_t[kQvwPacketBufferBytes]());
    dataLength_ = len;
    packetType_ = typeWord;
    packetNumber_ = number;
    dataIndex_ = 0;
    addUint32ToData(kQvwMagic);
    addUint32ToData(len);
    addUint32ToData(typeWord);
    addUint32ToData(number);
}

void QvwPacket::appendBytes(const uint8_t* bytes, size_t len) {
    // An empty payload may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (len) std::memcpy(data_.get() + dataIndex_, bytes, len);
    dataIndex_ += int32_t(len);
}

// Expects exactly dataLength_ - 4 bytes to have been written. With a 10-byte payload the length is
// 30, the CRC covers bytes 0 to 25 and is stored at 26 to 29.
void QvwPacket::finish() {
    chksum_ = checksumFor(data_.get(), dataLength_ - kWordSize);
    addUint32ToData(chksum_);
}

bool QvwPacket::build(uint32_t typeWord, uint32_t number, const uint8_t* payload, size_t len) {
    // The largest payload is 32787 - 20 = 32767 bytes.
    if (len > kQvwMaxPayloadBytes) return false;
    writeHeader(uint32_t(len) + kQvwHeaderBytes, typeWord, number);
    appendBytes(payload, len);
    finish();
    return true;
}

bool QvwPacket::buildAudioSetup(const QString& calString, const QString& compFileName,
                                const std::vector<uint32_t>& params) {
    // The count goes in front of the parameters: three of them make 4 * 4 = 16 bytes.
    std::vector<uint8_t> words(4 * (params.size() + 1));
    addUint32(uint32_t(params.size()), words.data());
    for (size_t i = 0; i < params.size(); ++i) addUint32(params[i], words.data() + 4 * (i + 1));
    return buildSetup(calString, compFileName, words.data(), words.size());
}

bool QvwPacket::buildSetup(const QString& calString, const QString& compFileName, const uint8_t* bytes, size_t len) {
    const QByteArray cal = calString.toUtf8();
    const QByteArray comp = compFileName.toUtf8();
    // Sizes are UTF-8 bytes, not characters. Texts of 3 and 5 bytes with 16 bytes of parameters
    // give 3 + 1 + 5 + 1 + 16 = 26, a packet of 46.
    const size_t payload = size_t(cal.size()) + 1 + size_t(comp.size()) + 1 + len;
    if (payload > kQvwMaxPayloadBytes) return false;
    calString_ = calString;
    compFilepath_ = compFileName;
    writeHeader(uint32_t(payload) + kQvwHeaderBytes, kQvwPacketAudioSetup, incrementPacketNumber());
    const uint8_t nul = 0;
    appendBytes(reinterpret_cast<const uint8_t*>(cal.constData()), size_t(cal.size()));
    appendBytes(&nul, 1);
    appendBytes(reinterpret_cast<const uint8_t*>(comp.constData()), size_t(comp.size()));
    appendBytes(&nul, 1);
    appendBytes(bytes, len);
    finish();
    return true;
}

bool QvwPacket::initWithType(uint32_t type, const uint8_t* bytes, size_t len) {
    if (type == kQvwPacketAudioData) {
        // build() checks this too, but by then its argument would already have taken a number from
        // the counter.
        if (len > kQvwMaxPayloadBytes) return false;
        return build(kQvwPacketAudioData, incrementPacketNumber(), bytes, len);
    }
    if (type == kQvwPacketAudioSetup) {
        const QString cal = sharedGeneratorPanel ? sharedGeneratorPanel->inputSourceText() : QString();
        return buildSetup(cal, QFileInfo(Calibrations::pathForCurrentCompFile()).fileName(), bytes, len);
    }
    // Other types have no payload of their own here: only the type and a number.
    packetType_ = type;
    // The buffer and dataLength_ keep whatever they held before.
    packetNumber_ = incrementPacketNumber();
    return true;
}

bool QvwPacket::buildAudio16PacketLen(int count, const int16_t* frames) {
    if (count < 0 || count > kQvwMaxSamples16) {
        platform::logf("too many samples, buildAudio16=%d", count);
        return false;
    }
    // Logs the first call and then one in 1024, counted over both audio builders together.
    const bool logNow = qvwCompressLogCounter++ % 1024 == 0;
    uint8_t* staging = compressBuffers().staging.get();
    for (int i = 0; i < count; ++i) {
        // Steps over the second channel's sample of each frame.
        const auto v = uint16_t(frames[2 * i]);
        staging[2 * i] = uint8_t(v);
        staging[2 * i + 1] = uint8_t(v >> 8);
    }
    if (buildCompressed(staging, 2 * size_t(count), uint32_t(count), logNow, "-Compressed16 %d bytes to %lu"))
        return true;
    if (logNow) platform::logf("-Uncompressed %d bytes", 2 * count);
    writeHeader(kQvwHeaderBytes + 2 * uint32_t(count), kQvwPacketAudioData, incrementPacketNumber());
    appendBytes(staging, 2 * size_t(count));
    finish();
    return true;
}

bool QvwPacket::buildCompressed(const uint8_t* bytes, size_t len, uint32_t count, bool logNow, const char* logFormat) {
    // Read for every packet, so a change of the flag applies from the next one. Each false return
    // comes before a number is taken, leaving it for the raw packet.
    if (qvwCompressionFlag.load() != kQvwCompressedBit) return false;
    CompressBuffers& b = compressBuffers();
    lzo_uint outLen = kCompressBufferBytes;
    const int rc = lzo1x_1_compress(bytes, len, b.out.get(), &outLen, b.work.get());
    if (rc != LZO_E_OK) {
        platform::logf("** err: compress failed %d", rc);
        return false;
    }
    if (logNow) platform::logf(logFormat, int(len), static_cast<unsigned long>(outLen));
    // Noise barely compresses: a packet that would be too long goes out raw.
    if (outLen + 28 > kQvwMaxPacketBytes) {
        platform::logf("** err: out_len = %d", int(outLen));
        return false;
    }
    // The 28 is the usual 20 plus two words, the sample count and the compressed size. 20000
    // compressed bytes make a packet of 20028, and 32759 is the most that fits. The type word
    // becomes 0x1003, whose upper bits QvwReceivedPacket::compressed() tests.
    writeHeader(uint32_t(outLen) + 28, kQvwPacketAudioData | kQvwCompressedBit, incrementPacketNumber());
    addUint32ToData(count);
    addUint32ToData(uint32_t(outLen));
    appendBytes(b.out.get(), outLen);
    finish();
    return true;
}

bool QvwPacket::buildAudio24PacketLen(int count, const int32_t* samples) {
    if (count < 0 || count > kQvwMaxSamples32) {
        platform::logf("too many samples, buildAudio24=%d", count);
        return false;
    }
    const bool logNow = qvwCompressLogCounter++ % 1024 == 0;
    uint8_t* staging = compressBuffers().staging.get();
    for (int i = 0; i < count; ++i) addUint32(uint32_t(samples[i]), staging + 4 * i);
    if (buildCompressed(staging, 4 * size_t(count), uint32_t(count), logNow, "-Compressed24 %d bytes to %lu"))
        return true;
    // At most 20 + 4 * 8191 = 32784 bytes. The type word is the same as for 16-bit audio, so the
    // packet itself does not say how wide its samples are.
    writeHeader(kQvwHeaderBytes + 4 * uint32_t(count), kQvwPacketAudioData, incrementPacketNumber());
    appendBytes(staging, 4 * size_t(count));
    finish();
    return true;
}

#pragma once
// One packet of the wireless link: magic word, length, type word, number, payload and a CRC-32
// (zlib's) of everything before it, all little-endian. Builders never write past the packet
// buffer: a request that would not fit is refused before any byte is written.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

enum QvwPacketType : uint32_t {
    kQvwPacketCalibration = 1,
    kQvwPacketAudioSetup = 2,
    kQvwPacketAudioData = 3,
    kQvwPacketAck = 0xF5,
    kQvwPacketUploadStart = 200,
    kQvwPacketUploadChunk = 201,
    kQvwPacketUploadEnd = 202,
};

inline constexpr uint32_t kQvwMagic = 0x55AA2345;
inline constexpr int kWordSize = 4;
inline constexpr int kQvwHeaderBytes = 20;  // 16 bytes of header and the checksum word
inline constexpr uint32_t kQvwMaxPacketBytes = 32787;
inline constexpr size_t kQvwPacketBufferBytes = 32788;
// Type-word bit of an LZO-compressed audio payload.
inline constexpr uint32_t kQvwCompressedBit = 0x1000;
inline constexpr int kQvwMaxSamples16 = 16383;
inline constexpr int kQvwMaxSamples32 = 8191;
inline constexpr uint32_t kQvwMaxPayloadBytes = kQvwMaxPacketBytes - kQvwHeaderBytes;

// kQvwCompressedBit while the peer asked for LZO-compressed audio packets, else 0.
inline std::atomic<uint32_t> qvwCompressionFlag{0};

// The number given to the last packet built; 0 after resetPacketNumber.
inline uint32_t qvwPacketCounter = 0;

class QvwPacket {
public:
    QvwPacket();  // the buffer of kQvwPacketBufferBytes
    ~QvwPacket() = default;
    QvwPacket(const QvwPacket&) = delete;
    QvwPacket& operator=(const QvwPacket&) = delete;

    // A packet of its own with the same fields and bytes.
    static std::unique_ptr<QvwPacket> initAsCopyOf(const QvwPacket& other);

    // A whole packet of any type with the given number and payload; false (nothing written)
    // when the payload would not fit.
    bool build(uint32_t typeWord, uint32_t number, const uint8_t* payload, size_t len);
    // Audio set-up: both texts NUL-terminated, then the parameter count and the parameters.
    // Numbered from the packet counter.
    bool buildAudioSetup(const QString& calString, const QString& compFileName, const std::vector<uint32_t>& params);
    // initWithType:data:len:. Type 3: the bytes are the audio payload. Type 2: the set-up of
    // this device, the shared hub's input-source text and the last component of the current
    // compensation file (empty while compensation is off), then the bytes (the parameter count
    // and the parameters). Any other type takes only the type and a number, and writes no
    // bytes. Numbered from the packet counter; false and no number taken when it would not fit.
    bool initWithType(uint32_t type, const uint8_t* bytes, size_t len);
    // Audio of the first channel of interleaved 2-channel frames (at most kQvwMaxSamples16), or
    // of one channel of 8.24 samples (at most kQvwMaxSamples32). LZO-compressed while
    // qvwCompressionFlag is set, unless the compressed packet would be too long: then raw.
    // Numbered from the packet counter; false and no number taken when too many.
    bool buildAudio16PacketLen(int count, const int16_t* frames);
    bool buildAudio24PacketLen(int count, const int32_t* samples);

    void addUint32ToData(uint32_t v);
    void showBytes() const;
    void clearMem();

    int32_t dataIndex() const { return dataIndex_; }
    uint32_t dataLength() const { return dataLength_; }
    uint32_t packetNumber() const { return packetNumber_; }
    uint32_t packetType() const { return packetType_; }
    uint32_t chksum() const { return chksum_; }
    const uint8_t* data() const { return data_.get(); }
    QString calString() const { return calString_; }
    QString compFilepath() const { return compFilepath_; }

    static void addUint32(uint32_t v, uint8_t* p);
    static uint32_t uInt32FromData(const uint8_t* p);
    // Table-driven CRC-32, equal to zlib's crc32 from 0; 0 for no bytes.
    static uint32_t checksumFor(const uint8_t* bytes, size_t len);
    // Whether the CRC of the first len - 4 bytes equals expected; logs a mismatch.
    static bool testChkSumFor(const uint8_t* packet, uint32_t len, uint32_t expected);
    static void showBfrBytesor(const uint8_t* bytes, size_t len);
    static uint32_t incrementPacketNumber();
    static void resetPacketNumber();

private:
    bool buildSetup(const QString& calString, const QString& compFileName, const uint8_t* bytes, size_t len);
    bool buildCompressed(const uint8_t* bytes, size_t len, uint32_t count, bool logNow, const char* logFormat);
    void writeHeader(uint32_t len, uint32_t typeWord, uint32_t number);
    void appendBytes(const uint8_t* bytes, size_t len);
    void finish();

    int32_t dataIndex_ = 0;
    uint32_t dataLength_ = 0;
    uint32_t packetNumber_ = 0;
    uint32_t packetType_ = 0;
    uint32_t chksum_ = 0;
    std::unique_ptr<uint8_t[]> data_;
    QString calString_;
    QString compFilepath_;
};

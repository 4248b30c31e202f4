#pragma once
// Cuts packets out of the link's received byte stream. Bytes are held in a bounded buffer
// until a whole packet is there; a packet is handed on only when its length is sane and its
// checksum, read at length - 4, matches. Stray bytes before a magic word are counted once and
// dropped. Errors are logged a few lines at a time (a peer's flood may not flood the log), the
// lines held back counted in the next one. Main thread only.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/LogThrottle.h"

// One checked packet: its type word, number and payload (between header and checksum).
struct QvwReceivedPacket {
    uint32_t typeWord = 0;
    uint32_t number = 0;
    std::vector<uint8_t> payload;
    uint8_t type() const { return uint8_t(typeWord & 0xFF); }
    bool compressed() const { return (typeWord & 0xFF00) == 0x1000; }
};

class QvwPacketReader {
public:
    // What the receive buffer holds at most; more bytes than that empty it.
    static constexpr size_t kCapacity = 393456;

    // Adds received bytes. An overflow empties the buffer and counts one error.
    void append(const uint8_t* bytes, size_t len);
    // The next whole, checked packet, or none until more bytes arrive.
    std::optional<QvwReceivedPacket> next();

    // Receive errors: stray bytes, bad lengths, gaps in the numbering, checksum failures.
    int skips() const { return skips_; }
    void clearErrors() { skips_ = 0; }
    size_t buffered() const { return buf_.size() - start_; }
    // The expected and the received number of the last gap, (0, 0) when none yet.
    uint32_t lastGapExpected() const { return gapExpected_; }
    uint32_t lastGapReceived() const { return gapReceived_; }
    void reset();

private:
    void drop(size_t n);
    void compact();
    // Whether an error line may be written now (the count held back is written first).
    bool mayLog();

    // Bytes before start_ are consumed; they leave the vector once per append, not per packet.
    std::vector<uint8_t> buf_;
    size_t start_ = 0;
    int skips_ = 0;
    uint32_t lastNumber_ = 0;
    bool seenAny_ = false;
    uint32_t gapExpected_ = 0;
    uint32_t gapReceived_ = 0;
    platform::LogThrottle errorLog_;
};

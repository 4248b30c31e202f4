#include "link/wireless/QvwPacketReader.h"

#include "link/wireless/QvwPacket.h"
#include "platform/Log.h"

void QvwPacketReader::reset() {
    buf_.clear();
    start_ = 0;
    skips_ = 0;
    lastNumber_ = 0;
    seenAny_ = false;
    gapExpected_ = gapReceived_ = 0;
}

bool QvwPacketReader::mayLog() {
    int64_t held = 0;
    if (!errorLog_.allow(&held)) return false;
    if (held > 0) platform::logf("(%lld receive errors not logged)", static_cast<long long>(held));
    return true;
}

// Consumed bytes only move the start; they are given back once per append.
void QvwPacketReader::drop(size_t n) { start_ += n; }

void QvwPacketReader::compact() {
    if (start_ == 0) return;
    buf_.erase(buf_.begin(), buf_.begin() + std::ptrdiff_t(start_));
    start_ = 0;
}

void QvwPacketReader::append(const uint8_t* bytes, size_t len) {
    compact();
    if (len > kCapacity - buf_.size()) {
        if (mayLog()) platform::logf("-That's a packet buffer overflow:%d", int(buf_.size() + len));
        buf_.clear();
        ++skips_;
        // Keep the tail that fits: the next packet is found by its magic.
        if (len > kCapacity) {
            bytes += len - kCapacity;
            len = kCapacity;
        }
    }
    buf_.insert(buf_.end(), bytes, bytes + len);
}

std::optional<QvwReceivedPacket> QvwPacketReader::next() {
    for (;;) {
        // Every position that cannot start a magic word is counted once and dropped.
        size_t start = start_;
        while (start + kWordSize <= buf_.size() && QvwPacket::uInt32FromData(buf_.data() + start) != kQvwMagic) ++start;
        if (start > start_) {
            skips_ += int(start - start_);
            drop(start - start_);
        }
        if (buffered() < size_t(2 * kWordSize)) return std::nullopt;

        const uint8_t* p = buf_.data() + start_;
        const uint32_t len = QvwPacket::uInt32FromData(p + 4);
        // A length no packet has is not waited for: the search goes on after it, so the
        // stream resynchronises at the next magic whether it arrived whole or in pieces.
        if (len > kQvwMaxPacketBytes || len < uint32_t(kQvwHeaderBytes)) {
            if (mayLog()) platform::logf("Error: packet length %d", int(len));
            ++skips_;
            drop(2 * kWordSize);
            continue;
        }
        if (buffered() < len) return std::nullopt;

        const uint32_t sum = QvwPacket::uInt32FromData(p + len - kWordSize);
        if (!QvwPacket::testChkSumFor(p, len, sum)) {
            if (mayLog())
                platform::logf("checksum error, localIdx=%d, currentQvwPacketBytes=%d", int(len), int(buffered()));
            ++skips_;
            drop(len);
            continue;
        }

        QvwReceivedPacket pkt;
        pkt.typeWord = QvwPacket::uInt32FromData(p + 8);
        pkt.number = QvwPacket::uInt32FromData(p + 12);
        pkt.payload.assign(p + 16, p + len - kWordSize);
        drop(len);

        // A peer that starts counting again (0 or 1) is no gap, nor is the first packet seen.
        if (seenAny_ && pkt.number >= 2 && pkt.number != lastNumber_ + 1) {
            if (mayLog()) platform::logf("Error: Skipped packet %d, current=%d", int(lastNumber_ + 1), int(pkt.number));
            ++skips_;
            gapExpected_ = lastNumber_ + 1;
            gapReceived_ = pkt.number;
        }
        lastNumber_ = pkt.number;
        seenAny_ = true;
        return pkt;
    }
}

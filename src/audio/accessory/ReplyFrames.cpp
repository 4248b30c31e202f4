/*
 * Moves a three-byte window over the buffer, by three bytes on a recognised reply and by one
 * otherwise, and reports how far it got so that the rest can be passed in again.
 */
#include "audio/accessory/ReplyFrames.h"

namespace {
constexpr uint8_t kBatteryReply = 19;
}

bool isFactorReplyTag(uint8_t b0) {
    const uint8_t tag = b0 & 0xFC;
    return tag == 0xB4 || tag == 0xA0;
}

bool replyStartsFrame(const uint8_t* p) { return isFactorReplyTag(p[0]) || p[1] == kBatteryReply; }

ReplyScan scanReplies(const uint8_t* data, int size, bool micType, int maxSteps) {
    ReplyScan scan;
    bool skippedBefore = false;
    // Fewer than three bytes left stay unconsumed, since they may be the start of a reply still
    // arriving.
    for (int steps = 0; size - scan.consumed >= 3 && steps < maxSteps; ++steps) {
        const uint8_t* p = data + scan.consumed;
        if (!replyStartsFrame(p)) {
            ++scan.consumed;
            ++scan.skipped;
            skippedBefore = true;
            continue;
        }
        const ReplyFrame frame{p[0], p[1], p[2]};
        scan.consumed += 3;
        ++scan.frames;
        if (micType && isFactorReplyTag(frame.b0)) {
            scan.haveFactor = !skippedBefore;
            if (scan.haveFactor) scan.factor = frame;
        } else {
            scan.others.push_back(frame);
        }
        skippedBefore = false;
    }
    return scan;
}

#pragma once
// Splitting the accessory's byte stream into its 3-byte replies: in arrival order, a byte that
// starts no known reply skipped (so one stray byte does not shift every later frame), at most
// a given number of steps per call. A factor reply (microphone-type accessories) counts only
// when no byte was skipped right before it; only the last such reply of a pass is kept, so a
// flood costs one application. Plain functions; they allocate only the list of other replies.
#include <cstdint>
#include <vector>

struct ReplyFrame {
    uint8_t b0 = 0, b1 = 0, b2 = 0;
};

struct ReplyScan {
    int consumed = 0;  // bytes taken from the front (frames and skipped bytes)
    int frames = 0;
    int skipped = 0;
    bool haveFactor = false;
    ReplyFrame factor;               // the last whole factor reply, when haveFactor
    std::vector<ReplyFrame> others;  // every other reply, in order
};

// b0 with its two low bits cleared is 0xB4 or 0xA0.
bool isFactorReplyTag(uint8_t b0);
// A factor tag, or the battery reply's code in the second byte.
bool replyStartsFrame(const uint8_t* p);
// Scans data[0..size) as described above; micType: factor replies are recognised.
ReplyScan scanReplies(const uint8_t* data, int size, bool micType, int maxSteps);

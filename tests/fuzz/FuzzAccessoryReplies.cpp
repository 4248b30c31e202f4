// The accessory's reply stream: any bytes split into whole replies within the step bound, with
// every byte accounted for.
#include "FuzzEntry.h"
#include "audio/accessory/ReplyFrames.h"

static int fuzzAccessoryReplies(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    for (bool mic : {false, true}) {
        for (int steps : {1, 64, 1 << 20}) {
            const ReplyScan s = scanReplies(data, int(size), mic, steps);
            FUZZ_CHECK(s.consumed == s.frames * 3 + s.skipped);
            FUZZ_CHECK(s.consumed <= int(size));
            FUZZ_CHECK(s.frames + s.skipped <= steps);
            FUZZ_CHECK(s.frames + s.skipped == steps || int(size) - s.consumed < 3);
            FUZZ_CHECK(int(s.others.size()) + (s.haveFactor ? 1 : 0) <= s.frames);
            if (s.haveFactor) FUZZ_CHECK(mic && isFactorReplyTag(s.factor.b0));
            for (const ReplyFrame& f : s.others) FUZZ_CHECK(!(mic && isFactorReplyTag(f.b0)));
        }
    }
    return 0;
}

QUORVEX_FUZZ_ENTRY(accessoryReplies, fuzzAccessoryReplies)

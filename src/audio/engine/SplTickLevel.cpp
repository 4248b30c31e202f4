#include "audio/engine/SplTickLevel.h"

#include "audio/engine/InputSums.h"
#include "audio/engine/LevelConversions.h"

double SplTickLevel::take(bool fast, double now) {
    // The count before the peak: a block that closes in between is in the peak taken now, and a
    // count that moved with no peak left means the last tick took it.
    const uint32_t blocks = splClosedBlocks.load(std::memory_order_relaxed);
    const double peak = takeAndClear(peak_);
    if (peak > 0.0 || blocks != blocksSeen_) lastBlockAt_ = now;
    blocksSeen_ = blocks;
    if (peak > 0.0) {
        last_ = resolvedMeanSquare(peak);
        return last_;
    }
    if (now - lastBlockAt_ <= (fast ? kFastWindow : kSlowWindow)) return last_;
    last_ = 0.0;
    return 0.0;
}

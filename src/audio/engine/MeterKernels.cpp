#include "audio/engine/MeterKernels.h"

void dcStripBlockL(float* samples, int32_t n) {
    DcStripRunL dc;
    if (!dc.active()) return;
    for (int32_t i = 0; i < n; ++i) samples[i] = dc.step(samples[i]);
    dc.store();
}

void dcStripBlockR(float* samples, int32_t n) {
    DcStripRunR dc;
    if (!dc.active()) return;
    for (int32_t i = 0; i < n; ++i) samples[i] = dc.step(samples[i]);
    dc.store();
}

void dcStripBlockStereo(float* left, float* right, int32_t n) {
    DcStripRunL l;
    DcStripRunR r;
    if (!l.active()) return;  // one activity test serves both
    for (int32_t i = 0; i < n; ++i) {
        left[i] = l.step(left[i]);
        right[i] = r.step(right[i]);
    }
    l.store();
    r.store();
}

void weightFilterBlockL(int32_t index, const double* in, double* out, int32_t n) {
    weightFilterRunL(
        index, n, [in](int32_t j) { return in[j]; }, [out](int32_t j, double y) { out[j] = y; });
}

void SplBlockAccumulator::flush() {
    for (int32_t k = 0; k < closedCount_; ++k) {
        // The shared sums are empty here (taken at the start, cleared by every close), so each
        // block arrives with the same sum as the per-sample additions made.
        splBlockSumSquares.fetch_add(closed_[k].sum, std::memory_order_relaxed);
        splBlockSumCount.fetch_add(closed_[k].count, std::memory_order_relaxed);
        splTimeWeightBlock(fast_);
    }
    closedCount_ = 0;
}

void SplBlockAccumulator::finish() {
    flush();
    splBlockSumSquares.fetch_add(sum_, std::memory_order_relaxed);
    splBlockSumCount.fetch_add(sumCount_, std::memory_order_relaxed);
    splBlockSampleCount.store(count_, std::memory_order_relaxed);
    sum_ = 0.0;
    sumCount_ = 0;
}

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

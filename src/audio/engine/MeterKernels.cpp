#include "audio/engine/MeterKernels.h"

#include <cmath>

METER_KERNEL_CLONES int32_t scaleAndLimit16Block(const int16_t* __restrict in, int32_t n, float limit,
                                                 double* __restrict out) {
    const double lim = limit;
    for (int32_t i = 0; i < n; ++i) {
        const double x = double(in[i]) * (1.0 / 32768.0);
        const double a = std::fabs(x);
        // |x| itself when within the limit: copysign gives x back, -0 included.
        out[i] = std::copysign(a > lim ? lim : a, x);
    }
    // |s / 32768| > lim exactly when |s| > lim x 32768 (a power of two: exact), which for an
    // integer s is s > floor(t) or s < -floor(t). Counted apart, so that both loops vectorise.
    const double t = std::floor(lim * 32768.0);
    if (!(t < 32768.0)) return 0;
    const int32_t edge = t < 0.0 ? -1 : int32_t(t);
    int32_t overs = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = in[i];
        overs += (v > edge) | (v < -edge);
    }
    return overs;
}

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

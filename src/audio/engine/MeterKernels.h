#pragma once
// Per-buffer kernels of the meters' chain: the DC blockers, the first-channel weighting bank and
// the SPL level engine's averaging blocks, a whole buffer at a time. Every meter's render
// callback builds on them (the root meter's splMeterProcessInput, SplMeterRender.h, is the
// worked example); the per-sample functions of MeasurementFilters.h stay beside them.
//
// Same results: each kernel gives the same doubles as its per-sample function, sample for
// sample. The arithmetic of every section is the per-sample one (dfIISection, directFormIir),
// in the same order; what moves out of the loop is only what cannot change within a buffer:
// the rate check and coefficients, the pass-through countdown, the blocker's activity test and
// pole, and the loads of shared settings. Inside the loops the states are locals, written back
// once at the end.
//
// Speed: the front (fetch, limit, blocker) and the sections of a cascade run overlapped. In one
// iteration the front takes sample i and section k works on sample i - 1 - k, so the recursions
// of the blocker and of every section run side by side rather than one after another. A b0 of 1
// (every section here has one) leaves its product out, which changes no result.
//
// Use, per buffer (in chunks of at most kMeterChunkFrames when a fetch fills a local array):
//   DcStripRunL dc;                            // the first blocker's state in locals
//   SplClosedBlocks closed(fast);              // blocks closed in the loop wait here
//   SplBlockAccumulator blocks(closed);        // the open block and the counters in locals
//   weightFilterRunL(index, n, front, sink);   // front(j): input j; sink(j, y): output j
//   closed.flush();                            // after each chunk
//   blocks.finish(); dc.store();
// front and sink are called once per sample, in sample order.
//
// Real-time: allocate nothing, lock nothing, log nothing. Audio thread only, like the per-sample
// functions; a bank or blocker serves one signal path at a time.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "audio/engine/GeneratorPanelAudio.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"

// The frames a meter's callback fetches into a local array at once.
constexpr int32_t kMeterChunkFrames = 512;

// x / 32768 limited to +-limit with its sign kept, counting the samples it limits.
inline float scaleAndLimit16(int16_t sample, float limit, int32_t& overs) {
    float x = float(sample) / 32768.0f;
    if (std::fabs(x) > limit) {
        ++overs;
        x = std::copysign(limit, x);
    }
    return x;
}
// scaleAndLimit16 over a buffer, into doubles (the same values: every step is exact in both
// precisions); returns the overs. A loop the compiler vectorises.
int32_t scaleAndLimit16Block(const int16_t* in, int32_t n, float limit, double* out);

// dcStripL or dcStripR over a buffer, in the precision T of that blocker's state: activity, pole
// and state read at construction, the state written back by store(). While the blocker is off
// it returns its input and its state does not move.
template <typename T, auto& State, auto Pole>
class DcStripRun {
public:
    DcStripRun() : active_(dcStripActive()) {
        if (!active_) return;
        pole_ = Pole();
        x1_ = State.x1;
        y1_ = State.y1;
    }
    DcStripRun(const DcStripRun&) = delete;
    DcStripRun& operator=(const DcStripRun&) = delete;
    bool active() const { return active_; }
    // The blocker's step while active (callers test active() once per buffer).
    float step(float x) { return stepExact(x); }
    // The same for a float value held in a double, which spares the conversions.
    float stepExact(double x) {
        const T in = static_cast<T>(x);
        const float y = static_cast<float>((in - x1_) + pole_ * y1_);
        x1_ = in;
        y1_ = y;
        return y;
    }
    float operator()(float x) { return active_ ? step(x) : x; }
    void store() {
        if (!active_) return;
        State.x1 = x1_;
        State.y1 = y1_;
    }

private:
    bool active_;
    T pole_ = 0, x1_ = 0, y1_ = 0;
};

using DcStripRunL = DcStripRun<double, dcStripStateL, dcStripPoleL>;
// Single precision, as the second blocker is.
using DcStripRunR = DcStripRun<float, dcStripStateR, dcStripPoleR>;

// dcStripL and dcStripR over whole buffers, in place.
void dcStripBlockL(float* samples, int32_t n);
void dcStripBlockR(float* samples, int32_t n);
// Both blockers over one stereo buffer, their recursions side by side in one loop.
void dcStripBlockStereo(float* left, float* right, int32_t n);

// The kernels are inlined into each callback's chain, so that the states of the blocker, the
// sections and the open block stay in registers across the loop. Callers mark their front and
// sink lambdas the same way: [&](int32_t j) METER_KERNEL_LAMBDA { ... }.
#define METER_KERNEL [[gnu::always_inline]] inline
#define METER_KERNEL_LAMBDA __attribute__((always_inline))
// A chain function built twice, for the machine's 32 vector registers where it has them (the
// states and coefficients of a loop then fit) and for the baseline; the loader picks one. The
// arithmetic is the same IEEE operations in the same order either way (no contraction into
// fused multiply-adds: the build is ISO C++, -ffp-contract=off), so both give the same doubles.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && \
    !defined(__SANITIZE_ADDRESS__)
#define METER_KERNEL_CLONES __attribute__((target_clones("avx512f", "default")))
#else
#define METER_KERNEL_CLONES
#endif

namespace meterkernel {

// sosCascade over samples first .. first + n - 1, overlapped: iteration i takes the front's
// sample i and runs section k on sample i - 1 - k, the last section first, so each stage takes
// its input from the stage before it one iteration earlier, before that stage moves on. The
// states are locals for the run.
template <int N, bool UnitB0, class Front, class Sink>
METER_KERNEL void runSections(const double (*den)[3], const double (*num)[3], double (*state)[2], double gain,
                              int32_t first, int32_t n, Front& front, Sink& sink) {
    double s1[N], s2[N], pipe[N];  // pipe[0]: the front's sample, pipe[k]: section k - 1's result
    for (int k = 0; k < N; ++k) {
        s1[k] = state[k][0];
        s2[k] = state[k][1];
        pipe[k] = 0.0;
    }
    auto step = [&](int k, double x) METER_KERNEL_LAMBDA {
        if constexpr (UnitB0)
            return dfIISectionUnitB0(x, den[k][1], den[k][2], num[k][1], num[k][2], s1[k], s2[k]);
        else
            return dfIISection(x, den[k][1], den[k][2], num[k][0], num[k][1], num[k][2], s1[k], s2[k]);
    };
    auto iteration = [&](int32_t i, bool edge) METER_KERNEL_LAMBDA {
#pragma GCC unroll 8
        for (int k = N - 1; k >= 0; --k) {
            const int32_t j = i - 1 - k;
            if (edge && (j < 0 || j >= n)) continue;
            const double y = step(k, pipe[k]);
            if (k == N - 1)
                sink(first + j, limitToUnit(gain * y));
            else
                pipe[k + 1] = y;
        }
        if (edge && i >= n) return;
        pipe[0] = double(front(first + i));
    };
    const int32_t total = n + N;
    int32_t i = 0;
    for (; i < std::min<int32_t>(N, total); ++i) iteration(i, true);
    for (; i < n; ++i) iteration(i, false);
    for (; i < total; ++i) iteration(i, true);
    for (int k = 0; k < N; ++k) {
        state[k][0] = s1[k];
        state[k][1] = s2[k];
    }
}

template <int N, class Front, class Sink>
METER_KERNEL void runCascade(const double (*den)[3], const double (*num)[3], double (*state)[2], double gain,
                             int32_t first, int32_t n, Front& front, Sink& sink) {
    if (n <= 0) return;
    bool unitB0 = true;
    for (int k = 0; k < N; ++k) unitB0 = unitB0 && num[k][0] == 1.0;
    if (unitB0)
        runSections<N, true>(den, num, state, gain, first, n, front, sink);
    else
        runSections<N, false>(den, num, state, gain, first, n, front, sink);
}

// The A variant of the built-in microphone over local histories.
template <class Front, class Sink>
METER_KERNEL void runAPrime(WeightFilterBankState& s, int32_t first, int32_t n, Front& front, Sink& sink) {
    double in[kAPrimeTaps], out[kAPrimeTaps];
    std::copy(s.dfIn, s.dfIn + kAPrimeTaps, in);
    std::copy(s.dfOut, s.dfOut + kAPrimeTaps, out);
    int32_t index = s.dfIndex;
    for (int32_t j = first; j < first + n; ++j)
        sink(j, directFormIir(kAPrimeTaps, kAPrimeB, kAPrimeA, in, out, index, double(front(j))));
    std::copy(in, in + kAPrimeTaps, s.dfIn);
    std::copy(out, out + kAPrimeTaps, s.dfOut);
    s.dfIndex = index;
}

// The C variant of the built-in microphone.
template <class Front, class Sink>
METER_KERNEL void runCPrime(WeightFilterBankState& s, int32_t first, int32_t n, Front& front, Sink& sink) {
    double x1 = s.cPrimeX1, y1 = s.cPrimeY1;
    for (int32_t j = first; j < first + n; ++j) {
        const double xf = static_cast<float>(double(front(j)));
        const double y = kCPrimeB0 * xf + kCPrimeB1 * x1 + kCPrimeA1 * y1;
        x1 = xf;
        y1 = y;
        sink(j, y * kCPrimeGain);
    }
    s.cPrimeX1 = x1;
    s.cPrimeY1 = y1;
}

template <class Front, class Sink>
METER_KERNEL void runPass(int32_t first, int32_t n, Front& front, Sink& sink) {
    for (int32_t j = first; j < first + n; ++j) sink(j, double(front(j)));
}

template <class Front, class Sink>
METER_KERNEL void runBand(WeightFilterBankState& s, int32_t index, int32_t first, int32_t n, Front& front, Sink& sink) {
    const int b = index - WeightingBandFirst;
    const auto& band = s.coeffs.bands[b];
    switch (band.sections) {
    case 1:
        return runCascade<1>(band.den, band.num, s.bandState[b], band.gain, first, n, front, sink);
    case 2:
        return runCascade<2>(band.den, band.num, s.bandState[b], band.gain, first, n, front, sink);
    case 3:
        return runCascade<3>(band.den, band.num, s.bandState[b], band.gain, first, n, front, sink);
    default:
        return runCascade<kBandMaxSections>(band.den, band.num, s.bandState[b], band.gain, first, n, front, sink);
    }
}

}  // namespace meterkernel

// weightFilterL over samples 0 .. n - 1: front(j) gives sample j as weightFilterL's input,
// sink(j, y) takes its result.
template <class Front, class Sink>
METER_KERNEL void weightFilterRunL(int32_t index, int32_t n, Front&& front, Sink&& sink) {
    using namespace meterkernel;
    WeightFilterBankState& s = weightFilterStateL;
    prepareWeightFilterBank(s);
    int32_t i = 0;
    while (i < n) {
        if (s.passThrough > 0) {
            // Each sample of the countdown clears the histories and the A state; once is the same.
            const int32_t m = std::min(s.passThrough, n - i);
            clearWeightFilterHistories(s);
            clearWeightFilterAState(s);
            s.passThrough -= m;
            runPass(i, m, front, sink);
            i += m;
            continue;
        }
        if (index == WeightingA) {
            if (chooseWeighting(s, WeightingA)) {
                runPass(i, 1, front, sink);
                ++i;
                continue;
            }
            if (micCompAllowed())
                runAPrime(s, i, n - i, front, sink);
            else
                runCascade<3>(s.coeffs.aDen, s.coeffs.aNum, s.aState, s.coeffs.aGain, i, n - i, front, sink);
            return;
        }
        if (index == WeightingC) {
            int32_t count = n - i;
            // After a change this sample is still filtered; the countdown starts after it.
            if (chooseWeighting(s, WeightingC)) count = 1;
            if (micCompAllowed())
                runCPrime(s, i, count, front, sink);
            else
                runCascade<2>(s.coeffs.cDen, s.coeffs.cNum, s.cState, s.coeffs.cGain, i, count, front, sink);
            i += count;
            continue;
        }
        if (index >= WeightingBandFirst && index <= WeightingBandLast)
            runBand(s, index, i, n - i, front, sink);
        else
            runPass(i, n - i, front, sink);
        return;
    }
}

// One chunk of the 16-bit input copy, n <= kMeterChunkFrames frames from `copy`, through the
// first channel's chain: the shared reader, scaleAndLimit16 (its overs returned), the first DC
// blocker and weightFilterL, the blocker's recursion running beside the sections'. sink(j, y)
// takes weighted sample j.
template <class Sink>
METER_KERNEL int32_t weightInput16ChunkL(const int16_t* copy, int32_t n, float limit, int32_t filter, DcStripRunL& dc,
                                         Sink&& sink) {
    int16_t raw[kMeterChunkFrames];
    double x[kMeterChunkFrames];
    fetchInputInt16(copy, n, raw);
    const int32_t overs = scaleAndLimit16Block(raw, n, limit, x);
    // The blocker's activity is tested once: two loops rather than a test per sample.
    if (dc.active())
        weightFilterRunL(
            filter, n, [&](int32_t j) METER_KERNEL_LAMBDA { return dc.stepExact(x[j]); }, sink);
    else
        weightFilterRunL(
            filter, n, [&](int32_t j) METER_KERNEL_LAMBDA { return x[j]; }, sink);
    return overs;
}

// weightFilterL over a buffer of doubles (in and out may be the same array).
void weightFilterBlockL(int32_t index, const double* in, double* out, int32_t n);

// Blocks of the SPL level engine that closed in a loop, waiting to be handed over: each to
// splBlockSumSquares and splBlockSumCount, then closed with splTimeWeightBlock, in order. A
// caller's local, apart from its SplBlockAccumulator, so that the open block stays in registers.
class SplClosedBlocks {
public:
    explicit SplClosedBlocks(int32_t fast) : fast_(fast) {}
    SplClosedBlocks(const SplClosedBlocks&) = delete;
    SplClosedBlocks& operator=(const SplClosedBlocks&) = delete;
    // Hands over and closes the waiting blocks.
    [[gnu::noinline]] void flush() {
        for (int32_t k = 0; k < count_; ++k) {
            // The shared sums are empty here (taken by the accumulator, cleared by every close),
            // so each block arrives with the same sum as the per-sample additions made.
            splBlockSumSquares.store(blocks_[k].sum, std::memory_order_relaxed);
            splBlockSumCount.store(blocks_[k].count, std::memory_order_relaxed);
            splTimeWeightBlock(fast_);
        }
        count_ = 0;
    }
    // Blocks are closed at once when more than kMeterChunkFrames wait.
    void push(double sum, int32_t count) {
        if (count_ == kMeterChunkFrames) flush();
        blocks_[count_++] = {sum, count};
    }

private:
    struct Block {
        double sum;
        int32_t count;
    };
    int32_t fast_;
    int32_t count_ = 0;
    Block blocks_[kMeterChunkFrames];
};

// The SPL level engine's averaging blocks over a buffer, as the per-sample chain runs them:
// each sample's square joins the open block; a block closes after the sample that finds the
// sample count at splSamplesPerBlock. The open block, its count and the sample count live in
// locals, taken from the shared sums at construction; closed blocks wait in `closed` until its
// flush() (after the filter loop); finish() flushes and leaves the open block in the shared
// sums for the next buffer.
class SplBlockAccumulator {
public:
    explicit SplBlockAccumulator(SplClosedBlocks& closed)
        : closed_(closed),
          sum_(splBlockSumSquares.exchange(0.0, std::memory_order_relaxed)),
          sumCount_(splBlockSumCount.exchange(0, std::memory_order_relaxed)),
          count_(splBlockSampleCount.load(std::memory_order_relaxed)),
          perBlock_(splSamplesPerBlock.load(std::memory_order_relaxed)) {}
    SplBlockAccumulator(const SplBlockAccumulator&) = delete;
    SplBlockAccumulator& operator=(const SplBlockAccumulator&) = delete;

    void add(double y) {
        sum_ += y * y;
        ++sumCount_;
        if (count_ < perBlock_) {
            ++count_;
            return;
        }
        count_ = 0;
        closed_.push(sum_, sumCount_);
        sum_ = 0.0;
        sumCount_ = 0;
    }
    void finish() {
        closed_.flush();
        splBlockSumSquares.fetch_add(sum_, std::memory_order_relaxed);
        splBlockSumCount.fetch_add(sumCount_, std::memory_order_relaxed);
        splBlockSampleCount.store(count_, std::memory_order_relaxed);
        sum_ = 0.0;
        sumCount_ = 0;
    }

private:
    SplClosedBlocks& closed_;
    double sum_;
    int32_t sumCount_;
    int32_t count_;
    int32_t perBlock_;
};

// The sound-level meter's chain on one core, as the root meter's callback runs it: 10 s of 48 kHz
// input in 0.02 s buffers through the input copy, fetch, scale, limit with the over count, DC
// strip, A-weighting, 1 ms blocks and Fast time weighting. Reported as samples per second and
// times real time; scripts/bench runs it beside scipy's sosfilt over the same 10 s with the same
// three A-weighting sections (printed by --a-weighting-sos).
//
// BM_MeterChain is the per-buffer chain the callback runs; BM_MeterChainPerSample the same chain
// through the per-sample functions, frame by frame; the BM_Stage* figures show where the time goes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/MeterKernels.h"
#include "meters/spl/SplMeterRender.h"
#include "platform/audio/AudioTypes.h"

namespace {

constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kTotalFrames = kRate * kSeconds;
constexpr int kFrames = 960;  // one 0.02 s buffer at 48 kHz
constexpr int kBuffers = kTotalFrames / kFrames;

// 10 s of stereo 16-bit input: a 1 kHz tone at -20 dBFS with noise, so the filters see a signal
// of every frequency and nothing clips.
const std::vector<int16_t>& input() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> v(size_t(kTotalFrames) * 2);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> noise(-0.05, 0.05);
        for (int i = 0; i < kTotalFrames; ++i) {
            const double x = 0.1 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / kRate) + noise(rng);
            const auto s = int16_t(std::lround(32767.0 * x));
            v[2 * size_t(i)] = s;
            v[2 * size_t(i) + 1] = s;
        }
        return v;
    }();
    return samples;
}

// The process as the program has it after start-up with the default settings: past the start-up
// mute, 48 kHz, the DC blocker on, A-weighting past its pass-through.
void prepare() {
    inputMuteCount = kInputMuteSamples;
    inputMuteDone = 1;
    hwSampleRate = double(kRate);
    splSamplesPerBlock = int32_t(kRate * 0.001);
    dcStripEnabled = 1;
    weightingFilterIndex = WeightingA;
    for (int k = 0; k <= kWeightPassThroughSamples; ++k) weightFilterL(WeightingA, 0.0);
}

// One buffer of the input through the copy the callback makes.
const platform::AudioBufferList& bufferList(int b) {
    static platform::AudioBufferList list;
    list.numberBuffers = 1;
    list.buffers[0].numberChannels = 2;
    list.buffers[0].dataByteSize = kFrames * 4;
    list.buffers[0].data = const_cast<int16_t*>(input().data() + size_t(b) * kFrames * 2);
    return list;
}

void setCounters(benchmark::State& state, int64_t framesPerIteration) {
    const double frames = double(state.iterations()) * double(framesPerIteration);
    state.SetItemsProcessed(int64_t(frames));
    state.counters["samples_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(frames / kRate, benchmark::Counter::kIsRate);
}

void BM_MeterChain(benchmark::State& state) {
    prepare();
    int32_t overs = 0;
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b) {
            const uint32_t frames = copyInputBuffer16(&bufferList(b), kFrames);
            overs += splMeterProcessInput(inputCopyBuffer, frames, WeightingA, 1);
        }
        benchmark::DoNotOptimize(overs);
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_MeterChain)->Unit(benchmark::kMillisecond);

// The same chain through the per-sample functions, frame by frame, as the callback ran it before
// the per-buffer kernels.
void BM_MeterChainPerSample(benchmark::State& state) {
    prepare();
    int32_t overs = 0;
    const int32_t perBlock = splSamplesPerBlock.load();
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b) {
            const uint32_t frames = copyInputBuffer16(&bufferList(b), kFrames);
            for (uint32_t i = 0; i < frames; ++i) {
                float x = float(inputSampleInt16(inputCopyBuffer, int32_t(i))) / 32768.0f;
                if (std::fabs(x) > 0.95f) {
                    ++overs;
                    x = std::copysign(0.95f, x);
                }
                const double y = weightFilterL(WeightingA, dcStripL(x));
                accumulate(splBlockSumSquares, y * y);
                splBlockSumCount.fetch_add(1, std::memory_order_relaxed);
                if (splBlockSampleCount.fetch_add(1, std::memory_order_relaxed) >= perBlock) {
                    splBlockSampleCount.store(0, std::memory_order_relaxed);
                    splTimeWeightBlock(1);
                }
            }
        }
        benchmark::DoNotOptimize(overs);
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_MeterChainPerSample)->Unit(benchmark::kMillisecond);

// --- the stages, per buffer ---

void BM_StageCopyFetchScaleLimit(benchmark::State& state) {
    prepare();
    int16_t raw[kFrames];
    float x[kFrames];
    for (auto _ : state) {
        int32_t overs = 0;
        for (int b = 0; b < kBuffers; ++b) {
            const uint32_t frames = copyInputBuffer16(&bufferList(b), kFrames);
            fetchInputInt16(inputCopyBuffer, int32_t(frames), raw);
            for (uint32_t i = 0; i < frames; ++i) x[i] = scaleAndLimit16(raw[i], 0.95f, overs);
            benchmark::DoNotOptimize(x);
        }
        benchmark::DoNotOptimize(overs);
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_StageCopyFetchScaleLimit)->Unit(benchmark::kMillisecond);

// The stage input: the 10 s as doubles and floats.
const std::vector<double>& inputDoubles() {
    static const std::vector<double> v = [] {
        std::vector<double> d(kTotalFrames);
        for (int i = 0; i < kTotalFrames; ++i) d[size_t(i)] = double(input()[2 * size_t(i)]) / 32768.0;
        return d;
    }();
    return v;
}

void BM_StageDcStrip(benchmark::State& state) {
    prepare();
    std::vector<float> x(kFrames);
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b) {
            for (int i = 0; i < kFrames; ++i) x[size_t(i)] = float(inputDoubles()[size_t(b) * kFrames + size_t(i)]);
            dcStripBlockL(x.data(), kFrames);
            benchmark::DoNotOptimize(x.data());
        }
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_StageDcStrip)->Unit(benchmark::kMillisecond);

void BM_StageAWeighting(benchmark::State& state) {
    prepare();
    std::vector<double> y(kFrames);
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b) {
            weightFilterBlockL(WeightingA, inputDoubles().data() + size_t(b) * kFrames, y.data(), kFrames);
            benchmark::DoNotOptimize(y.data());
        }
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_StageAWeighting)->Unit(benchmark::kMillisecond);

void BM_StageAWeightingPerSample(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kTotalFrames; ++i) acc += weightFilterL(WeightingA, inputDoubles()[size_t(i)]);
        benchmark::DoNotOptimize(acc);
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_StageAWeightingPerSample)->Unit(benchmark::kMillisecond);

void BM_StageBlocksAndTimeWeighting(benchmark::State& state) {
    prepare();
    for (auto _ : state) {
        for (int b = 0; b < kBuffers; ++b) {
            SplClosedBlocks closed(1);
            SplBlockAccumulator blocks(closed);
            const double* y = inputDoubles().data() + size_t(b) * kFrames;
            for (int i = 0; i < kFrames; ++i) { blocks.add(y[i]); }
            blocks.finish();
        }
        benchmark::DoNotOptimize(splTimeWeightedMeanSquare.load());
    }
    setCounters(state, kTotalFrames);
}
BENCHMARK(BM_StageBlocksAndTimeWeighting)->Unit(benchmark::kMillisecond);

// The A-weighting sections at 48 kHz as scipy's sos rows (b0 b1 b2 a0 a1 a2), the gain folded
// into the first section's numerator.
void printAWeightingSos() {
    WeightingCoeffs c;
    weightingCoeffsForRate(48000.0, c);
    for (int k = 0; k < 3; ++k) {
        const double g = k == 0 ? c.aGain : 1.0;
        std::printf("%.17g %.17g %.17g %.17g %.17g %.17g\n", g * c.aNum[k][0], g * c.aNum[k][1], g * c.aNum[k][2],
                    c.aDen[k][0], c.aDen[k][1], c.aDen[k][2]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--a-weighting-sos") == 0) {
        printAWeightingSos();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

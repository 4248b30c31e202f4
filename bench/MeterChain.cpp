// The sound-level meter's per-sample chain on one core: fetch from the 16-bit input copy,
// scale, limit with the over count, DC strip, A-weighting, 1 ms blocks and Fast time weighting.
// Reported as samples per second (target: 48 million, 1,000 times real time at 48 kHz).
#include <benchmark/benchmark.h>

#include <cmath>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeasurementFilters.h"

namespace {

constexpr int kFrames = 960;  // one 0.02 s buffer at 48 kHz

void fillInput() {
    for (int i = 0; i < kFrames; ++i) {
        const auto v = int16_t(std::lround(3276.8 * std::sin(2.0 * 3.14159265358979 * 1000.0 * i / 48000.0)));
        inputCopyBuffer[2 * i] = v;
        inputCopyBuffer[2 * i + 1] = v;
    }
    inputMuteCount = kInputMuteSamples;
    inputMuteDone = 1;
    hwSampleRate = 48000.0;
    splSamplesPerBlock = 49;
}

// One buffer as the meter's callback runs it; the block sums stay local until a block closes.
int runBuffer(int32_t weighting) {
    int overs = 0;
    const int32_t perBlock = splSamplesPerBlock.load(std::memory_order_relaxed);
    int32_t count = splBlockSampleCount.load(std::memory_order_relaxed);
    double sum = 0.0;
    for (int i = 0; i < kFrames; ++i) {
        float s = float(inputSampleInt16(inputCopyBuffer, i)) * (1.0f / 32768.0f);
        if (s > 0.95f) {
            s = 0.95f;
            ++overs;
        } else if (s < -0.95f) {
            s = -0.95f;
            ++overs;
        }
        s = dcStripL(s);
        const double w = weightFilterL(weighting, s);
        sum += w * w;
        if (++count >= perBlock) {
            accumulate(splBlockSumSquares, sum);
            splBlockSumCount.fetch_add(count, std::memory_order_relaxed);
            splTimeWeightBlock(1);
            sum = 0.0;
            count = 0;
        }
    }
    accumulate(splBlockSumSquares, sum);
    splBlockSumCount.fetch_add(count, std::memory_order_relaxed);
    splBlockSampleCount.store(count, std::memory_order_relaxed);
    return overs;
}

void BM_MeterChainAWeighted(benchmark::State& state) {
    fillInput();
    for (int k = 0; k < 20; ++k) runBuffer(WeightingA);  // past the pass-through after the first A choice
    for (auto _ : state) benchmark::DoNotOptimize(runBuffer(WeightingA));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    state.counters["samples_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["x_realtime_48k"] =
        benchmark::Counter(double(state.iterations()) * kFrames / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeterChainAWeighted);

// The same chain with every sample added to the shared accumulators one by one.
void BM_MeterChainAtomicPerSample(benchmark::State& state) {
    fillInput();
    const int32_t perBlock = 49;
    for (auto _ : state) {
        for (int i = 0; i < kFrames; ++i) {
            float s = float(inputSampleInt16(inputCopyBuffer, i)) * (1.0f / 32768.0f);
            if (s > 0.95f) s = 0.95f;
            else if (s < -0.95f) s = -0.95f;
            s = dcStripL(s);
            const double w = weightFilterL(WeightingA, s);
            accumulate(splBlockSumSquares, w * w);
            splBlockSumCount.fetch_add(1, std::memory_order_relaxed);
            if (splBlockSampleCount.fetch_add(1, std::memory_order_relaxed) + 1 >= perBlock) {
                splBlockSampleCount.store(0, std::memory_order_relaxed);
                splTimeWeightBlock(1);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    state.counters["samples_per_s"] =
        benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MeterChainAtomicPerSample);

// The stages one by one, to see where the time goes.
void BM_StageFetchScaleLimit(benchmark::State& state) {
    fillInput();
    for (auto _ : state) {
        float acc = 0.0f;
        int overs = 0;
        for (int i = 0; i < kFrames; ++i) {
            float s = float(inputSampleInt16(inputCopyBuffer, i)) * (1.0f / 32768.0f);
            if (s > 0.95f) {
                s = 0.95f;
                ++overs;
            } else if (s < -0.95f) {
                s = -0.95f;
                ++overs;
            }
            acc += s;
        }
        benchmark::DoNotOptimize(acc);
        benchmark::DoNotOptimize(overs);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_StageFetchScaleLimit);

void BM_StageDcStrip(benchmark::State& state) {
    fillInput();
    for (auto _ : state) {
        float acc = 0.0f;
        for (int i = 0; i < kFrames; ++i) acc += dcStripL(float(inputCopyBuffer[2 * i]) * (1.0f / 32768.0f));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_StageDcStrip);

void BM_StageAWeighting(benchmark::State& state) {
    fillInput();
    for (int k = 0; k < 20000; ++k) weightFilterL(WeightingA, 0.0);
    for (auto _ : state) {
        double acc = 0.0;
        for (int i = 0; i < kFrames; ++i) acc += weightFilterL(WeightingA, float(inputCopyBuffer[2 * i]) * (1.0f / 32768.0f));
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_StageAWeighting);

}  // namespace

BENCHMARK_MAIN();

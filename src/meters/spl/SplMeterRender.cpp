#include "meters/spl/SplMeterRender.h"

#include <cmath>
#include <cstring>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeasurementFilters.h"
#include "core/hub/SharedState.h"
#include "meters/spl/SplMeterViewController.h"
#include "platform/audio/AudioUnit.h"

int32_t splMeterRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                               const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                               uint32_t inNumberFrames, platform::AudioBufferList* ioData) {
    auto* screen = static_cast<SplMeterViewController*>(inRefCon);
    if (!screen || !ioData || ioData->numberBuffers < 1 || !ioData->buffers[0].data) return 0;
    SplMeterRenderState& state = screen->renderState();
    platform::AudioBuffer& out = ioData->buffers[0];

    platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_relaxed);
    if (audioInputAvailable.load(std::memory_order_relaxed) && unit) {
        const int32_t err = unit->render(ioActionFlags, inTimeStamp, 1, inNumberFrames, ioData);
        if (err != 0) {
            state.renderError.store(err, std::memory_order_relaxed);
            return err;
        }
    } else {
        // No input to render: measure silence, never whatever the buffer held before.
        std::memset(out.data, 0, out.dataByteSize);
    }

    // Bounded by the copy buffer and by what the buffer really holds.
    const uint32_t frames = copyInputBuffer16(ioData, inNumberFrames);
    std::memset(out.data, 0, out.dataByteSize);  // the output stays silent

    const int32_t fast = state.fastMode.load(std::memory_order_relaxed) ? 1 : 0;
    const int32_t filter = weightingFilterIndex.load(std::memory_order_relaxed);
    const int32_t perBlock = splSamplesPerBlock.load(std::memory_order_relaxed);
    int32_t overs = state.splOvers.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < frames; ++i) {
        float x = float(inputSampleInt16(inputCopyBuffer, int32_t(i))) / 32768.0f;
        if (std::fabs(x) > 0.95f) {
            ++overs;
            x = std::copysign(0.95f, x);
        }
        x = dcStripL(x);
        const double y = weightFilterL(filter, x);
        accumulate(splBlockSumSquares, y * y);
        splBlockSumCount.fetch_add(1, std::memory_order_relaxed);
        // A block closes after the sample that finds the count at its length: length + 1 samples.
        const int32_t c = splBlockSampleCount.fetch_add(1, std::memory_order_relaxed);
        if (c >= perBlock) {
            splBlockSampleCount.store(0, std::memory_order_relaxed);
            splTimeWeightBlock(fast);
        }
    }
    if (overs > 3) {
        clipHoldTicks.store(24, std::memory_order_relaxed);
        overs = 0;
    }
    state.splOvers.store(overs, std::memory_order_relaxed);
    return 0;
}

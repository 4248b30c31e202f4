/*
 * Turns each audio buffer into level data for the meter while keeping the output silent. The
 * callback renders the input into the output buffer, copies it aside, clears the buffer and passes
 * the copy to splMeterProcessInput, which filters it in chunks and feeds the squares to the block
 * accumulator. Settings, requests and results cross between threads through atomics.
 */
#include "meters/spl/SplMeterRender.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/MeterKernels.h"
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
            // A failed render skips the measurement, so the over count stays as it was.
            state.renderError.store(err, std::memory_order_relaxed);
            return err;
        }
    } else {
        // No input to render: measure silence, never whatever the buffer held before.
        std::memset(out.data, 0, out.dataByteSize);
    }

    // Bounded by the copy buffer and by what the buffer really holds.
    const uint32_t frames = copyInputBuffer16(ioData, inNumberFrames);
    // Input was rendered into this same buffer, so it may be cleared only after the copy is taken.
    std::memset(out.data, 0, out.dataByteSize);  // the output stays silent

    // Requests of the main thread, taken once per buffer.
    if (state.filterResetRequest.exchange(0, std::memory_order_acquire)) resetWeightFilterL();

    const int32_t fast = state.fastMode.load(std::memory_order_relaxed) ? 1 : 0;
    const int32_t filter = weightingFilterIndex.load(std::memory_order_relaxed);
    int32_t overs = state.splOvers.load(std::memory_order_relaxed) +
                    splMeterProcessInput(inputCopyBuffer, frames, filter, fast);
    // Overs add up across buffers: 2 kept plus 2 new make 4, which sets the clip hold to 24 ticks
    // and restarts the count at 0. A total of 3 is just carried on.
    if (overs > 3) {
        clipHoldTicks.store(24, std::memory_order_relaxed);
        overs = 0;
    }
    state.splOvers.store(overs, std::memory_order_relaxed);
    return 0;
}

METER_KERNEL_CLONES int32_t splMeterProcessInput(const int16_t* copy, uint32_t frames, int32_t filter, int32_t fast) {
    int32_t overs = 0;
    DcStripRunL dc;
    SplClosedBlocks closed(fast);
    SplBlockAccumulator blocks(closed);
    const auto sink = [&blocks](int32_t, double y) METER_KERNEL_LAMBDA { blocks.add(y); };
    for (uint32_t first = 0; first < frames; first += kMeterChunkFrames) {
        const int32_t n = int32_t(std::min<uint32_t>(frames - first, kMeterChunkFrames));
        // Each frame takes two samples in the copy, so frame 100 starts at sample 200. The last
        // chunk may be shorter.
        overs += weightInput16ChunkL(copy + 2 * size_t(first), n, 0.95f, filter, dc, sink);
        closed.flush();
    }
    blocks.finish();
    dc.store();
    return overs;
}

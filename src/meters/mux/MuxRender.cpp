/*
 * Reduces each input buffer to a sum of squared, filtered samples that a screen reads later, and
 * keeps the output quiet. The input callback first pulls the channels into shared buffers, and the
 * processing reads those buffers rather than the callback's own arguments.
 */
#include "meters/mux/MuxRender.h"

#include <cstring>

#include "audio/engine/InputSums.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/MeasurementFilters.h"

void muxMeterProcessInput(int32_t bitMode24, uint32_t frames) {
    double sum = 0.0;
    for (uint32_t i = 0; i < frames; ++i) {
        // In 16-bit mode a sample is scaled to the range -1 to 1: 16384 / 32768 gives 0.5, and the
        // lowest sample, -32768, gives -1.
        const float x = bitMode24
                            ? inputSampleFixed824Mapped(inputChannelBuffers[0], inputChannelBuffers[1], int32_t(i))
                            : float(inputSampleInt16(inputCopyBuffer, int32_t(i))) / 32768.0f;
        const float y = float(weightFilterL(1, dcStripL(x)));
        sum += double(y) * double(y);
    }
    {
        // Sum and counts must cover the same buffers, because updateBargraph divides the one by
        // the other.
        const SumsStep step;
        accumulate(inputSumSquares, sum);
        accumulate(barSampleCount, double(frames));
        accumulate(inputSampleCount, double(frames));
    }
}

int32_t muxMeterInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                              const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                              uint32_t inNumberFrames, platform::AudioBufferList*) {
    const uint32_t n = pullInputChannels(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    if (n > 0) muxMeterProcessInput(*static_cast<const int32_t*>(inRefCon), n);
    return 0;
}

int32_t muxSilentOutputCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t,
                                uint32_t, platform::AudioBufferList* ioData) {
    if (!ioData) return 0;
    // Zero bytes are silence in integer and float samples alike; a buffer without data is skipped.
    for (uint32_t b = 0; b < ioData->numberBuffers && b < uint32_t(platform::kAudioMaxChannels); ++b)
        if (ioData->buffers[b].data) std::memset(ioData->buffers[b].data, 0, ioData->buffers[b].dataByteSize);
    return 0;
}

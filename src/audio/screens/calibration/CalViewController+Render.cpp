// The calibration screen's render callback. Audio thread: allocates nothing, locks nothing,
// logs nothing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "audio/engine/InputSums.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/GeneratorSignalState.h"
#include "platform/audio/AudioUnit.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
// Fixed point with 24 fraction bits: 0.5 becomes 8388608. Nothing is clamped here, so a value must
// already lie within -128 to 128 to fit.
inline int32_t toFixed824(float x) { return int32_t(std::lrint(double(x) * 16777216.0)); }
// Full scale maps to 32767, so -1.0 gives -32767; an input of 1.2 would come to 39320 and is held
// at 32767.
inline int16_t toInt16(float x) { return int16_t(std::clamp(std::lrint(double(x) * 32767.0), -32768L, 32767L)); }
}  // namespace

int32_t micCalRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                             platform::AudioBufferList* ioData) {
    auto* screen = static_cast<CalViewController*>(inRefCon);
    if (!screen || !ioData || ioData->numberBuffers < 1 || !ioData->buffers[0].data) return 0;
    platform::AudioUnit* unit = remoteIOUnit.load(kRelaxed);
    if (audioInputAvailable.load(kRelaxed) && unit) {
        // Bus 1 is the input side of the unit. Its samples land in the output's own buffers and
        // are overwritten further on.
        const int32_t err = unit->render(ioActionFlags, inTimeStamp, 1, inNumberFrames, ioData);
        if (err != 0) {
            // Reported by the display timer ("PerformThru: error %d").
            screen->renderError.store(err, kRelaxed);
            return err;
        }
    } else {
        // With no input the buffers are zeroed, so the measurement below runs on silence and not
        // on leftover data.
        for (uint32_t b = 0; b < ioData->numberBuffers; ++b)
            if (ioData->buffers[b].data) std::memset(ioData->buffers[b].data, 0, ioData->buffers[b].dataByteSize);
    }

    const bool fixed824 = audioBitMode24.load(kRelaxed) != 0;
    // The input has to be copied out first, because micCalProcessInput() writes its output into
    // the same buffers.
    const uint32_t frames = fixed824 ? copyInputBuffers824(ioData, inNumberFrames)
                                     : copyInputBuffer16(ioData, inNumberFrames);
    micCalProcessInput(screen, ioData, frames, inNumberFrames);
    return 0;
}

void micCalProcessInput(CalViewController* screen, platform::AudioBufferList* ioData, uint32_t frames,
                        uint32_t inNumberFrames) {
    // The settings are read once per call, so a change made on the screen takes effect from the
    // next buffer and not in the middle of one.
    const bool fixed824 = audioBitMode24.load(kRelaxed) != 0;
    const int32_t filter = screen->calFilterA.load(kRelaxed);
    const bool passThru = screen->micCalPassThruOnA.load(kRelaxed) != 0;
    const bool balanced = genOutputMode.load(kRelaxed) == 3;
    const int32_t perBlock = splSamplesPerBlock.load(kRelaxed);
    uint32_t clipped = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        float x = fixed824 ? inputSampleFixed824Mapped(inputChannelBuffers[0], inputChannelBuffers[1], int32_t(i))
                           : float(inputSampleInt16(inputCopyBuffer, int32_t(i))) * (1.0f / 32768.0f);
        // Kept before limiting: the pass-through carries the sample as it arrived, while the
        // measurement sees at most 0.999.
        const float in = x;
        if (x > 0.999f) {
            x = 0.999f;
            ++clipped;
        }
        const double y = weightFilterL(filter, dcStripL(x));
        accumulate(splBlockSumSquares, y * y);
        splBlockSumCount.fetch_add(1, kRelaxed);
        if (splBlockSampleCount.fetch_add(1, kRelaxed) >= perBlock) {
            splBlockSampleCount.store(0, kRelaxed);
            splTimeWeightBlock(0);
        }
        const float l = passThru ? in : 0.0f;
        // In balanced mode the right side is the left one inverted: an input of 0.25 goes out as
        // 0.25 and -0.25.
        const float r = passThru ? (balanced ? -in : in) : 0.0f;
        if (fixed824) {
            for (uint32_t b = 0; b < ioData->numberBuffers && b < 2; ++b) {
                auto& buf = ioData->buffers[b];
                // A sample takes 4 bytes, so a 512-byte buffer accepts i up to 127; later samples
                // are dropped instead of being written past the end.
                if (buf.data && (i + 1) * 4 <= buf.dataByteSize)
                    static_cast<int32_t*>(buf.data)[i] = toFixed824(b == 0 ? l : r);
            }
        } else {
            auto& buf = ioData->buffers[0];
            if ((i + 1) * 4 <= buf.dataByteSize) {
                // Interleaved stereo: two 2-byte samples make a 4-byte frame, so frame 3 fills
                // elements 6 and 7.
                static_cast<int16_t*>(buf.data)[2 * i] = toInt16(l);
                static_cast<int16_t*>(buf.data)[2 * i + 1] = toInt16(r);
            }
        }
    }
    // Output past the frames read stays silent.
    for (uint32_t b = 0; b < ioData->numberBuffers; ++b) {
        auto& buf = ioData->buffers[b];
        // Both formats use 4 bytes per frame: one int32_t in each of two buffers, or an int16_t
        // pair in the first. With 200 of 256 frames read, bytes 800 to 1023 are cleared.
        const uint32_t used = fixed824 ? (b < 2 ? frames * 4 : 0) : (b == 0 ? frames * 4 : 0);
        if (buf.data && buf.dataByteSize > used)
            std::memset(static_cast<char*>(buf.data) + used, 0, buf.dataByteSize - used);
    }
    // It takes more than a quarter of the buffer to raise the flag: of 240 frames, 60 clipped ones
    // do not and 61 do. updateBargraph() counts the ticks down.
    if (clipped > inNumberFrames / 4) clipHoldTicks.store(3, kRelaxed);
}

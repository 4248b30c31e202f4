/*
 * Measures the microphone or line input on the audio thread as running sums of squares and frame
 * counts, which a screen's timer turns into levels. The two calibration callbacks share one path:
 * they size the stereo buffer, render the input into it, read each sample through a DC strip, then
 * overwrite the same buffer with silence or generator output. The mapping pair splits this work,
 * so that one callback pulls input into shared channel buffers and the other only clears the
 * output. Render failures are kept in the caller's state, and a failed call adds nothing to the
 * sums.
 */
#include "audio/screens/calibration/LineCalRender.h"

#include <algorithm>
#include <cstring>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "core/hub/SharedState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "platform/audio/AudioUnit.h"

namespace {

// Enough for flags, counters and statuses that stand alone; the audio unit pointer is loaded with
// acquire instead.
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr double kClipLevel = 0.999;

// Frames of the interleaved 16-bit stereo buffer that the call may touch.
uint32_t stereoFrames(const platform::AudioBufferList* ioData, uint32_t n) {
    // Zero makes the callers return before they touch the buffer.
    if (!ioData || ioData->numberBuffers < 1 || !ioData->buffers[0].data) return 0;
    // A frame is two 16-bit samples, 4 bytes: a 2048-byte buffer holds 512 frames, so a request
    // for 1024 is cut to 512.
    return std::min<uint32_t>(n, ioData->buffers[0].dataByteSize / 4);
}

// Renders the input into ioData when there is input; without input the buffer is cleared so
// that what was played last is never measured. Returns the render status.
int32_t renderInput(LineCalRenderState* state, platform::AudioUnitRenderActionFlags* flags,
                    const platform::AudioTimeStamp* ts, uint32_t frames, platform::AudioBufferList* ioData) {
    auto* buf = static_cast<int16_t*>(ioData->buffers[0].data);
    // Missing input counts as success: the cleared frames are still measured and added to the
    // frame counts.
    if (!audioInputAvailable.load(kRelaxed)) {
        std::memset(buf, 0, size_t(frames) * 4);
        return platform::kAudioNoErr;
    }
    platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_acquire);
    // Bus 1 is the input side of a remote I/O unit. A null unit becomes an error status, so it is
    // recorded like a failed render.
    const int32_t status = unit ? unit->render(flags, ts, 1, frames, ioData) : platform::kAudioUnitErrNoConnection;
    // Success does not reset the stored status, so an earlier error stays readable until something
    // else clears it.
    if (status != platform::kAudioNoErr && state) state->renderError.store(status, kRelaxed);
    return status;
}

// One input sample scaled to -1..1, limited above 0.999 (counted).
inline float limited(int16_t s, int& overs) {
    float x = float(s) / 32768.0f;
    // 32735 gives about 0.99899 and passes; 32736 gives about 0.99902, so it is limited and
    // counted.
    if (x > float(kClipLevel)) {
        x = float(kClipLevel);
        ++overs;
    }
    return x;
}

// The call's frames of ioData's stereo buffer, rendered (or cleared) from the input: 0 when the
// buffer has none or the render failed (status says which).
uint32_t renderStereo(void* inRefCon, platform::AudioUnitRenderActionFlags* flags, const platform::AudioTimeStamp* ts,
                      uint32_t frames, platform::AudioBufferList* ioData, int32_t& status) {
    status = platform::kAudioNoErr;
    const uint32_t n = stereoFrames(ioData, frames);
    if (n == 0) return 0;
    // Passes the bounded n, not the requested frames, because the clearing path writes n * 4
    // bytes.
    status = renderInput(static_cast<LineCalRenderState*>(inRefCon), flags, ts, n, ioData);
    return status == platform::kAudioNoErr ? n : 0;
}

// The buffer's sums (the right input's too, where measured) for the screen's timer, as one step.
void addSums(double sum, const double* sumRight, uint32_t n) {
    // Lives to the end of the function, so keep all the accumulate calls below it and inside this
    // scope.
    const SumsStep step;
    accumulate(inputSumSquares, sum);
    if (sumRight) accumulate(inputSumSquaresRight, *sumRight);
    // Counts frames, not samples: 512 stereo frames add 512, which is the right divisor for each
    // channel's own sum.
    accumulate(barSampleCount, double(n));
    accumulate(inputSampleCount, double(n));
}

}  // namespace

int32_t lineCalInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t, uint32_t inNumberFrames,
                             platform::AudioBufferList* ioData) {
    int32_t status;
    const uint32_t n = renderStereo(inRefCon, ioActionFlags, inTimeStamp, inNumberFrames, ioData, status);
    if (n == 0) return status;
    auto* buf = static_cast<int16_t*>(ioData->buffers[0].data);
    const bool stereo = optionalInputStereo.load(kRelaxed);
    int overs = 0;
    double sum = 0.0, sumRight = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        if (stereo) {
            const float l = dcStripL(limited(buf[2 * i], overs));
            sum += double(l) * double(l);
            const float r = dcStripR(limited(buf[2 * i + 1], overs));
            sumRight += double(r) * double(r);
        } else {
            const float r = dcStripR(limited(buf[2 * i + 1], overs));
            // In mono the second channel's energy goes into the main sum, and the right-hand total
            // is left untouched.
            sum += double(r) * double(r);
        }
        // Input and output share this buffer, so each frame is cleared only after its samples are
        // read; otherwise the input would be played back.
        buf[2 * i] = 0;
        buf[2 * i + 1] = 0;
    }
    addSums(sum, stereo ? &sumRight : nullptr, n);
    // With 512 frames the limit is 32, so the 33rd limited sample sets the hold. In stereo both
    // channels add to the same count. Storing 3 restarts the hold rather than extending it.
    if (overs > int(inNumberFrames / 16)) clipHoldTicks.store(3, kRelaxed);
    return platform::kAudioNoErr;
}

int32_t outputCalRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                const platform::AudioTimeStamp* inTimeStamp, uint32_t, uint32_t inNumberFrames,
                                platform::AudioBufferList* ioData) {
    int32_t status;
    const uint32_t n = renderStereo(inRefCon, ioActionFlags, inTimeStamp, inNumberFrames, ioData, status);
    if (n == 0) return status;
    auto* buf = static_cast<int16_t*>(ioData->buffers[0].data);
    genLevelRampSetup(int32_t(n));
    int overs = 0;
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        // The input sample must be read before the generator output below replaces it in the same
        // slot.
        const float x = dcStripL(limited(buf[2 * i + 1], overs));
        sum += double(x) * double(x);
        buf[2 * i] = genSampleL();
        buf[2 * i + 1] = genOutputSampleR();
    }
    addSums(sum, nullptr, n);
    if (overs > int(inNumberFrames / 16)) clipHoldTicks.store(3, kRelaxed);
    return platform::kAudioNoErr;
}

int32_t mappingInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                             const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames,
                             platform::AudioBufferList*) {
    auto* state = static_cast<LineCalRenderState*>(inRefCon);
    const uint32_t got = pullInputChannels(ioActionFlags, inTimeStamp, inBusNumber, inNumberFrames);
    if (got == 0) {
        // The failure reaches the screen through the state, while the callback itself reports
        // success to the audio unit.
        if (state) state->renderError.store(inputRenderLastError.load(kRelaxed), kRelaxed);
        return platform::kAudioNoErr;
    }
    const bool fixed = audioBitMode24.load(kRelaxed) != 0;
    // The two sample formats arrive in different buffers with their own capacities, so the bound
    // follows the current mode.
    const uint32_t n = std::min<uint32_t>(got, uint32_t(fixed ? kInputChannelFrames : kInputCopyBufferFrames));
    // The value is set on another thread and indexes a table, so it is clamped once here and stays
    // fixed for the whole call.
    const int32_t line = std::clamp<int32_t>(mappingLineChannel.load(kRelaxed), 0, kInputChannelRows - 1);
    double sum = 0.0, sumRight = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        float main, second = 0.0f;
        if (fixed) {
            main = inputSampleFixed824Mapped(inputChannelBuffers[0], inputChannelBuffers[1], int32_t(i));
            second = inputSampleFixed824(inputChannelRows[line], int32_t(i));
        } else {
            // 16-bit input has no separate line channel here: second stays 0 and its sum is still
            // passed on.
            main = float(inputSampleInt16(inputCopyBuffer, int32_t(i))) * (1.0f / 32768.0f);
        }
        main = dcStripL(main);
        sum += double(main) * double(main);
        second = dcStripR(second);
        sumRight += double(second) * double(second);
    }
    addSums(sum, &sumRight, n);
    return platform::kAudioNoErr;
}

int32_t mappingOutputCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t,
                              uint32_t, platform::AudioBufferList* ioData) {
    if (!ioData) return platform::kAudioNoErr;
    // Clears each buffer by its full byte size, whatever the frame count, and skips those without
    // data.
    for (uint32_t b = 0; b < ioData->numberBuffers && b < uint32_t(platform::kAudioMaxChannels); ++b)
        if (ioData->buffers[b].data) std::memset(ioData->buffers[b].data, 0, ioData->buffers[b].dataByteSize);
    return platform::kAudioNoErr;
}

/*
 * Fills each output buffer either from a playing file or from the synthesiser. The input is pulled
 * into that same buffer first, so it has to be metered before genRenderFrames overwrites it, and
 * media playback is mixed in last so that it is not overwritten itself. Settings arrive as
 * separate relaxed atomics, so one buffer may combine an old value of one with a new value of
 * another. The burst counters are plain fields that carry the burst's position from one buffer to
 * the next.
 */
#include "generator/screen/GenRender.h"

#include <algorithm>
#include <cstring>

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputSums.h"
#include "audio/engine/MeasurementFilters.h"
#include "audio/engine/Synthesis.h"
#include "generator/GeneratorState.h"
#include "generator/screen/GenControlMath.h"
#include "platform/desktop/MediaPlayer.h"
#include "platform/audio/AudioUnit.h"

namespace {
constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr float kClipLevel = 0.999f;

// An atomic that used a lock could make the audio thread wait for another thread, so the build
// stops instead.
static_assert(std::atomic<double>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

uint32_t stereoFrames(const platform::AudioBufferList* ioData, uint32_t n) {
    if (!ioData || ioData->numberBuffers < 1 || !ioData->buffers[0].data) return 0;
    // A stereo frame of 16-bit samples takes 4 bytes. A 1024-byte buffer therefore yields 256
    // frames even when 512 are asked for, which keeps the writes inside it.
    return std::min<uint32_t>(n, ioData->buffers[0].dataByteSize / 4);
}
}  // namespace

int32_t genInputCallback(void*, platform::AudioUnitRenderActionFlags*, const platform::AudioTimeStamp*, uint32_t,
                         uint32_t, platform::AudioBufferList*) {
    return platform::kAudioNoErr;
}

void genMeterInput(const int16_t* buffer, uint32_t n) {
    uint32_t clipped = 0;
    double sum = 0.0;
    for (uint32_t i = 0; i < n; ++i) {
        // Full scale, 32767, becomes 0.99997 and counts as clipped; the limit is crossed from
        // 32736 up.
        float x = float(buffer[2 * i + 1]) / 32768.0f;
        if (x > kClipLevel) {
            x = kClipLevel;
            ++clipped;
        }
        const float y = dcStripR(x);
        sum += double(y) * double(y);
    }
    {
        const SumsStep step;
        accumulate(inputSumSquares, sum);
        accumulate(barSampleCount, double(n));
    }
    // More than a quarter of the frames must clip: 129 of 512. The store restarts the hold at 3
    // and does not add to it.
    if (clipped > n / 4) clipHoldTicks.store(3, kRelaxed);
}

void genRenderFrames(GenRenderState& state, int16_t* buffer, uint32_t n, double sampleRate) {
    genLevelRampSetup(int32_t(n));
    const bool silent = state.startingUp.load(kRelaxed);
    // Limited again here: the callback must stay defined whatever the fields hold.
    const double onMs = genctl::burstOnMs(state.repetitionMs.load(kRelaxed));
    const double period = genctl::burstPeriod(state.repetitionRate.load(kRelaxed));
    const bool bursts = onMs != 0.0 && period != 0.0;
    const double periodFrames = period * sampleRate;
    // At 48000 Hz, 10 ms is 480 frames, and a period of 2 s is 96000.
    const int64_t onFrames = int64_t(sampleRate * onMs * 0.001);
    int64_t sec = state.burstSecCounter;
    int64_t ms = state.burstMsCounter;
    for (uint32_t i = 0; i < n; ++i) {
        // Samples are fetched even when they are muted below, so muting does not change how often
        // the generators are called.
        int16_t l = genSampleL();
        int16_t r = genOutputSampleR();
        if (silent) l = r = 0;
        if (bursts) {
            ++sec;
            // The frame that ends a period is also the first of the next burst: ms is loaded here
            // and counted down in the same pass, so exactly onFrames frames sound. From zeroed
            // counters the first burst comes after almost a full period of silence. If onFrames
            // exceeds the period, ms is reloaded before it runs out and the signal stays on.
            if (double(sec) >= periodFrames) {
                sec = 0;
                ms = onFrames;
            }
            if (ms != 0)
                --ms;
            else
                l = r = 0;
        }
        buffer[2 * i] = l;
        buffer[2 * i + 1] = r;
    }
    state.burstSecCounter = sec;
    state.burstMsCounter = ms;
}

int32_t genRenderCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                          const platform::AudioTimeStamp* inTimeStamp, uint32_t, uint32_t inNumberFrames,
                          platform::AudioBufferList* ioData) {
    auto* state = static_cast<GenRenderState*>(inRefCon);
    const uint32_t n = stereoFrames(ioData, inNumberFrames);
    if (n == 0 || !state) return platform::kAudioNoErr;
    auto* buf = static_cast<int16_t*>(ioData->buffers[0].data);
    // The real input, when there is one; never what the output buffer held before.
    if (audioInputAvailable.load(kRelaxed)) {
        platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_acquire);
        // A missing unit takes the same error path as a failed render.
        const int32_t status = unit ? unit->render(ioActionFlags, inTimeStamp, 1, n, ioData)
                                    : platform::kAudioUnitErrNoConnection;
        if (status != platform::kAudioNoErr) {
            std::memset(buf, 0, size_t(n) * 4);
            state->renderErrors.fetch_add(1, kRelaxed);
            state->lastRenderError.store(status, kRelaxed);
            return status;
        }
    }
    // A file playing replaces the synthesiser and meters no input.
    if (state->bufferPlaybackRunning.load(kRelaxed)) {
        // This branch returns early, so it also skips mixMediaPlayback and leaves the burst
        // counters where they stand.
        PlayFileRouting routing;
        routing.gate = genGateL.load(kRelaxed);
        routing.level = genLevelL.load(kRelaxed);
        routing.outputMode = genOutputMode.load(kRelaxed);
        routing.balancedInverts = stereoOutputRoute.load(kRelaxed) == 1 && !interface2Present.load(kRelaxed);
        genPlayFileFrames(state->playFile, buf, n, routing);
        return platform::kAudioNoErr;
    }
    if (audioInputAvailable.load(kRelaxed)) genMeterInput(buf, n);
    genRenderFrames(*state, buf, n, hwSampleRate.load(kRelaxed));
    platform::mixMediaPlayback(buf, n);  // a surround file playing natively
    return platform::kAudioNoErr;
}

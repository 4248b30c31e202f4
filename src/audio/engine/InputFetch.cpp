/*
 * Brings local input into shared buffers and hands it out as samples. A render callback fills
 * inputCopyBuffer or inputChannelBuffers through pullInputChannels or a copy function, then takes
 * samples one by one or a whole buffer at a time. Both ways advance the same mute count,
 * stored-input position and remote feed, so a fetch consumes: asking twice for one frame moves
 * those sources on twice. The stored input is replaced from the main thread by a handshake between
 * storedInputLoaded and storedInputReaders.
 */
#include "audio/engine/InputFetch.h"

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/engine/AvHelper.h"
#include "audio/engine/RemoteAudio.h"
#include "platform/audio/AudioUnit.h"

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The private buffer list of pullInputChannels over fixed storage (so the audio thread never
// allocates): the frame count, channel count and mode it was last made for.
struct PullBuffers {
    // One frame takes 4 bytes in either mode: a pair of int16 in 16-bit mode, one int32 per
    // channel in 8.24. That is why the sizes below are frames * 4 throughout.
    int32_t storage[kInputChannelRows][kInputChannelFrames];
    platform::AudioBufferList list;
    uint32_t frames = 0;
    int channels = 0;
    // -1 equals neither mode 0 nor mode 1, so the first pull always sets up the list.
    int mode = -1;
};
PullBuffers gPull;

// True when this call is one of the first 20,000 of the process (it then reads silence).
inline bool startupMuted() {
    if (inputMuteDone.load(kRelaxed)) return false;
    const int32_t count = inputMuteCount.load(kRelaxed);
    // The call that finds the count at 19,999 is the 20,000th: it sets the flag but is still muted
    // itself, and the next call is the first to pass.
    if (count >= kInputMuteSamples - 1) inputMuteDone.store(1, kRelaxed);
    inputMuteCount.store(count + 1, kRelaxed);
    return true;
}

// The next stored test sample, when that input plays.
inline bool storedInputSample(double* out) {
    if (!storedInputEnabled.load(kRelaxed)) return false;
    // Counted while inside, so a replacement never frees what is being read.
    struct Reader {
        // Counting in comes before the check of storedInputLoaded, and both use the default
        // sequentially consistent order. So either this reader sees the input unloaded and leaves,
        // or replaceStoredInput sees the reader and waits. Checking first would let the samples be
        // freed during the read.
        Reader() { storedInputReaders.fetch_add(1); }
        ~Reader() { storedInputReaders.fetch_sub(1); }
    } reader;
    if (!storedInputLoaded.load()) return false;
    const double* samples = storedInputSamples.load(std::memory_order_acquire);
    const int32_t length = storedInputLength.load(kRelaxed);
    if (!samples || length <= 0) return false;
    int32_t pos = storedInputPos.load(kRelaxed);
    // A position outside the current length restarts at the first sample instead of indexing past
    // the array.
    if (pos < 0 || pos >= length) pos = 0;
    *out = samples[pos];
    if (++pos >= length) {
        pos = 0;
        storedInputLoops.fetch_add(1, kRelaxed);
    }
    storedInputPos.store(pos, kRelaxed);
    return true;
}

// Scales -1..1 to 16 bits, dropping the fraction towards zero: 0.5 gives 16384, 1.0 is held at
// 32767 and -1.0 gives -32768. NaN becomes 0, since it would pass both limit checks and its
// conversion to an integer is undefined.
inline int16_t toInt16Truncated(double v) {
    const double s = v * 32768.0;
    if (!(s == s)) return 0;
    if (s >= 32767.0) return 32767;
    if (s <= -32768.0) return -32768;
    return int16_t(s);
}

inline int16_t polarity16(int16_t s) {
    if (!activeCalReversePolarity.load(kRelaxed)) return s;
    // -32768 has no positive counterpart in int16_t, so it stays as it is under reversal.
    return s == INT16_MIN ? INT16_MIN : int16_t(-s);
}

inline float polarity(float s) { return activeCalReversePolarity.load(kRelaxed) ? -s : s; }

// Whether the stored test input plays (then every fetch takes its next sample).
inline bool storedInputPlays() {
    // Only a look ahead, taken without counting in as a reader, so the samples must not be read on
    // the strength of it. The callers go through storedInputSample, which checks again for every
    // sample.
    return storedInputLoaded.load(kRelaxed) && storedInputEnabled.load(kRelaxed) &&
           storedInputSamples.load(std::memory_order_acquire) && storedInputLength.load(kRelaxed) > 0;
}

// How many of the next `count` fetches the start-up mute takes, counted as startupMuted would.
inline int32_t takeStartupMute(int32_t count) {
    if (count <= 0 || inputMuteDone.load(kRelaxed)) return 0;
    // With 19,800 already muted and 512 asked for, m is min(512, max(1, 200)) = 200: the flag is
    // set, and the caller reads the other 312 from its buffer. The lower bound of 1 keeps the rule
    // of startupMuted, where the call that sets the flag is muted too.
    const int64_t c = inputMuteCount.load(kRelaxed);
    // Every call before the one that finds the count at 19,999 or more is muted, that one too.
    const int64_t m = std::min<int64_t>(count, std::max<int64_t>(1, kInputMuteSamples - c));
    if (c + m >= kInputMuteSamples) inputMuteDone.store(1, kRelaxed);
    inputMuteCount.store(int32_t(c + m), kRelaxed);
    return int32_t(m);
}

// Same rule as polarity16 without the flag, which the buffer loops read once beforehand.
inline int16_t negate16(int16_t s) { return s == INT16_MIN ? INT16_MIN : int16_t(-s); }

}  // namespace

uint32_t pullInputChannels(platform::AudioUnitRenderActionFlags* ioActionFlags,
                           const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber, uint32_t inNumberFrames) {
    const int mode = audioBitMode24.load(kRelaxed) ? 1 : 0;
    const int n = mode ? std::clamp<int>(maxInputChannels.load(kRelaxed), 1, kInputChannelRows) : 1;
    const uint32_t frames = std::min<uint32_t>(inNumberFrames, uint32_t(kInputChannelFrames));
    // The list's layout is rebuilt only when mode, channel count or frame count changes; the
    // storage itself is fixed.
    if (gPull.mode != mode || gPull.channels != n || gPull.frames != frames) {
        gPull.list.numberBuffers = uint32_t(n);
        for (int k = 0; k < n; ++k) {
            // 16-bit: one interleaved stereo buffer; 8.24: one channel per buffer.
            gPull.list.buffers[k].numberChannels = mode ? 1 : 2;
            gPull.list.buffers[k].data = gPull.storage[k];
        }
        gPull.mode = mode;
        gPull.channels = n;
        gPull.frames = frames;
    }
    // Set on every call, outside the rebuild, because render receives the list as writable and a
    // size changed there must not carry over into the next call.
    for (int k = 0; k < n; ++k) gPull.list.buffers[k].dataByteSize = frames * 4;

    // Without a unit the pull takes the same path as a failed render: the status is kept for
    // reportInputRenderErrors, and the shared buffers keep their previous contents.
    platform::AudioUnit* unit = remoteIOUnit.load(std::memory_order_acquire);
    const int32_t status = unit ? unit->render(ioActionFlags, inTimeStamp, inBusNumber, frames, &gPull.list)
                                : platform::kAudioUnitErrNoConnection;
    if (status != platform::kAudioNoErr) {
        inputRenderLastError.store(status, kRelaxed);
        inputRenderErrorCount.fetch_add(1, kRelaxed);
        return 0;
    }
    if (mode == 0) {
        // The 16-bit copy buffer holds 16,384 frames, half of what the private storage can take,
        // so the copy needs its own limit.
        const uint32_t copy = std::min<uint32_t>(frames, uint32_t(kInputCopyBufferFrames));
        std::memcpy(inputCopyBuffer, gPull.storage[0], size_t(copy) * 4);
    } else {
        for (int k = 0; k < n; ++k) std::memcpy(inputChannelBuffers[k], gPull.storage[k], size_t(frames) * 4);
        // A single channel is doubled into row 1, so a calibration that selects the right channel
        // reads the same signal.
        if (n == 1) std::memcpy(inputChannelBuffers[1], gPull.storage[0], size_t(frames) * 4);
    }
    return inNumberFrames;
}

uint32_t copyInputBuffer16(const platform::AudioBufferList* list, uint32_t frames) {
    if (!list || list->numberBuffers < 1 || !list->buffers[0].data) return 0;
    uint32_t n = std::min<uint32_t>(frames, uint32_t(kInputCopyBufferFrames));
    // Never reads past what the buffer holds: a dataByteSize of 2048 allows 512 stereo frames,
    // even if more were asked for.
    n = std::min<uint32_t>(n, list->buffers[0].dataByteSize / 4);
    std::memcpy(inputCopyBuffer, list->buffers[0].data, size_t(n) * 4);
    return n;
}

uint32_t copyInputBuffers824(const platform::AudioBufferList* list, uint32_t frames) {
    if (!list || list->numberBuffers < 1) return 0;
    const uint32_t cap = std::min<uint32_t>(frames, uint32_t(kInputChannelFrames));
    uint32_t copied = 0;
    for (uint32_t row = 0; row < 2; ++row) {
        // With one buffer the index stays at 0 for both rows. A buffer without data leaves its row
        // unchanged, and the result is the larger of the two copies.
        const auto& buf = list->buffers[std::min<uint32_t>(row, list->numberBuffers - 1)];
        if (!buf.data) continue;
        const uint32_t n = std::min<uint32_t>(cap, buf.dataByteSize / 4);
        std::memcpy(inputChannelBuffers[row], buf.data, size_t(n) * 4);
        copied = std::max(copied, n);
    }
    return copied;
}

int16_t inputSampleInt16(const int16_t* buffer, int32_t i) {
    if (isRemoteAudioRunning()) return remoteAudioNextSample16();
    double stored;
    if (storedInputSample(&stored)) return toInt16Truncated(stored);
    if (startupMuted()) return 0;
    // Any channel setting other than 0 selects the right sample of the interleaved pair.
    const int c = activeCalChannel.load(kRelaxed) == 0 ? 0 : 1;
    return polarity16(buffer[2 * i + c]);
}

// Gives silence during remote audio without taking a remote sample, so the feed advances only
// through the left reader. The stored input is not consulted either. The mute count is shared: a
// callback that calls both readers per frame uses it up after 10,000 frames.
int16_t inputSampleInt16Right(const int16_t* buffer, int32_t i) {
    if (isRemoteAudioRunning()) return 0;
    if (startupMuted()) return 0;
    return polarity16(buffer[2 * i + 1]);
}

float inputSampleFixed824(const int32_t* buffer, int32_t i) {
    if (isRemoteAudioRunning()) return fixed824ToFloat(remoteAudioNextSample32());
    double stored;
    if (storedInputSample(&stored)) return float(stored);
    if (startupMuted()) return 0.0f;
    return polarity(fixed824ToFloat(buffer[i]));
}

// Picks one of three sources: the multiplexer's current channel when it runs with at least 3 input
// channels, otherwise the calibration's mapped channel, otherwise (mapping below 0) the selected
// left or right buffer. Channel numbers outside 1 to 7 fall back to row 0.
float inputSampleFixed824Mapped(const int32_t* left, const int32_t* right, int32_t i) {
    if (isRemoteAudioRunning()) return fixed824ToFloat(remoteAudioNextSample32());
    double stored;
    if (storedInputSample(&stored)) return float(stored);
    if (startupMuted()) return 0.0f;
    const int32_t b = (activeCalChannel.load(kRelaxed) == 0 ? left : right)[i];
    const bool inRows = i >= 0 && i < kInputChannelFrames;
    int32_t value;
    if (maxInputChannels.load(kRelaxed) >= 3 && muxRunningForInput.load(kRelaxed)) {
        const int32_t ch = muxCurrentChannel.load(kRelaxed);
        value = inRows ? inputChannelRows[ch >= 1 && ch <= 7 ? ch : 0][i] : 0;
    } else {
        const int32_t m = activeCalMappedChannel.load(kRelaxed);
        if (m < 0)
            value = b;
        else
            value = inRows ? inputChannelRows[m >= 1 && m <= 7 ? m : 0][i] : 0;
    }
    // Taken from the selected buffer, not from the mapped row, and only for positive samples:
    // 0x00123456 stores 0x56, while zero or a negative sample leaves the last value standing.
    if (b >= 1) lastSampleLowByte.store(b & 0xFF, kRelaxed);
    return polarity(fixed824ToFloat(value));
}

void fetchInputInt16(const int16_t* buffer, int32_t count, int16_t* out) {
    if (count <= 0) return;
    if (isRemoteAudioRunning()) {
        for (int32_t i = 0; i < count; ++i) out[i] = remoteAudioNextSample16();
        return;
    }
    if (storedInputPlays()) {
        double v = 0.0;
        // The input can be unloaded in the middle of the buffer; the remaining frames then become
        // silence, not samples from another source.
        for (int32_t i = 0; i < count; ++i) out[i] = storedInputSample(&v) ? toInt16Truncated(v) : 0;
        return;
    }
    const int32_t muted = takeStartupMute(count);
    std::fill(out, out + muted, int16_t(0));
    const int16_t* in = buffer + (activeCalChannel.load(kRelaxed) == 0 ? 0 : 1);
    if (activeCalReversePolarity.load(kRelaxed))
        for (int32_t i = muted; i < count; ++i) out[i] = negate16(in[2 * i]);
    else
        for (int32_t i = muted; i < count; ++i) out[i] = in[2 * i];
}

void fetchInputInt16Right(const int16_t* buffer, int32_t count, int16_t* out) {
    if (count <= 0) return;
    if (isRemoteAudioRunning()) {
        std::fill(out, out + count, int16_t(0));
        return;
    }
    // No stored-input step comes before this, matching inputSampleInt16Right.
    const int32_t muted = takeStartupMute(count);
    std::fill(out, out + muted, int16_t(0));
    if (activeCalReversePolarity.load(kRelaxed))
        for (int32_t i = muted; i < count; ++i) out[i] = negate16(buffer[2 * i + 1]);
    else
        for (int32_t i = muted; i < count; ++i) out[i] = buffer[2 * i + 1];
}

namespace {

// The remote and stored-input steps shared by the two 8.24 readers; true when they filled out.
bool fetchFixed824Ahead(int32_t count, float* out) {
    if (isRemoteAudioRunning()) {
        for (int32_t i = 0; i < count; ++i) out[i] = fixed824ToFloat(remoteAudioNextSample32());
        return true;
    }
    if (storedInputPlays()) {
        double v = 0.0;
        for (int32_t i = 0; i < count; ++i) out[i] = storedInputSample(&v) ? float(v) : 0.0f;
        return true;
    }
    return false;
}

}  // namespace

void fetchInputFixed824(const int32_t* buffer, int32_t count, float* out) {
    // Must run before takeStartupMute: samples from the remote or stored source do not use up the
    // mute.
    if (count <= 0 || fetchFixed824Ahead(count, out)) return;
    const int32_t muted = takeStartupMute(count);
    std::fill(out, out + muted, 0.0f);
    const float sign = activeCalReversePolarity.load(kRelaxed) ? -1.0f : 1.0f;
    for (int32_t i = muted; i < count; ++i) out[i] = sign * fixed824ToFloat(buffer[i]);
}

void fetchInputFixed824Mapped(const int32_t* left, const int32_t* right, int32_t first, int32_t count, float* out) {
    if (count <= 0 || fetchFixed824Ahead(count, out)) return;
    const int32_t muted = takeStartupMute(count);
    std::fill(out, out + muted, 0.0f);
    const int32_t* selected = activeCalChannel.load(kRelaxed) == 0 ? left : right;
    // The row that stands in for the selected buffer, or none.
    const int32_t* row = nullptr;
    if (maxInputChannels.load(kRelaxed) >= 3 && muxRunningForInput.load(kRelaxed)) {
        const int32_t ch = muxCurrentChannel.load(kRelaxed);
        row = inputChannelRows[ch >= 1 && ch <= 7 ? ch : 0];
    } else {
        const int32_t m = activeCalMappedChannel.load(kRelaxed);
        if (m >= 0) row = inputChannelRows[m >= 1 && m <= 7 ? m : 0];
    }
    const float sign = activeCalReversePolarity.load(kRelaxed) ? -1.0f : 1.0f;
    // Kept locally and stored once after the loop; the last positive sample wins, as with single
    // reads. -1 means there was none, and the shared value stays.
    int32_t lowByte = -1;
    for (int32_t i = muted; i < count; ++i) {
        const int32_t b = selected[i];
        // Rows are indexed from the start of the channel buffers, the selected pointer from
        // `first`: with first = 256, out[0] pairs selected[0] with row[256]. Frames outside the
        // row read 0.
        const int32_t at = first + i;
        const int32_t value = row ? (at >= 0 && at < kInputChannelFrames ? row[at] : 0) : b;
        if (b >= 1) lowByte = b & 0xFF;
        out[i] = sign * fixed824ToFloat(value);
    }
    if (lowByte >= 0) lastSampleLowByte.store(lowByte, kRelaxed);
}

float currentInputCalOffsetDb() {
    if (isRemoteAudioRunning()) return remoteCalOffsetDb();
    // The high calibration counts only when a non-zero range is selected and the two ranges
    // differ; otherwise the low pair applies.
    if (currentMicRange.load(kRelaxed) != 0 && !activeCalRangesAlike.load(kRelaxed))
        return float(activeCalHighCal.load(kRelaxed) + activeCalHighOffset.load(kRelaxed));
    return float(activeCalLowCal.load(kRelaxed) + activeCalLowOffset.load(kRelaxed));
}

void clearStoredInputBuffer() { replaceStoredInput(nullptr, 0, false, QString()); }

void replaceStoredInput(double* samples, int32_t length, bool loaded, const QString& name) {
    // Stops new reads before the wait; a reader arriving later finds the input unloaded and leaves
    // without touching the samples.
    storedInputLoaded.store(0);
    // A reader that saw the input loaded is counted until it leaves.
    while (storedInputReaders.load() > 0) std::this_thread::yield();
    double* old = storedInputSamples.exchange(nullptr);
    storedInputLength.store(length);
    storedInputPos.store(0);
    storedInputLoops.store(0);
    storedInputSamples.store(samples, std::memory_order_release);
    storedInputName = name;
    // Safe to free only after the wait above, as no reader can still hold the old pointer.
    delete[] old;
    // Set last, so a reader that sees it also finds the new samples, length and position. With
    // `loaded` false the samples are kept but do not play.
    if (loaded && samples) storedInputLoaded.store(1);
    storedInputChanges.fetch_add(1);
}

void clearInputChannelBuffers() {
    std::memset(inputChannelBuffers, 0, sizeof(inputChannelBuffers));
    std::memset(inputCopyBuffer, 0, sizeof(inputCopyBuffer));
}

void reportInputRenderErrors() {
    // Takes and clears the count in one step, so an error arriving meanwhile is left for the next
    // report. However many were counted, only the last status is reported.
    const int32_t count = inputRenderErrorCount.exchange(0);
    if (count == 0) return;
    AvHelper::checkStatus(inputRenderLastError.load(), QStringLiteral("performThru"));
}

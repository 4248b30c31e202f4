/*
 * Carries sound between a device's float channels and client buffers of 16-bit interleaved or 8.24
 * per-channel samples. Formats and enabled sides are chosen first; initialize() then sizes the
 * output buffers and opens the stream, and start() lets cycles through. In each cycle
 * deviceCycle() publishes the device input through the cycle fields, calls the client's callbacks,
 * and converts what they wrote to float. render() reads those cycle fields, so it works only while
 * a cycle is in progress. The control and audio threads meet in running_ and inCallback_, which
 * let stop() wait until the client's callbacks are finished.
 */
#include "platform/audio/AudioUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "platform/Log.h"
#include "platform/audio/AudioSession.h"

namespace platform {

namespace {

// With this flag set each channel has a buffer of its own, and bytesPerFrame covers one channel's
// sample instead of a whole frame.
bool isNonInterleaved(const AudioStreamBasicDescription& f) {
    return (f.formatFlags & kAudioFormatFlagIsNonInterleaved) != 0;
}

// Input channel c of the device for client channel k: a mono input feeds every channel.
inline const float* deviceChannel(const float* const* in, int inChannels, int k) {
    // A null result means silence: render() writes zeros for such a channel.
    if (!in || inChannels <= 0) return nullptr;
    if (k < inChannels) return in[k];
    // With a mono device, channel 1 gets in[0] as well. With a two-channel device, channel 2 gets
    // null, since there is no single obvious source for it.
    return inChannels == 1 ? in[0] : nullptr;
}

}  // namespace

int32_t AudioUnit::floatToFixed824(float x) {
    // NaN is the one value that differs from itself. It has to go before the cast below, whose
    // result would be undefined for it.
    if (!(x == x)) return 0;
    // The scale is 2 to the 24th, so 1.0 becomes 16777216 and 0.5 becomes 8388608. In double the
    // product of a float and a power of two is exact, leaving nearbyint as the only rounding.
    const double v = std::nearbyint(double(x) * 16777216.0);
    // The limits are compared in double, before the cast, because casting an out-of-range double
    // is undefined. An input of 128.0 scales to 2147483648 and is held at 2147483647.
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// Accepts two sample layouts only, since deviceCycle() and render() choose between just two
// conversions by the interleaving flag.
bool AudioUnit::formatSupported(const AudioStreamBasicDescription& f) {
    if (f.formatID != kAudioFormatLinearPCM || f.framesPerPacket != 1) return false;
    if (f.channelsPerFrame < 1 || f.channelsPerFrame > uint32_t(kAudioMaxChannels)) return false;
    // A rate of 0 passes and leaves the choice to initialize(). NaN fails the comparison, and
    // infinity fails isfinite.
    if (!(f.sampleRate >= 0.0) || !std::isfinite(f.sampleRate)) return false;
    // The flags must match exactly, so one extra flag is enough for a refusal. Samples are packed:
    // stereo needs 4 bytes per frame.
    if (f.formatFlags == kAudioFormatFlagsCanonical16)
        return f.bitsPerChannel == 16 && f.bytesPerFrame == 2 * f.channelsPerFrame &&
               f.bytesPerPacket == f.bytesPerFrame;
    // The frame size stays 4 bytes whatever the channel count, because it describes one channel's
    // buffer.
    if (f.formatFlags == kAudioFormatFlagsFixed824)
        return f.bitsPerChannel == 32 && f.bytesPerFrame == 4 && f.bytesPerPacket == 4;
    return false;
}

int32_t AudioUnit::newInstance(AudioUnit** out) {
    if (!out) return kAudioUnitErrInvalidParameter;
    *out = nullptr;
    auto device = currentAudioDeviceShared();
    if (!device) return kAudioUnitErrNoConnection;
    auto* unit = new AudioUnit();
    unit->device_ = std::move(device);
    // The floor of 16 matches the lower bound of the clamp in initialize(); std::clamp is
    // undefined when its upper bound is below its lower one.
    unit->maxFrames_ = std::max(16, unit->device_->maxFramesPerBuffer());
    *out = unit;
    return kAudioNoErr;
}

int32_t AudioUnit::dispose(AudioUnit* unit) {
    if (!unit) return kAudioUnitErrInvalidParameter;
    // The audio thread must be out of the unit before its memory goes. The destructor repeats both
    // calls, which find nothing left to do.
    unit->stop();
    unit->uninitialize();
    delete unit;
    return kAudioNoErr;
}

AudioUnit::~AudioUnit() {
    stop();
    uninitialize();
}

// Takes only the two hardware-facing pairs: input scope of element 1 and output scope of element
// 0. Both must be settled before initialize(), which derives the stream's channel counts from
// them.
int32_t AudioUnit::enableIO(AudioUnitScope scope, uint32_t element, bool enable) {
    if (initialized_) return kAudioUnitErrInitialized;
    if (element == 1 && scope == AudioUnitScope::Input) {
        inputEnabled_ = enable;
        return kAudioNoErr;
    }
    if (element == 0 && scope == AudioUnitScope::Output) {
        outputEnabled_ = enable;
        return kAudioNoErr;
    }
    // Element 2 is reported as a bad element, while element 0 with the input scope is a valid
    // element with a bad scope.
    return element > 1 ? kAudioUnitErrInvalidElement : kAudioUnitErrInvalidScope;
}

int32_t AudioUnit::getStreamFormat(AudioUnitScope scope, uint32_t element, AudioStreamBasicDescription* format) const {
    if (!format) return kAudioUnitErrInvalidParameter;
    if (element > 1) return kAudioUnitErrInvalidElement;
    if (scope == AudioUnitScope::Global) return kAudioUnitErrInvalidScope;
    // The client sides are the ones facing the application: what leaves element 1 and what enters
    // element 0.
    const bool clientSide = (element == 1 && scope == AudioUnitScope::Output) ||
                            (element == 0 && scope == AudioUnitScope::Input);
    const AudioStreamBasicDescription* set = nullptr;
    if (clientSide) set = element == 1 ? &inputFormat_ : &outputFormat_;
    // A channel count of 0 marks a format that was never set, because formatSupported() refuses
    // fewer than one channel.
    if (set && set->channelsPerFrame > 0) {
        *format = *set;
        return kAudioNoErr;
    }
    // Hardware side, or a client side not yet set: 16-bit stereo at the hardware rate.
    AudioStreamBasicDescription f;
    f.sampleRate = device_ ? device_->hardwareSampleRate() : 48000.0;
    f.formatFlags = kAudioFormatFlagsCanonical16;
    f.bytesPerPacket = 4;
    f.framesPerPacket = 1;
    // Two channels of 2 bytes each, and with one frame per packet the packet has the same size.
    f.bytesPerFrame = 4;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    *format = f;
    return kAudioNoErr;
}

int32_t AudioUnit::setStreamFormat(AudioUnitScope scope, uint32_t element, const AudioStreamBasicDescription& format) {
    if (element > 1) return kAudioUnitErrInvalidElement;
    if (scope == AudioUnitScope::Global) return kAudioUnitErrInvalidScope;
    // The output buffers were sized from the format at initialisation, so a later change could
    // make a cycle write past them.
    if (initialized_) return kAudioUnitErrInitialized;
    const bool clientSide = (element == 1 && scope == AudioUnitScope::Output) ||
                            (element == 0 && scope == AudioUnitScope::Input);
    if (!clientSide) return kAudioUnitErrPropertyNotWritable;
    if (!formatSupported(format)) return kAudioUnitErrFormatNotSupported;
    (element == 1 ? inputFormat_ : outputFormat_) = format;
    return kAudioNoErr;
}

int32_t AudioUnit::setRenderCallback(AudioUnitScope scope, uint32_t element, const AURenderCallbackStruct& cb) {
    if (element != 0) return kAudioUnitErrInvalidElement;
    if (scope == AudioUnitScope::Output) return kAudioUnitErrInvalidScope;
    // The audio thread reads the callback struct without a lock, so it may be replaced only while
    // no cycles are running. An initialised but stopped unit still accepts a new one.
    if (isRunning()) return kAudioUnitErrCannotDoInCurrentContext;
    renderCallback_ = cb;
    return kAudioNoErr;
}

int32_t AudioUnit::setInputCallback(AudioUnitScope scope, uint32_t element, const AURenderCallbackStruct& cb) {
    if (element != 1) return kAudioUnitErrInvalidElement;
    if (isRunning()) return kAudioUnitErrCannotDoInCurrentContext;
    inputCallback_ = cb;
    return kAudioNoErr;
}

int32_t AudioUnit::setShouldAllocateBuffer(AudioUnitScope scope, uint32_t element, bool allocate) {
    if (element > 1) return kAudioUnitErrInvalidElement;
    if (initialized_) return kAudioUnitErrInitialized;
    if (element == 1) allocateInputBuffer_ = allocate;
    return kAudioNoErr;
}

int32_t AudioUnit::initialize() {
    if (initialized_) return kAudioNoErr;
    if (!device_) return kAudioUnitErrNoConnection;
    if (!inputEnabled_ && !outputEnabled_) return kAudioUnitErrFailedInitialization;
    // Stores the default in the member itself, because the conversions read the format from there.
    // The filled-in format stays after uninitialize() and counts as set from then on.
    if (inputEnabled_ && inputFormat_.channelsPerFrame == 0) getStreamFormat(AudioUnitScope::Output, 1, &inputFormat_);
    if (outputEnabled_ && outputFormat_.channelsPerFrame == 0)
        getStreamFormat(AudioUnitScope::Input, 0, &outputFormat_);

    // One stream serves both directions and nothing here resamples, so two set rates must agree:
    // 44100 in with 48000 out is refused. A rate of 0 agrees with anything.
    double rate = inputEnabled_ ? inputFormat_.sampleRate : outputFormat_.sampleRate;
    if (inputEnabled_ && outputEnabled_ && inputFormat_.sampleRate > 0.0 && outputFormat_.sampleRate > 0.0 &&
        inputFormat_.sampleRate != outputFormat_.sampleRate)
        return kAudioUnitErrFormatNotSupported;
    // Reached when the preferred side left its rate at 0. Input at 0 with output at 44100 opens at
    // 44100; with both at 0 the hardware rate is used.
    if (!(rate > 0.0))
        rate = outputEnabled_ && outputFormat_.sampleRate > 0.0 ? outputFormat_.sampleRate
                                                                : device_->hardwareSampleRate();

    AudioStreamRequest request;
    request.sampleRate = rate;
    const double duration = AudioSession::sharedInstance().preferredIOBufferDuration();
    // The duration is turned into frames: 0.005 s at 48000 Hz gives 240, and the 0.02 s default
    // gives 960. The result is kept between 16 and maxFrames_.
    request.framesPerBuffer = std::clamp(int(std::lround((duration > 0.0 ? duration : 0.02) * rate)), 16, maxFrames_);
    const auto route = device_->currentRoute();
    // A missing input does not fail the call. The count becomes 0, and render() then delivers
    // silence during each cycle.
    request.inputChannels = inputEnabled_ && device_->isInputAvailable() && !route.inputs.isEmpty()
                                ? std::clamp(route.inputs.first().channels, 0, kAudioMaxChannels)
                                : 0;
    request.outputChannels = outputEnabled_ && !route.outputs.isEmpty()
                                 ? std::clamp(route.outputs.first().channels, 0, kAudioMaxChannels)
                                 : 0;

    const AudioSession& session = AudioSession::sharedInstance();
    request.measurement = session.mode() == AudioSessionMode::Measurement;
    // Playing on demand is asked for only when the stream also has input channels.
    request.outputOnDemand = outputOnDemand_ && request.inputChannels > 0;
    request.displayInterval = session.displayInterval();

    // The buffers the render callback writes into.
    outputList_ = AudioBufferList{};
    outputStorage_.clear();
    if (outputEnabled_) {
        if (isNonInterleaved(outputFormat_)) {
            const uint32_t n = outputFormat_.channelsPerFrame;
            // One block holds the channels one after another, 4 bytes a sample. With two channels
            // and 4096 frames it is 32768 bytes, and the second buffer starts at byte 16384. The
            // list points into this vector, so it must not be resized while the list is in use.
            outputStorage_.assign(size_t(n) * size_t(maxFrames_) * 4, 0);
            outputList_.numberBuffers = n;
            for (uint32_t b = 0; b < n; ++b) {
                outputList_.buffers[b].numberChannels = 1;
                outputList_.buffers[b].dataByteSize = uint32_t(maxFrames_) * 4;
                outputList_.buffers[b].data = outputStorage_.data() + size_t(b) * size_t(maxFrames_) * 4;
            }
        } else {
            // Here bytesPerFrame already includes every channel, so 4096 frames of 16-bit stereo
            // take 16384 bytes.
            outputStorage_.assign(size_t(maxFrames_) * outputFormat_.bytesPerFrame, 0);
            outputList_.numberBuffers = 1;
            outputList_.buffers[0].numberChannels = outputFormat_.channelsPerFrame;
            outputList_.buffers[0].dataByteSize = uint32_t(outputStorage_.size());
            outputList_.buffers[0].data = outputStorage_.data();
        }
    }

    QString error;
    lastError_.clear();
    // The unit registers itself as the stream's client, so its buffers and formats have to be
    // complete by now. On failure initialized_ stays false and the settings can still be changed
    // for another try.
    if (!device_->openStream(request, this, &error)) {
        lastError_ = error;
        logf("audio unit: cannot open %s at %.0f Hz: %s", qPrintable(device_->name()), rate, qPrintable(error));
        // The device reports failure as text only, so the word "rate" is what separates a refused
        // sample rate from other errors. The wording in the device's openStream() therefore
        // matters here.
        return error.contains(QStringLiteral("rate")) ? kAudioUnitErrFormatNotSupported
                                                      : kAudioUnitErrFailedInitialization;
    }
    initialized_ = true;
    return kAudioNoErr;
}

int32_t AudioUnit::uninitialize() {
    if (!initialized_) return kAudioNoErr;
    // Cycles must have ended before the stream is closed under them.
    stop();
    device_->closeStream();
    initialized_ = false;
    return kAudioNoErr;
}

int32_t AudioUnit::start() {
    if (!initialized_) return kAudioUnitErrUninitialized;
    if (isRunning()) return kAudioNoErr;
    // Set before the device starts, because the first cycle may arrive before startStream()
    // returns, and a cycle that finds the flag false plays silence.
    running_.store(true);
    QString error;
    lastError_.clear();
    if (!device_->startStream(&error)) {
        // Taken back on failure, so that isRunning() tells the truth and start() can be tried
        // again.
        running_.store(false);
        lastError_ = error;
        logf("audio unit: cannot start %s: %s", qPrintable(device_->name()), qPrintable(error));
        return kAudioUnitErrNoConnection;
    }
    return kAudioNoErr;
}

// Call this from outside the client's callbacks: it waits for inCallback_ to reach zero, which
// cannot happen until the callback itself has returned.
int32_t AudioUnit::stop() {
    // The exchange lets just one caller stop the device, even when two threads get here together.
    // Either way the wait follows.
    if (!running_.exchange(false)) {
        // A stepped cycle may still be on its way out.
        while (inCallback_.load() != 0) std::this_thread::yield();
        return kAudioNoErr;
    }
    // The flag is already false here, so a cycle that begins while the device is stopping writes
    // silence and does not call the client.
    if (device_) device_->stopStream();
    while (inCallback_.load() != 0) std::this_thread::yield();
    return kAudioNoErr;
}

void AudioUnit::deviceCycle(const float* const* input, int inputChannels, float* const* output, int outputChannels,
                            int frames, double sampleTime) {
    // Counted before running_ is read. stop() clears the flag first and reads the count
    // afterwards, so either it sees this cycle and waits, or this cycle sees the cleared flag.
    inCallback_.fetch_add(1);
    if (!running_.load()) {
        for (int c = 0; c < outputChannels; ++c) std::memset(output[c], 0, sizeof(float) * size_t(frames));
        inCallback_.fetch_sub(1);
        return;
    }
    int done = 0;
    // A device buffer larger than the client's buffers is served in pieces: 5000 frames with
    // maxFrames_ at 4096 become 4096 and then 904, each with its own callbacks.
    while (done < frames) {
        const int n = std::min(frames - done, maxFrames_);
        const float* chunkIn[kAudioMaxChannels];
        for (int c = 0; c < inputChannels && c < kAudioMaxChannels; ++c) chunkIn[c] = input[c] + done;
        // Points at an array on this stack frame, so render() may use it only from within the
        // callbacks below.
        cycleInput_ = chunkIn;
        cycleInputChannels_ = std::min(inputChannels, kAudioMaxChannels);
        cycleFrames_ = n;

        AudioTimeStamp ts;
        // The second piece of a split buffer is stamped later by the frames already done, which
        // keeps the client's clock continuous.
        ts.sampleTime = sampleTime + done;
        AudioUnitRenderActionFlags flags = 0;
        // The input callback gets no buffer list. It is told that n frames are ready and fetches
        // them with render() into its own buffers.
        if (inputEnabled_ && inputCallback_.inputProc)
            inputCallback_.inputProc(inputCallback_.inputProcRefCon, &flags, &ts, 1, uint32_t(n), nullptr);

        bool rendered = false;
        if (outputEnabled_ && renderCallback_.inputProc && outputList_.numberBuffers > 0) {
            const bool split = isNonInterleaved(outputFormat_);
            // Sizes are set afresh each time, since the callback may have changed them in the
            // previous piece. Clearing the samples makes a callback that writes nothing come out
            // as silence.
            for (uint32_t b = 0; b < outputList_.numberBuffers; ++b) {
                auto& buf = outputList_.buffers[b];
                buf.numberChannels = split ? 1 : outputFormat_.channelsPerFrame;
                buf.dataByteSize = uint32_t(n) * outputFormat_.bytesPerFrame;
                std::memset(buf.data, 0, buf.dataByteSize);
            }
            // Whatever the input callback left in the flags must not reach the render callback.
            flags = 0;
            renderCallback_.inputProc(renderCallback_.inputProcRefCon, &flags, &ts, 0, uint32_t(n), &outputList_);
            rendered = true;
        }

        for (int d = 0; d < outputChannels; ++d) {
            float* out = output[d] + done;
            if (!rendered) {
                std::memset(out, 0, sizeof(float) * size_t(n));
                continue;
            }
            if (isNonInterleaved(outputFormat_)) {
                // Device channels beyond the client's stay silent. Unlike mono input, mono output
                // is not copied to the other channels.
                if (uint32_t(d) >= outputList_.numberBuffers) {
                    std::memset(out, 0, sizeof(float) * size_t(n));
                    continue;
                }
                const auto& buf = outputList_.buffers[d];
                const auto* src = static_cast<const int32_t*>(buf.data);
                // The callback may shrink dataByteSize to say it wrote less. With n at 480 and
                // 1600 bytes reported, 400 samples are played and the last 80 are zero.
                const int avail = std::min<int>(n, int(buf.dataByteSize / 4));
                for (int i = 0; i < avail; ++i) out[i] = float(double(src[i]) * (1.0 / 16777216.0));
                for (int i = avail; i < n; ++i) out[i] = 0.0f;
            } else {
                const int ch = int(outputFormat_.channelsPerFrame);
                const auto& buf = outputList_.buffers[0];
                const auto* src = static_cast<const int16_t*>(buf.data);
                const int avail = std::min<int>(n, int(buf.dataByteSize / outputFormat_.bytesPerFrame));
                if (d >= ch) {
                    std::memset(out, 0, sizeof(float) * size_t(n));
                    continue;
                }
                // Picks channel d out of the interleaved frames: for stereo, frame 3 of channel 1
                // is src[7]. Full scale -32768 becomes -1.0.
                for (int i = 0; i < avail; ++i) out[i] = float(src[i * ch + d]) * (1.0f / 32768.0f);
                for (int i = avail; i < n; ++i) out[i] = 0.0f;
            }
        }
        done += n;
    }
    // Cleared so that a render() outside a cycle is refused instead of reading buffers the device
    // has taken back.
    cycleInput_ = nullptr;
    cycleFrames_ = 0;
    // Must stay last: once the count reaches zero, stop() returns and the unit may be freed.
    inCallback_.fetch_sub(1);
}

// Copies the current piece from its first frame on every call and consumes nothing, so both
// callbacks can fetch the same input.
int32_t AudioUnit::render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, uint32_t bus,
                          uint32_t frames, AudioBufferList* ioData) {
    if (bus != 1) return kAudioUnitErrInvalidElement;
    if (!ioData) return kAudioUnitErrInvalidParameter;
    if (!inputEnabled_) return kAudioUnitErrNoConnection;
    if (!initialized_) return kAudioUnitErrUninitialized;
    if (!cycleInput_) return kAudioUnitErrCannotDoInCurrentContext;
    // Frames asked for beyond the current piece have no source and become zeros in the loops
    // below.
    const int avail = std::min<int>(int(frames), cycleFrames_);
    const int clientChannels = int(inputFormat_.channelsPerFrame);

    if (isNonInterleaved(inputFormat_)) {
        const uint32_t nb = std::min<uint32_t>(ioData->numberBuffers, uint32_t(kAudioMaxChannels));
        for (uint32_t b = 0; b < nb; ++b) {
            auto& buf = ioData->buffers[b];
            if (!buf.data) continue;
            auto* dst = static_cast<int32_t*>(buf.data);
            // The buffer's own size limits the writing: 512 frames asked for with 1024 bytes of
            // room give 256 samples.
            const int cap = std::min<int>(int(frames), int(buf.dataByteSize / 4));
            const float* src = int(b) < clientChannels ? deviceChannel(cycleInput_, cycleInputChannels_, int(b))
                                                       : nullptr;
            const int n = std::min(cap, avail);
            int i = 0;
            if (src)
                for (; i < n; ++i) dst[i] = floatToFixed824(src[i]);
            // Continues where the copy ended. A channel without a source starts at 0 and is zeroed
            // throughout.
            for (; i < cap; ++i) dst[i] = 0;
            buf.dataByteSize = uint32_t(cap) * 4;
        }
    } else {
        auto& buf = ioData->buffers[0];
        if (ioData->numberBuffers < 1 || !buf.data) return kAudioUnitErrInvalidParameter;
        const int ch = clientChannels;
        auto* dst = static_cast<int16_t*>(buf.data);
        const int cap = std::min<int>(int(frames), int(buf.dataByteSize / inputFormat_.bytesPerFrame));
        const float* left = deviceChannel(cycleInput_, cycleInputChannels_, 0);
        // With a mono device this is the same pointer as the left one, so both client channels
        // carry the one microphone.
        const float* right = deviceChannel(cycleInput_, cycleInputChannels_, 1);
        // The short path has no code for a silent tail or a missing channel, so it is taken only
        // when the input covers every frame to be written.
        if (ch == 2 && left && right && cap <= avail) {
            // Both channels in one pass: the compiler vectorises it, where a pass per channel
            // strides through the buffer a sample at a time.
            for (int i = 0; i < cap; ++i) {
                dst[2 * i] = floatToInt16(left[i]);
                dst[2 * i + 1] = floatToInt16(right[i]);
            }
            buf.numberChannels = 2;
            buf.dataByteSize = uint32_t(cap) * inputFormat_.bytesPerFrame;
            return kAudioNoErr;
        }
        for (int k = 0; k < ch; ++k) {
            const float* src = deviceChannel(cycleInput_, cycleInputChannels_, k);
            // With cap at 512 and 480 frames available, frames 480 to 511 are filled with zeros by
            // the last loop.
            const int n = std::min(cap, avail);
            int i = 0;
            if (src && ch == 1)
                for (; i < n; ++i) dst[i] = floatToInt16(src[i]);  // unstrided: the compiler vectorises it
            else if (src)
                for (; i < n; ++i) dst[i * ch + k] = floatToInt16(src[i]);
            for (; i < cap; ++i) dst[i * ch + k] = 0;
        }
        // Tells the client what was really written, which may be less than it asked for when its
        // buffer was small.
        buf.numberChannels = uint32_t(ch);
        buf.dataByteSize = uint32_t(cap) * inputFormat_.bytesPerFrame;
    }
    return kAudioNoErr;
}

}  // namespace platform

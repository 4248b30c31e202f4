#pragma once
// The one input/output unit. Element 1 is the input (microphone) side, element 0 the output
// (speaker) side. The client formats are set on the output scope of element 1 (what a render of
// the input delivers) and the input scope of element 0 (what the render callback writes).
//
// Each device buffer runs, on the device's real-time thread: the input callback of element 1
// (when set), then the render callback of element 0 (when set), then the output is played.
// Either callback may call render() on element 1 to pull the input of this buffer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <QString>

#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioTypes.h"

namespace platform {

enum class AudioUnitScope { Global, Input, Output };

class AudioUnit final : private AudioDeviceClient {
public:
    // Creates a unit on the current device; *out is null on failure.
    static int32_t newInstance(AudioUnit** out);
    // Stops (waiting for a running callback), closes the stream and frees the unit.
    static int32_t dispose(AudioUnit* unit);

    int32_t enableIO(AudioUnitScope scope, uint32_t element, bool enable);
    int32_t getStreamFormat(AudioUnitScope scope, uint32_t element, AudioStreamBasicDescription* format) const;
    int32_t setStreamFormat(AudioUnitScope scope, uint32_t element, const AudioStreamBasicDescription& format);
    // Render callback of element 0, input scope (fills the output).
    int32_t setRenderCallback(AudioUnitScope scope, uint32_t element, const AURenderCallbackStruct& cb);
    // Input callback of element 1 (global scope): called when the input of a buffer is ready.
    int32_t setInputCallback(AudioUnitScope scope, uint32_t element, const AURenderCallbackStruct& cb);
    int32_t setShouldAllocateBuffer(AudioUnitScope scope, uint32_t element, bool allocate);
    // The output is played only once the render callback writes sound (before initialize).
    void setOutputOnDemand(bool onDemand) { outputOnDemand_ = onDemand; }

    int32_t initialize();  // opens the device stream at the client format's rate
    int32_t uninitialize();
    int32_t start();
    int32_t stop();  // returns after a callback in progress has returned

    // Real-time: renders the input of the current buffer (element 1) into ioData in the client
    // format, never past a buffer's dataByteSize. Frames beyond this buffer's read as silence.
    int32_t render(AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, uint32_t bus, uint32_t frames,
                   AudioBufferList* ioData);

    bool isInitialized() const { return initialized_; }
    // Why the last initialize() or start() failed, as the device said it (empty after success).
    const QString& lastError() const { return lastError_; }
    bool isRunning() const { return running_.load(std::memory_order_relaxed); }
    int inputChannels() const { return int(inputFormat_.channelsPerFrame); }
    int outputChannels() const { return int(outputFormat_.channelsPerFrame); }
    int maxFramesPerSlice() const { return maxFrames_; }

    // Conversions (saturating), shared with tests.
    // Inline and without a branch or library call, so a loop over a buffer vectorises: NaN
    // reads as silence, the rest is clamped and then rounded to nearest, ties to even, as rint
    // does (adding and taking away 1.5 x 2^23 leaves the float unit's own rounding).
    static int16_t floatToInt16(float x) {
        float v = x == x ? x * 32768.0f : 0.0f;
        v = v < 32767.0f ? v : 32767.0f;
        v = v > -32768.0f ? v : -32768.0f;
        return int16_t(int32_t((v + 12582912.0f) - 12582912.0f));
    }
    static int32_t floatToFixed824(float x);

private:
    AudioUnit() = default;
    ~AudioUnit() override;
    void deviceCycle(const float* const* input, int inputChannels, float* const* output, int outputChannels, int frames,
                     double sampleTime) override;
    static bool formatSupported(const AudioStreamBasicDescription& f);

    std::shared_ptr<AudioDevice> device_;
    bool inputEnabled_ = false;
    bool outputEnabled_ = true;
    bool allocateInputBuffer_ = true;
    bool outputOnDemand_ = false;
    bool initialized_ = false;
    AudioStreamBasicDescription inputFormat_{};   // output scope of element 1
    AudioStreamBasicDescription outputFormat_{};  // input scope of element 0
    AURenderCallbackStruct renderCallback_{};
    AURenderCallbackStruct inputCallback_{};
    int maxFrames_ = 4096;
    QString lastError_;

    std::atomic<bool> running_{false};
    std::atomic<int> inCallback_{0};

    // Set for the length of one device cycle (audio thread only).
    const float* const* cycleInput_ = nullptr;
    int cycleInputChannels_ = 0;
    int cycleFrames_ = 0;

    // The output buffers the render callback writes (allocated at initialise).
    std::vector<uint8_t> outputStorage_;
    AudioBufferList outputList_{};
};

}  // namespace platform

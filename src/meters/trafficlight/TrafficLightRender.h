#pragma once
// The traffic light's render callback: passes the right input to both outputs through the level
// control's gain, measures the left input for the level control, and weights, squares and sums
// it for the display's Fast/Slow, real-time and Leq levels. Real-time: allocates nothing, locks
// nothing, logs nothing. The callback is the only writer of the Leq window; the display asks for
// a reset through resetRequested and learns of a restart through restarted.
#include <atomic>
#include <cstdint>

#include "platform/audio/AudioTypes.h"

struct TrafficLightLeqState {
    // The per-second ring (kLeqRingSeconds doubles), owned by the screen; null while it has none.
    std::atomic<double*> leqBuffer{nullptr};
    std::atomic<int32_t> leqBufferIndex{0};  // next position of the window
    std::atomic<int32_t> leqBufferFull{0};   // rolling window holds its L seconds
    std::atomic<double> leqSum{0.0};         // sum of the seconds the window holds
    std::atomic<int32_t> leqHeldSeconds{0};  // h
    std::atomic<double> leqMeanSquare{0.0};  // leqSum / h, published with h; 0 while empty
    std::atomic<double> leqSecSum{0.0};      // the second being accumulated
    std::atomic<int32_t> leqSecSamples{0};
    std::atomic<int32_t> splOvers{0};
    // Main -> callback: clear the window and the second, at the next buffer.
    std::atomic<int32_t> resetRequested{0};
    // Callback -> main: a full window restarted; the display's part of the reset is due.
    std::atomic<int32_t> restarted{0};
    // Callback -> main: the last render error, and buffers too long to copy.
    std::atomic<int32_t> renderError{0};
    std::atomic<int32_t> oversizedBuffers{0};
};

// The gain step of the level control, every 48 samples: down by the attack step (scaled by
// 10^(-over/20)) above the threshold, up by the release step (scaled by 10^(over/20)) at or
// below it; limited to the floor .. 1. Stores and returns slcGain.
float slcGainStep(float levelDb, float thresholdDb);

// A completed second's mean square m enters the window of L seconds (restart or rolling).
void tlLeqStoreSecond(TrafficLightLeqState& s, double* ring, float m, int32_t L, int32_t restartMode);

// Steps 2 to 6 of the callback on a buffer already rendered into ioData (16-bit interleaved
// stereo, or 8.24 with one buffer per channel, as the unit was built). Returns 0.
int32_t trafficLightProcessBuffer(TrafficLightLeqState& s, uint32_t frames, platform::AudioBufferList* ioData);

// Context: the TrafficLightSPL. Renders the input when it is available, then processes it.
int32_t trafficLightInputCallback(void* inRefCon, platform::AudioUnitRenderActionFlags* ioActionFlags,
                                  const platform::AudioTimeStamp* inTimeStamp, uint32_t inBusNumber,
                                  uint32_t inNumberFrames, platform::AudioBufferList* ioData);

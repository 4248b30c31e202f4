#pragma once
// Process-wide state of the audio engine (AvHelper): the session and the one input/output
// unit, the current route and input selection, the rates, the engine's settings, and what it
// reads of the shared multiplexer. The audio callbacks read it without locks, so every value
// they touch is an atomic.
#include <atomic>
#include <cstdint>

#include <QString>

namespace platform {
class AudioUnit;
}

// InputSourceKind: the kind of the current input.
enum InputSourceKind : int32_t {
    InputSourceBuiltInMic = 0,
    InputSourceInterfaceAccessory = 1,
    InputSourceTestMicAccessory = 2,
    InputSourceExternal = 3,  // USB audio, or a wired microphone other than the headset's
};
// AudioPortKind: the inputs the test scheduler selects (any other value means built-in).
enum AudioPortKind : int32_t { AudioPortKindBuiltInMic = 0, AudioPortKindHeadsetMic = 1, AudioPortKindUSBAudio = 2 };
// SelectInputResult of AvHelper::selectInputSource.
enum SelectInputResult : int32_t {
    SelectInputSuccess = 0,
    SelectInputDataSourceFailed = 250,
    SelectInputPolarPatternFailed = 251,
    SelectInputPortNotAvailable = 252,
    SelectInputPreferredInputFailed = 255,
};

// Rates.
inline std::atomic<double> hwSampleRate{48000.0};
inline std::atomic<float> genSampleRate{48000.0f};

// The session and the unit.
// The one input/output unit; null when none. Read by the render callbacks (they pull the input
// through it).
inline std::atomic<platform::AudioUnit*> remoteIOUnit{nullptr};
// 1: 8.24 samples, one buffer per channel (up to 8); 0: 16-bit interleaved stereo.
inline std::atomic<int32_t> audioBitMode24{0};
inline std::atomic<int32_t> audioInputAvailable{0};
// Highest rate requested: 44100, 48000 or 96000.
inline std::atomic<int32_t> maxSampleRate{48000};
inline std::atomic<int32_t> maxInputChannels{0};
inline std::atomic<int32_t> maxOutputChannels{0};
// Poles of the first and second channel DC blockers.
inline std::atomic<float> dcStripCoeffs[2] = {0.998234f, 0.9999f};
inline std::atomic<bool> sessionActivatedHere{false};
inline std::atomic<int32_t> inputUnavailableAlerts{0};

// The current route and input selection (AvHelper+Route.cpp).
// Route flags of the wired and USB microphones.
inline std::atomic<int32_t> usbInputActive{0};
inline std::atomic<int32_t> usbTestMicActive{0};
inline std::atomic<int32_t> usbPrecisionMicActive{0};
inline std::atomic<int32_t> inputChannelCount{0};
inline std::atomic<int32_t> outputChannelCount{0};
// Trimmed port name and platform port type of the current input. Main thread only.
inline QString inputPortName;
inline QString inputPortType;
// The current input's own name as its device gives it, kept where the route replaces the port
// name by its type. Main thread only.
inline QString inputSourceName;
// 0 only when the input is the built-in microphone and the output has at most one channel.
inline std::atomic<int32_t> stereoOutputRoute{1};
inline std::atomic<int32_t> inputGainSettable{0};
// 1 when the input is the phone's own microphone (built in, or its headset's), the one its
// compensation curves and its DC blocker's corner were made for; never a desktop's input.
inline std::atomic<int32_t> inputIsPhoneMicrophone{0};
inline std::atomic<bool> routeTypeKnown{false};
inline std::atomic<bool> micPermissionAlertPending{false};

// The engine's settings (loaded at start-up).
inline std::atomic<int32_t> weightingFilterIndex{0};
inline std::atomic<int32_t> measurementModeOn{0};
inline std::atomic<int32_t> mixWithOthersOn{0};
inline std::atomic<int32_t> maxSampleRateSetting{0};
inline std::atomic<bool> sampleRateLimitOn{false};
inline std::atomic<int32_t> dcStripEnabled{0};
inline std::atomic<int32_t> inputGainLocked{0};
inline std::atomic<int32_t> inputGainFixMode{0};
inline std::atomic<int32_t> inputGainFixOverride{0};

// What the input readers and the route side need of the shared multiplexer, published by the
// multiplexer model (Mux) while it exists: whether it exists, is enabled, is enabled and
// running, its current channel and its time per microphone.
inline std::atomic<int32_t> sharedMuxExists{0};
inline std::atomic<int32_t> muxEnabled{0};
inline std::atomic<int32_t> muxRunningForInput{0};
inline std::atomic<int32_t> muxCurrentChannel{0};
inline std::atomic<float> muxTimePerMicrophone{0.0f};  // seconds

// The peer's microphone type taken over while remote audio runs (applyRemoteMicType): the
// times it was applied since remote audio started, and precisionAccessoryPresent and
// testMicAccessoryPresent as they were before, put back when it stops.
inline std::atomic<int32_t> remoteAudioStarts{0};
inline std::atomic<int32_t> remoteMicTypeSaved[2] = {0, 0};

// Every value above back to the one it starts with, but for remoteIOUnit: the unit is
// AvHelper's to dispose.
void resetAudioState();

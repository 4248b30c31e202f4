#pragma once
// Process-wide state of the audio engine, the accessory driver and the active calibration.
// The audio callbacks read it without locks, so every value is an atomic.
#include <atomic>
#include <limits>
#include <cstdint>

// AccessoryTypeCode: 0 none or audio interface, 2 first test-microphone family, 6 analyser,
// 7 SPL accessory, 8 second test microphone, 9 precision microphone, 10 microphone preamp.
enum AccessoryTypeCode : int32_t {
    AccessoryTypeNone = 0,
    AccessoryTypeTestMic = 2,
    AccessoryTypeAnalyser = 6,
    AccessoryTypeSpl = 7,
    AccessoryTypeTestMic2 = 8,
    AccessoryTypePrecisionMic = 9,
    AccessoryTypePreamp = 10,
};

// CalibrationInputType: 0 microphone, 1 line, 2 line left, 3 line right.
enum CalibrationInputType : int32_t {
    CalibrationInputMic = 0,
    CalibrationInputLine = 1,
    CalibrationInputLineLeft = 2,
    CalibrationInputLineRight = 3,
};

enum InputRange : int32_t { InputRangeLow = 0, InputRangeMid = 1, InputRangeHigh = 2 };

// Accessory presence (which accessory the session drives).
inline std::atomic<int32_t> interfaceAccessoryPresent{0};
inline std::atomic<int32_t> interface2Present{0};
inline std::atomic<int32_t> testMicAccessoryPresent{0};
inline std::atomic<int32_t> precisionAccessoryPresent{0};
inline std::atomic<int32_t> accessoryTypeCode{AccessoryTypeNone};

// Route flags of the wired and USB microphones.
inline std::atomic<int32_t> usbInputActive{0};
inline std::atomic<int32_t> usbTestMicActive{0};
inline std::atomic<int32_t> usbPrecisionMicActive{0};

// Rates.
inline std::atomic<double> hwSampleRate{48000.0};
inline std::atomic<float> genSampleRate{48000.0f};

// The active microphone calibration, published by the calibration store.
inline std::atomic<int32_t> activeCalChannel{0};
inline std::atomic<int32_t> activeCalReversePolarity{0};
inline std::atomic<double> activeCalLowCal{0.0};
inline std::atomic<double> activeCalHighCal{0.0};
inline std::atomic<double> activeCalLowOffset{0.0};
inline std::atomic<double> activeCalHighOffset{0.0};
inline std::atomic<int32_t> activeCalGainCanBeChanged{0};
// How far, in dB, the input gain of the current non-zero range lies below the low range's, as
// the device applies it: the high offset is then the low offset plus this step, so that one
// sound reads the same in every range. NaN where a range change does more than the gain (an
// accessory's own gain, the precision microphone's second channel) or the device does not say
// what its gain does: the profile's high offset stands.
inline std::atomic<double> activeCalHighGainStepDb{std::numeric_limits<double>::quiet_NaN()};
// Source channel of the current profile on multichannel inputs (the profile's mappedChannel),
// copied on activation so that the sample reader never touches the profile itself.
inline std::atomic<int32_t> activeCalMappedChannel{0};

// Line trims in dB: mono, left and right line input, each for the low, mid and high range.
inline std::atomic<double> lineTrimLow{0.0}, lineTrimMid{0.0}, lineTrimHigh{0.0};
inline std::atomic<double> lineTrimLeftLow{0.0}, lineTrimLeftMid{0.0}, lineTrimLeftHigh{0.0};
inline std::atomic<double> lineTrimRightLow{0.0}, lineTrimRightMid{0.0}, lineTrimRightHigh{0.0};

// Accessory settings mirrors (loaded at start-up).
inline std::atomic<int32_t> interfaceMicGainLow{0};
inline std::atomic<int32_t> interfaceMicGainHigh{0};
inline std::atomic<int32_t> phantomPowerOn{0};
inline std::atomic<int32_t> volumeControlOn{0};
inline std::atomic<int32_t> stereoLineInputMode{0};
inline std::atomic<int32_t> digitalOutEnabled{0};

// Stand-alone configuration of the audio interface (used without the application).
inline std::atomic<int32_t> standaloneLineRange{0};
inline std::atomic<int32_t> standaloneStereoInput{0};
inline std::atomic<int32_t> standaloneMicRange{0};
inline std::atomic<int32_t> standaloneInputRoute{0};
inline std::atomic<int32_t> standaloneOutputMode{0};
inline std::atomic<int32_t> standaloneVolumeSwitch{0};
inline std::atomic<int32_t> standalonePhantom{0};
inline std::atomic<int32_t> standaloneDigitalOut{0};
inline std::atomic<int32_t> standaloneMicHardwareGain{0};

// ---- Accessory driver (Ploverbox): session, command protocol, auto-ranging ----
// -1 no level, -2 requested and not answered yet, 0..255 the last level reported.
inline std::atomic<int32_t> accessoryBatteryLevel{-1};
// When set nothing opens, closes or uses a session and no command is queued (nothing sets it).
inline std::atomic<uint8_t> ignoreAccessoryHardware{0};
// Another application of the group holds the accessory.
inline std::atomic<uint8_t> accessoryClaimedElsewhere{0};
// The input route last sent to the interface.
inline std::atomic<int32_t> interfaceInputRoute{0};
// Auto-range calls left before the microphone range may fall back from high to low.
inline std::atomic<int32_t> micRangeHoldTicks{0};
// Set while a screen that drives the line input needs line auto-ranging whatever the setting.
inline std::atomic<int32_t> lineAutoRangeForced{0};
// The input-source list's selection state, which the driver also sets on connect and shutdown.
inline std::atomic<int32_t> selectedInputIndex{0};
inline std::atomic<int32_t> inputDeselected{0};
// ---- end of the accessory driver block ----

// ---- Audio session and input/output unit (AvHelper) ----
namespace platform {
class AudioUnit;
}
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
// What the input readers need of the shared multiplexer, published by it: enabled and running,
// and its current channel.
inline std::atomic<int32_t> muxRunningForInput{0};
inline std::atomic<int32_t> muxCurrentChannel{0};
// ---- end of the audio session block ----

// ---- Route side of AvHelper: the current route and input selection (AvHelper+Route.cpp) ----
#include <QString>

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

inline std::atomic<int32_t> inputChannelCount{0};
inline std::atomic<int32_t> outputChannelCount{0};
// Trimmed port name and platform port type of the current input. Main thread only.
inline QString inputPortName;
inline QString inputPortType;
// 0 only when the input is the built-in microphone and the output has at most one channel.
inline std::atomic<int32_t> stereoOutputRoute{1};
inline std::atomic<int32_t> inputGainSettable{0};
inline std::atomic<bool> routeTypeKnown{false};
inline std::atomic<bool> micPermissionAlertPending{false};

// What the route side reads of the shared multiplexer (owner: the multiplexer model, Mux,
// which sets them while it exists). Its enabled-and-running flag and current channel are
// muxRunningForInput and muxCurrentChannel above.
inline std::atomic<int32_t> sharedMuxExists{0};
inline std::atomic<int32_t> muxEnabled{0};
inline std::atomic<float> muxTimePerMicrophone{0.0f};  // seconds
// ---- end of the route block ----

#pragma once
// Process-wide state of the accessory driver (Ploverbox): which accessory the session drives,
// the input ranges it auto-ranges, the accessory's settings mirrors and its stand-alone
// configuration. The audio callbacks read it without locks, so every value is an atomic.
#include <atomic>
#include <cstdint>

class Ploverbox;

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

enum InputRange : int32_t { InputRangeLow = 0, InputRangeMid = 1, InputRangeHigh = 2 };

// The driver, from start-up until the process ends.
inline Ploverbox* accessoryDriver = nullptr;

// Accessory presence (which accessory the session drives).
inline std::atomic<int32_t> interfaceAccessoryPresent{0};
inline std::atomic<int32_t> interface2Present{0};
inline std::atomic<int32_t> testMicAccessoryPresent{0};
inline std::atomic<int32_t> precisionAccessoryPresent{0};
inline std::atomic<int32_t> accessoryTypeCode{AccessoryTypeNone};

// Input ranges in force and whether auto-ranging may change them.
inline std::atomic<int32_t> currentMicRange{0};  // InputRange
inline std::atomic<int32_t> currentLineRange{0};
inline std::atomic<bool> micAutoRangeEnabled{false};
inline std::atomic<bool> lineAutoRangeEnabled{false};
// Auto-range calls left before the microphone range may fall back from high to low.
inline std::atomic<int32_t> micRangeHoldTicks{0};
// Set while a screen that drives the line input needs line auto-ranging whatever the setting.
inline std::atomic<int32_t> lineAutoRangeForced{0};

// Accessory settings mirrors (loaded at start-up).
inline std::atomic<int32_t> interfaceMicGainLow{0};
inline std::atomic<int32_t> interfaceMicGainHigh{0};
inline std::atomic<int32_t> phantomPowerOn{0};
inline std::atomic<int32_t> volumeControlOn{0};
inline std::atomic<int32_t> stereoLineInputMode{0};
inline std::atomic<int32_t> digitalOutEnabled{0};
// The external microphone's calibration in the low and high range.
inline std::atomic<double> extMicCalibration{0.0};
inline std::atomic<double> extMicHighCalibration{0.0};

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

// The session and the command protocol.
// -1 no level, -2 requested and not answered yet, 0..255 the last level reported.
inline std::atomic<int32_t> accessoryBatteryLevel{-1};
// When set nothing opens, closes or uses a session and no command is queued (nothing sets it).
inline std::atomic<uint8_t> ignoreAccessoryHardware{0};
// Another application of the group holds the accessory.
inline std::atomic<uint8_t> accessoryClaimedElsewhere{0};
// The input route last sent to the interface.
inline std::atomic<int32_t> interfaceInputRoute{0};
// The input-source list's selection state, which the driver also sets on connect and shutdown.
inline std::atomic<int32_t> selectedInputIndex{0};
inline std::atomic<int32_t> inputDeselected{0};

// Every value above back to the one it starts with (the driver pointer to null).
void resetAccessoryState();

#pragma once
// The two-channel generator's signal: its waveforms, modes, frequencies, levels and panel
// choice. Screens write it on the main thread; the synthesis functions read it on the audio
// thread for every sample, without locks. The generator loads and stores it
// (generator/GeneratorState.h).
#include <atomic>
#include <cstdint>

enum SignalType : int32_t {
    SignalTypeSine = 0,
    SignalTypeSquare = 1,
    SignalTypeWhiteNoise = 2,
    SignalTypePinkNoise = 3,
    SignalTypeSurround = 4,  // pop-up panel only
};

enum OctaveMode : int32_t {
    OctaveModeOctave = 0,
    OctaveModeThirdOctave = 1,
    OctaveModeFine = 2,
    OctaveModeOctaveBandNoise = 3,
    OctaveModeFullBandNoise = 4,
};

enum OutputMode : int32_t {
    OutputModeLeft = 0,
    OutputModeRight = 1,
    OutputModeMono = 2,
    OutputModeBalanced = 3,
};

inline std::atomic<int32_t> genSignalTypeL{SignalTypeSine};
inline std::atomic<int32_t> genSignalTypeR{SignalTypeSine};
inline std::atomic<int32_t> genOctaveModeL{OctaveModeThirdOctave};
inline std::atomic<int32_t> genOctaveModeR{OctaveModeThirdOctave};
inline std::atomic<int32_t> genNoiseBandL{3};  // band filter index 3..12
inline std::atomic<int32_t> genNoiseBandR{3};
inline std::atomic<double> genFrequencyL{1000.0};
inline std::atomic<double> genFrequencyR{1000.0};
inline std::atomic<int32_t> genMaxFrequency{20000};
inline std::atomic<double> genLevelL{0.0};
inline std::atomic<double> genLevelR{0.0};
inline std::atomic<int32_t> genGateL{0};
inline std::atomic<int32_t> genGateR{0};
inline std::atomic<int32_t> genDualChannel{0};
inline std::atomic<int32_t> genOutputMode{OutputModeMono};
inline std::atomic<double> genPhaseDeg{0.0};
inline std::atomic<int32_t> genPhaseLock{0};
inline std::atomic<double> genPhaseOffset{0.0};  // cycles, -1..0
inline std::atomic<int32_t> genWarbleOn{0};
inline std::atomic<int32_t> genWarblePeriod{0};  // samples
inline std::atomic<float> genWarbleDelta{0.0f};  // Hz
inline std::atomic<double> genSweepLowHz{20.0};
inline std::atomic<double> genSweepHighHz{20000.0};
inline std::atomic<double> genSweepSeconds{4.0};
inline std::atomic<int32_t> smptePinkEnabled{1};
// Left sine, square, white, pink, then the same on the right.
inline std::atomic<double> genFaderPositions[8] = {0.3, 0.3, 0.75, 0.9, 0.3, 0.3, 0.75, 0.9};
inline std::atomic<int32_t> speakerOverride{0};
inline std::atomic<uint8_t> genPanelOn{0};
inline std::atomic<int32_t> genPanelSignal{SignalTypeSine};
inline std::atomic<int32_t> genPanelSurroundChannel{0};

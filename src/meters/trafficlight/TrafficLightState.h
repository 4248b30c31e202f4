#pragma once
// Process-wide state of the traffic light: what its setup screen and display write on the main
// thread and its render callback reads, and what the callback writes for the display's tick.
// Every value both threads touch is a relaxed atomic.
#include <array>
#include <atomic>
#include <cstdint>

#include <QStringList>

// TrafficLightWeighting: 0 unweighted, 1 A, 2 C, 3 31.5 Hz band, 4 63 Hz band, 5 both of
// those bands, 6 125 Hz band.
enum TrafficLightWeighting : int32_t {
    TrafficLightUnweighted = 0,
    TrafficLightAWeighted = 1,
    TrafficLightCWeighted = 2,
    TrafficLightBand32 = 3,
    TrafficLightBand63 = 4,
    TrafficLightBands32And63 = 5,
    TrafficLightBand125 = 6,
};
// TrafficLightDecayMode: 0 Fast, 1 Slow, 2..44 an Leq over tlLeqSecondsTable[mode] seconds.
enum TrafficLightDecayMode : int32_t { TrafficLightFast = 0, TrafficLightSlow = 1, TrafficLightLeqFirst = 2 };
constexpr int kTrafficLightDecayModes = 45;
// TrafficLightLeqRestartMode.
enum TrafficLightLeqRestartMode : int32_t { TrafficLightLeqRestart = 0, TrafficLightLeqRolling = 1 };

// Seconds per decay mode (0 for Fast and Slow).
constexpr std::array<double, kTrafficLightDecayModes> tlLeqSecondsTable = {
    0,   0,   1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   15,    20,    25,
    30,  35,  40,   45,   50,   55,   60,   120,  180,  240,  300,  360,  420,   480,   540,
    600, 900, 1200, 1500, 1800, 2100, 2400, 2700, 3000, 3300, 3600, 7200, 10800, 14400, 28800};
// Capacity of the per-second ring: one day, more than the longest window (28,800 s).
constexpr int kLeqRingSeconds = 86400;

// Settings in force (main thread writes, the callback reads per sample).
inline std::atomic<int32_t> tlWeighting{TrafficLightAWeighted};
inline std::atomic<int32_t> tlDecayMode{TrafficLightSlow};
inline std::atomic<int32_t> tlLeqRestartMode{TrafficLightLeqRestart};
inline std::atomic<int32_t> tlLeqSeconds{0};
// The decay chooser's result; held between showings of the chooser.
inline int32_t tlDecayChoice = 0;  // main thread
inline std::atomic<uint8_t> tlVibrateEnabled{0};
inline std::atomic<uint8_t> tlRedVibrated{0};

// Thresholds of the zone in force (TrafficLightModel publishes them).
inline std::atomic<double> tlGreenLevelDb{65.0};
inline std::atomic<double> tlYellowLevelDb{75.0};
inline std::atomic<double> tlRedLevelDb{85.0};

// Display sums: the callback adds, the tick takes.
inline std::atomic<double> tlSumSquares{0.0};  // counted by barSampleCount
inline std::atomic<double> tlMeanSquare{0.0};  // main thread: the Fast/Slow mean square
inline std::atomic<double> tlRtSumSquares{0.0};
inline std::atomic<double> tlRtSampleCount{0.0};
inline std::atomic<float> tlRtRms{0.0f};  // main thread: never reset

// Level control (the callback's side).
inline std::atomic<int32_t> slcActive{0};
inline std::atomic<float> slcThresholdDb{85.0f};
inline std::atomic<double> slcWindowSumSquares{0.0};  // the callback is its only writer
inline std::atomic<int32_t> slcWindowCount{0};
inline std::atomic<float> slcLevelDb{0.0f};
inline std::atomic<double> slcAppliedGain{1.0};
// The gain and its step multipliers (SoundLevelControl).
inline std::atomic<double> slcGain{1.0};
inline std::atomic<double> slcAttackStep{0.09516258196403904};
inline std::atomic<double> slcReleaseStep{0.000999500166624978};
inline std::atomic<float> slcFloorDb{-90.0f};

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
              std::atomic<int32_t>::is_always_lock_free && std::atomic<uint8_t>::is_always_lock_free);

// Every variable above back to the value it starts with.
void resetTrafficLightState();
// L of a decay mode: the table's seconds truncated (0 outside the table).
int32_t tlLeqSecondsForMode(int32_t mode);
// Sets tlDecayMode and tlLeqSeconds together.
void setTlDecayMode(int32_t mode);
// The chooser labels of the 45 decay modes, in mode order.
QStringList trafficLightDecayLabels();
// Unit label and real-time format of a weighting ("dBA", "%3.0f dBA"); empty above 6.
QString trafficLightUnitLabel(int32_t weighting);
QString trafficLightRealTimeFormat(int32_t weighting);

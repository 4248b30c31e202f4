#pragma once
// Setting keys owned by the measurement screens (the generator's values the level meter reads
// are the generator's own, in generator/GeneratorSettingKeys.h). The strings are the names stored
// in the settings file.

namespace meterkeys {

inline constexpr const char* kFastMode = "fastMode";
inline constexpr const char* kFilter = "filter";
inline constexpr const char* kFilterValue = "filterValue";
inline constexpr const char* kFullScreenColor = "fullScreenColor";
inline constexpr const char* kGreenTriggerLevel = "greenTriggerLevel";
inline constexpr const char* kLevelUnits = "levelUnits";
inline constexpr const char* kRangeIndex = "rangeIndex";
inline constexpr const char* kRedTriggerLevel = "redTriggerLevel";
inline constexpr const char* kTrafficLightDecayMode = "trafficLightDecayMode";
inline constexpr const char* kTrafficLightLeqRestartMode = "trafficLightLeqRestartMode";
inline constexpr const char* kTrafficLightVibrate = "trafficLightVibrate";
inline constexpr const char* kTrafficLightWeighting = "trafficLightWeighting";
inline constexpr const char* kYellowTriggerLevel = "yellowTriggerLevel";

}  // namespace meterkeys

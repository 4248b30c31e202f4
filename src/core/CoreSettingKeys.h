#pragma once
// Setting keys owned by the hub: language, styling, units and dates, the quick-save duration,
// news notices and the file-sharing mode. The strings are the names stored in the settings file.

namespace corekeys {

inline constexpr const char* kAppleLanguages = "AppleLanguages";
inline constexpr const char* kDefaultBlockNewsNotifications = "DefaultBlockNewsNotifications";
inline constexpr const char* kDelayTemp = "delayTemp";
inline constexpr const char* kDistanceUnits = "distanceUnits";
inline constexpr const char* kDropboxMode = "dropboxMode";
inline constexpr const char* kForceEnglish = "forceEnglish";
inline constexpr const char* kForceLandscape = "forceLandscape";
inline constexpr const char* kGlobalHighContrast = "globalHighContrast";
inline constexpr const char* kIsoDateFormat = "isoDateFormat";
// Kept in range at start-up by the hub; written by the automatic-naming set-up.
inline constexpr const char* kLongPressDuration = "longPressDuration";

}  // namespace corekeys

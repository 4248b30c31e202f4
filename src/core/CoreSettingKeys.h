#pragma once
// Setting keys owned by the hub: language, styling, units and dates, news notices, the file-sharing
// mode and the support address. The strings are the names stored in the settings file.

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
inline constexpr const char* kSupportMailAddress = "supportMailAddress";

}  // namespace corekeys

#pragma once
// Setting keys owned by the connectivity subsystem: the wireless link, remote control over the
// network and the remote-logging choices. The strings are the names stored in the settings file.

namespace linkkeys {

inline constexpr const char* kRemoteLoggingDevice = "RemoteLoggingDevice";
inline constexpr const char* kRemoteLoggingEvent = "RemoteLoggingEvent";
inline constexpr const char* kRemoteLoggingLocation = "RemoteLoggingLocation";
inline constexpr const char* kStreamCommEnableRemoteGenerator = "streamCommEnableRemoteGenerator";
inline constexpr const char* kStreamCommMinSamplesIndex = "streamCommMinSamplesIndex";
inline constexpr const char* kWifiControl = "wifiControl";

// The remote-logging password's name in the desktop's secret store (never in the settings file).
inline constexpr const char* kRemoteLoggingPassword = "RemoteLoggingPassword";

}  // namespace linkkeys

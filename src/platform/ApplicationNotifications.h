#pragma once
// What of the lifecycle the layers below the screens need: the notification names, posted by
// Application (platform/Application.h) after its delegate ran, and whether start-up finished.
#include <atomic>
#include <cstdint>

#include <QString>

namespace platform {

// 1 once the program's start-up routine has finished; the alerts and the input set-up wait
// for it. Any thread reads it.
inline std::atomic<int32_t> startupDone{0};

inline const QString kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const QString kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const QString kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const QString kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const QString kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

}  // namespace platform

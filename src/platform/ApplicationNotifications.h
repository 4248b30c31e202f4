#pragma once
// The lifecycle's notification names, posted by Application (platform/Application.h) after
// its delegate ran; observers below the screens need only these.
#include <QString>

namespace platform {

inline const QString kApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline const QString kApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline const QString kApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline const QString kApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline const QString kApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";

}  // namespace platform

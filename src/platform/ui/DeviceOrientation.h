#pragma once
// The device-orientation notices. The desktop has no orientation sensor: the window's aspect
// stands in for the device's orientation, and the window posts the notice when it turns from
// one aspect to the other while someone has asked for the notices.
namespace platform {

// Its user information holds "orientation": 1 portrait, 3 landscape, 0 unknown.
inline constexpr const char* kDeviceOrientationDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

class DeviceOrientation {
public:
    // A count of begins over ends, as the phone keeps it.
    static void beginGeneratingDeviceOrientationNotifications();
    static void endGeneratingDeviceOrientationNotifications();
    static bool isGeneratingDeviceOrientationNotifications();

    DeviceOrientation() = delete;
};

}  // namespace platform

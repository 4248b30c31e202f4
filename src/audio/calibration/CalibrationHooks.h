#pragma once
// Seams between the calibration classes and the pieces they call: the route detection
// (AvHelper), the accessory driver (Ploverbox fills the accessory hooks while it exists),
// the built-in input gain and the platform model string. An empty hook means the real piece
// is called (AvHelper, GeneratorPanel, platform identification); the accessory hooks have no
// fallback, since without a driver there is no accessory. Tests fill the hooks to script a
// route, an accessory and a device.
#include <functional>

#include <QString>

// The current audio route as the route detection reports it.
struct RouteDescription {
    bool portTypeHasBeenSet = false;  // the route type is known
    QString inputPortName;            // name of the input port; empty when not known
    QString routeNameString;          // the trimmed input port name shown to the user
    QString lastInputPortName;        // port name of the last input of the route (USB inputs)
    QString lastInputPortUID;         // its unique port id
    int inputCount = 0;               // number of inputs of the route
    bool gainCanBeChanged = false;    // the session input gain may be set
};

// The attached accessory's identity, as its session reports it.
struct AccessoryIdentity {
    QString name;              // the accessory name
    QString modelNumber;       // model number
    QString serialNumber;      // serial number
    QString firmwareRevision;  // firmware version text
    QString devName;           // short device name used in profile names
};

class CalibrationHooks {
public:
    static CalibrationHooks& shared();

    std::function<RouteDescription()> route;       // current route; empty: from AvHelper
    std::function<void()> refreshRoute;            // re-reads the route flags (getRouteName)
    std::function<AccessoryIdentity()> accessory;  // empty: no accessory identity
    std::function<void()> initializeInterface;     // sends the interface's settings
    std::function<void(int range)> setAccessoryMicGain;
    std::function<void()> setCurrentMicGain;  // applies the built-in input gain
    std::function<void(int range)> setNewMicRange;
    std::function<QString()> platformString;  // default: GeneratorPanel::platform
    std::function<QString()> deviceUserName;  // default: platform::Device::userAssignedName

    // Empties every hook (tests).
    void reset();
};

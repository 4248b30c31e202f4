#pragma once
// The location stamp of the save/recall screen: wraps the location manager and passes each
// batch of positions to its delegate in the form the delegate takes.
#include <memory>

#include <QString>

#include "platform/desktop/LocationManager.h"

class MyCLControllerDelegate {
public:
    virtual ~MyCLControllerDelegate() = default;
    virtual void newError(const platform::LocationError& error) = 0;
    // The optional operations: a delegate takes one by answering true.
    virtual bool respondsToNewLocationUpdate() const { return false; }
    virtual void newLocationUpdate(const QString& tag, double latitude, double longitude) {}
    virtual bool respondsToNewCLLocationUpdate() const { return false; }
    virtual void newCLLocationUpdate(const platform::Location& location) {}
};

class MyCLController {
public:
    MyCLController();
    ~MyCLController();
    MyCLController(const MyCLController&) = delete;
    MyCLController& operator=(const MyCLController&) = delete;

    void locationManagerDidUpdateLocations(const std::vector<platform::Location>& locations);
    // The older single-position callback.
    void locationManagerDidUpdateToLocation(const platform::Location& newLocation, const platform::Location& old);
    void locationManagerDidFailWithError(const platform::LocationError& error);

    std::unique_ptr<platform::LocationManager> locationManager;
    MyCLControllerDelegate* delegate = nullptr;  // not retained
};

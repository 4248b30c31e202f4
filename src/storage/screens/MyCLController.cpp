/*
 * Receives positions and errors from a location manager it owns and forwards positions to one
 * delegate. The constructor connects the callbacks, and the delegate's two responds methods decide
 * the form in which a position is passed on. Errors go to the log.
 */
#include "storage/screens/MyCLController.h"

#include "platform/Log.h"

using platform::logf;

MyCLController::MyCLController() : locationManager(std::make_unique<platform::LocationManager>()) {
    locationManager->didUpdateLocations = [this](const std::vector<platform::Location>& batch) {
        locationManagerDidUpdateLocations(batch);
    };
    locationManager->didFailWithError = [this](const platform::LocationError& e) {
        locationManagerDidFailWithError(e);
    };
    locationManager->desiredAccuracy = 0.0;
    locationManager->distanceFilter = -1.0;
    locationManager->pausesLocationUpdatesAutomatically = false;
}

// The callbacks hold a bare this, so they are emptied before the manager itself is destroyed.
MyCLController::~MyCLController() {
    delegate = nullptr;
    locationManager->didUpdateLocations = {};
    locationManager->didFailWithError = {};
}

// Forwards only the last position: of a batch of three, the first two are dropped. A delegate
// answering true to both forms gets just the coordinates.
void MyCLController::locationManagerDidUpdateLocations(const std::vector<platform::Location>& locations) {
    if (locations.empty()) return;
    const platform::Location& last = locations.back();
    if (delegate && delegate->respondsToNewLocationUpdate())
        delegate->newLocationUpdate(QStringLiteral("new1"), last.latitude, last.longitude);
    else if (delegate && delegate->respondsToNewCLLocationUpdate())
        delegate->newCLLocationUpdate(last);
    else
        logf("locationManager delegate didn't respond1");
}

// Offers the coordinate form only, with the tag "new" where the batch callback sends "new1".
void MyCLController::locationManagerDidUpdateToLocation(const platform::Location& newLocation,
                                                        const platform::Location&) {
    if (delegate && delegate->respondsToNewLocationUpdate())
        delegate->newLocationUpdate(QStringLiteral("new"), newLocation.latitude, newLocation.longitude);
    else
        logf("locationManager delegate didn't respond2");
}

void MyCLController::locationManagerDidFailWithError(const platform::LocationError& error) {
    logf("locationManager: %s", qPrintable(error.localizedDescription));
}

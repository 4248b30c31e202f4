/*
 * Hands positions to the manager's callbacks, either from one process-wide source or from the
 * fixed position in Defaults. Starting sets the updating flag and then asks the source or reads
 * the setting; both routes end in deliver or fail, which drop what arrives while the flag is off.
 */
#include "platform/desktop/LocationManager.h"

#include <memory>

#include <QStringList>

#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/WallClock.h"

namespace platform {

namespace {

LocationManager::Source& source() {
    static LocationManager::Source s;
    return s;
}

}  // namespace

LocationManager::LocationManager() = default;
LocationManager::~LocationManager() = default;

// Writes to out only after the checks pass, so a false return leaves it untouched. Blanks around
// the numbers are accepted: "52.5, 13.4" gives 52.5 and 13.4.
bool LocationManager::fixedLocation(Location* out) {
    const QStringList parts = Defaults::standard().stringForKey(kFixedLocationKey).split(',');
    if (parts.size() != 2) return false;
    bool okLat = false, okLon = false;
    const double lat = parts[0].trimmed().toDouble(&okLat);
    const double lon = parts[1].trimmed().toDouble(&okLon);
    if (!okLat || !okLon || lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0) return false;
    out->latitude = lat;
    out->longitude = lon;
    out->timestamp = currentDateTime();
    return true;
}

void LocationManager::setSource(Source s) { source() = std::move(s); }

bool LocationManager::isAvailable() {
    Location unused;
    return bool(source()) || fixedLocation(&unused);
}

void LocationManager::startUpdatingLocation() {
    // Set before the source is called, since a source may deliver from inside that call and
    // deliver ignores a stopped manager.
    updating_ = true;
    if (source()) {
        source()(*this);
        return;
    }
    std::weak_ptr<int> alive = alive_;
    runOnMain([this, alive] {
        // The expiry test must come first: alive_ dies with the manager, and reading updating_
        // goes through this.
        if (alive.expired() || !updating_) return;
        Location fixed;
        if (fixedLocation(&fixed))
            deliver({fixed});
        else
            fail(QStringLiteral("The location is unavailable (no fixed position is set)."));
    });
}

void LocationManager::stopUpdatingLocation() { updating_ = false; }

void LocationManager::deliver(const std::vector<Location>& batch) {
    if (updating_ && !batch.empty() && didUpdateLocations) didUpdateLocations(batch);
}

void LocationManager::fail(const QString& description) {
    if (updating_ && didFailWithError) didFailWithError(LocationError{description});
}

}  // namespace platform

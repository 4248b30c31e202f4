#pragma once
// The location manager: positions come from a source. The default source answers the fixed
// position of the "fixedLocation" setting ("latitude,longitude" in degrees) once per start, and
// "location unavailable" otherwise; there is no network geolocation. Tests install a source of
// their own and deliver batches through the manager. Main thread.
#include <functional>
#include <memory>
#include <vector>

#include <QDateTime>
#include <QString>

namespace platform {

struct Location {
    double latitude = 0.0;
    double longitude = 0.0;
    QDateTime timestamp;
};

struct LocationError {
    QString localizedDescription;
};

class LocationManager {
public:
    static constexpr const char* kFixedLocationKey = "fixedLocation";

    LocationManager();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The delegate's callbacks (empty: not answered).
    std::function<void(const std::vector<Location>&)> didUpdateLocations;
    std::function<void(const LocationError&)> didFailWithError;

    double desiredAccuracy = 0.0;  // kCLLocationAccuracyBest
    double distanceFilter = -1.0;  // kCLDistanceFilterNone
    bool pausesLocationUpdatesAutomatically = true;
    bool alwaysAuthorizationRequested() const { return alwaysRequested_; }
    void requestAlwaysAuthorization() { alwaysRequested_ = true; }

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const { return updating_; }

    // What a source calls; nothing reaches the delegate while updates are stopped.
    void deliver(const std::vector<Location>& batch);
    void fail(const QString& description);

    // Whether a position can come at all (a source is installed or the setting holds one).
    static bool isAvailable();
    // The fixed position of the setting, when it holds one.
    static bool fixedLocation(Location* out);

    // A source is told when a manager starts; an empty one restores the default.
    using Source = std::function<void(LocationManager&)>;
    static void setSource(Source source);

private:
    bool updating_ = false;
    bool alwaysRequested_ = false;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace platform

/*
 * Adds up the time between startSample and endSample and logs the mean when a period is full.
 * Calls must come in pairs and cannot nest, because one start time is kept.
 */
#include "core/hub/Profile.h"

#include <chrono>

#include "platform/Log.h"

Profile::Profile(int samples, const QString& name, Clock clock)
    : myName_(name), clock_(std::move(clock)), totalSamples_(samples < 1 ? 1 : samples) {
    startTime_ = now();
}

double Profile::now() const {
    if (clock_) return clock_();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Profile::startSample() { startTime_ = now(); }

void Profile::endSample() {
    elapsedTime_ += now() - startTime_;
    numSamples_ += 1;
    // The mean is logged before the reset because timeForProfile divides the running totals: four
    // samples adding up to 0.8 s give 0.2.
    if (numSamples_ >= totalSamples_) {
        platform::logf("Average elapsed time for %s = %g", qPrintable(myName_), timeForProfile());
        numSamples_ = 0;
        elapsedTime_ = 0;
    }
}

double Profile::timeForProfile() const {
    // Avoids dividing by zero before the first sample and just after a reset.
    if (numSamples_ == 0) return 0.0;
    return elapsedTime_ / double(float(numSamples_));
}

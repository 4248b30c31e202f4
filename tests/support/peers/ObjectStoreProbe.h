#pragma once
// A download from the object store of the settings' endpoint of a key nobody stores, to its end
// (a 404), on the transfer pool the program's downloads use. Used as a round trip: a request
// the program had started before it has reached the server by then, so what the server saw up
// to the probe is what the program asked for.
#include <atomic>
#include <memory>

#include <QString>

#include "support/WaitFor.h"
#include "platform/files/ObjectStore.h"

constexpr const char* kRoundTripBucket = "round-trip";

// The probe's request target as the server records it.
inline QString roundTripProbePath() { return QStringLiteral("/round-trip/probe"); }

// folder: where the download would go (an existing folder of the data folder; it never arrives).
inline bool objectStoreRoundTrip(const QString& folder) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    platform::ObjectStore::getToFile(platform::ObjectStore::endpointFromSettings(), kRoundTripBucket, "probe",
                                     folder + "/round-trip-probe",
                                     [done](const platform::ObjectStore::Result&) { done->store(true); });
    return waitFor([done] { return done->load(); }, 20000);
}

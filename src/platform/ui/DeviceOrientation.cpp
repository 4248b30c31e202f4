/*
 * Keeps one atomic count for the whole process, so that several users of the notices can begin and
 * end independently, from different threads too.
 */
#include "platform/ui/DeviceOrientation.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> requests{0};
}  // namespace

void DeviceOrientation::beginGeneratingDeviceOrientationNotifications() { ++requests; }

// An end without a begin leaves the count at 0. A failed exchange reloads n, so the test for n > 0
// is repeated on the current value.
void DeviceOrientation::endGeneratingDeviceOrientationNotifications() {
    int n = requests.load();
    while (n > 0 && !requests.compare_exchange_weak(n, n - 1)) {}
}

bool DeviceOrientation::isGeneratingDeviceOrientationNotifications() { return requests.load() > 0; }

}  // namespace platform

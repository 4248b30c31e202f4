/*
 * Saves the starting values of the listed variables during static initialisation and writes them
 * back on request.
 */
#include "platform/PlatformState.h"

#include "platform/ApplicationNotifications.h"
#include "platform/Device.h"
#include "platform/InitialValues.h"
#include "platform/Log.h"
#include "platform/files/DataFolder.h"

namespace platform {

namespace {
// A variable missing from this list keeps its current value through a reset.
const InitialValues initial(verboseLogging, iosMajorVersion, startupDone, iCloudStorageMode);
}  // namespace

void resetPlatformState() { initial.restore(); }

}  // namespace platform

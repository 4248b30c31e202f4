#pragma once
// The platform layer's process-wide values live with their owners: the logging switch
// verboseLogging (Log.h), the system's iosMajorVersion (Device.h), the lifecycle's startupDone
// (ApplicationNotifications.h) and the documents' iCloudStorageMode (files/DataFolder.h). One
// call puts them all back.
namespace platform {

// Every value above back to the one it starts with.
void resetPlatformState();

}  // namespace platform

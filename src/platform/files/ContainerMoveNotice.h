#pragma once
// The notice the file store posts when a move of a local file into the iCloud container has
// ended (storage/files/DropBoxHelper.h); code below the file store that waits for its own
// move observes it by these names.
namespace platform {

// No object; the user info holds the destination (empty when none) under
// kContainerMoveDestinationPathKey.
inline constexpr const char* kLocalFileCopiedToICloudNotification = "localFileCopiedTOiCloud";
inline constexpr const char* kContainerMoveDestinationPathKey = "destinationPath";

}  // namespace platform

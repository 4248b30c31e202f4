#pragma once
// Setting keys owned by the storage subsystem: file names, auto-file (its quick-save duration is
// the hub's, core/CoreSettingKeys.h), the iCloud and private-files switches and the project page.
// The strings are the names stored in the settings file.

namespace storagekeys {

inline constexpr const char* kAutofileType = "autofileType";
inline constexpr const char* kCompanyID = "companyID";
inline constexpr const char* kDefaultNewFileName = "defaultNewFileName";
inline constexpr const char* kDropboxCacheLimit = "dropboxCacheLimit";
inline constexpr const char* kHighSecurityMode = "highSecurityMode";
inline constexpr const char* kICloudMode = "iCloudMode";
inline constexpr const char* kProjectID = "projectID";
inline constexpr const char* kShowCompany = "showCompany";
inline constexpr const char* kShowProject = "showProject";

}  // namespace storagekeys

#pragma once
// Where the program keeps its files: the data folder holds Documents/, the settings file and
// the iCloud stand-in.
#include <atomic>
#include <cstdint>

#include <QString>

namespace platform {
// Where the documents are kept: 0 in Documents/, 1 in the iCloud container (the "iCloudMode"
// setting, loaded at start-up). Any thread reads it.
inline std::atomic<int32_t> iCloudStorageMode{0};

void setDataDir(const QString& path);
// The data folder (default: the user's application-data folder for "quorvex").
QString dataDir();
// <data folder>/Documents, the application's Documents directory.
QString documentsDir();
// <data folder>/settings.json
QString settingsFilePath();
// <data folder>/tmp: the program's own temporary folder (made at start-up; the shared
// temporary folder belongs to every program).
QString tempDir();
}  // namespace platform

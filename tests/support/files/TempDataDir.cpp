/*
 * Sets the data folder before opening the settings, and resets the store while the temporary
 * folder still exists.
 */
#include "support/files/TempDataDir.h"

#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"

TempDataDir::TempDataDir() {
    platform::setDataDir(dir_.path());
    platform::Defaults::standard().reset();
    platform::Defaults::standard().open(platform::settingsFilePath());
}

TempDataDir::~TempDataDir() { platform::Defaults::standard().reset(); }

#pragma once
// A compensation file just downloaded into the calibration folder, taken to where the storage
// mode keeps files: the cloud folder in Dropbox mode; the container in iCloud mode, where a copy
// kept aside takes the file's place in the folder again once its move has ended. Serves the
// accessory's own file and the calibration screen's factory download.
#include <functional>

#include <QString>

#include "platform/NotificationCenter.h"

class DownloadedCalFile {
public:
    static constexpr const char* kTempCalName = "tempCal.txt";

    DownloadedCalFile() = default;
    ~DownloadedCalFile() { stopWaiting(); }
    DownloadedCalFile(const DownloadedCalFile&) = delete;
    DownloadedCalFile& operator=(const DownloadedCalFile&) = delete;

    // Starts with the file at `path` under the current storage mode; `done` runs once the file
    // is where that mode keeps it: at once, or when its own move into the container is reported.
    void start(const QString& path, std::function<void()> done);
    // Once done: in iCloud mode the copy kept aside takes the place of the file that went into
    // the container (only plain files of the calibration folder are replaced).
    void restoreKeptCopy(const QString& path) const;
    void stopWaiting();

    // A plain file of the calibration folder, or nothing there yet: what may be replaced.
    static bool mayReplace(const QString& path);

private:
    bool copyMode_ = false;  // the storage mode the handling started under
    platform::NotificationCenter::Token moveToken_ = 0;
};

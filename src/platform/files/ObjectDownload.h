#pragma once
// How one download of a cloud-store object into a local file ended: what the cloud store
// (storage/files/AmazonClientManager.h) hands its callers, the audio engine's downloads among
// them, which reach the store through the services the start-up hands over.
#include <functional>

#include <QString>

struct ObjectDownloadResult {
    bool ok = false;
    QString localPath;   // the file that was written (on success) or asked for
    int httpStatus = 0;  // the store's status code; 0 when no response arrived
    QString error;       // why it failed; empty on success
};
using ObjectDownloadCompletion = std::function<void(const ObjectDownloadResult&)>;

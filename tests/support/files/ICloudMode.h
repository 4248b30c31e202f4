#pragma once
// iCloud storage switched on with its container resolved, as the start-up resolves it.
#include <QString>

#include "support/WaitFor.h"
#include "core/hub/SharedState.h"
#include "storage/files/DropBoxHelper.h"

// The container's documents folder, or none when access did not come within 5 s.
inline QString enterICloud() {
    iCloudStorageMode = 1;
    bool done = false;
    DropBoxHelper::initializeiCloudAccessWithCompletion([&](bool) { done = true; });
    if (!waitFor([&] { return done; }, 5000)) return {};
    return DropBoxHelper::iCloudDocumentsURL();
}

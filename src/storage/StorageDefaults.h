#pragma once
// The file store's registered defaults (the base name of new files, the cloud-copy cache limit),
// handed to the hub at start-up. Reals marked "f" are kept in single precision.
#include <QVariantMap>

QVariantMap storageDefaults();

/*
 * Builds the map afresh on each call, keyed by the names used in the settings file.
 */
#include "storage/StorageDefaults.h"

#include <QVariant>

#include "storage/StorageSettingKeys.h"

QVariantMap storageDefaults() {
    return QVariantMap{
        {storagekeys::kDefaultNewFileName, QVariant(QStringLiteral("New File"))},
        {storagekeys::kDropboxCacheLimit, QVariant(16.0f)},
    };
}

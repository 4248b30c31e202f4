/*
 * Builds the map of default link settings, keyed by their stored names.
 */
#include "link/LinkDefaults.h"

#include <QVariant>

#include "link/LinkSettingKeys.h"

QVariantMap linkDefaults() {
    return QVariantMap{
        {linkkeys::kStreamCommMinSamplesIndex, QVariant(1)},
        {linkkeys::kStreamCommEnableRemoteGenerator, QVariant(true)},
    };
}

#pragma once
// The wireless link's registered defaults, handed to the hub at start-up.
#include <QVariantMap>

QVariantMap linkDefaults();

#pragma once
// The measurement screens' registered defaults (level units, the meter's range and weighting, the
// traffic light's levels), handed to the hub at start-up.
#include <QVariantMap>

QVariantMap meterDefaults();

#pragma once
// The generator's registered defaults (signal choices, frequencies, level sliders, sweeps and
// their presets), handed to the hub at start-up. Reals marked "f" are kept in single precision.
#include <QVariantMap>

QVariantMap generatorDefaults();

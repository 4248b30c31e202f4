/*
 * Builds the initial values of the measurement screens' settings; the range index is the one value
 * that depends on the device.
 */
#include "meters/MeterDefaults.h"

#include <QVariant>

#include "core/hub/SharedState.h"
#include "meters/MeterSettingKeys.h"

QVariantMap meterDefaults() {
    // Read at call time, so isIPad must be set earlier: non-zero gives range index 7, zero gives
    // 2.
    const bool tablet = isIPad != 0;
    return QVariantMap{
        {meterkeys::kLevelUnits, QVariant(0)},
        {meterkeys::kRangeIndex, QVariant(tablet ? 7 : 2)},
        {meterkeys::kFilterValue, QVariant(1)},
        {meterkeys::kFastMode, QVariant(false)},
        {meterkeys::kFilter, QVariant(1)},
        {meterkeys::kFullScreenColor, QVariant(true)},
        {meterkeys::kRedTriggerLevel, QVariant(85.0)},
        {meterkeys::kYellowTriggerLevel, QVariant(75.0)},
        {meterkeys::kGreenTriggerLevel, QVariant(65.0)},
        {meterkeys::kTrafficLightWeighting, QVariant(1)},
        {meterkeys::kTrafficLightDecayMode, QVariant(1)},
    };
}

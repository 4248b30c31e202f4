#include "audio/accessory/AccessoryState.h"

// The values of the definitions in the header.
void resetAccessoryState() {
    accessoryDriver = nullptr;
    for (auto* v : {&interfaceAccessoryPresent, &interface2Present, &testMicAccessoryPresent, &precisionAccessoryPresent,
                    &currentMicRange, &currentLineRange, &micRangeHoldTicks, &lineAutoRangeForced,
                    &interfaceMicGainLow, &interfaceMicGainHigh, &phantomPowerOn, &volumeControlOn,
                    &stereoLineInputMode, &digitalOutEnabled, &standaloneLineRange, &standaloneStereoInput,
                    &standaloneMicRange, &standaloneInputRoute, &standaloneOutputMode, &standaloneVolumeSwitch,
                    &standalonePhantom, &standaloneDigitalOut, &standaloneMicHardwareGain, &interfaceInputRoute,
                    &selectedInputIndex, &inputDeselected})
        *v = 0;
    accessoryTypeCode = AccessoryTypeNone;
    micAutoRangeEnabled = false;
    lineAutoRangeEnabled = false;
    extMicCalibration = 0.0;
    extMicHighCalibration = 0.0;
    accessoryBatteryLevel = -1;
    ignoreAccessoryHardware = 0;
    accessoryClaimedElsewhere = 0;
}

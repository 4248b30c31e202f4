/*
 * Remembers the starting values of the accessory driver's shared variables and puts them back on
 * request, through one object that lists them all.
 */
#include "audio/accessory/AccessoryState.h"

#include "platform/InitialValues.h"

namespace {
// The list is kept by hand: a variable added to the header must be added here too, or a reset
// leaves it as it was.
const platform::InitialValues initial(accessoryDriver, interfaceAccessoryPresent, interface2Present,
                                      testMicAccessoryPresent, precisionAccessoryPresent, accessoryTypeCode,
                                      currentMicRange, currentLineRange, micAutoRangeEnabled, lineAutoRangeEnabled,
                                      micRangeHoldTicks, lineAutoRangeForced, interfaceMicGainLow, interfaceMicGainHigh,
                                      phantomPowerOn, volumeControlOn, stereoLineInputMode, digitalOutEnabled,
                                      extMicCalibration, extMicHighCalibration, standaloneLineRange,
                                      standaloneStereoInput, standaloneMicRange, standaloneInputRoute,
                                      standaloneOutputMode, standaloneVolumeSwitch, standalonePhantom,
                                      standaloneDigitalOut, standaloneMicHardwareGain, accessoryBatteryLevel,
                                      ignoreAccessoryHardware, accessoryClaimedElsewhere, interfaceInputRoute,
                                      selectedInputIndex, inputDeselected);
}  // namespace

// Not every value returns to zero: accessoryBatteryLevel goes back to -1, for which the battery
// image functions return an empty image.
void resetAccessoryState() { initial.restore(); }

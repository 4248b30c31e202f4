/*
 * Captures the starting values of the core's shared variables, so that resetSharedState can put
 * them back in one call.
 */
#include "core/hub/SharedState.h"

#include "platform/InitialValues.h"
#include "platform/net/NetworkMonitor.h"

namespace {
// A resettable variable added to SharedState.h must be named here too, or a reset leaves it as it
// was. highSecurityEnabled is a reference, so restoring it writes platform::privateFiles itself.
const platform::InitialValues initial(sharedGeneratorPanel, isIPad, screenIsFourInch, screenIsStandardIPhone,
                                      screenIsPlusClass, screenIsTall, globalScreenSize, layoutScreenWidth,
                                      layoutScreenHeight, layoutShortSide, clockIs24Hour, levelUnitsSetting,
                                      optionalInputStereo, highContrastMode, isoDatesEnabled, distanceUnitsSetting,
                                      delayTemperature, longPressSeconds, highSecurityEnabled, dropboxModeBits,
                                      wifiControlEnabled, internalVideoPlayer, newsNoticesBlocked,
                                      forceLandscapeSetting, binRenamePasses, networkMonitorInstance, paletteInvertOn,
                                      globalAppearanceContrastApplied, os7AppearanceContrastApplied,
                                      micPermissionAlertShowing);
}  // namespace

void resetSharedState() { initial.restore(); }

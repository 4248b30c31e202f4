#include "core/hub/SharedState.h"

#include "platform/net/NetworkMonitor.h"

// The values of the definitions in the header.
void resetSharedState() {
    sharedGeneratorPanel = nullptr;
    for (auto* v : {&startupDone, &verboseLogging, &iosMajorVersion, &isIPad, &screenIsFourInch, &screenIsStandardIPhone,
                    &screenIsPlusClass, &screenIsTall, &levelUnitsSetting, &highContrastMode, &distanceUnitsSetting,
                    &iCloudStorageMode, &dropboxModeBits, &internalVideoPlayer, &forceLandscapeSetting,
                    &binRenamePasses, &remoteAudioStarts, &remoteMicTypeSaved[0], &remoteMicTypeSaved[1]})
        *v = 0;
    globalScreenSize[0] = globalScreenSize[1] = 0.0;
    layoutScreenWidth = layoutScreenHeight = layoutShortSide = 0.0;
    clockIs24Hour = true;
    for (auto* v : {&optionalInputStereo, &isoDatesEnabled, &highSecurityEnabled, &wifiControlEnabled,
                    &newsNoticesBlocked, &paletteInvertOn, &micPermissionAlertShowing})
        *v = false;
    delayTemperature = 20.0;
    longPressSeconds = 2;
    networkMonitorInstance.store(nullptr);
    globalAppearanceContrastApplied = -1;
    os7AppearanceContrastApplied = -1;
}

#pragma once
// Process-wide state of the application core: the hub, the platform and screen identification,
// and copies of the core's settings that the screens read without going to the settings store.
// Written on the main thread; the values another thread reads are atomics. The audio engine,
// the accessory driver and the calibration store keep their own (audio/engine/AudioState.h,
// audio/accessory/AccessoryState.h, audio/calibration/CalibrationState.h), and so does the
// platform layer (platform/PlatformState.h): its values the core reads are named here too.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/ApplicationNotifications.h"
#include "platform/Device.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"

class GeneratorPanel;
namespace platform {
class NetworkMonitor;
}

// The hub, from start-up until the process ends. Start-up makes it a GeneratorPanelStartUp, so
// each part above the core finds itself in it (GeneratorPanelNews::shared() and the like).
inline GeneratorPanel* sharedGeneratorPanel = nullptr;
using platform::startupDone;
using platform::verboseLogging;

// Platform and screen identification.
using platform::iosMajorVersion;
inline std::atomic<int32_t> isIPad{0};
inline std::atomic<int32_t> screenIsFourInch{0};
inline std::atomic<int32_t> screenIsStandardIPhone{0};
inline std::atomic<int32_t> screenIsPlusClass{0};
inline std::atomic<int32_t> screenIsTall{0};
inline double globalScreenSize[2] = {0.0, 0.0};  // width, height in points; main thread
inline double layoutScreenWidth = 0.0;
inline double layoutScreenHeight = 0.0;
inline double layoutShortSide = 0.0;

// Settings copies (loaded at start-up).
inline std::atomic<bool> clockIs24Hour{true};
inline std::atomic<int32_t> levelUnitsSetting{0};  // 0 dBu, 1 dBV, 2 Vrms, 3 Vp-p, 4 Vave
inline std::atomic<bool> optionalInputStereo{false};
inline std::atomic<int32_t> highContrastMode{0};
inline std::atomic<bool> isoDatesEnabled{false};
inline std::atomic<int32_t> distanceUnitsSetting{0};  // 0 feet and inches, 1 metres
inline std::atomic<double> delayTemperature{20.0};
inline std::atomic<int32_t> longPressSeconds{2};
// "highSecurityMode": the writer's own private-files switch, so no write can miss it.
inline std::atomic<bool>& highSecurityEnabled = platform::privateFiles;
using platform::iCloudStorageMode;
inline std::atomic<int32_t> dropboxModeBits{0};  // DropboxModeFlags
inline std::atomic<bool> wifiControlEnabled{false};
inline std::atomic<int32_t> internalVideoPlayer{0};
inline std::atomic<bool> newsNoticesBlocked{false};
inline std::atomic<int32_t> forceLandscapeSetting{0};
inline std::atomic<int32_t> binRenamePasses{0};

// Core services: network monitor, palette, appearance, permission alert.
// The monitor made by GeneratorPanel::startNetworkMonitor; any thread reads it.
inline std::atomic<std::shared_ptr<platform::NetworkMonitor>> networkMonitorInstance;
// Inversion of plot colours (Colors::setColorInvertForContrastMode).
inline std::atomic<bool> paletteInvertOn{false};
// Contrast values last applied by setupGlobalApperance and fixAppearanceForOS7; main thread.
inline int32_t globalAppearanceContrastApplied = -1;
inline int32_t os7AppearanceContrastApplied = -1;
// Set while the microphone-refused alert is being put up.
inline std::atomic<bool> micPermissionAlertShowing{false};

// Every value above held here back to the one it starts with (the hub pointer and the monitor
// to null; highSecurityEnabled, the writer's own switch, to off); not the platform's named with
// `using` (platform::resetPlatformState).
void resetSharedState();

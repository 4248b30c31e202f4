// The hub's start-up routine and launch steps. They bring up every subsystem (audio session,
// accessory driver, calibration store, generator state, cloud storage), so they live in the
// start-up library above all of them.
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include "audio/AudioSettingKeys.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/accessory/Ploverbox.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "audio/engine/Synthesis.h"
#include "core/CoreSettingKeys.h"
#include "app/GeneratorPanelStartUp.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorSettingKeys.h"
#include "generator/GeneratorState.h"
#include "link/LinkSettingKeys.h"
#include "meters/MeterSettingKeys.h"
#include "platform/ui/Application.h"
#include "platform/Defaults.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/DeviceOrientation.h"
#include "storage/StorageSettingKeys.h"
#include "storage/files/AmazonClientManager.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"

using platform::Defaults;
using platform::logf;

namespace {
Defaults& store() { return Defaults::standard(); }
int32_t readInt(const char* key) { return int32_t(store().integerForKey(key)); }
// Taken when the routine starts, so a request made while it runs returns at once.
bool startupEntered = false;
// Start-up asked for the orientation notices (so a test's reset can give them back).
bool startupBeganOrientation = false;
}  // namespace

std::function<void()>& GeneratorPanelStartUp::onInputSourceList() {
    static std::function<void()> hook;
    return hook;
}

void GeneratorPanelStartUp::resetStartupForTesting() {
    startupEntered = false;
    startupDone = 0;
    if (startupBeganOrientation) platform::DeviceOrientation::endGeneratingDeviceOrientationNotifications();
    startupBeganOrientation = false;
}

// ---------------------------------------------------------------------------------------
// Start-up

void GeneratorPanelStartUp::initAppDelegateCommonCode() {
    if (startupEntered || startupDone) return;
    startupEntered = true;
    auto& d = store();

    iosMajorVersion = iOSMajorVer();

    startNetworkMonitor();
    // Object-store set-up and downloads ask the same monitor whether a path exists.
    AmazonClientManager::setConnectivityCheck([] { return connectedToNetwork(); });

    if (d.integerForKey(corekeys::kForceEnglish) != 0)
        d.setObject(corekeys::kAppleLanguages, QStringList{"en"});
    else
        d.removeObjectForKey(corekeys::kAppleLanguages);
    d.saveInBackground();
    // The interface language for this run: English when forced, else the user's.
    platform::setLanguage(d.integerForKey(corekeys::kForceEnglish) != 0 ? QStringLiteral("en")
                                                                        : QLocale().name().left(2));

    if (platform::Device::userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad)
        isIPad = 1;
    else
        logf("not ipad idiom=%ld", long(platform::Device::userInterfaceIdiom()));

    fixAppearanceForOS7();

    // Registered again now that the idiom is known: the tablet range indices replace the
    // phone ones.
    setAppDefaults();

    platform::Application::shared().setIdleTimerDisabled(true);

    currentMicRange = readInt(audiokeys::kMicRange);

    if (!sharedGeneratorPanel) sharedGeneratorPanel = new GeneratorPanelStartUp;

    const int32_t platformCode = platformType();

    const int memory = int(platform::Device::physicalMemoryBytes() / 1024000ULL);
    logf("memoryForCurrentDevice = %d", memory);
    logf("Platfrom %d, memory=%d", platformCode, memory);

    // The window's aspect stands in for the device's orientation.
    if (isIPad || screenIsPlusClass) {
        platform::DeviceOrientation::beginGeneratingDeviceOrientationNotifications();
        startupBeganOrientation = true;
    }

    // The driver watches for accessories; while the application is inactive it opens nothing,
    // so an accessory attached at launch gets its session at the first activation. One driver
    // per process: the older start-up may have made it already.
    if (!accessoryDriver) {
        accessoryDriver = new Ploverbox;
        accessoryDriver->setupAccessorySession();
    }

    if (onInputSourceList()) onInputSourceList()();
    sharedGeneratorPanel->getInputSourceNames();

    getAppDefaults();

    hwSampleRate = double(AvHelper::getSampleRate());

    setScreenDimensions(0, false);

    startupDone = 1;
    platform::afterDelay(3.0, [] { checkHost(); });
}

void GeneratorPanelStartUp::startApp() {
    // The older sequence stands in only where the start-up routine has not run: run again, it
    // would re-read the calibration store over changes not yet saved.
    if (startupEntered || startupDone) {
        logf("startApp: start-up already done");
        return;
    }
    iosMajorVersion = iOSMajorVer();
    fixAppearanceForOS7();
    setAppDefaults();
    if (!sharedGeneratorPanel) sharedGeneratorPanel = new GeneratorPanelStartUp;
    getAppDefaults();
    platform::Application::shared().setIdleTimerDisabled(true);
    platform::afterDelay(1.5, [] { doStartupAppWork(); });
}

void GeneratorPanelStartUp::doStartupAppWork() {
    if (startupEntered || startupDone) {
        logf("doStartupAppWork: start-up already done");
        return;
    }
    AvHelper::activateAudioSession(true);
    AvHelper::getRouteName();
    currentMicRange = readInt(audiokeys::kMicRange);
    platformType();
    setGenDualChannel(0);
    if (!accessoryDriver) {
        accessoryDriver = new Ploverbox;
        accessoryDriver->setupAccessorySession();
    }
    Ploverbox::setKeepAudioOnMode(true);
    if (sharedGeneratorPanel) sharedGeneratorPanel->getInputSourceNames();
    AvHelper::getRouteName();
    platform::afterDelay(3.0, [] { checkHost(); });
}

void GeneratorPanelStartUp::wakeFromBackground() {
    if (verboseLogging) logf("Starting wakeFromBackground");
    if (auto* hub = shared()) {
        hub->checkForNewsNotifications();
        hub->getInputSourceNames();
    }
    Calibrations::getCalibrationsFile();
    if (accessoryDriver) accessoryDriver->checkForAccessoryWaking(false);
}

void GeneratorPanelStartUp::goToBackground() {
    // A launch whose store could not be made has nothing to save.
    if (calibrationsStore) calibrationsStore->saveCalibrations();
}

void GeneratorPanelStartUp::getAppDefaults() {
    auto& d = store();
    // Generator frequencies, weighting, auto-ranging, input mode, sweeps, panel signal, mixing, private files.
    genFrequencyL = d.doubleForKey(generatorkeys::kCurrentFrequency);
    genFrequencyR = d.doubleForKey(generatorkeys::kCurrentFrequencyR);
    weightingFilterIndex = readInt(meterkeys::kFilter);
    lineAutoRangeEnabled = d.boolForKey(audiokeys::kLineInputAutoRangeEnabled);
    micAutoRangeEnabled = d.boolForKey(audiokeys::kMicInputAutoRangeEnabled);
    volumeControlOn = d.boolForKey(audiokeys::kVolumeControlEnabled);
    stereoLineInputMode = d.boolForKey(audiokeys::kInputModeStereo);
    genSweepLowHz = d.doubleForKey(generatorkeys::kSweepLowFrequency);
    genSweepHighHz = d.doubleForKey(generatorkeys::kSweepHighFrequency);
    genSweepSeconds = d.doubleForKey(generatorkeys::kSweepTime);
    genPanelSignal = readInt(generatorkeys::kSignalSelected);
    mixWithOthersOn = readInt(audiokeys::kAllowsMixWithOthers);
    highSecurityEnabled = d.boolForKey(storagekeys::kHighSecurityMode);
    // File sharing: no copy flags without iCloud.
    iCloudStorageMode = readInt(storagekeys::kICloudMode);
    dropboxModeBits = readInt(corekeys::kDropboxMode);
    if (iCloudStorageMode == 0) dropboxModeBits = 0;
    // Audio and display options.
    newsNoticesBlocked = d.boolForKey(corekeys::kDefaultBlockNewsNotifications);
    measurementModeOn = readInt(audiokeys::kMeasurementMode);
    dcStripEnabled = readInt(audiokeys::kEnableDcStrippingFilter);
    smptePinkEnabled = readInt(generatorkeys::kSmptePink);
    forceLandscapeSetting = readInt(corekeys::kForceLandscape);
    inputGainLocked = readInt("disableInputGainChanges");
    isoDatesEnabled = d.boolForKey(corekeys::kIsoDateFormat);
    maxSampleRateSetting = readInt(audiokeys::kDefaultMaxAudioSampleRate);
    splCalOffset = d.doubleForKey(audiokeys::kCalibration);
    // External-microphone calibrations, unless a test microphone brings its own.
    if (testMicAccessoryPresent == 0) {
        extMicCalibration = d.doubleForKey(audiokeys::kSplCalibrationExtMic);
        extMicHighCalibration = d.doubleForKey(audiokeys::kSplCalibrationExtMicHigh);
    }
    // Microphone range and compensation (a stored 2 or more means on).
    currentMicRange = readInt(audiokeys::kMicRange);
    micCompensationEnabled = readInt(audiokeys::kCompensationFiltersEnabled);
    if (micCompensationEnabled > 1) {
        micCompensationEnabled = 1;
        d.setInteger(audiokeys::kCompensationFiltersEnabled, 1);
    }
    // Accessory gain ranges, outputs, contrast, speaker override, network control.
    interfaceMicGainLow = readInt(audiokeys::kPbx2MicGainRangeLeftLow);
    interfaceMicGainHigh = readInt(audiokeys::kPbx2MicGainRangeLeftHigh);
    digitalOutEnabled = d.boolForKey(audiokeys::kDigitalOutEnabled);
    phantomPowerOn = d.boolForKey(audiokeys::kPhantomLeftOn);
    highContrastMode = readInt(corekeys::kGlobalHighContrast);
    speakerOverride = readInt(generatorkeys::kOutputOverride);
    wifiControlEnabled = d.boolForKey(linkkeys::kWifiControl);
    // iCloud access and its copy flag.
    if (iCloudStorageMode != 0) {
        addICloudCopyFlag();
        DropBoxHelper::initializeiCloudAccessWithCompletion([](bool available) {
            logf(" * GOT UBQ URL!! %d", int(available));
        });
    }
    // The peer's microphone type.
    applyRemoteMicType();
    // The input source names.
    if (sharedGeneratorPanel) sharedGeneratorPanel->getInputSourceNames();
    // The calibration store, restored for the current route.
    {
        const QString path = Calibrations::calibrationsFilepath();
        std::unique_ptr<Calibrations> loaded;
        if (QFileInfo::exists(path)) {
            loaded = Calibrations::initWithFile(path);
        } else {
            logf("^cal file does not exist: %s", qPrintable(path));
            loaded = std::make_unique<Calibrations>();
        }
        delete calibrationsStore;
        calibrationsStore = loaded.release();
        if (calibrationsStore)
            calibrationsStore->restoreCalibrationsForCurrentRoute();
        else
            logf("Calibrations alloc failed");
    }
    // The accessory's digital output.
    Ploverbox::setDigitalOutEnable(digitalOutEnabled != 0);
    // Line-input calibration, trims, ranges and level units.
    lineExternalCalibration = d.doubleForKey(audiokeys::kLineInputExternalCalibration);
    iPodTrimLeftDb = d.doubleForKey(audiokeys::kIPodTrimLeft);
    iPodTrimRightDb = d.doubleForKey(audiokeys::kIPodTrimRight);
    currentLineRange = readInt(audiokeys::kLineInputRange);
    levelUnitsSetting = readInt(meterkeys::kLevelUnits);
    lineOutputCalibrationDb = d.doubleForKey(audiokeys::kLineOutputCalibration);
    // The generator's keys, each clamped into its range (a stored output mode outside 0..3
    // would leave output frames unwritten).
    GeneratorState::loadFromDefaults();
    // Reference level factor, held to 0.001..1.
    double factor = d.doubleForKey(audiokeys::kReferenceLevelFactor);
    if (factor > 1.0) factor = 1.0;
    if (!(factor >= 0.001)) factor = 0.001;
    refLevelFactor = factor;
    // The accessory's stand-alone configuration.
    standaloneLineRange = readInt(audiokeys::kConfigLineInputRange);
    standaloneStereoInput = d.boolForKey(audiokeys::kConfigInputModeStereo);
    standaloneMicRange = readInt(audiokeys::kConfigMicRange);
    standaloneInputRoute = readInt(audiokeys::kConfigInputRoute);
    standaloneOutputMode = readInt(audiokeys::kConfigOutputMode);
    standaloneVolumeSwitch = d.boolForKey(audiokeys::kConfigEnableVolumeSwitch);
    standalonePhantom = d.boolForKey(audiokeys::kConfigPhantomEnabled);
    standaloneDigitalOut = d.boolForKey(audiokeys::kConfigDigitalOutputEnabled);
    standaloneMicHardwareGain = readInt(audiokeys::kConfigMicHardwareGain);
    // Long press, units, delay temperature, video player.
    longPressSeconds = getLongPressDuration();
    distanceUnitsSetting = readInt(corekeys::kDistanceUnits);
    optionalInputStereo = d.boolForKey(audiokeys::kOptionalInputModeStereo);
    delayTemperature = d.doubleForKey(corekeys::kDelayTemp);
    internalVideoPlayer = readInt("internalYouTubePlayer");
    // Sample-rate limit.
    sampleRateLimitOn = d.boolForKey(audiokeys::kLimitSampleRate);
    AvHelper::setMaxSampleRate();
    // Input-gain fix.
    inputGainFixMode = readInt(audiokeys::kIOS8GainFix);
    inputGainFixOverride = readInt("iOS8GainFixOverride");
    // Cloud storage.
    AmazonClientManager::initialAmazonS3Setup();
    // The calibrations download, 5 s after start.
    platform::afterDelay(5.0, [] { Calibrations::getCalibrationsFile(); });
    // Old data files renamed to their companion extensions, 100 passes at most.
    binRenamePasses = readInt("binFilesRenamed");
    if (binRenamePasses <= 99) {
        renameAllBinFiles();
        binRenamePasses = binRenamePasses + 1;
        d.setInteger("binFilesRenamed", binRenamePasses);
    }
}

void GeneratorPanelStartUp::renameAllBinFiles() {
    // Companion headers of these types became ".hdr", their data ".dat".
    const QString toHeader[] = {"RTA",      "Recorder", "Scope",
                                "SPLGraph", "SPL",      SaveRecallFileTypeTable::folderForType(43),
                                "STI-PA"};
    const QString toData[] = {"ETC",      "FFT",
                              "ImpSweep", "AmplitudeSweep",
                              "TF",       SaveRecallFileTypeTable::folderForType(13)};
    int32_t renamed = 0;
    for (const QString& folder : toHeader) renamed += DropBoxHelper::renameAllPrivateBinFiles(folder, "hdr");
    for (const QString& folder : toData) renamed += DropBoxHelper::renameAllPrivateBinFiles(folder, "dat");
    if (renamed != 0) logf("renameAllBinFiles: %d renamed", renamed);
}

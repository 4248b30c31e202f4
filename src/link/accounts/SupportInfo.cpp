/*
 * Collects the machine, locale, audio route, storage and calibration facts for the mails into one
 * plain value. current() reads the shared state once, so a mail built from the result does not
 * change while settings do.
 */
#include "link/accounts/SupportInfo.h"

#include <QLocale>
#include <QSysInfo>

#include "audio/calibration/Calibrations.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "core/hub/GeneratorPanel.h"
#include "platform/Bundle.h"
#include "platform/Device.h"
#include "storage/files/DropBoxHelper.h"

// iCloud wins over Dropbox: a non-zero mode with bit 0x10 set still gives the iCloud folder. Other
// Dropbox bits alone leave it at the local folder.
QString SupportInfo::storageMethod(int32_t iCloudMode, int32_t dropboxBits) {
    if (iCloudMode != 0) return QStringLiteral("iCloud folder");
    if (dropboxBits & 0x10) return QStringLiteral("Dropbox");
    return QStringLiteral("local folder");
}

SupportInfo SupportInfo::current() {
    SupportInfo i;
    i.displayName = platform::Bundle::displayName();
    i.appVersion = GeneratorPanel::appVersion();
    // The machine's real system, not the version the platform layer reports to version checks.
    i.osName = QSysInfo::prettyProductName();
    QString kernel = QSysInfo::kernelType();
    // An empty string has no first character to change. Otherwise "linux" becomes "Linux".
    if (!kernel.isEmpty()) kernel[0] = kernel[0].toUpper();
    i.osVersion = kernel + QLatin1Char(' ') + QSysInfo::kernelVersion();
    i.deviceName = platform::Device::userAssignedName();
    i.platform = GeneratorPanel::platform();
    i.country = QLocale::territoryToString(QLocale().territory());
    // The machine as it is: a desktop that shows the tablet's layout.
    i.platformName = QStringLiteral("desktop (%1 layout)").arg(GeneratorPanel::platformName());
    i.platformType = GeneratorPanel::platformType();
    // Only the US system counts as not metric; a locale with UK imperial units is still reported
    // as metric.
    i.metric = QLocale().measurementSystem() != QLocale::ImperialUSSystem;
    // The leading colons reach the global, which the member of the same name would otherwise hide.
    i.stereoOutputRoute = ::stereoOutputRoute.load();
    // Before the panel exists both texts stay empty.
    if (sharedGeneratorPanel) {
        i.routeName = sharedGeneratorPanel->routeNameString();
        i.inputSourceText = sharedGeneratorPanel->inputSourceText();
    }
    i.iCloudStorageMode = ::iCloudStorageMode.load();
    i.dropboxModeBits = ::dropboxModeBits.load();
    i.screenSize = GeneratorPanel::screenSize();
    i.deviceModel = Calibrations::modelForThisDevice();
    // Range 0 supplies the low values and range 2 the high ones.
    i.lowGain = Calibrations::gainForThisDeviceRange(0);
    i.highGain = Calibrations::gainForThisDeviceRange(2);
    i.lowCal = Calibrations::offsetForThisDeviceRange(0);
    i.highCal = Calibrations::offsetForThisDeviceRange(2);
    i.speed = Calibrations::speedForThisDevice();
    i.polarity = Calibrations::polarityForThisDevice();
    return i;
}

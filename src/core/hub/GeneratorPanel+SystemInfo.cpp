// System information: version texts, battery, clock format, time stamps, memory and disk.
#include <QDateTime>

#include "core/hub/GeneratorPanel.h"
#include "platform/WallClock.h"
#include "core/hub/SharedState.h"
#include "platform/Bundle.h"
#include "platform/files/DataFolder.h"
#include "platform/Device.h"
#include "platform/desktop/PhotoLibrary.h"
#include "platform/Log.h"

using platform::logf;

// Decides from a formatted time: it is 24-hour when neither half-day symbol occurs in it. With the
// symbols AM and PM, "3:05 PM" gives false and "15:05" gives true.
bool clockTextIs24Hour(const QString& shortTime, const QString& amSymbol, const QString& pmSymbol) {
    // The test for an empty symbol is needed because every text contains the empty string; a
    // locale without such symbols would otherwise count as 12-hour.
    const bool am = !amSymbol.isEmpty() && shortTime.contains(amSymbol);
    const bool pm = !pmSymbol.isEmpty() && shortTime.contains(pmSymbol);
    return !am && !pm;
}

// Formats the time by the locale's own short pattern and looks for its symbols. Both are tried, so
// morning and afternoon times serve equally.
bool localeUses24HourClock(const QLocale& locale, const QTime& time) {
    return clockTextIs24Hour(locale.toString(time, QLocale::ShortFormat), locale.amText(), locale.pmText());
}

// The system locale keeps the user's territory whatever language the program shows.
bool GeneratorPanel::timeIs24HourFormat() const {
    return localeUses24HourClock(QLocale::system(), QTime::currentTime());
}

QString appVersionText(const QString& shortVersion, const QString& build) {
    return QStringLiteral("%1 (%2)").arg(shortVersion, build);
}

QString appNameAndVersionText(const QString& displayName, const QString& version, const QString& deviceName,
                              float batteryLevel) {
    // Turns tabs and line breaks into spaces, so the tab after the name stays the only one and the
    // result stays on one line.
    auto oneField = [](QString text) {
        for (QChar& c : text)
            if (c == u'\t' || c == u'\r' || c == u'\n') c = u' ';
        return text;
    };
    // The level is a fraction, so 0.5 becomes 50, padded to three places.
    const QString battery = QString::asprintf("%3.0f", double(batteryLevel * 100.0f));
    // One pass, so a "%2" inside a name stays as it is.
    return QStringLiteral("%1 \tv%2 %3 battery %4%")
        .arg(oneField(displayName), oneField(version), oneField(deviceName), battery);
}

QString GeneratorPanel::appVersion() {
    return appVersionText(platform::Bundle::shortVersionString(), platform::Bundle::bundleVersion());
}

QString GeneratorPanel::appNameAndVersion() const {
    return appNameAndVersionText(platform::Bundle::displayName(), appVersion(), platform::Device::userAssignedName(),
                                 batteryLevel());
}

float GeneratorPanel::batteryLevel() { return float(platform::Device::batteryLevel()); }

QString GeneratorPanel::currentLocalTimeString() { return localTimeString(platform::currentDateTime()); }

QString GeneratorPanel::localTimeString(const QDateTime& now) {
    return QLocale::system().toString(now.time(), QLocale::ShortFormat);
}

QString GeneratorPanel::dateAndTimeSimple() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The fields run from year to second with leading zeros, so these texts sort by clock time.
QString GeneratorPanel::dateAndTimeISO() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

// Gives MiB with the fraction kept, so 1572864 bytes are 1.5. The value -1 means unknown, which a
// caller must tell apart from 0.
double GeneratorPanel::availableMemory() {
    const std::optional<uint64_t> bytes = platform::Device::freeMemoryBytes();
    if (!bytes) return -1.0;
    return double(*bytes) / 1024.0 / 1024.0;
}

// Returns bytes, though the log line shows MiB. A result of 0 can mean a full disk or a failed
// query; the failure is logged.
uint64_t GeneratorPanel::availableFreeDiskspace() {
    const std::optional<platform::Device::DiskSpace> space = platform::Device::diskSpace(platform::documentsDir());
    if (!space) {
        logf("Error Obtaining System Memory Info: Domain = %s, Code = %d", "QStorageInfo", 0);
        return 0;
    }
    if (verboseLogging)
        logf("Memory Capacity of %llu MiB with %llu MiB Free memory available.",
             (unsigned long long)(space->totalBytes / 1024 / 1024),
             (unsigned long long)(space->availableBytes / 1024 / 1024));
    return space->availableBytes;
}

void GeneratorPanel::saveToPhotoRoll(const QImage& image) {
    const QString path = platform::PhotoLibrary::addJpeg(image, 0.7, platform::Bundle::displayName());
    // The outcome of the save shows only here; an empty path leaves no line.
    if (!path.isEmpty()) logf("picture saved to %s", qPrintable(path));
}

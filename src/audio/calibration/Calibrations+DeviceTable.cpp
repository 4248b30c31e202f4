// The device-model table: the built-in microphone's calibration per hardware model.
#include <QFile>
#include <QFileInfo>
#include <QVariant>

#include "audio/engine/AvHelper.h"
#include "audio/AudioServices.h"
#include "audio/calibration/Calibrations.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "platform/FileNames.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "platform/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/files/FileStamp.h"
#include "platform/Log.h"
#include "platform/files/ObjectDownload.h"
#include "audio/AudioSettingKeys.h"

using platform::logf;
using platform::verboseLogging;

namespace {
// The table describes the built-in microphone only, so getCalibrationsFile and getCalForThisDevice
// use this test to leave other inputs alone.
bool externalInput() { return usbInputActive || testMicAccessoryPresent || interfaceAccessoryPresent; }

// The split lines of the table last read, with the path and file stamp they belong to. The four
// fields are replaced together; valid is false until the first read, so a default stamp cannot
// pass for a match.
struct TableCache {
    QString path;
    platform::FileStamp stamp;
    QStringList lines;
    bool valid = false;
};
TableCache& tableCache() {
    static TableCache cache;
    return cache;
}
}  // namespace

// One state for the whole process, shared by the table download and the compensation file
// downloads, which is how each sees the other's flags and the previous defaults.
Calibrations::DownloadState& Calibrations::downloadState() {
    static DownloadState state;
    return state;
}

// The table cache is dropped as well; otherwise a test could be handed the lines an earlier one
// had read.
void Calibrations::resetClassStateForTesting() {
    downloadState() = DownloadState();
    tableCache() = TableCache();
}

QString Calibrations::platformString() {
    const auto& h = CalibrationHooks::shared();
    return h.platformString ? h.platformString() : GeneratorPanelAudio::platform();
}

bool Calibrations::deviceIsPhoneOrTablet() {
    const QString model = platformString();
    for (const char* family : {"iPhone", "iPad", "iPod"})
        if (model.startsWith(QLatin1String(family))) return true;
    return false;
}

double Calibrations::lenientNumber(const QString& field) { return platform::Defaults::doubleValue(QVariant(field)); }

// The table is separate for each major system version: version 17 gives "devices_17.tsv".
QString Calibrations::deviceCalFileName() {
    return QString::asprintf("devices_%d.tsv", GeneratorPanelAudio::iOSMajorVer());
}

QString Calibrations::calPath() { return platform::documentsDir() + "/public/calibration"; }

QString Calibrations::deviceCalPath() { return calPath() + "/" + deviceCalFileName(); }

// Splits at every line break character, from line feed to carriage return and the Unicode ones,
// and drops empty lines. "a\r\n\nb" therefore gives just "a" and "b", with no special case for the
// two-character break. The tab (0x09) lies just below the range and stays in the line, where it
// separates the fields.
QStringList Calibrations::splitTableLines(const QString& text) {
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool newline = (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
        if (!newline) {
            current += c;
            continue;
        }
        if (!current.isEmpty()) lines.append(current);
        current.clear();
    }
    // The last line need not end in a line break.
    if (!current.isEmpty()) lines.append(current);
    return lines;
}

QStringList Calibrations::parseCalibrationsFile() {
    QString path = deviceCalPath();
    if (!QFileInfo::exists(path)) {
        logf("  local cal file has not been downloaded for this OS: %s, loading %s", qPrintable(path), "devices_18");
        path = QString::fromLatin1(kDeviceTableResource);
    }
    // The table is asked for many times a run: it is read again only when the file changed.
    auto& cache = tableCache();
    // The stamp is taken before the file is read. If the file is replaced in between, the cache
    // holds the older stamp and the next call reads again; taken afterwards, it could tie old
    // lines to the new file.
    const platform::FileStamp stamp = platform::FileStamp::of(path);
    // The path is compared too, because it changes from the built-in table to the downloaded one
    // once that exists.
    if (!cache.valid || cache.path != path || !(cache.stamp == stamp)) {
        QStringList lines;
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            logf("  *** parseCalibrationsFile Couldn't open %s", qPrintable(path));
        } else if (f.size() > kMaxDeviceTableBytes) {
            logf("  *** parseCalibrationsFile %s is %lld bytes, more than %lld; not read", qPrintable(path),
                 qlonglong(f.size()), qlonglong(kMaxDeviceTableBytes));
        } else {
            lines = splitTableLines(QString::fromUtf8(f.read(kMaxDeviceTableBytes)));
            if (lines.isEmpty()) logf("  *** parseCalibrationsFile Couldn't parse %s", qPrintable(path));
        }
        // A failed read is cached as well, with no lines. A table that is missing, too large or
        // empty is thus not tried again on each lookup, only when its path or stamp changes.
        cache = TableCache{path, stamp, lines, true};
    }
    downloadState().deviceTableLines = cache.lines;
    return cache.lines;
}

// Returns the tab-separated fields of the first row whose first field equals the model string
// exactly, or an empty list. Field 0 of a found row is therefore always the model.
QStringList Calibrations::calDeviceArrayForCurrentDevice() {
    const QStringList lines = parseCalibrationsFile();
    const QString platform = platformString();
    if (lines.isEmpty() || platform.isEmpty()) return {};
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.value(0) == platform) return fields;
    }
    logf(" ^ Could not find entry for %s in file", qPrintable(platform));
    return {};
}

// Looks the row up and leaves it in the shared state, empty when not found. A miss counts only
// once a table download has been tried, since before that the local table may simply be old.
void Calibrations::fgCalForThisDevice() {
    auto& s = downloadState();
    s.deviceTableRow = calDeviceArrayForCurrentDevice();
    if (!s.deviceTableRow.isEmpty()) return;
    if (!s.deviceTableDownloadTried) return;
    logf("** Can't find cal entry for %s", qPrintable(deviceCalFileName()));
    const int32_t c = s.deviceRowMissCount++;
    const int32_t n = c + 1;
    // The first counted miss is only logged. The alert comes at the second, then at the 100th,
    // 200th and so on, and only with a network; a miss without one still counts.
    if (c >= 1 && (n == 2 || n % 100 == 0) && AudioServices::networkConnected()) {
        auto alert = platform::Alert::make(
            QStringLiteral("Device Not Found"),
            QStringLiteral("Calibration for device %1 not found. Please try again and send us a support email if "
                           "this issue persists.")
                .arg(platformString()));
        alert->addAction(QStringLiteral("OK"));
        platform::Alert::present(alert);
    }
}

// The lookup writes shared state and may show an alert, so it runs on the main thread and the row
// is copied out while the caller waits. A caller must not hold a lock that the main thread could
// need.
QStringList Calibrations::calForThisDevice() {
    QStringList row;
    platform::runOnMainAndWait([&row] {
        fgCalForThisDevice();
        row = downloadState().deviceTableRow;
    });
    return row;
}

// Range 0 reads field 5 and any other range field 6. A row with fewer than 7 fields, or no row at
// all, gives 0 dB.
float Calibrations::offsetForThisDeviceRange(int range) {
    const QStringList row = calForThisDevice();
    if (row.size() >= 7) return float(lenientNumber(row[range == 0 ? 5 : 6]));
    logf("  Cal not found for device %s", row.isEmpty() ? "(null)" : qPrintable(row[0]));
    return 0.0f;
}

// Range 0 reads field 7 and any other range field 8, so the row needs at least 9 fields; otherwise
// the gain is 0.
float Calibrations::gainForThisDeviceRange(int range) {
    const QStringList row = calForThisDevice();
    if (row.size() >= 9) return float(lenientNumber(row[range == 0 ? 7 : 8]));
    logf("  Gain not found for device %s", row.isEmpty() ? "(null)" : qPrintable(row[0]));
    return 0.0f;
}

// Read from field 10. Without that field the result is 1, not 0.
int Calibrations::polarityForThisDevice() {
    const QStringList row = calForThisDevice();
    if (row.size() >= 11) return int(platform::Defaults::integerValue(QVariant(row[10])));
    logf("  Polarity not found for device %s", row.isEmpty() ? "(null)" : qPrintable(row[0]));
    return 1;
}

float Calibrations::speedForThisDevice() {
    const QStringList row = calForThisDevice();
    // Field 9 is held between 1.5 and 200: 0.4 becomes 1.5 and 500 becomes 200. The fallback of 5
    // for short rows lies inside the same range.
    if (row.size() >= 10) return float(qBound(1.5, lenientNumber(row[9]), 200.0));
    logf("  Speed not found for device %s", row.isEmpty() ? "(null)" : qPrintable(row[0]));
    return 5.0f;
}

QString Calibrations::modelForThisDevice() {
    const QStringList row = calForThisDevice();
    return row.isEmpty() ? QStringLiteral("unknown") : row[0];
}

// Takes the compensation file name from field 12 and gives it the extension ".txt", whatever it
// had: "MIC1.csv" becomes "MIC1.txt". An empty result has two causes, a row too short for the
// field or a field with no usable name; hasColumn tells them apart.
QString Calibrations::compFileNameFromRow(const QStringList& row, bool* hasColumn) {
    if (hasColumn) *hasColumn = row.size() >= 13;
    if (row.size() < 13) return {};
    const QString column = FileNames::bareName(row[12].trimmed());
    if (column.isEmpty()) return {};
    // A dot in first place does not count as the start of an extension, so the base can never
    // become empty.
    const int dot = column.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? column.left(dot) : column;
    const QString name = FileNames::calibrationFolderName(base + ".txt");
    if (name.isEmpty()) logf("  device table names the file %s, which is not a compensation file", qPrintable(column));
    return name;
}

// Fetches a new table for this system version unless the user has disabled it, a download is
// running, the route is not known yet or there is no network. These checks come before the flag is
// set, so they can return without clearing it.
void Calibrations::getCalibrationsFile() {
    auto& s = downloadState();
    if (platform::Defaults::standard().integerForKey(audiokeys::kDisableAutoCalibrate) != 0) return;
    if (s.deviceTableDownloadRunning) return;
    if (!currentRouteDescription().portTypeHasBeenSet) return;
    if (!AudioServices::networkConnected()) return;
    s.deviceTableDownloadRunning = 1;
    if (externalInput()) {
        // The table serves only the device's own microphone.
        if (testMicAccessoryPresent) checkInstallFennawayFile();
        s.deviceTableDownloadRunning = 0;
        return;
    }
    // The old table's offsets and default file are noted before the download can replace it.
    // getCalForThisDevice needs the old default to recognise a profile that still holds it; the
    // offsets go to its log. These lookups also come before the tried flag is set, so on the first
    // download a miss here is not counted.
    s.previousDeviceOffsets[0] = offsetForThisDeviceRange(0);
    s.previousDeviceOffsets[1] = offsetForThisDeviceRange(1);
    bool hasColumn = false;
    const QString previousDefault = compFileNameFromRow(calDeviceArrayForCurrentDevice(), &hasColumn);
    // When the old table has no file column, or no row for this model, this name stands in as the
    // previous default, so a profile that carries it still counts as holding a default.
    s.previousDefaultCompFile = hasColumn ? previousDefault : QStringLiteral("IPHONE12A.txt");
    // The cached table stays in use until a complete new one has arrived.
    s.deviceTableDownloadTried = 1;

    AudioServices::initialCloudSetupOnce();
    AudioServices::downloadCalibrationFile(deviceCalPath(), AudioServices::bucket(), deviceCalFileName(),
                                           [](const ObjectDownloadResult& r) {
                                               platform::runOnMain([r] {
                                                   if (!r.ok) {
                                                       logf(" ##Error: getCalibrationsFile %s", qPrintable(r.error));
                                                   } else {
                                                       if (verboseLogging)
                                                           logf(" ^^got getCalibrationsFile from s3 %s:",
                                                                qPrintable(r.localPath));
                                                       // The file's stamp has changed by now, so this
                                                       // lookup reads the new table instead of the cached
                                                       // lines.
                                                       getCalForThisDevice();
                                                   }
                                                   // Cleared on success and failure alike, after the
                                                   // new table has been applied, so a second download
                                                   // cannot begin in the middle of that.
                                                   downloadState().deviceTableDownloadRunning = 0;
                                               });
                                           });
}

// Applies the device's row: first the speed factor and microphone range, then the default
// compensation file of the current profile. Both download completions call it, so it must give the
// same result when run twice on the same row.
void Calibrations::getCalForThisDevice() {
    const QStringList row = calForThisDevice();
    if (row.isEmpty()) {
        logf("  Cal not found ");
        return;
    }
    auto& s = downloadState();
    if (verboseLogging) {
        // Short rows are logged with what they have.
        logf("  Found cal for device %s, %d ranges, %.1f (was %.1f) %.1f (was %.1f), gain: %.3f, %.3f",
             qPrintable(row.value(0)), int(platform::Defaults::integerValue(QVariant(row.value(4)))),
             lenientNumber(row.value(5)), double(s.previousDeviceOffsets[0]), lenientNumber(row.value(6)),
             double(s.previousDeviceOffsets[1]), lenientNumber(row.value(7)), lenientNumber(row.value(8)));
    }
    GeneratorPanelAudio::setSpeedFactor();
    // The range is read from the settings and set again even if it has not changed, because the
    // table behind it may have.
    currentMicRange = int32_t(platform::Defaults::standard().integerForKey(audiokeys::kMicRange));
    if (CalibrationHooks::shared().setNewMicRange)
        CalibrationHooks::shared().setNewMicRange(currentMicRange);
    else
        AvHelper::setNewMicRange(currentMicRange);

    // Rows without the file column end here, and the profile keeps the file it has.
    if (row.size() < 13) return;
    const QString name = compFileNameFromRow(row);
    if (name.isEmpty() || !calibrationsStore) return;
    const CalibrationRef c = calibrationsStore->currentCalibration();
    if (!c) return;
    // Only the built-in microphone's own default is replaced: a file the user applied, or a
    // profile of another route that became current meanwhile, keeps its file.
    if (externalInput()) return;
    // With an old default "A.txt" and a new one "B.txt", a profile holding "A.txt", "B.txt" or
    // nothing goes on to "B.txt", while one holding "MINE.txt" is left alone.
    const QString current = c->compFilename.trimmed();
    const bool holdsDefault = current.isEmpty() || current == name ||
                              (!s.previousDefaultCompFile.isEmpty() && current == s.previousDefaultCompFile);
    if (!holdsDefault) return;
    c->compFilename = name;
    // Asked for even when the name is unchanged, so the file itself is refreshed. When the call
    // comes from the completion of getCompensationFile, the running flag stops it.
    getCompensationFile(name);
}

// Compensation files: where they are looked for and their downloads (the device's file named
// by the device-model table, and the factory file of the second-generation test microphone).
#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "audio/calibration/Calibrations.h"
#include "audio/AudioServices.h"
#include "audio/calibration/DownloadedCalFile.h"
#include "platform/FileNames.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/files/ObjectDownload.h"
#include "audio/AudioSettingKeys.h"

using platform::logf;
using platform::verboseLogging;

namespace {

// True when sound comes from something other than the built-in microphone. The files named by the
// device-model table do not apply then.
bool externalInput() { return usbInputActive || testMicAccessoryPresent || interfaceAccessoryPresent; }

// The accessory file on its way to the storage place (kept for the process: no exit-time
// teardown of its observer).
DownloadedCalFile& accessoryFile() {
    static auto* file = new DownloadedCalFile;
    return *file;
}

}  // namespace

// Returns the full path in the spelling found on disk, which may differ from the name asked for,
// or an empty string when the name, the folder or a match is lacking. This lets a factory file
// saved under its "cal_" key be found when the "CAL_" name is looked up.
QString Calibrations::caseInsensitiveFilePathInDirectory(const QString& folder, const QString& name) {
    const QString bare = FileNames::bareName(name);
    if (bare.isEmpty()) return {};
    const QDir dir(folder);
    if (!dir.exists()) {
        logf("Error reading directory: %s", qPrintable(QStringLiteral("no such folder %1").arg(folder)));
        return {};
    }
    // The exact name first; then, among names that differ only by case, the first in order.
    if (QFileInfo(dir.filePath(bare)).isFile()) return dir.filePath(bare);
    // Sorted by name, so that the choice between two spellings does not depend on the order in
    // which the file system lists them.
    QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& e : entries)
        if (e.compare(bare, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return {};
}

// An empty result means the name is not acceptable in the calibration folder; callers must test
// for it before they write.
QString Calibrations::deviceCalFilePathForFile(const QString& name) {
    const QString bare = FileNames::calibrationFolderName(name);
    return bare.isEmpty() ? QString() : calPath() + "/" + bare;
}

// ---------------------------------------------------------------------------------------
// The device's compensation file

void Calibrations::getCompensationFile(const QString& name) {
    // The running flag lets one download through at a time: a request that comes meanwhile is
    // dropped, not queued. Every exit below the point where the flag is set has to clear it, or no
    // compensation file would be fetched again in this run.
    auto& s = downloadState();
    if (s.compFileDownloadRunning || !AudioServices::networkConnected()) return;
    s.compFileDownloadRunning = 1;
    if (externalInput()) {
        if (testMicAccessoryPresent) checkInstallFennawayFile();
        s.compFileDownloadRunning = 0;
        return;
    }
    const QString local = deviceCalFilePathForFile(name);
    if (local.isEmpty()) {
        logf(" ##Error: getCompensationFile %s, filename %s", "not a file name", qPrintable(name));
        s.compFileDownloadRunning = 0;
        return;
    }
    logf("-Path for saving downloaded comp file:%s", qPrintable(local));
    QDir().mkpath(calPath());
    // The object is asked for under the name that passed the folder check, so the key in the
    // bucket and the local file name agree.
    const QString key = QFileInfo(local).fileName();
    // The present file stays until a complete new one has arrived; a file the user imported
    // that the bucket does not have is never lost.
    AudioServices::initialCloudSetupOnce();
    AudioServices::downloadCalibrationFile(local, AudioServices::bucket(), key, [key](const ObjectDownloadResult& r) {
        // The completion moves to the main thread before it touches the shared download state or
        // the store. The result is captured by value because this block may run after the callback
        // has returned.
        platform::runOnMain([r, key] {
            if (!r.ok) {
                logf(" ##Error: getCompensationFile %s, filename %s", qPrintable(r.error), qPrintable(key));
            } else {
                if (verboseLogging) logf(" ^^got getCompensationFile from s3 %s:", qPrintable(r.localPath));
                // This can lead back into getCompensationFile for the same name, since the profile
                // then holds the table's default. The running flag is still set at that point and
                // ends the nested call at once; clearing it any earlier would start the same
                // download over and over.
                getCalForThisDevice();
            }
            downloadState().compFileDownloadRunning = 0;
        });
    });
}

// ---------------------------------------------------------------------------------------
// The accessory's factory file

bool Calibrations::checkFennawayCalibrationFileExists() {
    // For any other input there is no factory file to wait for, so the answer is true and
    // checkInstallFennawayFile starts nothing.
    if (!(testMicAccessoryPresent && accessoryTypeCode == AccessoryTypeTestMic2)) return true;
    const QString path = caseInsensitiveFilePathInDirectory(calPath(), fennawayDeviceCalFileName(QString()));
    if (path.isEmpty()) return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        logf("Error reading file: %s", qPrintable(f.errorString()));
        return false;
    }
    // Five bytes are enough to tell an XML document from a compensation file. An XML file is
    // removed and reported as missing, which lets the next step fetch it again.
    const QByteArray head = f.read(5);
    f.close();
    if (head == "<?xml") {
        logf("The file starts with <?xml, deleting it");
        QFile::remove(path);
        return false;
    }
    return true;
}

// Downloads the factory file only while compensation is on, the file is missing and there is a
// network. The try count goes up before the request, so calFileWasNotDownloaded already sees 1
// when the first try fails.
void Calibrations::checkInstallFennawayFile() {
    auto& s = downloadState();
    if (micCompensationEnabled && !checkFennawayCalibrationFileExists() && AudioServices::networkConnected()) {
        logf("** Need to download Fennaway file, FennawayInstalledChecked=%d", s.accessoryCalFileTries);
        ++s.accessoryCalFileTries;
        getFennawayFile();
    }
}

// The accessory's name is used only when neither USB microphone flag is set, an accessory is
// present and its model is known; otherwise the caller's default comes back. For example, model
// "M2" with serial "123" gives "CAL_M2_123.txt".
QString Calibrations::fennawayDeviceCalFileName(const QString& defaultName) {
    if (!usbTestMicActive && !usbPrecisionMicActive && (testMicAccessoryPresent || interfaceAccessoryPresent) &&
        !Calibration::currentAccessory().modelNumber.isEmpty()) {
        const QString name = Calibration::calFileNameForAccessory();
        if (!name.isEmpty()) return name;
    }
    return defaultName;
}

namespace {
// Calls done exactly once per finished request: directly, before returning, when the key gives no
// usable local name, and otherwise on the main thread after the transfer. Callers must cope with
// both, so they should not rely on code after this call running first.
void downloadAccessoryFile(const QString& key, std::function<void(bool ok, const QString& error)> done) {
    const QString local = Calibrations::deviceCalFilePathForFile(key);
    if (local.isEmpty()) {
        done(false, QStringLiteral("no file name for this accessory"));
        return;
    }
    QDir().mkpath(Calibrations::calPath());
    AudioServices::initialCloudSetupOnce();
    AudioServices::downloadCalibrationFile(local, AudioServices::bucket(), key, [done](const ObjectDownloadResult& r) {
        platform::runOnMain([done, r] { done(r.ok, r.error); });
    });
}
}  // namespace

// First of two attempts at the factory file, using the upper-case "CAL_" name. It also switches
// microphone compensation on, which matters to callers other than checkInstallFennawayFile, where
// it is on already.
void Calibrations::getFennawayFile() {
    micCompensationEnabled = 1;
    const QString key = fennawayDeviceCalFileName(QString());
    downloadAccessoryFile(key, [key](bool ok, const QString&) {
        if (!ok) {
            getFennawayFileCaps();
            return;
        }
        logf(" ^^got calFileWasDownloaded from s3 %s:%s", qPrintable(key),
             qPrintable(Calibration::currentAccessory().serialNumber));
        calFileWasDownloaded(key);
    });
}

// Second attempt, with the prefix in lower case ("cal_M2_123.txt"). S3 object keys are
// case-sensitive, so this is a different object from the first one. Only when this fails too is
// the user told.
void Calibrations::getFennawayFileCaps() {
    const QString key = Calibration::calFileNameForAccessory(QStringLiteral("cal_%1_%2.txt"));
    downloadAccessoryFile(key, [key](bool ok, const QString& error) {
        if (!ok) {
            logf(" ##Error: getFennawayFileCaps %s", qPrintable(error));
            calFileWasNotDownloaded(key);
            return;
        }
        calFileWasDownloaded(key);
    });
}

// The alert is shown for the first and second failed try; from the third on (count 3 or more) the
// method returns silently, so that repeated checks do not keep interrupting the user.
void Calibrations::calFileWasNotDownloaded(const QString& key) {
    if (downloadState().accessoryCalFileTries >= 3) return;
    logf("--got calFileWasNotDownloaded  %s", qPrintable(key));
    const QString sentence = platform::localized(
                                 "The frequency compensation file for this device could not be located. Please "
                                 "contact tech support at") +
                             " " + platform::Defaults::standard().stringForKey(audiokeys::kSupportMailAddress);
    auto alert =
        platform::Alert::make(platform::localized("File Not Found"),
                              QStringLiteral("%1 SN: %2").arg(sentence, Calibration::currentAccessory().serialNumber));
    alert->addAction(platform::localized("OK"));
    platform::Alert::present(alert);
}

// The path travels through the shared download state because the later steps receive no path of
// their own: startCopyDownloadFileToCloud and then completeDownloadFileHandling read it from
// there. It must therefore be set before the copy starts.
void Calibrations::calFileWasDownloaded(const QString& key) {
    auto& s = downloadState();
    s.downloadedCalFilePath = deviceCalFilePathForFile(key);
    logf("--got calFileWasDownloaded from s3 %s: %s", qPrintable(key), qPrintable(s.downloadedCalFilePath));
    platform::runOnMainAndWait([] { startCopyDownloadFileToCloud(); });
}

void Calibrations::startCopyDownloadFileToCloud() {
    accessoryFile().start(downloadState().downloadedCalFilePath, [] { completeDownloadFileHandling(); });
}

void Calibrations::completeDownloadFileHandling(int) {
    auto& s = downloadState();
    const QString path = s.downloadedCalFilePath;
    // An empty path means that nothing is pending or that the download was handled already, so a
    // second completion does nothing.
    if (path.isEmpty()) return;
    // Has to come before the existence check below, which looks at the same path.
    accessoryFile().restoreKeptCopy(path);
    s.downloadedCalFilePath.clear();
    if (!QFileInfo::exists(path)) {
        logf(" **ERR:(completeDownloadFileHandling) file does not exst: %s", qPrintable(path));
        return;
    }
    // Giving the path to the current profile stores its file name there and activates the profile
    // again, so the new curve takes effect at once. The point count stays 0 when there is no store
    // or no current profile.
    int n = 0;
    if (calibrationsStore)
        if (const CalibrationRef c = calibrationsStore->currentCalibration()) n = c->updateCompensationFile(path);
    platform::runOnMainAndWait([n] { fgShowCompleteFileVC(n); });
}

void Calibrations::fgShowCompleteFileVC(int) {
    auto alert = platform::Alert::make(QStringLiteral("Calibration File Downloaded"),
                                       QStringLiteral("The calibration file for this microphone has been installed."));
    alert->addAction(QStringLiteral("OK"));
    platform::Alert::present(alert);
}

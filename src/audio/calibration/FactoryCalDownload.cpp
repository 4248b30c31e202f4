/*
 * Turns a press of the download button into an object key, fetches that object into the
 * calibration folder and applies it to the current profile. A USB microphone goes through the
 * serial number prompt first, which leaves its key in micSerialNumber; both ways meet in getFile.
 * A failed first attempt leads to getFileCaps and a failed second one to an alert, while success
 * runs through calFileWasDownloaded and file_ to completeDownloadFileHandling. Those steps hand
 * the file over in downloadFilePath, and running_ spans them. Blocks posted to the main thread
 * hold a QPointer, because the screen may be gone when they run.
 */
#include "audio/calibration/FactoryCalDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "audio/AudioServices.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "audio/calibration/Calibration.h"
#include "audio/calibration/Calibrations.h"
#include "audio/calibration/DownloadedCalFile.h"
#include "audio/engine/GeneratorPanelAudio.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/ObjectDownload.h"
#include "platform/FileNames.h"

using platform::localized;
using platform::logf;

namespace {

// Compares code units with ASCII ranges, so accented letters and foreign digits fail along with
// dots, slashes and spaces: "AB-12_3" passes, "AB.12" and "AB/12" do not. Empty text fails too.
bool isPlainSerial(const QString& s) {
    if (s.isEmpty()) return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                        u == '_';
        if (!ok) return false;
    }
    return true;
}

using FileNames::withoutExtension;

// Only a plain file directly in the calibration folder may be replaced or removed.
}  // namespace

FactoryCalDownload::FactoryCalDownload(QObject* parent) : QObject(parent) {}

FactoryCalDownload::~FactoryCalDownload() = default;

// The indicator is optional, and its QPointer turns null once the screen has deleted it.
void FactoryCalDownload::setIndicator(bool on) {
    if (getFileActivityIndicator) getFileActivityIndicator->setProperty("visible", on);
}

// ---------------------------------------------------------------------------------------
// Serial number

void FactoryCalDownload::getFilePressed() {
    platform::runOnMain([self = QPointer<FactoryCalDownload>(this)] {
        if (!self) return;
        // Either USB flag leads to the prompt; otherwise getFile builds the key without asking.
        if (usbTestMicActive || usbPrecisionMicActive)
            self->getFileWithSerialNumber();
        else
            self->getFile();
    });
}

void FactoryCalDownload::getFileWithSerialNumber(const QString& refused) {
    QString message = usbPrecisionMicActive ? localized("Enter Sandry Serial Number")
                                            : localized("Enter Quillet Serial Number");
    // Tests for null, not for empty: null marks a first prompt, while a refused entry is passed as
    // non-null even when nothing was typed, so the explanation still appears.
    if (!refused.isNull()) message += QStringLiteral("\n\n") + localized("NotASerialNumberKey");
    auto alert = platform::Alert::make(localized("Calibration File"), message);
    alert->addTextField(QStringLiteral("sn"), refused);
    QPointer<FactoryCalDownload> self(this);
    alert->addAction(localized("OK"), platform::AlertAction::Style::Default, [self](platform::Alert& a) {
        if (self) self->serialNumberEntered(a.textFields.empty() ? QString() : a.textFields[0].text);
    });
    alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel);
    AudioServices::alert(alert);
}

QString FactoryCalDownload::keyForTypedSerial(const QString& prefix, const QString& typed) {
    // The extension has to go before the check, which refuses the dot. With the prefix
    // "cal_MW5810", " ab12.txt " becomes "AB12" and the key "cal_MW5810_AB12.txt".
    const QString serial = withoutExtension(typed.trimmed()).toUpper();
    if (!isPlainSerial(serial)) return {};
    return QStringLiteral("%1_%2.txt").arg(prefix, serial);
}

// Only the name is upper-cased; the extension is added afterwards in lower case, so "cal_Ab1.txt"
// gives "CAL_AB1.txt".
QString FactoryCalDownload::capsKey(const QString& key) { return withoutExtension(key).toUpper() + ".txt"; }

void FactoryCalDownload::serialNumberEntered(const QString& typed) {
    // The prefix follows the flags as they are when OK is pressed, not when the prompt was opened.
    const QString key =
        keyForTypedSerial(QString::fromLatin1(usbPrecisionMicActive ? kPrecisionPrefix : kTestMicPrefix), typed);
    if (key.isEmpty()) {
        // The serial becomes an object key and a local file name: nothing else is sent. The
        // prompt comes back with the typed text and says why.
        logf("not a serial number: %s", qPrintable(typed.trimmed()));
        getFileWithSerialNumber(typed.isNull() ? QStringLiteral("") : typed);
        return;
    }
    // Holds the whole key, with prefix and extension, not the bare serial number.
    micSerialNumber = key;
    platform::runOnMain([self = QPointer<FactoryCalDownload>(this)] {
        if (self) self->getFile();
    });
}

// ---------------------------------------------------------------------------------------
// Download

void FactoryCalDownload::getFile() {
    // Set before anything is fetched, so compensation stays on here even if both attempts fail.
    micCompensationEnabled = 1;
    // Kept so that the second attempt derives its key from exactly what the first one asked for.
    firstKey_ = Calibrations::fennawayDeviceCalFileName(micSerialNumber);
    attempt(firstKey_, false);
}

void FactoryCalDownload::getFileCaps() {
    micCompensationEnabled = 1;
    // capsKey appends ".txt" to whatever it gets, so an empty first key is kept out of it;
    // otherwise a bare extension would pass for a file name.
    const QString key = firstKey_.isEmpty() ? QString() : capsKey(firstKey_);
    attempt(key, true);
}

// Makes one try. The flag tells where a failure goes: from the first try to getFileCaps, from the
// second to calFileWasNotDownloaded, so one call of getFile makes two tries at most.
void FactoryCalDownload::attempt(const QString& key, bool second) {
    QPointer<FactoryCalDownload> self(this);
    // Shared by the local checks and the download callback. It captures by value because the
    // callback outlives this call, and it moves to the main thread before touching the object.
    auto failed = [self, key, second](const QString& why) {
        platform::runOnMain([self, key, second, why] {
            if (!self) return;
            logf(" ##Error: download of %s: %s", qPrintable(key), qPrintable(why));
            if (second)
                self->calFileWasNotDownloaded(key);
            else
                self->getFileCaps();
        });
    };
    const QString local = Calibrations::deviceCalFilePathForFile(key);
    if (local.isEmpty()) {
        failed(QStringLiteral("no file name"));
        return;
    }
    // Checked before the request, so nothing is fetched that could not be put in place.
    if (!DownloadedCalFile::mayReplace(local)) {
        failed(QStringLiteral("not a regular file: ") + local);
        return;
    }
    AudioServices::initialCloudSetupOnce();
    QDir().mkpath(Calibrations::calPath());
    // Set only after the path checks have passed. A failed first request does not clear it, so
    // isRunning stays true while the second attempt is made.
    running_ = true;
    setIndicator(true);
    // The installed file stays until a complete new one has arrived: the client writes a
    // temporary file and renames it over the local path only on success.
    AudioServices::downloadCalibrationFile(local, AudioServices::bucket(), key,
                                           [self, key, failed](const ObjectDownloadResult& r) {
                                               if (!r.ok) {
                                                   failed(r.error);
                                                   return;
                                               }
                                               platform::runOnMain([self, key] {
                                                   if (self) self->calFileWasDownloaded(key);
                                               });
                                           });
}

void FactoryCalDownload::calFileWasNotDownloaded(const QString& key) {
    running_ = false;
    setIndicator(false);
    logf("--got calFileWasNotDownloaded  %s", qPrintable(key));
    auto alert =
        platform::Alert::make(localized("File Not Found"),
                              localized("The frequency compensation file for this device could not be located."));
    alert->addAction(localized("OK"));
    AudioServices::alert(alert);
}

// Hides the indicator but leaves running_ set: the file still has to pass through file_ and be
// applied.
void FactoryCalDownload::calFileWasDownloaded(const QString& key) {
    setIndicator(false);
    // Derived from the key as in attempt, so it names the file the download wrote.
    downloadFilePath = Calibrations::deviceCalFilePathForFile(key);
    logf("--got calFileWasDownloaded from s3 %s: %s", qPrintable(key), qPrintable(downloadFilePath));
    if (markDirty) markDirty();
    startCopyDownloadFileToCloud();
}

void FactoryCalDownload::startCopyDownloadFileToCloud() {
    // completeDownloadFileHandling takes the path from the field, so downloadFilePath must be set
    // before this call.
    file_.start(downloadFilePath, [this] { completeDownloadFileHandling(); });
}

void FactoryCalDownload::completeDownloadFileHandling() {
    running_ = false;
    const QString path = downloadFilePath;
    // An empty path means the download was already handled; a repeated completion ends here
    // without applying the file twice.
    if (path.isEmpty()) return;
    // Comes before the existence check, so the check judges what is on disk after any copy was put
    // back.
    file_.restoreKeptCopy(path);
    downloadFilePath.clear();  // handled once
    if (!QFileInfo::exists(path)) {
        logf(" **ERR:(completeDownloadFileHandling) file does not exst: %s", qPrintable(path));
        return;
    }
    // Stays 0 without a store or a current profile, which then ends in the same "not applied"
    // alert as a file without points.
    int n = 0;
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (current) n = current->updateCompensationFile(path);
    if (markDirty) markDirty();
    // The report says "saved": the store is written when the file gave points.
    if (n >= 1 && calibrationsStore) calibrationsStore->saveCalibrations();
    fgShowCompleteFileVC(n);
    if (updateFields) updateFields();
}

std::shared_ptr<platform::Alert> compFileNotAppliedAlert() {
    return platform::Alert::make(localized("File Not Applied"),
                                 micCompensationEnabled
                                     ? localized("Selected file cannot be used for calibration.")
                                     : localized("Microphone compensation is disabled on the General->Settings page."));
}

void FactoryCalDownload::fgShowCompleteFileVC(int entries) {
    if (entries < 1) {
        auto alert = compFileNotAppliedAlert();
        alert->addAction(localized("OK"));
        AudioServices::alert(alert);
        return;
    }
    // The count goes in before the accessory's name, so a "%d" inside that name would be left as
    // it is.
    QString message;
    if (usbTestMicActive)
        message = localized("The calibration file for this Quillet with %d entries has been applied and saved.")
                      .replace("%d", QString::number(entries));
    else if (usbPrecisionMicActive)
        message = localized("The calibration file for this Sandry with %d entries has been applied and saved.")
                      .replace("%d", QString::number(entries));
    else
        message = localized("The frequency compensation file for this %@ with %d entries has been applied and saved.")
                      .replace("%d", QString::number(entries))
                      .replace("%@", Calibration::currentAccessory().name);
    auto alert = platform::Alert::make(localized("File Downloaded"), message);
    alert->addAction(localized("OK"));
    AudioServices::alert(alert);
}

/*
 * Runs a chooser for the compensation files of the local calibration folder, from which the user
 * applies, imports or exports a file or returns the current microphone to its default. Loading the
 * view saves the global storage mode and sets it to 0, and restoreStorageMode puts it back once,
 * whichever closing path reaches it first. Button presses and notifications lead to a rebuild of
 * fileInfoArray on the main thread, and the table rows, Apply and Export all index into that
 * array. Because a rebuild can shift the indexes, the selection is also kept by name. Applying a
 * file hands its path to the current calibration, and the number of points that comes back decides
 * between saving and a failure alert.
 */
#include "audio/screens/calibration/CalFileVC.h"

#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTableWidget>

#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "core/hub/SharedState.h"
#include "audio/screens/calibration/CalViewController.h"
#include "audio/calibration/Calibrations.h"
#include "audio/calibration/FactoryCalDownload.h"
#include "core/ui/CalInfo.h"
#include "platform/FileNames.h"
#include "core/hub/GeneratorPanel.h"
#include "core/ui/NavController.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/files/AtomicFile.h"
#include "platform/ui/Application.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "storage/files/DropBoxHelper.h"

using platform::localized;
using platform::logf;

namespace {

constexpr const char* kFilesCopiedToFolder = DropBoxHelper::kFilesCopiedToFolder;
constexpr const char* kFileListReloaded = DropBoxHelper::kFileListReloaded;
constexpr const char* kLocalFileCopiedToICloud = DropBoxHelper::kLocalFileCopiedToICloud;

// A plain file of the folder itself (no link, no folder).
bool isRegularFile(const QString& path) {
    // QFileInfo::isFile follows links and is true for a link to a file, so links need their own
    // test.
    const QFileInfo fi(path);
    return fi.exists() && fi.isFile() && !fi.isSymLink();
}

}  // namespace

CalFileVC::CalFileVC(CalViewController* calVC, QWidget* parent)
    : FileListVC(localized("Compensation File"), localized("Done"), parent), calViewController(calVC) {
    importButton = addTool(localized("Import"));
    exportButton = addTool(localized("Export"));
    addToolStretch();
    defaultButton = addTool(localized("Default"));
    connect(importButton, &QPushButton::clicked, this, [this] { importPressed(); });
    connect(exportButton, &QPushButton::clicked, this, [this] { exportFilePressed(); });
    connect(defaultButton, &QPushButton::clicked, this, [this] { defaultCal(); });
}

CalFileVC::~CalFileVC() {
    // Closed with its opener: the storage mode still goes back.
    restoreStorageMode();
}

// ---------------------------------------------------------------------------------------
// Life cycle

void CalFileVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    // The old mode must be read before the next line overwrites it, since restoreStorageMode has
    // no other source for it.
    previCloudMode = iCloudStorageMode;
    iCloudStorageMode = 0;
    selectedFile = -1;
    selectedFileName.clear();
    loadTxtFiles();
    fgReloadTableData();
    tintActivityIndicator();
    applyButton->setEnabled(false);

    // The observers are in place before loadDropboxCalFiles starts its thread at the end, so even
    // a very quick answer finds a listener.
    observers_.add(kFilesCopiedToFolder, [this](const platform::Notification&) { reloadFilesFromDropbox(); });
    observers_.add(kLocalFileCopiedToICloud, [this](const platform::Notification&) { loadTxtFiles(); });
    observers_.add(kFileListReloaded, [this](const platform::Notification&) { processLoadedCalFiles(); });
    // Quitting with the screen open closes it too.
    observers_.add(platform::kApplicationWillTerminateNotification,
                   [this](const platform::Notification&) { restoreStorageMode(); });
    loadDropboxCalFiles();
}

void CalFileVC::viewWillAppear(bool) { reloadFiles(); }

// While the help screen covers this one, presentedViewController is set and the mode stays at 0,
// because the user will come back to the list.
void CalFileVC::viewDidDisappear(bool) {
    // Going away without Done (the opener closed, the window's close): nothing presented by
    // this screen covers it, so it is leaving.
    if (!presentedViewController()) restoreStorageMode();
}

void CalFileVC::restoreStorageMode() {
    // Several closing paths can meet here, for example Done, then viewDidDisappear, then the
    // destructor. Only the first may write: with a saved mode of 1, a second write could undo a
    // mode chosen after closing. If the view never loaded, previCloudMode is still its initial 0
    // and was never saved, so nothing is put back.
    if (restored_ || !isViewLoaded()) return;
    restored_ = true;
    iCloudStorageMode = previCloudMode;
    // A folder refresh may still be running on its own thread; without its subscriptions, the
    // closed screen no longer reacts to the answer.
    observers_.clear();
}

unsigned CalFileVC::supportedInterfaceOrientations() const {
    return NavController::Portrait | NavController::PortraitUpsideDown | NavController::LandscapeLeft |
           NavController::LandscapeRight;
}

// ---------------------------------------------------------------------------------------
// File list

QString CalFileVC::calFilepath(const QString& name) { return Calibrations::calPath() + "/" + name; }

bool CalFileVC::isReservedName(const QString& name) { return FileNames::isReservedCalibrationName(name); }

void CalFileVC::loadTxtFiles() {
    // The local listing of the calibration folder (this screen holds local storage mode).
    processLoadedCalFiles();
    loadRunning = 0;
}

void CalFileVC::processLoadedCalFiles() {
    // The list and the widgets are touched on the main thread only, whichever thread asks. The
    // call waits, so the new list is complete when it returns, which loadTxtFiles and the import
    // rely on.
    platform::runOnMainAndWait([this] { fgProcessLoadedCalFiles(); });
}

void CalFileVC::fgProcessLoadedCalFiles() {
    fileInfoArray.clear();
    const QDir dir(Calibrations::calPath());
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Case is ignored, so alpha.txt, Beta.txt, gamma.txt come in that order, where a plain
    // comparison would put Beta.txt first.
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString& n : names) {
        const QString path = dir.filePath(n);
        if (isReservedName(n) || !isRegularFile(path)) continue;
        FileInformation info;
        info.name = n;
        info.localName = n;
        info.path = path;
        info.isDownloaded = true;
        fileInfoArray.push_back(std::move(info));
    }
    logf("Processing %d loaded test dirfiles", int(fileInfoArray.size()));
    for (size_t i = 0; i < fileInfoArray.size(); ++i)
        logf("File %i = %s %s", int(i), qPrintable(fileInfoArray[i].name), qPrintable(fileInfoArray[i].path));
    // The selection follows its file.
    selectedFile = -1;
    // Finds the selected file again by name, since its row may have moved. If mic.txt was row 2
    // and an import adds a.txt above it, selectedFile becomes 3. Keeping the old index would apply
    // or export a different file.
    for (size_t i = 0; i < fileInfoArray.size() && !selectedFileName.isEmpty(); ++i)
        if (fileInfoArray[i].name == selectedFileName) selectedFile = int32_t(i);
    // The file is gone, so its name is forgotten too; otherwise a later file of the same name
    // would become selected without a tap.
    if (selectedFile < 0) selectedFileName.clear();
    applyButton->setEnabled(selectedFile >= 0);
    fgReloadTableData();
    activityIndicator->hide();
}

void CalFileVC::loadDropboxCalFiles() {
    if (!dropboxModeBits) return;
    // Shown before the thread starts, so that the hide at the end of a list rebuild cannot come
    // first and leave the indicator on. The thread captures nothing of this screen and may outlive
    // it.
    activityIndicator->show();
    // bkgFileGrab: the facade's folder refresh, which answers with kFilesCopiedToFolder.
    std::thread([] { DropBoxHelper::filesInFolder(QStringLiteral("calibration")); }).detach();
}

// One name per entry in the order of fileInfoArray, so a table row can be used directly as an
// index into that array.
QStringList CalFileVC::rowNames() const {
    QStringList names;
    for (const FileInformation& f : fileInfoArray) names << QFileInfo(f.name).fileName();
    return names;
}

void CalFileVC::queryHit() {
    logf("queryHit");
    // This call does not wait, so the screen may be deleted before the block runs; the QPointer
    // then reads null and the reload is skipped.
    platform::runOnMain([self = QPointer<CalFileVC>(this)] {
        if (self) self->loadTxtFiles();
    });
}

void CalFileVC::tableViewDidSelectRow(int row) {
    if (row < 0 || row >= int(fileInfoArray.size())) return;
    selectedFile = row;
    // The name is what carries the selection through the next rebuild; the index alone is valid
    // only for the present list.
    selectedFileName = fileInfoArray[size_t(row)].name;
    applyButton->setEnabled(true);
    fgReloadTableData();
    table->clearSelection();
}

// ---------------------------------------------------------------------------------------
// Apply and default

void CalFileVC::applyCalibration() {
    if (selectedFile < 0 || selectedFile >= int32_t(fileInfoArray.size())) return;
    const QString path = calFilepath(fileInfoArray[size_t(selectedFile)].name);
    // Stays 0 when there is no current calibration or the file has vanished since it was listed,
    // so both cases end in the same "not applied" alert as a file that yields no points.
    int n = 0;
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (!current) {
        logf("applyCalibration: no current calibration");
    } else if (!isRegularFile(path)) {
        logf("applyCalibration: %s is not a file", qPrintable(path));
    } else {
        n = current->updateCompensationFile(path);
    }
    showCompFileStatus(n);
}

void CalFileVC::showCompFileStatus(int points) {
    // With 0 points nothing is saved and the screen stays open for another choice. With 42 points
    // the store is saved, the alert reports 42 entries, and dismissing it closes the screen.
    if (points < 1) {
        auto alert = compFileNotAppliedAlert();
        alert->addAction(localized("DismissKey"), platform::AlertAction::Style::Cancel);
        GeneratorPanel::show(alert);
        return;
    }
    if (calibrationsStore) calibrationsStore->saveCalibrations();
    auto alert = platform::Alert::make(
        localized("File Applied"),
        localized("Selected calibration file has been processed and applied to this microphone. %d entries aaplie.")
            .replace("%d", QString::number(points)));
    QPointer<CalFileVC> self(this);
    alert->addAction(localized("DismissKey"), platform::AlertAction::Style::Cancel, [self](platform::Alert&) {
        if (self) self->calDoneButtonPressed();
    });
    GeneratorPanel::show(alert);
}

void CalFileVC::defaultCal() {
    const auto current = calibrationsStore ? calibrationsStore->currentCalibration() : nullptr;
    if (current) current->updateCompensationFile(QString());
    auto alert = platform::Alert::make(localized("Default Applied"),
                                       localized("Calibration for this microphone has been set to default."));
    // Dismiss has no handler here, so unlike after applying a file the user stays on this screen.
    alert->addAction(localized("DismissKey"), platform::AlertAction::Style::Cancel);
    GeneratorPanel::show(alert);
    Calibrations::loadCurrentMicCal();
}

// ---------------------------------------------------------------------------------------
// Import and export

void CalFileVC::importPressed() {
    // The name filter is only a convenience, as it also offers all files; the picked file is
    // checked after the choice.
    pickFile(
        localized("Import"), QDir::homePath(), localized("Text files (*.txt *.frd *.cal *.csv);;All files (*)"),
        [this](const QList<QUrl>& urls) { documentPickerDidPickDocumentsAtURLs(urls); },
        [this] { documentPickerWasCancelled(); });
}

void CalFileVC::documentPickerWasCancelled() { logf("import cancelled"); }

void CalFileVC::documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    // Only the first picked file is imported; further ones are ignored.
    const QUrl url = urls.first();
    logf("didImport file %s url:%s", qPrintable(url.fileName()), qPrintable(url.toString()));
    // The same reduced name is used for the reserved-name test and for the target path, so the
    // name that was checked is the name that gets written.
    const QString name = FileNames::bareName(url.fileName());
    // Only a compensation file may arrive: the store's archive and the other files of the
    // folder are never replaced from outside.
    if (name.isEmpty() || isReservedName(name)) {
        logf(" error %s writing file %s", "reserved or invalid name", qPrintable(url.fileName()));
        showImportFailure(url.fileName(), QStringLiteral("This name cannot be used for a compensation file."));
        return;
    }
    QFile in(url.toLocalFile());
    QString text;
    // A URL that is not a local file is never opened and ends in the same message as an unreadable
    // one.
    bool readOk = url.isLocalFile() && in.open(QIODevice::ReadOnly);
    if (readOk) {
        const QByteArray bytes = in.readAll();
        // The decoder replaces invalid bytes instead of stopping, so the error flag has to be
        // asked, and only after the assignment to text, which performs the conversion. A Latin-1
        // degree sign, the single byte 0xB0, is refused this way.
        QStringDecoder utf8(QStringDecoder::Utf8);
        text = utf8(bytes);
        readOk = !utf8.hasError();
    }
    const QString target = calFilepath(name);
    if (!readOk) {
        logf(" error %s writing file %s", "file could not be read as UTF-8 text", qPrintable(target));
        showImportFailure(url.fileName(), QStringLiteral("The file could not be read as UTF-8 text."));
        return;
    }
    logf(" got:\n%s", qPrintable(text));
    logf(" filpath:%s", qPrintable(target));
    // An ordinary file of this name passes the test and is replaced without a question.
    const QFileInfo existing(target);
    if (existing.exists() && (!existing.isFile() || existing.isSymLink())) {
        logf(" error %s writing file %s", "not a regular file", qPrintable(target));
        showImportFailure(url.fileName(), QStringLiteral("Something other than a file has this name in the folder."));
        return;
    }
    // The folder may not exist yet, and the write needs it. An existing folder is no error for
    // mkpath.
    QDir().mkpath(Calibrations::calPath());
    QString error;
    if (!platform::AtomicFile::writeWhole(target, text.toUtf8(), &error)) {
        logf(" error %s writing file %s", qPrintable(error), qPrintable(target));
        showImportFailure(url.fileName(), error);
        return;
    }
    // The imported file is listed but not selected; an earlier selection is kept by name.
    loadTxtFiles();
    fgReloadTableData();
}

void CalFileVC::showImportFailure(const QString& file, const QString& reason) {
    // The two-argument form of arg fills both places in one pass, so a file name that itself
    // contains %2 is not expanded.
    GeneratorPanel::showAlertWithTitle(QStringLiteral("Import Failed"),
                                       QStringLiteral("%1 was not imported. %2").arg(file, reason));
}

void CalFileVC::exportFilePressed() {
    if (selectedFile < 0 || selectedFile >= int32_t(fileInfoArray.size())) {
        GeneratorPanel::showAlertWithTitle(localized("Select File to Exprt"),
                                           localized("Tap a file to select it before exporting."));
        return;
    }
    const QString path = calFilepath(fileInfoArray[size_t(selectedFile)].name);
    logf("-->Filepath is %s", qPrintable(path));
    DropBoxHelper::shareFileAtPath(path, this);
}

// ---------------------------------------------------------------------------------------
// Help and closing

void CalFileVC::infoButtonPressed() {
    auto* info = new CalInfo(interface2Present ? QStringLiteral("Ploverbox2 Mic Calibration")
                                               : QStringLiteral("calInfoPre"));
    // The help screen is created without a parent and no pointer to it is kept here, so it has to
    // delete itself once closed.
    info->deleteOnDismiss = true;
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void CalFileVC::calDoneButtonPressed() {
    // The dismissal is animated, so Done can be pressed again before it ends; the flag keeps the
    // second press from dismissing twice.
    if (closing_) return;
    closing_ = true;
    // The mode goes back before the animation, so the presenter does not return to find local mode
    // still set; the later call from viewDidDisappear then does nothing.
    restoreStorageMode();
    // No folder query runs while the screen works locally; nothing to cancel.
    dismissViewController(true, [self = QPointer<CalFileVC>(this)] {
        if (self && self->deleteOnDismiss) self->deleteLater();
    });
}

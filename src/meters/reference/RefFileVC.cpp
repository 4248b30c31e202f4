/*
 * Lists the reference curve files, imports and deletes them, and applies the chosen one as the
 * upper or lower curve. In local mode a listing is processed as soon as it is asked for; in iCloud
 * mode a notice or a query update brings it, and a file is copied to its local path before it is
 * loaded. A row number is an index into fileInfoArray, and each new listing drops the choice. Work
 * that may finish after the screen is gone holds a QPointer to it and does nothing once that is
 * null.
 */
#include "meters/reference/RefFileVC.h"

#include <thread>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTableWidget>

#include "audio/calibration/CompensationFileParser.h"
#include "platform/FileNames.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "meters/reference/ReferenceFileVC.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/files/AtomicFile.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/TextFileDoc.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

namespace {

const QString kFolder = QStringLiteral("reference");
const QString kClass = QStringLiteral("public");

// Used both to read a finished listing and to recognise its notice, so the two always speak of the
// same folder.
QString listingKey() { return DropBoxHelper::listKey(kFolder, kClass, QString()); }

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(name)); }

void message(const QString& title, const QString& text, platform::ViewController* vc) {
    GeneratorPanel::msgPopupWithTitle(title, text, vc);
}

// The file's bytes when it is a plain file no larger than any curve file.
bool readBounded(const QString& path, QByteArray* bytes, QString* error) {
    // On failure error holds the reason and bytes is left untouched.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = f.errorString();
        return false;
    }
    // Checked before reading, so an oversized file is not loaded into memory. A file of exactly
    // kMaxCurveFileBytes still passes.
    if (f.size() > kMaxCurveFileBytes) {
        *error = QStringLiteral("The file is too large for a curve file.");
        return false;
    }
    *bytes = f.readAll();
    return true;
}

}  // namespace

RefFileVC::RefFileVC(QWidget* parent)
    : FileListVC(platform::localized("Reference Files"), platform::localized("Done"), parent) {
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    table->setToolTip(platform::localized("Right-click a file (or press Delete) to delete it."));
    localButton = addTool(platform::localized("Import"));
    addToolStretch();
    clearButton = addTool(platform::localized("Clear Curve"));

    connect(localButton, &QPushButton::clicked, this, [this] { importFiles(); });
    connect(clearButton, &QPushButton::clicked, this, [this] { defaultCal(); });
    connect(table, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // For a table this position is in viewport coordinates, which is what rowAt expects and
        // why the menu is placed through the viewport. Below the last row rowAt gives -1, and no
        // menu opens.
        const int row = table->rowAt(at.y());
        if (row < 0) return;
        QMenu menu(this);
        QAction* del = menu.addAction(platform::localized("Delete"));
        // exec waits for the choice and returns null when the menu is dismissed, so only a real
        // click on Delete gets through. The file is then deleted without a further question.
        if (menu.exec(table->viewport()->mapToGlobal(at)) == del) tableViewCommitDelete(row);
    });
}

// Covers a screen that is destroyed without its Done button having been pressed.
RefFileVC::~RefFileVC() {
    if (myQuery) DropBoxHelper::cancelQuery(myQuery);
}

// ---------------------------------------------------------------------------------------
// Life cycle

void RefFileVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    selectedFile = -1;
    loadTxtFiles();
    reloadTable();
    applyButton->setEnabled(false);
    if (!dropboxModeBits) tintActivityIndicator();
    observers_.add(DropBoxHelper::kFileListReloaded, [this](const platform::Notification& n) {
        // Only this folder's container listing; a local one is processed where it is asked for.
        if (!iCloudStorageMode) return;
        // The notice is shared by listings of other folders; acting on those would reset the
        // user's choice for nothing.
        if (n.userInfo.value(DropBoxHelper::kListKey).toString() != listingKey()) return;
        processLoadedCalFiles();
    });
    observers_.add(DropBoxHelper::kLocalFileCopiedToICloud, [this](const platform::Notification&) { loadTxtFiles(); });
    if (iCloudStorageMode) {
        // The query exists in iCloud mode only, and its observer is bound to this one query
        // object, so updates of other queries do not reload the list.
        myQuery = DropBoxHelper::makeQuery(myQuery);
        if (myQuery)
            observers_.add(
                platform::MetadataQuery::kDidUpdate, [this](const platform::Notification&) { queryHit(); },
                myQuery.get());
    }
}

void RefFileVC::viewWillAppear(bool) {
    // Once: a screen that comes back from its information page must not observe twice.
    if (!appearanceObserved_) {
        appearanceObserved_ = true;
        appearanceObservers_.add(ReferenceFileVC::kDismissedNotification,
                                 [this](const platform::Notification&) { reloadFiles(); });
        for (const char* name : {DropBoxHelper::kFilesCopiedToFolder, "oneFileCopiedToFolder"})
            appearanceObservers_.add(name, [this](const platform::Notification&) { reloadFilesFromDropbox(); });
    }
    DropBoxHelper::loadDirContents(2);
}

void RefFileVC::viewDidAppear(bool) { reloadFiles(); }

void RefFileVC::keyPressEvent(QKeyEvent* e) {
    // Backspace counts too, because that is the code Qt reports for the delete key of a Mac
    // keyboard. Without a current row currentRow is -1, and the key goes on to the base class.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) && table->currentRow() >= 0) {
        tableViewCommitDelete(table->currentRow());
        return;
    }
    FileListVC::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------
// The list

void RefFileVC::loadTxtFiles() {
    // Shown until processLoadedCalFiles hides it: within this call in local mode, on the arrival
    // of the listing in iCloud mode.
    activityIndicator->show();
    DropBoxHelper::LoadDirContentsForFolder(kFolder, kClass);
    // A container listing answers with its notice.
    if (!iCloudStorageMode) processLoadedCalFiles();
}

// Rebuilds the rows from the last listing. Hidden names such as ".DS_Store" and names that
// bareName reduces to nothing are left out; in local mode, so are folders and files that have
// vanished since.
void RefFileVC::processLoadedCalFiles() {
    activityIndicator->hide();
    fileInfoArray.clear();
    for (FileInformation& f : DropBoxHelper::loadedFileInformationArrayForKey(listingKey())) {
        if (f.name.startsWith('.') || FileNames::bareName(f.name).isEmpty()) continue;
        if (!iCloudStorageMode && !QFileInfo(f.path).isFile()) continue;
        fileInfoArray.push_back(std::move(f));
    }
    // Rows may have moved or gone: no file stays chosen.
    selectedFile = -1;
    applyButton->setEnabled(false);
    reloadTable();
}

void RefFileVC::queryHit() {
    logf("queryHit");
    // The list's widgets belong to the main thread, whichever thread the query's notice comes on.
    // The wait ensures that the lambda has finished with this before queryHit returns.
    platform::runOnMainAndWait([this] { loadTxtFiles(); });
}

void RefFileVC::loadDropboxCalFiles() {
    if (!dropboxModeBits) return;
    // The thread below captures nothing of the screen, so the screen may go away while it runs.
    // Nothing here hides the indicator; that is left to the processing of a later listing.
    activityIndicator->show();
    // bkgFileGrab: only starts the facade's folder refresh; its answer is a notice.
    std::thread([] { DropBoxHelper::filesInFolder(QStringLiteral("reference")); }).detach();
}

// Same order as fileInfoArray, which the row numbers rely on. The rows show localName, while paths
// are built from name; the two are not interchangeable.
QStringList RefFileVC::rowNames() const {
    QStringList names;
    for (const FileInformation& f : fileInfoArray) names << f.localName;
    return names;
}

// Marks the row as chosen and asks before anything is applied. A row outside the list is ignored.
void RefFileVC::tableViewDidSelectRow(int row) {
    if (row < 0 || row >= int(fileInfoArray.size())) return;
    selectedFile = row;
    applyButton->setEnabled(true);
    reloadTable();
    table->clearSelection();
    auto alert = platform::Alert::make(QStringLiteral("Apply This Curve?"),
                                       QStringLiteral("The selected curve's values will be imported and applied."));
    alert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
    // The alert may outlive the screen. If a new listing arrives while it is open, selectedFile is
    // back at -1 and Apply does nothing, rather than taking whichever file has moved into that
    // row.
    QPointer<RefFileVC> self(this);
    alert->addAction(QStringLiteral("Apply"), platform::AlertAction::Style::Default, [self](platform::Alert&) {
        platform::runOnMainAndWait([self] {
            if (self) self->applyCalibration();
        });
    });
    GeneratorPanel::show(alert);
}

void RefFileVC::tableViewCommitDelete(int row) {
    deleteFileAtIndex(row);
    table->clearSelection();
    reloadFiles();
    QPointer<RefFileVC> self(this);
    // Redraws the rows once more after a quarter of a second, unless the screen has gone by then.
    platform::afterDelay(0.25, [self] {
        if (self) self->reloadTable();
    });
}

// Removes the local file and, in iCloud mode, the container's item as well. Failures are logged
// and not shown; the reload by the caller shows what is really left.
void RefFileVC::deleteFileAtIndex(int index) {
    if (index < 0 || index >= int(fileInfoArray.size()) || !referenceCurve) return;
    // A copy, because a rebuilt fileInfoArray would leave a reference dangling.
    const FileInformation entry = fileInfoArray[size_t(index)];
    const QString path = ReferenceCurve::refPathForFile(entry.name);
    if (path.isNull()) return;
    // The curve goes first, so its settings never name a file that is gone.
    const QString& curvePath = isUpper ? referenceCurve->refCurveUpperPath : referenceCurve->refCurveLowerPath;
    if (curvePath == path) loadCurve(QString());
    // A missing local file is no error: an iCloud file that was not applied or imported here has
    // no local copy.
    if (QFileInfo::exists(path) && !QFile::remove(path))
        logf("deleteFileAtIndex: %s could not be removed", qPrintable(path));
    if (iCloudStorageMode) {
        // The container's item, or the next query lists it again.
        const QString item = DropBoxHelper::URLforiCloudSubpath(kFolder, kClass, entry.name);
        if (!item.isNull())
            platform::UbiquityContainer::coordinateWritingItemForDeleting(item, [](const QString& p) {
                QString error;
                if (!platform::UbiquityContainer::removeItem(p, &error))
                    logf("deleteFileAtIndex: %s could not be removed: %s", qPrintable(p), qPrintable(error));
            });
    }
}

// ---------------------------------------------------------------------------------------
// Apply and clear

int RefFileVC::loadCurve(const QString& path) {
    // Loads into the side this screen was opened for and returns the number of entries, which
    // showCompFileStatus turns into the message. Without a curve object the result is 0, the same
    // as for an unusable file.
    if (!referenceCurve) return 0;
    return isUpper ? referenceCurve->loadUpperFile(path) : referenceCurve->loadLowerFile(path);
}

void RefFileVC::applyCalibration() {
    // The choice may have been reset between the question and the answer, so the index is tested
    // again here.
    if (selectedFile < 0 || selectedFile >= int32_t(fileInfoArray.size()) || !referenceCurve) return;
    const FileInformation entry = fileInfoArray[size_t(selectedFile)];
    const QString path = ReferenceCurve::refPathForFile(entry.name);
    // A name that yields no local path is reported as an unusable file.
    if (path.isNull()) {
        showCompFileStatus(0);
        return;
    }
    // A container file must first be copied to path, since loadCurve reads from there; this
    // finishes later, in a completion.
    if (iCloudStorageMode) {
        applyFromContainer(entry, path);
        return;
    }
    showCompFileStatus(loadCurve(path));
}

void RefFileVC::applyFromContainer(const FileInformation& entry, const QString& path) {
    // Tested on the container's file before it is opened. QFileInfo gives size 0 for a file that
    // does not exist, so such a file passes here and is left to the open to reject.
    if (QFileInfo(entry.path).size() > kMaxCurveFileBytes) {
        logf("applyCalibration: %s is too large for a curve file", qPrintable(entry.path));
        showCompFileStatus(0);
        return;
    }
    // The completion holds a share of doc, which keeps the document alive after this function has
    // returned.
    auto doc = std::make_shared<TextFileDoc>(entry.path);
    QPointer<RefFileVC> self(this);
    doc->openWithCompletion([self, doc, path](bool ok) {
        // A document that does not open is only logged, with no message, and the current curve
        // stays as it was.
        if (!ok || doc->docText.isNull()) {
            logf("applyCalibration: existing document failed to open from iCloud");
        } else if (self) {
            QDir().mkpath(QFileInfo(path).path());
            // The old copy goes first, so a failed write cannot leave an earlier version to be
            // loaded as if it were the new one.
            if (QFileInfo::exists(path)) QFile::remove(path);
            QString error;
            if (!platform::AtomicFile::writeWhole(path, doc->docText.toUtf8(), &error))
                logf("applyCalibration: %s not written: %s", qPrintable(path), qPrintable(error));
            // Runs even after a failed write: the entry count of the load alone decides which
            // message appears.
            self->showCompFileStatus(self->loadCurve(path));
        }
        // Reached on each path through the completion, also when the open failed or the screen is
        // gone.
        doc->closeWithCompletion({});
    });
}

void RefFileVC::showCompFileStatus(int count) {
    // A count of 0 or less returns before the notice, so listeners hear of a curve only when at
    // least one entry was applied.
    if (count <= 0) {
        message(QStringLiteral("File Not Applied"),
                QStringLiteral("Selected file cannot be used for reference curve, check format and encoding."), this);
        return;
    }
    message(QStringLiteral("File Applied"),
            QStringLiteral("Selected reference file has been imported and applied. %1 entries applied.").arg(count),
            this);
    post(kRefCurveApplied);
}

// Posts the same notice as an applied curve, so that listeners also take up the removal.
void RefFileVC::defaultCal() {
    loadCurve(QString());
    message(QStringLiteral("Cleared"), QStringLiteral("Reference file has been removed for this setting."), this);
    post(kRefCurveApplied);
}

// ---------------------------------------------------------------------------------------
// Import

QString RefFileVC::plainNameForUrl(const QUrl& url) {
    // The last component as it was encoded, then decoded: an encoded "/" must not make a path.
    const QString encoded = url.path(QUrl::FullyEncoded).section('/', -1);
    // For "dir/my%2Fcurve.frd" the encoded last part is "my%2Fcurve.frd"; decoded it is
    // "my/curve.frd", and the second cut leaves "curve.frd" for bareName. Backslashes are cut in
    // the same way, so "a%5Cb.txt" gives "b.txt".
    const QString decoded = QUrl::fromPercentEncoding(encoded.toUtf8());
    return FileNames::bareName(decoded.section('/', -1).section('\\', -1));
}

void RefFileVC::importFiles() {
    const QString start = iCloudStorageMode ? DropBoxHelper::URLforiCloudSubpath(QString(), kClass, QString())
                                            : DropBoxHelper::documentsDirectory() + "/public";
    logf("openLocalFolder iCloud=%d path = %s", int(iCloudStorageMode.load()), qPrintable(start));
    logf(" URL=%s", qPrintable(QUrl::fromLocalFile(start).toString()));
    QPointer<RefFileVC> self(this);
    // Without a container folder start is null, and the picker opens in the home folder instead.
    pickFile(platform::localized("Import Reference Curve"), start.isNull() ? QDir::homePath() : start,
             platform::localized("Text files (*.txt *.text *.frd *.csv);;All files (*)"),
             [self](const QList<QUrl>& urls) {
                 // The screen is tested inside the lambda, on the main thread, because it may
                 // close between the pick and this call.
                 platform::runOnMain([self, urls] {
                     if (self) self->documentPickerDidPickDocumentsAtURLs(urls);
                 });
             });
}

// Takes the first picked file only. Local mode hands its path to importFile; iCloud mode reads and
// checks the text here and stores it through writeString.
void RefFileVC::documentPickerDidPickDocumentsAtURLs(const QList<QUrl>& urls) {
    if (urls.isEmpty()) return;
    const QUrl url = urls.first();
    if (!iCloudStorageMode) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
        if (path.size() > 10) {
            currentFileName = path;
            logf(" importing dco:%s", qPrintable(path));
            importFile(path);
        }
        return;
    }
    const QString source = url.isLocalFile() ? url.toLocalFile() : url.path();
    const QString name = plainNameForUrl(url);
    QByteArray bytes;
    QString error;
    // From here each step runs only if the one before succeeded, so error keeps the reason of the
    // first failure.
    bool ok = !name.isEmpty();
    if (!ok) error = QStringLiteral("The file has no usable name.");
    if (ok) ok = readBounded(source, &bytes, &error);
    QString text;
    if (ok) {
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder works only when its result is converted to a QString, so hasError means
        // something after this assignment and not before. A Latin-1 file with a lone byte 0xB5 is
        // rejected here.
        text = utf8(bytes);
        if (utf8.hasError()) {
            ok = false;
            error = QStringLiteral("The file is not UTF-8 text.");
        }
    }
    if (!ok) {
        // Nothing is stored from a file that could not be read.
        logf("  Error occurred: %s", qPrintable(error));
        message(QStringLiteral("Could Not Copy File"),
                QStringLiteral("%1: %2 to %3").arg(error, source, ReferenceCurve::referenceFolder()), this);
        return;
    }
    logf("suck cess");
    DropBoxHelper::writeString(text, name, QStringLiteral(".txt"), kFolder);
    reloadFiles();
}

void RefFileVC::importFile(const QString& path) {
    const QFileInfo source(path);
    if (iCloudStorageMode) {
        // The picked file stays where it is: a copy goes into the container.
        const QString name = FileNames::bareName(source.fileName());
        // Here failures are logged without a message, unlike in the local branch below.
        QByteArray bytes;
        QString error;
        const QString local = ReferenceCurve::refPathForFile(name);
        if (!name.isEmpty() && source.isFile() && readBounded(path, &bytes, &error)) {
            QDir().mkpath(ReferenceCurve::referenceFolder());
            // The container gets its copy from the local file, so nothing is sent there unless
            // that file was written.
            if (platform::AtomicFile::writeWhole(local, bytes, &error))
                DropBoxHelper::copyLocalFileToiCloud(local, kFolder, kClass);
            else
                logf("importFile: %s not written: %s", qPrintable(local), qPrintable(error));
        } else {
            logf("importFile: %s not imported %s", qPrintable(path), qPrintable(error));
        }
        reloadFiles();
        return;
    }
    // completeBaseName drops the last suffix only: "left.v2.txt" asks for "left.v2" with ".frd".
    // The contents are copied unchanged, whatever suffix the source had.
    const QString dest = DropBoxHelper::pathForPublicFile(source.completeBaseName(), kFolder, QStringLiteral(".frd"),
                                                          true);
    // Tested before isDir, which is false for a missing path and would let it through to the copy.
    if (!source.exists()) {
        message(QStringLiteral("File Does Not Exist"),
                QStringLiteral("Selected file cannot be located by the file system at path \n%1").arg(path), this);
    } else if (source.isDir()) {
        message(QStringLiteral("Directory Selected"), QStringLiteral("Cannot move a folder here"), this);
    } else {
        QByteArray bytes;
        QString error;
        // A null dest means that no target path could be made; the source is then not read at all.
        bool ok = !dest.isNull();
        if (!ok) error = QStringLiteral("No reference file can take this name.");
        if (ok) ok = readBounded(path, &bytes, &error);
        if (ok) {
            QDir().mkpath(QFileInfo(dest).path());
            ok = platform::AtomicFile::writeWhole(dest, bytes, &error);
        }
        if (!ok)
            message(QStringLiteral("Could Not Copy File"), QStringLiteral("%1: %2 to %3").arg(error, path, dest), this);
    }
    // Runs after failures too, so the list always shows what is in the folder.
    reloadFiles();
}

// ---------------------------------------------------------------------------------------
// Help and closing

void RefFileVC::infoButtonPressed() {
    auto* info = new CalInfo(QStringLiteral("referenceCurves"), QStringLiteral("Reference Curves"), this);
    // The page is a child of this screen and would otherwise stay in memory until the screen
    // itself is destroyed, one more for each press.
    info->deleteOnDismiss = true;
    info->hide();
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    presentViewController(info, true);
}

void RefFileVC::calDoneButtonPressed() {
    // A second press while the dismissal is under way does nothing.
    if (closing_) return;
    closing_ = true;
    // Observers and query go before the dismissal, so that a late notice cannot rebuild the list
    // of a closing screen.
    observers_.clear();
    appearanceObservers_.clear();
    appearanceObserved_ = false;
    if (myQuery) DropBoxHelper::cancelQuery(myQuery);
    dismissViewController(true);
}

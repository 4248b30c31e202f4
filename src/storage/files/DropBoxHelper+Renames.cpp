// Renames and deletes of records, locally and in the container, and the start-up extension
// migration.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include "platform/FileNames.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/RenameJournal.h"
#include "storage/files/SaveRecallFileType.h"

using platform::logf;
using platform::UbiquityContainer;

namespace {

using Error = DropBoxHelper::Error;

// The code matters to callers: renameMultipleICloudFiles passes over 404 and stops at any other.
Error customError(int code, const QString& text) { return Error{StorageDocument::kErrorDomain, code, text}; }
Error fileError(const QString& text) { return Error{"NSCocoaErrorDomain", 512, text}; }

// Rename workers read the clock from their own threads while setRenameClock may be replacing it.
std::mutex clockLock;
DropBoxHelper::RenameClock installedClock;

// Answers a copy, so the lock is not held during a wait. Each function is filled in separately, so
// a clock with only now or only sleep works too. The default is the steady clock, which a change
// of the system time does not move.
DropBoxHelper::RenameClock renameClock() {
    std::lock_guard<std::mutex> guard(clockLock);
    DropBoxHelper::RenameClock c = installedClock;
    if (!c.now)
        c.now = [] {
            using namespace std::chrono;
            return duration<double>(steady_clock::now().time_since_epoch()).count();
        };
    if (!c.sleep) c.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    return c;
}

QString localPathOf(const QString& url) {
    const QUrl u(url);
    return u.isLocalFile() ? u.toLocalFile() : url;
}

using FileNames::baseNameView;

// The other folder of a record: D/public/<X> for D/<X> and the reverse.
QString otherRecordFolder(const QString& folder) {
    // Drops a trailing slash; for "D/X/" the file name would otherwise be empty and X would be
    // lost.
    const QString clean = QDir::cleanPath(folder);
    const QFileInfo info(clean);
    const QString parent = info.path();
    if (QFileInfo(parent).fileName() == "public") return QFileInfo(parent).path() + "/" + info.fileName();
    return parent + "/public/" + info.fileName();
}

// The files of folder whose name less its extension is base; in the container a placeholder
// stands for its item.
QStringList recordFileNames(const QString& folder, const QString& base, bool inContainer) {
    QStringList names;
    // Hidden is needed because container placeholders start with a dot. Ordering by name makes the
    // moves run in a fixed order.
    for (const QString& entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        QString name = entry;
        if (inContainer && entry.startsWith('.')) {
            // A dot file that is no placeholder gives an empty item name and is judged under its
            // own name.
            const QString item = UbiquityContainer::nameForPlaceholder(entry);
            if (!item.isEmpty()) name = item;
        }
        // The length test leaves out a file with no extension, so callers can rely on something
        // following the base. The last test keeps an item from being listed twice when both it and
        // its placeholder are there.
        if (baseNameView(name) == base && name.size() > base.size() && !names.contains(name)) names << name;
    }
    return names;
}

// Why a rename from oldBase to newBase is refused before anything moves; empty when it may go on.
QString refusedRename(const QString& oldBase, const QString& newBase) {
    // With no dot allowed in the new base, the first dot in a renamed file is the one that
    // followed the old base.
    if (dropbox_detail::bareComponent(newBase).isNull() || newBase.contains('.'))
        return QStringLiteral("not a base name");
    if (oldBase.isEmpty()) return QStringLiteral("no record is chosen");
    if (newBase == oldBase) return QStringLiteral("the record has that name already");
    return {};
}

// Moves each (old, new) pair of a failed rename back, the last first; answers the files that
// keep the new name.
QStringList renameBack(const std::vector<std::pair<QString, QString>>& moved) {
    QStringList left;
    // Undone in reverse, so the steps run back through the states the rename passed. A file that
    // cannot be moved back does not stop the others.
    for (auto it = moved.rbegin(); it != moved.rend(); ++it) {
        QString error;
        if (UbiquityContainer::moveItem(it->second, it->first, &error)) {
            logf("Renamed %s back to %s", qPrintable(QFileInfo(it->second).fileName()),
                 qPrintable(QFileInfo(it->first).fileName()));
        } else {
            logf("Error renaming file %s back: %s", qPrintable(QFileInfo(it->second).fileName()), qPrintable(error));
            left << it->second;
        }
    }
    return left;
}

// The extensions of a record's files; only these are removed by a delete-all.
const QSet<QString>& recordExtensions() {
    static const QSet<QString> exts{"hdr", "bin", "dat", "drv", "ddr", "dtf", "png",
                                    "txt", "log", "wav", "caf", "m4a", "mp4", "mov"};
    return exts;
}

bool isRecordFile(const QString& name) {
    // Hidden files and reserved calibration names are kept even when their extension is in the
    // set.
    if (name.startsWith('.') || FileNames::isReservedCalibrationName(name)) return false;
    // suffix() is the part after the last dot, and the comparison is case-sensitive: "rec.bin"
    // matches, "rec.BIN" does not.
    return recordExtensions().contains(QFileInfo(name).suffix());
}

// Removes the record files of a folder and the folder when it is left empty. Container
// placeholders stand for their items. Answers whether every removal worked.
bool removeRecords(const QString& folder, bool inContainer) {
    QDir dir(folder);
    // A folder that is not there has nothing to remove and counts as success.
    if (!dir.exists()) return true;
    bool ok = true;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString name = entry;
        if (inContainer && entry.startsWith('.')) {
            // From here on the item's name is used, not the placeholder's, both for the test and
            // for the removal. Other dot files in the container are skipped.
            name = UbiquityContainer::nameForPlaceholder(entry);
            if (name.isEmpty()) continue;
        }
        if (!isRecordFile(name)) continue;
        const QString path = dir.filePath(name);
        // A failure is remembered but the loop goes on, so one stuck file does not keep the rest.
        if (inContainer ? !UbiquityContainer::removeItem(path) : !QFile::remove(path)) ok = false;
    }
    // Hidden and system entries must count here, or a folder still holding such files would be
    // taken for empty. rmdir stands before && so that it runs even when ok is already false.
    if (dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok = QDir().rmdir(folder) && ok;
    return ok;
}

// The download wait and move of one container file (steps 3 to 6).
void renameUbiquitous(const QString& path, const QString& newName, const DropBoxHelper::RenameCompletion& completion) {
    const QString target = QFileInfo(path).path() + "/" + newName;
    // An item that is not ubiquitous has no download to wait for and is moved at once.
    if (UbiquityContainer::isUbiquitousItem(path)) {
        bool ok = false;
        auto status = UbiquityContainer::downloadingStatus(path, &ok);
        // ok tells an unreadable status apart from a real one; without it the status value means
        // nothing, so the rename ends here.
        if (!ok) {
            logf("Error checking download status for file: %s", qPrintable(path));
            completion(false, fileError("cannot read the downloading status of " + path));
            return;
        }
        if (status == UbiquityContainer::DownloadingStatus::NotDownloaded) {
            QString error;
            if (!UbiquityContainer::startDownloadingUbiquitousItem(path, &error)) {
                logf("Error starting download from iCloud: %s", qPrintable(error));
                completion(false, fileError(error));
                return;
            }
            // Taken once, so a setRenameClock call during the wait does not mix two time bases.
            const DropBoxHelper::RenameClock clock = renameClock();
            const double started = clock.now();
            for (;;) {
                // Checked before each status read. With exact half-second sleeps, reads happen at
                // 0, 0.5 and so on up to 30.0, which is not yet over the limit; the check at 30.5
                // ends the wait.
                if (clock.now() - started > 30.0) {
                    logf("Timed out waiting for the file to download.");
                    completion(false, customError(408, "Timed out waiting for file to download"));
                    return;
                }
                status = UbiquityContainer::downloadingStatus(path, &ok);
                if (!ok) {
                    logf("Error rechecking download status: %s", qPrintable(path));
                    completion(false, fileError("cannot read the downloading status of " + path));
                    return;
                }
                // The sleep comes before the test, so an item whose download has just been seen
                // gets another half second before it is moved.
                clock.sleep(0.5);
                if (status != UbiquityContainer::DownloadingStatus::NotDownloaded) break;
            }
        }
    }
    QString error;
    if (UbiquityContainer::moveItem(path, target, &error)) {
        logf("File renamed to %s", qPrintable(newName));
        completion(true, Error{});
    } else {
        logf("Error renaming file: %s", qPrintable(error));
        completion(false, fileError(error));
    }
}

}  // namespace

// In iCloud mode true means only that the rename was handed on; the outcome is not passed back
// here. Locally the answer is final.
bool DropBoxHelper::renameFilesInFolder(const QString& folder, const QString& oldBase, const QString& newBase) {
    if (dropbox_detail::isICloudMode()) {
        renameFilesInICloudFolder(folder, oldBase, newBase);
        return true;
    }
    return renameFilesInLocalFolder(folder, oldBase, newBase);
}

bool DropBoxHelper::renameFilesInLocalFolder(const QString& folder, const QString& oldBase, const QString& newBase) {
    return renameRecordInLocalFolders({folder}, oldBase, newBase).ok;
}

// Works in stages: refuse, look for taken names, plan, note the plan, move. Nothing is moved until
// the first four have passed, and a failed move undoes the earlier ones, so the record keeps one
// name unless an undo fails too.
DropBoxHelper::RenameResult DropBoxHelper::renameRecordInLocalFolders(const QStringList& folders,
                                                                      const QString& oldBase, const QString& newBase) {
    RenameResult result;
    const QString refused = refusedRename(oldBase, newBase);
    if (!refused.isEmpty()) {
        logf("Error renaming file %s: %s", qPrintable(oldBase), qPrintable(refused));
        result.error = refused;
        return result;
    }
    // A file of the new name refuses the rename before anything moves: any in these folders,
    // and in a record's other folder (renamed by a call of its own) one that a file there
    // would be renamed onto.
    for (const QString& f : folders) {
        // A file under the new name refuses the rename even if its extension matches none of the
        // old files, since the two records would otherwise merge.
        QStringList taken = recordFileNames(f, newBase, false);
        // A folder that is itself in the list is skipped here, because its own turn in the loop
        // checks it more strictly.
        const QString other = otherRecordFolder(f);
        if (!folders.contains(other))
            for (const QString& entry : recordFileNames(other, oldBase, false))
                if (QFileInfo::exists(QDir(other).filePath(newBase + entry.mid(oldBase.size()))))
                    taken << newBase + entry.mid(oldBase.size());
        if (!taken.isEmpty()) {
            logf("Error renaming file %s: %s exists", qPrintable(oldBase), qPrintable(taken[0]));
            result.error = QStringLiteral("a file named %1 exists already").arg(taken[0]);
            return result;
        }
    }
    std::vector<std::pair<QString, QString>> plan;
    for (const QString& f : folders) {
        // A missing folder is only logged; the record may have its files in the others.
        if (!QDir(f).exists()) {
            logf("Error fetching files: %s", qPrintable(QString("no folder %1").arg(f)));
            continue;
        }
        // The part after the old base is kept as it stands: for "rec" to "new", "rec.hdr" gives
        // mid(3) = ".hdr" and so "new.hdr".
        for (const QString& entry : recordFileNames(f, oldBase, false))
            plan.emplace_back(QDir(f).filePath(entry), QDir(f).filePath(newBase + entry.mid(oldBase.size())));
    }
    // Noted first, so that a stop between two moves is finished at the next start.
    RenameJournal journal;
    QString noteError;
    // If the note cannot be made, the rename is refused while every file still has its old name.
    // An empty plan is not noted and ends below as "no file is named".
    if (!plan.empty() && !journal.begin(plan, &noteError)) {
        logf("Error renaming file %s: %s", qPrintable(oldBase), qPrintable(noteError));
        result.error = noteError;
        return result;
    }
    // Holds only the moves that worked, in order, which is what renameBack needs.
    std::vector<std::pair<QString, QString>> done;
    for (const auto& [from, to] : plan) {
        QString error;
        if (!UbiquityContainer::moveItem(from, to, &error)) {
            logf("Error renaming file %s: %s", qPrintable(QFileInfo(from).fileName()), qPrintable(error));
            result.error = error;
            result.notRestored = renameBack(done);
            // After a failure renamed counts the files still under the new name. If the third of
            // three moves fails and the first two go back, it is 0; if one of them cannot go back,
            // it is 1.
            result.renamed = int(result.notRestored.size());
            return result;
        }
        logf("Renamed %s to %s", qPrintable(QFileInfo(from).fileName()), qPrintable(QFileInfo(to).fileName()));
        done.emplace_back(from, to);
    }
    result.renamed = int(done.size());
    // Finding no file at all is a failure, not an empty success.
    result.ok = result.renamed > 0;
    if (!result.ok) result.error = QStringLiteral("no file is named %1").arg(oldBase);
    return result;
}

// A record in the container has files in both classes, so the internal folder is worked out from
// the public one and both are renamed as one operation.
void DropBoxHelper::renameFilesInICloudFolder(const QString& folder, const QString& oldBase, const QString& newBase,
                                              RenameDone done) {
    renameRecordInICloudFolders({folder, pathByReplacingPathComponent(folder, "public", "internal")}, oldBase, newBase,
                                std::move(done));
}

void DropBoxHelper::renameRecordInICloudFolders(const QStringList& folders, const QString& oldBase,
                                                const QString& newBase, RenameDone done) {
    // Holds its own copy of done, so a refusal reaches the caller on the main thread just as a
    // finished rename does.
    auto finish = [done](const RenameResult& r) {
        if (done) platform::runOnMain([done, r] { done(r); });
    };
    RenameResult refusal;
    refusal.error = refusedRename(oldBase, newBase);
    QStringList urls;
    QStringList names;
    for (const QString& folder : folders) {
        // Once a reason is found the remaining folders are not listed, and the first reason is the
        // one reported.
        if (!refusal.error.isEmpty()) break;
        const QStringList taken = recordFileNames(folder, newBase, true);
        if (!taken.isEmpty()) refusal.error = QStringLiteral("a file named %1 exists already").arg(taken[0]);
        // Every companion the local rename takes: any extension, downloaded or not.
        for (const QString& entry : recordFileNames(folder, oldBase, true))
            addFileToPathArray(urls, names, folder, oldBase, newBase, entry.mid(oldBase.size() + 1));
    }
    if (!refusal.error.isEmpty()) {
        logf("Error renaming file %s: %s", qPrintable(oldBase), qPrintable(refusal.error));
        finish(refusal);
        return;
    }
    logf("---Starting rename for %s", qPrintable(names.join(", ")));
    renameMultipleICloudFiles(urls, names, std::move(done));
}

// Both lists grow together, because renameMultipleICloudFiles pairs them by index. ext comes
// without its dot: "rec", "new" and "hdr" give the URL of folder/rec.hdr and the name "new.hdr".
void DropBoxHelper::addFileToPathArray(QStringList& urls, QStringList& names, const QString& folder,
                                       const QString& oldBase, const QString& newBase, const QString& ext) {
    urls << QUrl::fromLocalFile(folder + "/" + oldBase + "." + ext).toString();
    names << newBase + "." + ext;
}

void DropBoxHelper::renameMultipleICloudFiles(const QStringList& urls, const QStringList& names, RenameDone done) {
    // The downloads are waited for on a worker, never on the main thread.
    std::thread([urls, names, done = std::move(done)] {
        // Belongs to the worker; the copies captured by the main-thread callbacks outlive it.
        RenameResult result;
        RenameJournal::Moves plan;
        // Stops at the shorter list, so a URL without a name does not enter the noted plan.
        for (qsizetype i = 0; i < urls.size() && i < names.size(); ++i) {
            const QString from = localPathOf(urls[i]);
            plan.emplace_back(from, QFileInfo(from).path() + "/" + names[i]);
        }
        RenameJournal journal;
        // begin writes its reason straight into result.error, so the result is ready to hand over
        // as a failure with nothing moved.
        if (!plan.empty() && !journal.begin(plan, &result.error)) {
            logf("Rename stopped: %s", qPrintable(result.error));
            if (done) platform::runOnMain([done, result] { done(result); });
            return;
        }
        std::vector<std::pair<QString, QString>> moved;
        // The empty-error test ends the loop at the first failure that counts, before the next
        // file is touched.
        for (qsizetype i = 0; i < urls.size() && result.error.isEmpty(); ++i) {
            const QString from = localPathOf(urls[i]);
            const QString oldName = QFileInfo(from).fileName();
            const QString newName = i < names.size() ? names[i] : QString();
            // The callback uses this loop's locals by reference. That works because
            // renameICloudFileAtURL calls it before returning on each of its paths; a later call
            // would find them gone.
            renameICloudFileAtURL(urls[i], newName, [&](bool success, const Error& error) {
                if (success) {
                    logf("Renamed %s file %ld/%lu", qPrintable(oldName), long(i + 1), (unsigned long)urls.size());
                    moved.emplace_back(from, QFileInfo(from).path() + "/" + newName);
                    return;
                }
                logf("Failed to rename %s file %ld/%lu: %s", qPrintable(oldName), long(i + 1),
                     (unsigned long)urls.size(), qPrintable(error.localizedDescription));
                // A candidate that is not there is passed over; anything else ends the rename.
                if (error.code != 404) result.error = oldName + ": " + error.localizedDescription;
            });
        }
        // At least one move is needed for success. If each candidate was passed over with 404,
        // error is still empty and the other branch supplies the reason.
        if (result.error.isEmpty() && !moved.empty()) {
            logf("All files renamed successfully.");
            result.ok = true;
            result.renamed = int(moved.size());
        } else {
            if (result.error.isEmpty()) result.error = QStringLiteral("no file of the record was found");
            result.notRestored = renameBack(moved);
            // As in the local rename, counts the files that could not be given their old name
            // back.
            result.renamed = int(result.notRestored.size());
            logf("Rename stopped: %s; %ld of %ld files renamed back", qPrintable(result.error),
                 long(moved.size() - size_t(result.notRestored.size())), long(moved.size()));
        }
        if (done) platform::runOnMain([done, result] { done(result); });
    }).detach();
}

void DropBoxHelper::renameICloudFileAtURL(const QString& url, const QString& newName, RenameCompletion completion) {
    if (!completion) completion = [](bool, const Error&) {};
    const QString path = localPathOf(url);
    const QString bare = dropbox_detail::bareComponent(newName);
    // Checked before the name, so an absent file answers 404, the one code
    // renameMultipleICloudFiles passes over.
    if (!UbiquityContainer::itemExists(path)) {
        completion(false, customError(404, "File not found"));
        return;
    }
    if (bare.isNull()) {
        completion(false, fileError("not a file name: " + newName));
        return;
    }
    const QString ext = QFileInfo(path).suffix();
    // These three types do not wait for a download: without a regular file at the path they fail
    // with 500, which ends a rename of several files.
    if (ext == "dtf" || ext == "drv" || ext == "ddr") {
        // The document route: the document opens only when its file is here, and its close
        // never saves, so a binary .drv or .ddr file moves untouched.
        if (!QFileInfo(path).isFile()) {
            logf("Failed to open the document: %s", qPrintable(url));
            completion(false, customError(500, "Failed to open the document"));
            return;
        }
        QString error;
        if (UbiquityContainer::moveItem(path, QFileInfo(path).path() + "/" + bare, &error)) {
            logf("Document renamed successfully.");
            completion(true, Error{});
        } else {
            logf("Error renaming document: %s", qPrintable(error));
            completion(false, fileError(error));
        }
        return;
    }
    // This can block for about half a minute during a download, so callers should be on a worker
    // thread.
    renameUbiquitous(path, bare, completion);
}

// Renames by saving under the new path and then deleting the old file. The steps are chained
// through completions, so the old file is deleted only after the new one was saved; a failed open
// or save leaves it in place.
void DropBoxHelper::renameiCloudFile(const QString& url, const QString& newURL) {
    auto doc = std::make_shared<ArrayFileDoc>(localPathOf(url));
    const QString oldPath = localPathOf(url);
    const QString newPath = localPathOf(newURL);
    // Capturing doc in the callbacks keeps it alive from one step to the next.
    doc->openWithCompletion([doc, oldPath, newPath](bool opened) {
        if (!opened) return;
        doc->saveToURL(newPath, platform::Document::SaveOperation::ForCreating, [doc, oldPath, newPath](bool saved) {
            if (!saved) return;
            logf("Doc saved to %s", qPrintable(newPath));
            doc->closeWithCompletion([oldPath](bool) {
                QThreadPool::globalInstance()->start([oldPath] {
                    UbiquityContainer::coordinateWritingItemForDeleting(oldPath, [](const QString& p) {
                        UbiquityContainer::removeItem(p);
                    });
                    logf("Doc deleted at %s", qPrintable(oldPath));
                });
            });
        });
    });
}

// Takes effect for waits that start later. A default-made RenameClock brings back the real clock
// and sleep.
void DropBoxHelper::setRenameClock(RenameClock clock) {
    std::lock_guard<std::mutex> guard(clockLock);
    installedClock = std::move(clock);
}

bool DropBoxHelper::deleteFileAtPath(const QString& path) {
    // A null path names nothing to delete and counts as done.
    if (path.isNull()) return true;
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage()) return false;
        const QFileInfo info(path);
        // isDir() follows links, so the second test makes a link to a folder be removed as a link,
        // without emptying the folder it points to.
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        // True says that the removal was tried; its result is not passed on.
        return true;
    }
    // Only the last two components and the class are taken from path: "/x/public/Tones/a.hdr"
    // gives file "a.hdr" in folder "Tones". The container folder is then looked up afresh.
    const QFileInfo info(QDir::cleanPath(path));
    const QString fileName = info.fileName();
    const QString folder = QFileInfo(info.path()).fileName();
    const QString cls = isFilepathPublic(path) ? "public" : "internal";
    rootDirectoryForICloudSubpath(folder, cls, [fileName](const QString& dir) {
        if (dir.isNull()) {
            logf("  Could not retrieve a ubiquityURL");
            return;
        }
        const QString target = dir + "/" + fileName;
        UbiquityContainer::startDownloadingUbiquitousItem(target);  // failures are ignored
        QThreadPool::globalInstance()->start([target] {
            logf(" deleting:  ubiquityURL = %s", qPrintable(target));
            UbiquityContainer::removeItem(target);
        });
    });
    // Returned before the worker has removed anything; a later failure does not reach the caller.
    return true;
}

// Acts only in iCloud mode. Only record files go, and the folder itself only if that leaves it
// empty. The work runs on a pool thread, so true does not mean it has finished.
bool DropBoxHelper::deleteFolder(const QString& folder, const QString& className) {
    if (!dropbox_detail::isICloudMode()) return true;
    // An empty folder name is turned into a null URL so that it cannot stand for the whole class
    // folder.
    const QString url = folder.isEmpty() ? QString() : URLforiCloudSubpath(folder, className, QString());
    if (url.isNull()) {
        logf("  Could not retrieve a ubiquityURL");
        return true;
    }
    QThreadPool::globalInstance()->start([url] {
        UbiquityContainer::coordinateWritingItemForDeleting(url, [](const QString& p) { removeRecords(p, true); });
    });
    return true;
}

bool DropBoxHelper::deleteAllFilesForCurrentType() {
    const QString folder = dropbox_detail::bareComponent(SaveRecallFileTypeTable::docFolderForCurrentType());
    if (folder.isNull()) return false;  // would name the whole document folder
    if (dropbox_detail::isICloudMode()) {
        // Both classes are cleared because a record may have files in each; the two removals are
        // queued separately.
        deleteFolder(folder, "internal");
        deleteFolder(folder, "public");
        return true;
    }
    if (dropbox_detail::noLocalStorage()) return true;
    bool ok = true;
    for (const QString& path : {documentsDirectory() + "/" + folder, documentsDirectory() + "/public/" + folder}) {
        logf("Deleting:%s", qPrintable(path));
        // removeRecords stands before && so that the public folder is still cleared when the first
        // one had a failure.
        ok = removeRecords(path, false) && ok;
    }
    return ok;
}

// Answers how many files were renamed; one that could not be moved is left as it was and not
// counted. newExtension comes without a dot.
int32_t DropBoxHelper::renameAllPrivateBinFiles(const QString& folder, const QString& newExtension) {
    const QString bare = dropbox_detail::bareComponent(folder);
    if (bare.isNull()) return 0;
    const QDir dir(documentsDirectory() + "/" + bare);
    if (!dir.exists()) return 0;
    int32_t count = 0;
    // The list is taken before the first move, so files renamed by the loop are not visited again.
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : entries) {
        if (!name.endsWith(".bin", Qt::CaseSensitive)) continue;
        // chopped(4) takes off ".bin": with "dat", "rec.bin" becomes "rec.dat".
        const QString target = name.chopped(4) + "." + newExtension;
        // The move itself refuses an existing target, so a file that appears meanwhile is
        // never replaced.
        if (UbiquityContainer::moveItem(dir.filePath(name), dir.filePath(target))) ++count;
    }
    return count;
}

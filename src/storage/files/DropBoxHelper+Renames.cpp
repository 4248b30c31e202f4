// Renames and deletes of records, locally and in the container, and the start-up extension
// migration.
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>
#include <QUrl>

#include "core/hub/FileNames.h"
#include "core/hub/SharedState.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"

using platform::logf;
using platform::UbiquityContainer;

namespace {

using Error = DropBoxHelper::Error;

Error customError(int code, const QString& text) { return Error{StorageDocument::kErrorDomain, code, text}; }
Error fileError(const QString& text) { return Error{"NSCocoaErrorDomain", 512, text}; }

std::mutex clockLock;
DropBoxHelper::RenameClock installedClock;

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

// The base name of a file: its name less the last extension.
QString baseOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf('.');
    return dot <= 0 ? name : name.left(dot);
}

// The other folder of a record: D/public/<X> for D/<X> and the reverse.
QString otherRecordFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    const QFileInfo info(clean);
    const QString parent = info.path();
    if (QFileInfo(parent).fileName() == "public") return QFileInfo(parent).path() + "/" + info.fileName();
    return parent + "/public/" + info.fileName();
}

// The extensions of a record's files; only these are removed by a delete-all.
const QSet<QString>& recordExtensions() {
    static const QSet<QString> exts{"hdr", "bin", "dat", "drv", "ddr", "dtf", "png",
                                    "txt", "log", "wav", "caf", "m4a", "mp4", "mov"};
    return exts;
}

bool isRecordFile(const QString& name) {
    if (name.startsWith('.') || FileNames::isReservedCalibrationName(name)) return false;
    return recordExtensions().contains(QFileInfo(name).suffix());
}

// Removes the record files of a folder and the folder when it is left empty. Container
// placeholders stand for their items. Answers whether every removal worked.
bool removeRecords(const QString& folder, bool inContainer) {
    QDir dir(folder);
    if (!dir.exists()) return true;
    bool ok = true;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        QString name = entry;
        if (inContainer && entry.startsWith('.')) {
            name = UbiquityContainer::nameForPlaceholder(entry);
            if (name.isEmpty()) continue;
        }
        if (!isRecordFile(name)) continue;
        const QString path = dir.filePath(name);
        if (inContainer ? !UbiquityContainer::removeItem(path) : !QFile::remove(path)) ok = false;
    }
    if (dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        ok = QDir().rmdir(folder) && ok;
    return ok;
}

// The download wait and move of one container file (steps 3 to 6).
void renameUbiquitous(const QString& path, const QString& newName, const DropBoxHelper::RenameCompletion& completion) {
    const QString target = QFileInfo(path).path() + "/" + newName;
    if (UbiquityContainer::isUbiquitousItem(path)) {
        bool ok = false;
        auto status = UbiquityContainer::downloadingStatus(path, &ok);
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
            const DropBoxHelper::RenameClock clock = renameClock();
            const double started = clock.now();
            for (;;) {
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

bool DropBoxHelper::renameFilesInFolder(const QString& folder, const QString& oldBase, const QString& newBase) {
    if (dropbox_detail::isICloudMode()) {
        renameFilesInICloudFolder(folder, oldBase, newBase);
        return true;
    }
    return renameFilesInLocalFolder(folder, oldBase, newBase);
}

bool DropBoxHelper::renameFilesInLocalFolder(const QString& folder, const QString& oldBase, const QString& newBase) {
    const QDir dir(folder);
    if (!dir.exists()) {
        logf("Error fetching files: %s", qPrintable(QString("no folder %1").arg(folder)));
        return false;
    }
    if (dropbox_detail::bareComponent(newBase).isNull() || newBase.contains('.')) {
        logf("Error renaming file %s: %s", qPrintable(oldBase), "not a base name");
        return false;
    }
    // A record moves as a whole or not at all: the targets of this folder and of the
    // record's other folder (renamed by the next call) are checked before anything moves.
    for (const QString& f : {folder, otherRecordFolder(folder)}) {
        const QDir d(f);
        for (const QString& entry : d.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (baseOf(entry) != oldBase || newBase == oldBase) continue;
            const QString target = d.filePath(newBase + entry.mid(oldBase.size()));
            if (QFileInfo::exists(target)) {
                logf("Error renaming file %s: %s exists", qPrintable(entry), qPrintable(target));
                return false;
            }
        }
    }
    bool ok = true;
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (baseOf(entry) != oldBase) continue;
        const QString ext = entry.mid(oldBase.size() + 1);
        const QString newName = QString("%1.%2").arg(newBase, ext);
        QString error;
        if (UbiquityContainer::moveItem(dir.filePath(entry), dir.filePath(newName), &error)) {
            logf("Renamed %s to %s", qPrintable(entry), qPrintable(newName));
        } else {
            logf("Error renaming file %s: %s", qPrintable(entry), qPrintable(error));
            ok = false;
        }
    }
    return ok;
}

void DropBoxHelper::renameFilesInICloudFolder(const QString& folder, const QString& oldBase, const QString& newBase) {
    QStringList urls;
    QStringList names;
    for (const char* ext : {"txt", "log", "png"}) addFileToPathArray(urls, names, folder, oldBase, newBase, ext);
    const QString internal = pathByReplacingPathComponent(folder, "public", "internal");
    for (const char* ext : {"hdr", "dat", "dtf", "ddr", "drv"})
        addFileToPathArray(urls, names, internal, oldBase, newBase, ext);
    logf("---Starting rename for %s", qPrintable(names.join(", ")));
    renameMultipleICloudFiles(urls, names);
}

void DropBoxHelper::addFileToPathArray(QStringList& urls, QStringList& names, const QString& folder,
                                       const QString& oldBase, const QString& newBase, const QString& ext) {
    urls << QUrl::fromLocalFile(folder + "/" + oldBase + "." + ext).toString();
    names << newBase + "." + ext;
}

void DropBoxHelper::renameMultipleICloudFiles(const QStringList& urls, const QStringList& names,
                                              std::function<void()> done) {
    // The downloads are waited for on a worker, never on the main thread.
    std::thread([urls, names, done = std::move(done)] {
        for (qsizetype i = 0; i < urls.size(); ++i) {
            const QString oldName = QFileInfo(localPathOf(urls[i])).fileName();
            renameICloudFileAtURL(urls[i], i < names.size() ? names[i] : QString(),
                                  [&](bool success, const Error& error) {
                                      if (success)
                                          logf("Renamed %s file %ld/%lu", qPrintable(oldName), long(i + 1),
                                               (unsigned long)urls.size());
                                      else
                                          logf("Failed to rename %s file %ld/%lu: %s", qPrintable(oldName),
                                               long(i + 1), (unsigned long)urls.size(),
                                               qPrintable(error.localizedDescription));
                                  });
        }
        logf("All files renamed successfully.");
        if (done) platform::runOnMain(done);
    }).detach();
}

void DropBoxHelper::renameICloudFileAtURL(const QString& url, const QString& newName, RenameCompletion completion) {
    if (!completion) completion = [](bool, const Error&) {};
    const QString path = localPathOf(url);
    const QString bare = dropbox_detail::bareComponent(newName);
    if (!UbiquityContainer::itemExists(path)) {
        completion(false, customError(404, "File not found"));
        return;
    }
    if (bare.isNull()) {
        completion(false, fileError("not a file name: " + newName));
        return;
    }
    const QString ext = QFileInfo(path).suffix();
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
    renameUbiquitous(path, bare, completion);
}

void DropBoxHelper::renameiCloudFile(const QString& url, const QString& newURL) {
    auto doc = std::make_shared<ArrayFileDoc>(localPathOf(url));
    const QString oldPath = localPathOf(url);
    const QString newPath = localPathOf(newURL);
    doc->openWithCompletion([doc, oldPath, newPath](bool opened) {
        if (!opened) return;
        doc->saveToURL(newPath, platform::Document::SaveOperation::ForCreating, [doc, oldPath, newPath](bool saved) {
            if (!saved) return;
            logf("Doc saved to %s", qPrintable(newPath));
            doc->closeWithCompletion([oldPath](bool) {
                QThreadPool::globalInstance()->start([oldPath] {
                    UbiquityContainer::coordinateWritingItemForDeleting(
                        oldPath, [](const QString& p) { UbiquityContainer::removeItem(p); });
                    logf("Doc deleted at %s", qPrintable(oldPath));
                });
            });
        });
    });
}

void DropBoxHelper::setRenameClock(RenameClock clock) {
    std::lock_guard<std::mutex> guard(clockLock);
    installedClock = std::move(clock);
}

bool DropBoxHelper::deleteFileAtPath(const QString& path) {
    if (path.isNull()) return true;
    if (!dropbox_detail::isICloudMode()) {
        if (dropbox_detail::noLocalStorage()) return false;
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
        return true;
    }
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
    return true;
}

bool DropBoxHelper::deleteFolder(const QString& folder, const QString& className) {
    if (!dropbox_detail::isICloudMode()) return true;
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
        deleteFolder(folder, "internal");
        deleteFolder(folder, "public");
        return true;
    }
    if (dropbox_detail::noLocalStorage()) return true;
    bool ok = true;
    for (const QString& path : {documentsDirectory() + "/" + folder, documentsDirectory() + "/public/" + folder}) {
        logf("Deleting:%s", qPrintable(path));
        ok = removeRecords(path, false) && ok;
    }
    return ok;
}

int32_t DropBoxHelper::renameAllPrivateBinFiles(const QString& folder, const QString& newExtension) {
    const QString bare = dropbox_detail::bareComponent(folder);
    if (bare.isNull()) return 0;
    const QDir dir(documentsDirectory() + "/" + bare);
    if (!dir.exists()) return 0;
    int32_t count = 0;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : entries) {
        if (!name.endsWith(".bin", Qt::CaseSensitive)) continue;
        const QString target = name.chopped(4) + "." + newExtension;
        // The move itself refuses an existing target, so a file that appears meanwhile is
        // never replaced.
        if (UbiquityContainer::moveItem(dir.filePath(name), dir.filePath(target))) ++count;
    }
    return count;
}

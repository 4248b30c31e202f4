#include "storage/files/DropBoxHelper.h"

#include <atomic>

#include <QDir>
#include <QFileInfo>
#include <QThreadPool>
#include <QVariantMap>

#include "core/hub/SharedState.h"
#include "platform/DataFolder.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UbiquityContainer.h"
#include "storage/files/SaveRecallFileType.h"

namespace {

// C, published once. The string is never changed or freed after publication, so any thread
// may read it without a lock.
std::atomic<const QString*> publishedDocumentsURL{nullptr};

const QString* resolveDocumentsURL() {
    if (const QString* known = publishedDocumentsURL.load(std::memory_order_acquire)) return known;
    const QString container = platform::UbiquityContainer::URLForUbiquityContainerIdentifier(
        platform::UbiquityContainer::containerIdentifier());
    if (container.isEmpty()) return nullptr;
    auto* url = new QString(QDir::cleanPath(container + "/Documents"));
    const QString* expected = nullptr;
    if (!publishedDocumentsURL.compare_exchange_strong(expected, url, std::memory_order_acq_rel)) {
        delete url;
        return expected;
    }
    return url;
}

// The platform's whitespace set without line breaks: blanks and tabs.
bool isBlank(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

QString trimBlanks(const QString& s) {
    qsizetype start = 0;
    qsizetype end = s.size();
    while (start < end && isBlank(s[start])) ++start;
    while (end > start && isBlank(s[end - 1])) --end;
    return s.mid(start, end - start);
}

QString joinPath(const QString& base, const QString& folder, const QString& file) {
    return folder.isEmpty() ? base + "/" + file : base + "/" + folder + "/" + file;
}

bool makeFolderIfMissing(const QString& path, const char* logFormat, const QString& logArgument) {
    if (QFileInfo::exists(path)) return false;
    platform::logf(logFormat, qPrintable(logArgument));
    QDir().mkpath(path);  // a failure shows in the later file operation
    return true;
}

void postMoveEnded(const QString& destination) {
    platform::NotificationCenter::defaultCenter().post(
        DropBoxHelper::kLocalFileCopiedToICloud, nullptr,
        QVariantMap{{DropBoxHelper::kDestinationPathKey, destination}});
}

}  // namespace

QString DropBoxHelper::documentsDirectory() { return platform::documentsDir(); }

QString DropBoxHelper::pathForFile(const QString& name, const QString& type, bool mayBeNew) {
    if (name.isNull()) return {};
    const QString trimmed = trimBlanks(name);
    if (dropboxModeBits.load(std::memory_order_relaxed) & DropboxNoLocalStorage) return {};
    const QString path = joinPath(documentsDirectory(), SaveRecallFileTypeTable::docFolderForCurrentType(),
                                  trimmed + type);
    if (mayBeNew || QFileInfo::exists(path)) return path;
    return {};
}

QString DropBoxHelper::pathForPublicFile(const QString& name, const QString& subpath,
                                         const QString& type, bool mayBeNew) {
    if (name.isNull()) return {};
    const QString trimmed = trimBlanks(name);
    if (dropboxModeBits.load(std::memory_order_relaxed) & DropboxNoLocalStorage) return {};
    if (type.isNull()) {
        platform::logf("Got nil publicFilePath");
        return {};
    }
    const QString folder = subpath.isNull() ? SaveRecallFileTypeTable::docFolderForCurrentType() : subpath;
    const QString path = joinPath(documentsDirectory() + "/public", folder, trimmed + type);
    if (mayBeNew || QFileInfo::exists(path)) return path;
    return {};
}

QString DropBoxHelper::pathForPublicFile(const QString& name, const QString& type, bool mayBeNew) {
    return pathForPublicFile(name, QString(), type, mayBeNew);
}

bool DropBoxHelper::isFilepathPublic(const QString& path) {
    const QStringList parts = QDir::cleanPath(path).split('/', Qt::SkipEmptyParts);
    return parts.size() >= 3 && parts[parts.size() - 3] == "public";
}

QString DropBoxHelper::iCloudDocumentsURL() {
    const QString* url = publishedDocumentsURL.load(std::memory_order_acquire);
    return url ? *url : QString();
}

void DropBoxHelper::initializeiCloudAccess(std::function<void(bool)> completion) {
    QThreadPool::globalInstance()->start([completion = std::move(completion)] {
        const bool available = resolveDocumentsURL() != nullptr;
        platform::runOnMain([available, completion] {
            if (!available) platform::logf("iCloud not available");
            if (completion) completion(available);
        });
    });
}

QString DropBoxHelper::URLforiCloudSubpath(const QString& subpath, const QString& className,
                                           const QString& filename) {
    QString url = iCloudDocumentsURL();
    if (url.isNull()) return {};
    for (const QString& part : {className, subpath, filename})
        if (!part.isEmpty()) url += "/" + part;
    return url;
}

void DropBoxHelper::rootDirectoryForICloudSubpath(const QString& subpath, const QString& className,
                                                  std::function<void(const QString&)> completion) {
    if (!resolveDocumentsURL()) {
        platform::logf("------>No iCloud!");
        return;
    }
    // The type is taken now, so a module switching types later does not redirect this call.
    const SaveRecallFileType type = currentFileType.load(std::memory_order_relaxed);
    QThreadPool::globalInstance()->start([subpath, className, type, completion = std::move(completion)] {
        QString folder;
        const QString root = DropBoxHelper::iCloudDocumentsURL();
        if (!root.isNull()) {
            makeFolderIfMissing(root, "  Create directory %s", root);
            const QString classFolder = root + "/" + className;
            makeFolderIfMissing(classFolder, "  Create class directory %s", className);
            if (!subpath.isNull()) {
                folder = classFolder + "/" + subpath;
                makeFolderIfMissing(folder, "  Create subpath directory %s", subpath);
            } else if (type != 0) {
                const QString typeFolder = SaveRecallFileTypeTable::folderForType(type);
                folder = joinPath(root, className, typeFolder);
                if (!typeFolder.isEmpty())
                    makeFolderIfMissing(folder, "  Create filetype directory %s", typeFolder);
            } else {
                folder = classFolder;
            }
            folder = QDir::cleanPath(folder);
        }
        platform::runOnMain([folder, completion] {
            if (completion) completion(folder);
        });
    });
}

void DropBoxHelper::copyLocalFileToiCloud(const QString& localPath, const QString& subpath,
                                          const QString& className) {
    rootDirectoryForICloudSubpath(subpath, className, [localPath](const QString& folder) {
        if (folder.isNull()) {
            platform::logf("  Could not retrieve a ubiquityURL");
            return;
        }
        const QString fileName = QFileInfo(localPath).fileName();
        const QString destination = fileName.isEmpty() ? QString() : folder + "/" + fileName;
        QThreadPool::globalInstance()->start([localPath, destination] {
            QString error;
            if (destination.isEmpty()) {
                error = QString("no file name in %1").arg(localPath);
            } else {
                // The item already there is replaced only by a complete copy of an existing
                // source; a missing source leaves it alone.
                platform::UbiquityContainer::coordinateWritingItemForDeleting(
                    destination, [&](const QString& target) {
                        if (!QFileInfo(localPath).isFile())
                            error = QString("no file at %1").arg(localPath);
                        else
                            platform::UbiquityContainer::replaceUbiquitousItem(localPath, target, &error);
                    });
            }
            if (!error.isEmpty()) platform::logf("  Error occurred: %s", qPrintable(error));
            postMoveEnded(destination);
        });
    });
}

void DropBoxHelper::copyLocalFileToiCloud(const QString& localPath, const QString& subpath) {
    copyLocalFileToiCloud(localPath, subpath, "public");
}

void DropBoxHelper::copyLocalFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath) {
    if (iCloudStorageMode.load(std::memory_order_relaxed) == 0) return;
    copyLocalFileToiCloud(localPath,
                          subpath.isNull() ? SaveRecallFileTypeTable::docFolderForCurrentType() : subpath,
                          "public");
}

int32_t DropBoxHelper::filesInFolder(const QString& folder) {
    importFilesFrom(folder, QString(), QString());
    return 0;
}

void DropBoxHelper::importFilesFrom(const QString&, const QString&, const QString&) {
    if (iCloudStorageMode.load(std::memory_order_relaxed) != 0) return;
    platform::NotificationCenter::defaultCenter().post(QString::fromLatin1(kFilesCopiedToFolder));
}

int32_t DropBoxHelper::renameAllPrivateBinFiles(const QString& folder, const QString& newExtension) {
    const QDir dir(documentsDirectory() + "/" + folder);
    if (!dir.exists()) return 0;
    int32_t count = 0;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : entries) {
        if (!name.endsWith(".bin", Qt::CaseSensitive)) continue;
        const QString target = name.chopped(4) + "." + newExtension;
        // The move itself refuses an existing target, so a file that appears meanwhile is
        // never replaced.
        if (platform::UbiquityContainer::moveItem(dir.filePath(name), dir.filePath(target))) ++count;
    }
    return count;
}

void DropBoxHelper::resetICloudDocumentsURLForTesting() {
    // Readers may still hold the old string; it is left in place.
    publishedDocumentsURL.store(nullptr, std::memory_order_release);
}

// Moves of local files into the container.
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include "core/hub/SharedState.h"
#include "platform/Log.h"
#include "platform/ui/ShareSheet.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/DropBoxHelperPrivate.h"
#include "storage/files/SaveRecallFileType.h"

using platform::logf;

namespace {

// The notice says only that the move has ended, not that it worked: it is posted after a failed
// move as well. The destination is null when no container folder was found or the local path has
// no file name.
void postMoveEnded(const QString& destination) {
    dropbox_detail::post(DropBoxHelper::kLocalFileCopiedToICloud,
                         QVariantMap{{DropBoxHelper::kDestinationPathKey, destination}});
}

// Replace goes through replaceUbiquitousItem, NoReplace through setUbiquitous; the rest of the
// move is the same for both.
enum class MoveKind { Replace, NoReplace };

// Resolves the folder through a callback, then does the file work on a pool thread. Each way out
// posts the ended notice once, so an observer waiting for it is released on failure too. Example:
// "/tmp/a.txt" with folder F is moved to F/a.txt.
void moveIntoContainer(const QString& localPath, const QString& subpath, const QString& className, MoveKind kind) {
    DropBoxHelper::rootDirectoryForICloudSubpath(subpath, className, [localPath, kind](const QString& folder) {
        const QString fileName = QFileInfo(localPath).fileName();
        if (folder.isNull()) {
            logf("  Could not retrieve a ubiquityURL");
            // Waiting callers learn that this move has ended too.
            QThreadPool::globalInstance()->start([] { postMoveEnded(QString()); });
            return;
        }
        // A path such as "/tmp/x/" has an empty file name. Without this test the destination would
        // be the folder itself, and the replace would be aimed at it.
        const QString destination = fileName.isEmpty() ? QString() : folder + "/" + fileName;
        QThreadPool::globalInstance()->start([localPath, destination, kind] {
            // The coordinated block fills this through a reference, so that block has to finish
            // before the coordinating call returns; the value is read right after it.
            QString error;
            if (destination.isEmpty()) {
                error = QString("no file name in %1").arg(localPath);
            } else {
                // The item already there is replaced only by a complete copy of an existing
                // source; a missing source leaves it alone.
                platform::UbiquityContainer::coordinateWritingItemForDeleting(destination, [&](const QString& target) {
                    if (!QFileInfo(localPath).isFile())
                        error = QString("no file at %1").arg(localPath);
                    else if (kind == MoveKind::Replace)
                        platform::UbiquityContainer::replaceUbiquitousItem(localPath, target, &error);
                    else
                        platform::UbiquityContainer::setUbiquitous(localPath, target, &error);
                });
            }
            if (!error.isEmpty()) logf("  Error occurred: %s", qPrintable(error));
            postMoveEnded(destination);
        });
    });
}

QString localPathOfURL(const QString& url) {
    const QUrl u(url);
    return u.isLocalFile() ? u.toLocalFile() : url;
}

}  // namespace

void DropBoxHelper::copyLocalFileToiCloud(const QString& localPath, const QString& subpath, const QString& className) {
    moveIntoContainer(localPath, subpath, className, MoveKind::Replace);
}

void DropBoxHelper::copyLocalFileToiCloud(const QString& localPath, const QString& subpath) {
    copyLocalFileToiCloud(localPath, subpath, "public");
}

void DropBoxHelper::copyLocalFileUrlToiCloud(const QString& localURL, const QString& subpath) {
    copyLocalFileToiCloud(localPathOfURL(localURL), subpath, "public");
}

void DropBoxHelper::copyLocalFileToiCloudNoDelete(const QString& localPath, const QString& subpath,
                                                  const QString& className) {
    moveIntoContainer(localPath, subpath, className, MoveKind::NoReplace);
}

// Unlike moveIntoContainer, this uses the "internal" class, moves the file directly in the folder
// callback without a pool thread, and posts no ended notice.
void DropBoxHelper::copyLocalBinFileToiCloud(const QString& localPath, const QString& subpath) {
    rootDirectoryForICloudSubpath(subpath, "internal", [localPath](const QString& folder) {
        if (folder.isNull()) {
            logf("  Could not retrieve a ubiquityURL");
            return;
        }
        QString error;
        if (!platform::UbiquityContainer::setUbiquitous(localPath, folder + "/" + QFileInfo(localPath).fileName(),
                                                        &error))
            logf("  Error occurred: %s", qPrintable(error));
    });
}

// Does nothing outside iCloud mode. A null subpath selects the current type's folder; an empty but
// non-null one is passed on as it is.
void DropBoxHelper::copyLocalFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath) {
    if (!dropbox_detail::isICloudMode()) return;
    copyLocalFileToiCloud(localPath, subpath.isNull() ? SaveRecallFileTypeTable::docFolderForCurrentType() : subpath);
}

void DropBoxHelper::copyLocalImageFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath) {
    if (!dropbox_detail::isICloudMode()) return;
    copyLocalFileToiCloud(localPath, subpath);
}

// Needs both iCloud mode and the audio bit in dropboxModeBits, which is read anew on each call.
void DropBoxHelper::copyLocalAudioFileToDropboxFromLocalpath(const QString& localPath, const QString& subpath) {
    if (!dropbox_detail::isICloudMode() || !(dropboxModeBits.load() & DropboxCopyAudioFiles)) return;
    copyLocalFileToiCloud(localPath, subpath);
}

// Goes through the path variant so that the same two conditions apply.
void DropBoxHelper::copyLocalAudioFileToDropboxFromLocalURL(const QString& localURL, const QString& subpath) {
    copyLocalAudioFileToDropboxFromLocalpath(localPathOfURL(localURL), subpath);
}

void DropBoxHelper::shareFileAtPath(const QString& path, platform::ViewController* from) {
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        logf("File does not exist at path: %s", qPrintable(path));
        return;
    }
    platform::ShareSheet::exportCopy(path, from);
}

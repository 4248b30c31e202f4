/*
 * Passes a downloaded file on according to the storage mode, then lets the caller put a local copy
 * back. In container mode start() copies the file aside, registers an observer and requests the
 * move; the matching notification runs the callback, after which restoreKeptCopy() can rename the
 * copy into place. The mode is remembered at the start, so a later change of setting does not
 * affect the restore.
 */
#include "audio/calibration/DownloadedCalFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QFile>
#include <QFileInfo>

#include "audio/AudioServices.h"
#include "audio/calibration/Calibrations.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/ContainerMoveNotice.h"
#include "platform/files/DataFolder.h"

using platform::logf;

bool DownloadedCalFile::mayReplace(const QString& path) {
    const QFileInfo fi(path);
    if (fi.absolutePath() != QFileInfo(Calibrations::calPath()).absoluteFilePath()) return false;
    // isFile() follows links, so a link to a file has to be excluded separately.
    return !fi.exists() || (fi.isFile() && !fi.isSymLink());
}

// Drops the pending callback without running it; harmless when nothing is awaited. The observer
// captures this object, so it must be removed before the object goes.
void DownloadedCalFile::stopWaiting() {
    if (moveToken_) platform::NotificationCenter::defaultCenter().removeObserver(moveToken_);
    moveToken_ = 0;
}

void DownloadedCalFile::start(const QString& path, std::function<void()> done) {
    copyMode_ = platform::iCloudStorageMode != 0;
    if (!copyMode_) {
        AudioServices::copyFileToDropbox(path, QStringLiteral("calibration"));
        done();
        return;
    }
    // Same folder as the file, so the later rename stays within one file system.
    const QString temp = QFileInfo(path).absolutePath() + "/" + kTempCalName;
    // The kept copy replaces an earlier one only once it is whole.
    QString error;
    if (!mayReplace(temp) || !platform::AtomicFile::copyFile(path, temp, &error))
        logf(" ** ERR:fileMgr copy %s to %s err 1:%s", qPrintable(path), qPrintable(temp), qPrintable(error));
    if (!QFileInfo::exists(path)) {
        logf(" **ERR:(startCopyDownloadFileToCloud) file does not exst: %s", qPrintable(path));
        done();
        return;
    }
    if (AudioServices::iCloudURL().isNull()) {
        // No container: no move is reported, so the handling goes on here.
        AudioServices::copyFileToICloud(path, QStringLiteral("calibration"), QStringLiteral("public"));
        done();
        return;
    }
    // The handling goes on when this file's own move has ended.
    stopWaiting();
    const QString fileName = QFileInfo(path).fileName();
    moveToken_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kLocalFileCopiedToICloudNotification,
        [this, fileName, done = std::move(done)](const platform::Notification& n) {
            const QString dest = n.userInfo.value(platform::kContainerMoveDestinationPathKey).toString();
            // The notification reports moves of other files too; only the file name is compared.
            if (QFileInfo(dest).fileName() != fileName) return;
            const std::function<void()> then = done;  // removing the observer may end this lambda
            // Ends the wait before the callback runs, so a new start() made from it keeps its own
            // observer.
            stopWaiting();
            then();
        });
    // Requested after the observer is registered, so that a move reported at once is not missed.
    AudioServices::copyFileToICloud(path, QStringLiteral("calibration"), QStringLiteral("public"));
}

void DownloadedCalFile::restoreKeptCopy(const QString& path) const {
    if (!copyMode_) return;
    const QString temp = QFileInfo(path).absolutePath() + "/" + kTempCalName;
    if (QFileInfo::exists(temp) && mayReplace(temp) && mayReplace(path)) {
        // One rename over the name: the file is never absent on the way.
        if (::rename(QFile::encodeName(temp).constData(), QFile::encodeName(path).constData()) != 0)
            logf(" ** ERR:fileMgr from %s to %s err 2:%s", qPrintable(temp), qPrintable(path), std::strerror(errno));
    }
}

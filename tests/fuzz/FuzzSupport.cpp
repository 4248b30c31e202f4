/*
 * Gives the harnesses one process-wide set-up, made on the first request for the data folder, and
 * the file helpers that put an input on disk and clear a folder between inputs.
 */
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app/Subsystems.h"
#include "platform/files/DataFolder.h"
#include "platform/Log.h"
#include "storage/files/AmazonClientManager.h"

namespace fuzz {

QString dataFolder() {
    // The static runs the set-up once and the folder object is never deleted, so files written for
    // one input are still there for the next.
    static QTemporaryDir* dir = [] {
        auto* d = new QTemporaryDir;
        platform::setDataDir(d->path());
        platform::setLogEcho(false);
        connectSubsystems();  // as the program does first
        AmazonClientManager::setConnectivityCheck([] { return false; });
        return d;
    }();
    return dir->path();
}

bool writeInput(const QString& path, const uint8_t* data, size_t size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

void emptyFolder(const QString& folder) {
    QDir dir(folder);
    for (const QString& n : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QFileInfo info(dir.filePath(n));
        // isDir() follows links, so without the second test a link to a folder would have its
        // target's contents removed.
        if (info.isDir() && !info.isSymLink())
            QDir(info.filePath()).removeRecursively();
        else
            QFile::remove(info.filePath());
    }
}

}  // namespace fuzz

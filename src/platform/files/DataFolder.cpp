/*
 * Keeps the data folder's path in one mutex-guarded string, worked out on first request unless set
 * before, and builds the other paths from it.
 */
#include "platform/files/DataFolder.h"

#include <mutex>

#include <QDir>
#include <QStandardPaths>

namespace platform {
namespace {
std::mutex dirMutex;
QString dir;
}  // namespace

void setDataDir(const QString& path) {
    std::lock_guard<std::mutex> lock(dirMutex);
    // Made absolute now, so a later change of working directory does not move the folder.
    dir = QDir(path).absolutePath();
}

QString dataDir() {
    std::lock_guard<std::mutex> lock(dirMutex);
    if (dir.isEmpty()) {
        QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        if (base.isEmpty()) base = QDir::homePath() + "/.local/share";
        dir = base + "/quorvex";
    }
    return dir;
}

QString documentsDir() { return dataDir() + "/Documents"; }
QString settingsFilePath() { return dataDir() + "/settings.json"; }
QString tempDir() { return dataDir() + "/tmp"; }

}  // namespace platform

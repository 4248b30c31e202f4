/*
 * Encodes an image as JPEG in memory, then writes it as one new dated file in the user's pictures
 * folder. The folder is looked up only after encoding has worked, so an image that can't be
 * encoded leaves nothing on disk. Each failing step of adding a picture logs a line and returns an
 * empty path.
 */
#include "platform/desktop/PhotoLibrary.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "platform/Log.h"
#include "platform/files/AtomicFile.h"

namespace platform {

QString PhotoLibrary::picturesFolder() {
    const QString home = QDir::homePath();
    QProcess p;
    p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("PICTURES")});
    // Bounded: the folder lookup is a shell script reading one file.
    if (p.waitForFinished(1000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
        const QString answer = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
        if (QDir::isAbsolutePath(answer) && QDir::cleanPath(answer) != QDir::cleanPath(home))
            return QDir::cleanPath(answer);
    } else if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(100);
    }
    return home + QStringLiteral("/Pictures");
}

QString PhotoLibrary::addJpeg(const QImage& image, double quality, const QString& base) {
    if (image.isNull()) {
        logf("photo library: no picture to add");
        return {};
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // The quality is scaled and rounded, then clamped: 0.85 gives 85, and 1.7 gives 100 instead of
    // a value out of range.
    if (!image.save(&buffer, "JPEG", qBound(0, qRound(quality * 100.0), 100))) {
        logf("photo library: the picture could not be encoded");
        return {};
    }
    const QString folder = picturesFolder();
    if (!QDir().mkpath(folder)) {
        logf("photo library: no pictures folder %s", qPrintable(folder));
        return {};
    }
    const QString stem = folder + "/" + base + " " +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    QString path = stem + ".jpg";
    // exists() follows links and says no for a dangling one, so isSymLink() is asked as well. A
    // second picture within the same second gets "-2", a third "-3".
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = stem + "-" + QString::number(n) + ".jpg";
    QString error;
    if (!AtomicFile::writeWhole(path, jpeg, &error, AtomicFile::Confinement::None)) {
        logf("photo library: %s not written: %s", qPrintable(path), qPrintable(error));
        return {};
    }
    return path;
}

}  // namespace platform

#include "platform/files/FileDates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QFile>
#include <QFileInfo>

namespace platform {
namespace {
constexpr const char* kAttribute = "user.quorvex.creationDate";
}

QDateTime creationDate(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists()) return {};
    char buffer[32] = {};
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), kAttribute, buffer, sizeof buffer - 1);
    if (n > 0) {
        bool ok = false;
        const qint64 ms = QByteArray(buffer, n).toLongLong(&ok);
        if (ok) return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    }
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth.toUTC() : info.lastModified().toUTC();
}

bool setCreationDate(const QString& path, const QDateTime& date) {
    if (!date.isValid()) return false;
    const QByteArray value = QByteArray::number(date.toMSecsSinceEpoch());
    return ::setxattr(QFile::encodeName(path).constData(), kAttribute, value.constData(), size_t(value.size()), 0) == 0;
}

bool setModificationDate(const QString& path, const QDateTime& date) {
    if (!date.isValid()) return false;
    const qint64 ms = date.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time stays
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long((ms % 1000) * 1000000);
    if (times[1].tv_nsec < 0) {
        times[1].tv_nsec += 1000000000;
        --times[1].tv_sec;
    }
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

}  // namespace platform

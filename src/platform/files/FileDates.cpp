#include "platform/files/FileDates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QFile>

namespace platform {
namespace {
constexpr const char* kAttribute = "user.quorvex.creationDate";
}

std::optional<qint64> creationMSecs(const char* path) {
    struct statx st {};
    if (::statx(AT_FDCWD, path, 0, STATX_BTIME | STATX_MTIME, &st) != 0) return std::nullopt;
    char buffer[32] = {};
    const ssize_t n = ::getxattr(path, kAttribute, buffer, sizeof buffer - 1);
    if (n > 0) {
        bool ok = false;
        const qint64 ms = QByteArray(buffer, n).toLongLong(&ok);
        if (ok) return ms;
    }
    const statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime;
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

QDateTime creationDate(const QString& path) {
    // The times are taken as they are kept, in UTC: a local time's conversion goes through the
    // C library's time zone lock, which a long list's dates read on several threads would
    // queue on.
    const std::optional<qint64> ms = creationMSecs(QFile::encodeName(path).constData());
    return ms ? QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC) : QDateTime();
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

/*
 * Fills a stamp from a single stat call, which follows links to their target; when that fails the
 * stamp keeps its defaults, so two missing files compare equal.
 */
#include "platform/files/FileStamp.h"

#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

namespace platform {

FileStamp FileStamp::of(const QString& path) {
    FileStamp s;
    if (path.startsWith(QLatin1Char(':'))) {
        const QFileInfo info(path);
        s.exists = info.exists();
        s.size = s.exists ? info.size() : 0;
        return s;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.exists = true;
    s.device = uint64_t(st.st_dev);
    s.inode = uint64_t(st.st_ino);
    s.size = int64_t(st.st_size);
    // 2 s and 5 ns become 2000000005.
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000LL + int64_t(st.st_mtim.tv_nsec);
    return s;
}

}  // namespace platform

#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/WallClock.h"
#include "platform/files/DataFolder.h"

namespace platform {

namespace {

QString sysError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString canonicalOrAbsolute(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir(path).absolutePath() : c;
}

bool isInside(const QString& folder, const QString& root) {
    return folder == root || folder.startsWith(root.endsWith('/') ? root : root + '/');
}

// Writes everything or fails (errno set).
bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

}  // namespace

AtomicFile::AtomicFile(QString path, Confinement confinement) : path_(std::move(path)), confinement_(confinement) {}

AtomicFile::~AtomicFile() { cancel(); }

QString AtomicFile::checkedDestination(const QString& path, Confinement confinement, QString* error) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return QString();
    };
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (name.isEmpty() || name == "." || name == "..") return fail(QStringLiteral("no file name in %1").arg(path));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty()) return fail(QStringLiteral("folder of %1 does not exist").arg(path));
    if (confinement == Confinement::DataFolder && !isInside(folder, canonicalOrAbsolute(dataDir())))
        return fail(QStringLiteral("%1 lies outside the data folder").arg(path));
    const QString resolved = folder + '/' + name;
    struct stat st {};
    if (::lstat(QFile::encodeName(resolved).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return fail(QStringLiteral("%1 is a symbolic link").arg(path));
        if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("%1 is not a regular file").arg(path));
    } else if (errno != ENOENT) {
        return fail(QStringLiteral("%1: %2").arg(path, sysError()));
    }
    return resolved;
}

bool AtomicFile::open() {
    cancel();
    error_.clear();
    resolved_ = checkedDestination(path_, confinement_, &error_);
    if (resolved_.isEmpty()) return false;
    const QFileInfo info(resolved_);
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + kTempMarker + "XXXXXX");
    // mkstemp opens with O_CREAT | O_EXCL, which never follows a link at the name.
    fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = QStringLiteral("cannot create a temporary file beside %1: %2").arg(path_, sysError());
        return false;
    }
    temp_ = QFile::decodeName(tmpl);
    ::fchmod(fd_, ownerOnly_ ? (S_IRUSR | S_IWUSR) : (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH));
    return true;
}

bool AtomicFile::write(const char* data, qint64 size) {
    if (fd_ < 0) {
        if (error_.isEmpty()) error_ = QStringLiteral("not open");
        return false;
    }
    if (writeAll(fd_, data, size)) return true;
    error_ = QStringLiteral("cannot write %1: %2").arg(path_, sysError());
    cancel();
    return false;
}

bool AtomicFile::commit() {
    if (fd_ < 0) {
        if (error_.isEmpty()) error_ = QStringLiteral("not open");
        return false;
    }
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        error_ = QStringLiteral("cannot write %1: %2").arg(path_, sysError());
        cancel();
        return false;
    }
    fd_ = -1;
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(resolved_).constData()) != 0) {
        error_ = QStringLiteral("cannot replace %1: %2").arg(path_, sysError());
        cancel();
        return false;
    }
    temp_.clear();
    return true;
}

void AtomicFile::cancel() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
    temp_.clear();
}

bool AtomicFile::writeWhole(const QString& path, const QByteArray& bytes, QString* error, Confinement confinement) {
    AtomicFile f(path, confinement);
    const bool ok = f.open() && f.write(bytes) && f.commit();
    if (!ok && error) *error = f.errorString();
    return ok;
}

bool AtomicFile::copyFile(const QString& source, const QString& path, QString* error, Confinement confinement) {
    auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(QStringLiteral("cannot open %1: %2").arg(source, sysError()));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat from {};
    if (::fstat(in, &from) != 0 || !S_ISREG(from.st_mode)) return fail(QStringLiteral("%1 is not a regular file").arg(source));
    QString why;
    const QString resolved = checkedDestination(path, confinement, &why);
    if (resolved.isEmpty()) return fail(why);
    struct stat to {};
    const bool sameInode = ::stat(QFile::encodeName(resolved).constData(), &to) == 0 && to.st_dev == from.st_dev &&
                           to.st_ino == from.st_ino;
    if (sameInode || canonicalOrAbsolute(source) == resolved)
        return fail(QStringLiteral("%1 is the file being copied").arg(path));
    AtomicFile out(path, confinement);
    if (!out.open()) return fail(out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(QStringLiteral("cannot read %1: %2").arg(source, sysError()));
        }
        if (!out.write(buffer, n)) return fail(out.errorString());
    }
    if (!out.commit()) return fail(out.errorString());
    return true;
}

int AtomicFile::removeStaleTemporaries(const QString& folder, const QStringList& qtSavedNames) {
    static const QRegularExpression ours(QStringLiteral("^\\..+\\.qvtmp-[A-Za-z0-9]{6}$"));
    static const QRegularExpression qtSuffix(QStringLiteral("\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    int removed = 0;
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        bool stale = ours.match(n).hasMatch();
        if (!stale && qtSuffix.match(n).hasMatch()) stale = qtSavedNames.contains(n.left(n.size() - 7));
        if (!stale) continue;
        const QByteArray p = QFile::encodeName(dir.filePath(n));
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        if (::unlink(p.constData()) == 0) ++removed;
    }
    return removed;
}

QString AtomicFile::asideName(const QString& path, const QString& tag) {
    const QString base = path + tag + "-" + currentDateTime().toUTC().toString("yyyyMMdd-HHmmss");
    QString aside = base;
    for (int n = 1; n <= 1000; ++n) {
        struct stat st {};
        if (::lstat(QFile::encodeName(aside).constData(), &st) != 0 && errno == ENOENT) return aside;
        aside = base + "-" + QString::number(n);
    }
    return {};
}

QString AtomicFile::moveAside(const QString& path, const QString& tag) {
    // A name taken between the choice and the rename is not replaced: try the next one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString aside = asideName(path, tag);
        if (aside.isEmpty()) return {};
        if (renameNoReplace(QFile::encodeName(path), QFile::encodeName(aside))) return aside;
        if (errno != EEXIST) return {};
    }
    return {};
}

QString AtomicFile::copyAside(const QString& path, const QString& tag) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return {};
    in.close();
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString aside = asideName(path, tag);
        if (aside.isEmpty()) return {};
        const QByteArray name = QFile::encodeName(aside);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        bool ok = writeAll(fd, bytes.constData(), bytes.size());
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
        if (ok) return aside;
        ::unlink(name.constData());
        return {};
    }
    return {};
}

}  // namespace platform

#include "link/documents/FolderArchiver.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Log.h"

namespace {

struct ZipStream {
    int fd = -1;
};

using ZipIo = FolderArchiver::ZipSink;

voidpf zOpen(voidpf, const void* filename, int mode) {
    int flags = O_CLOEXEC;
    if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        flags |= O_RDWR | O_CREAT | O_TRUNC;
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
        flags |= O_RDWR;
    else
        flags |= O_RDONLY;
    const int fd = ::open(static_cast<const char*>(filename), flags, 0644);
    if (fd < 0) return nullptr;
    return new ZipStream{fd};
}

uLong zRead(voidpf, voidpf stream, void* buf, uLong size) {
    const ssize_t n = ::read(static_cast<ZipStream*>(stream)->fd, buf, size);
    return n < 0 ? 0 : uLong(n);
}

uLong zWrite(voidpf opaque, voidpf stream, const void* buf, uLong size) {
    auto* zio = static_cast<ZipIo*>(opaque);
    const int fd = static_cast<ZipStream*>(stream)->fd;
    const char* p = static_cast<const char*>(buf);
    uLong done = 0;
    while (done < size) {
        const ssize_t n = zio->io->writeArchive(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *zio->lastErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += uLong(n);
    }
    return done;
}

ZPOS64_T zTell(voidpf, voidpf stream) {
    const off_t at = ::lseek(static_cast<ZipStream*>(stream)->fd, 0, SEEK_CUR);
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}

long zSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR ? SEEK_CUR : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END : SEEK_SET;
    return ::lseek(static_cast<ZipStream*>(stream)->fd, off_t(offset), whence) < 0 ? -1 : 0;
}

int zClose(voidpf, voidpf stream) {
    auto* s = static_cast<ZipStream*>(stream);
    const int r = ::close(s->fd);
    delete s;
    return r;
}

int zError(voidpf, voidpf) { return 0; }

// Bare names only; the old archive and anything but a regular file (links, FIFOs,
// devices, folders) stay out.
QStringList regularFiles(const QString& dir) {
    const QDir d(dir);
    if (!d.exists()) {
        platform::logf("NSFileManager contentsOfDirectoryAtPath failed: error = %s", qPrintable(dir));
        return {};
    }
    QStringList out;
    const QStringList names =
        d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        if (name == QLatin1String(FolderArchiver::kArchiveName)) continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            out << name;
    }
    return out;
}

}  // namespace

FolderArchiver::FolderArchiver(const QString& directoryPath)
    : directoryPath_(directoryPath),
      archivePath_(directoryPath + QLatin1Char('/') + QLatin1String(kArchiveName)) {
    io_.openSource = [](const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); };
    io_.readSource = [](int fd, void* buf, size_t n) { return ::read(fd, buf, n); };
    io_.writeArchive = [](int fd, const void* buf, size_t n) { return ::write(fd, buf, n); };
}

void FolderArchiver::setIo(Io io) {
    if (io.openSource) io_.openSource = std::move(io.openSource);
    if (io.readSource) io_.readSource = std::move(io.readSource);
    if (io.writeArchive) io_.writeArchive = std::move(io.writeArchive);
}

bool FolderArchiver::deleteArchive() {
    platform::logf("CreateArchiveViewController.deleteArchive");
    const QByteArray path = QFile::encodeName(archivePath_);
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        platform::logf("  delete archive FAILED: %s", std::strerror(errno));
        // The first error is the one the user needs to see.
        if (errorMessage_.isEmpty()) errorMessage_ = QStringLiteral("The archive file could not be removed.");
        return false;
    }
    return true;
}

bool FolderArchiver::prepare() {
    errorMessage_.clear();
    struct stat st {};
    if (::lstat(QFile::encodeName(archivePath_).constData(), &st) == 0 && !deleteArchive()) return false;
    files_ = regularFiles(directoryPath_);
    if (files_.isEmpty()) {
        errorMessage_ = QStringLiteral("There are no documents in the directory.");
        return false;
    }
    // The zip file's I/O over a descriptor, so that its writes go through the write hook.
    // minizip keeps a copy of the table; the sink it points to lives with the archiver.
    sink_ = {&io_, &lastErrno_};
    zlib_filefunc64_def funcs{zOpen, zRead, zWrite, zTell, zSeek, zClose, zError, &sink_};
    lastErrno_ = 0;
    zip_ = zipOpen2_64(QFile::encodeName(archivePath_).constData(), APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zip_) {
        errorMessage_ = QStringLiteral("Creating the new archive file failed.");
        deleteArchive();
        return false;
    }
    return true;
}

bool FolderArchiver::addBufferedFileToZip(const QString& path, const QString& entryName,
                                          const std::atomic<bool>& cancel) {
    if (!zip_) {
        platform::logf("addBufferedFileToZip: no zip file");
        return false;
    }
    const QByteArray source = QFile::encodeName(path);
    zip_fileinfo zi{};
    struct stat st {};
    if (::stat(source.constData(), &st) == 0) {
        std::tm t{};
        const time_t mtime = st.st_mtime;
        localtime_r(&mtime, &t);
        zi.tmz_date = {uInt(t.tm_sec), uInt(t.tm_min), uInt(t.tm_hour), uInt(t.tm_mday), uInt(t.tm_mon),
                       uInt(t.tm_year + 1900)};
    } else {
        platform::logf("NSFileManager getAttributesForFile failed: error = %s", std::strerror(errno));
    }
    const QByteArray name = entryName.toUtf8();
    bool ascii = true;
    for (const char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Zip64 records only where the entry needs them; bit 11 marks a UTF-8 name.
    const int zip64 = uint64_t(st.st_size) >= 0xFFFFFFFFull ? 1 : 0;
    if (zipOpenNewFileInZip4_64(zip_, name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 0, 0,
                                -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, ascii ? 0 : 0x800,
                                zip64) != ZIP_OK) {
        platform::logf("addBufferedFileToZip: zipOpenNewFileInZip FAILED: %s", std::strerror(errno));
        return false;
    }
    bool ok = true;
    const int fd = io_.openSource(source.constData());
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        lastErrno_ = errno;
        platform::logf("addBufferedFileToZip: open source file: %s", std::strerror(errno));
        if (fd >= 0) ::close(fd);
        zipCloseFileInZip(zip_);
        return false;
    }
    char buf[kCopyBuffer];
    while (ok) {
        if (cancel.load()) {
            platform::logf("addBufferedFileToZip: cancelled");
            break;
        }
        const ssize_t n = io_.readSource(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            platform::logf("addBufferedFileToZip: read source file: %s", std::strerror(errno));
            ok = false;
            break;
        }
        if (zipWriteInFileInZip(zip_, buf, unsigned(n)) != ZIP_OK) {
            platform::logf("addBufferedFileToZip: zipWriteInFileInZip FAILED");
            ok = false;
        }
    }
    if (::close(fd) != 0) {
        platform::logf("addBufferedFileToZip: close source file");
        ok = false;
    }
    if (zipCloseFileInZip(zip_) != ZIP_OK) {
        platform::logf("addBufferedFileToZip: zipCloseFileInZip FAILED");
        ok = false;
    }
    return ok;
}

bool FolderArchiver::run(const std::atomic<bool>& cancel, const std::function<void(int index)>& progress) {
    for (int i = 0; i < files_.size(); ++i) {
        if (cancel.load()) {
            platform::logf("CreateArchiveViewController.runInBackground: CANCELLED");
            break;
        }
        if (progress) progress(i);
        platform::logf("  adding file: %s", qPrintable(files_[i]));
        lastErrno_ = 0;
        if (!addBufferedFileToZip(directoryPath_ + QLatin1Char('/') + files_[i], files_[i], cancel)) {
            platform::logf("  addBufferedFileToZip FAILED");
            errorMessage_ = lastErrno_ == ENOSPC ? QStringLiteral("No space on disk.")
                                                 : QStringLiteral("Could not add document: %1").arg(files_[i]);
            break;
        }
    }
    if (zip_) {
        lastErrno_ = 0;
        const int closed = zipClose(zip_, nullptr);
        zip_ = nullptr;
        if (closed != ZIP_OK) {
            platform::logf("  CloseZipFile2 FAILED");
            if (errorMessage_.isEmpty())
                errorMessage_ = lastErrno_ == ENOSPC ? QStringLiteral("No space on disk.")
                                                     : QStringLiteral("Closing archive file failed.");
        }
    }
    return errorMessage_.isEmpty();
}

FolderArchiver::~FolderArchiver() {
    if (zip_) zipClose(zip_, nullptr);
}

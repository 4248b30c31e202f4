#include "link/documents/FolderArchiver.h"

#include <algorithm>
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
#include "platform/files/AtomicFile.h"

namespace {

using ZipIo = FolderArchiver::ZipSink;

// The zip file's I/O goes to the archiver's AtomicFile: the stream is the sink itself.
voidpf zOpen(voidpf opaque, const void*, int mode) {
    auto* zio = static_cast<ZipIo*>(opaque);
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE) || !zio->out) return nullptr;
    return zio;
}

uLong zRead(voidpf, voidpf, void*, uLong) { return 0; }  // a new archive is never read back

uLong zWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    auto* zio = static_cast<ZipIo*>(stream);
    if (!zio->out->write(static_cast<const char*>(buf), qint64(size))) {
        *zio->lastErrno = zio->out->errorNumber();
        return 0;
    }
    zio->end = std::max(zio->end, zio->out->pos());
    return size;
}

ZPOS64_T zTell(voidpf, voidpf stream) {
    const qint64 at = static_cast<ZipIo*>(stream)->out->pos();
    return at < 0 ? ZPOS64_T(-1) : ZPOS64_T(at);
}

long zSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* zio = static_cast<ZipIo*>(stream);
    const qint64 base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? zio->out->pos()
                        : origin == ZLIB_FILEFUNC_SEEK_END ? zio->end
                                                           : 0;
    return zio->out->seek(base + qint64(offset)) ? 0 : -1;
}

int zClose(voidpf, voidpf) { return 0; }  // the archiver commits or drops the file itself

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
    const QStringList names = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                          QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        // The old archive, and saves or uploads still under way, are no documents.
        if (name == QLatin1String(FolderArchiver::kArchiveName) || platform::AtomicFile::isTemporaryName(name))
            continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(dir + QLatin1Char('/') + name).constData(), &st) == 0 && S_ISREG(st.st_mode))
            out << name;
    }
    return out;
}

}  // namespace

FolderArchiver::FolderArchiver(const QString& directoryPath)
    : directoryPath_(directoryPath), archivePath_(directoryPath + QLatin1Char('/') + QLatin1String(kArchiveName)) {
    io_.openSource = [](const char* path) { return ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); };
    io_.readSource = [](int fd, void* buf, size_t n) { return ::read(fd, buf, n); };
}

void FolderArchiver::setIo(Io io) {
    if (io.openSource) io_.openSource = std::move(io.openSource);
    if (io.readSource) io_.readSource = std::move(io.readSource);
}

bool FolderArchiver::deleteArchive() {
    platform::logf("CreateArchiveViewController.deleteArchive");
    if (out_) out_->cancel();
    // Only an archive this job made goes; an earlier one stays unless a new one replaced it.
    if (!committed_) return true;
    const QByteArray path = QFile::encodeName(archivePath_);
    if (::unlink(path.constData()) != 0 && errno != ENOENT) {
        platform::logf("  delete archive FAILED: %s", std::strerror(errno));
        // The first error is the one the user needs to see.
        if (errorMessage_.isEmpty()) errorMessage_ = QStringLiteral("The archive file could not be removed.");
        return false;
    }
    committed_ = false;
    return true;
}

bool FolderArchiver::prepare() {
    errorMessage_.clear();
    committed_ = false;
    files_ = regularFiles(directoryPath_);
    if (files_.isEmpty()) {
        errorMessage_ = QStringLiteral("There are no documents in the directory.");
        return false;
    }
    // The archive is made beside the old one and replaces it only when it is complete.
    out_ = std::make_unique<platform::AtomicFile>(archivePath_);
    lastErrno_ = 0;
    if (!out_->open()) {
        platform::logf("  create archive FAILED: %s", qPrintable(out_->errorString()));
        errorMessage_ = QStringLiteral("Creating the new archive file failed.");
        return false;
    }
    // minizip keeps a copy of the table; the sink it points to lives with the archiver.
    sink_ = {out_.get(), &lastErrno_, 0};
    zlib_filefunc64_def funcs{zOpen, zRead, zWrite, zTell, zSeek, zClose, zError, &sink_};
    zip_ = zipOpen2_64(QFile::encodeName(archivePath_).constData(), APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zip_) {
        errorMessage_ = QStringLiteral("Creating the new archive file failed.");
        out_->cancel();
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
        zi.tmz_date = {uInt(t.tm_sec),  uInt(t.tm_min), uInt(t.tm_hour),
                       uInt(t.tm_mday), uInt(t.tm_mon), uInt(t.tm_year + 1900)};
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
    // Read in 16 KB steps (each one a chance to cancel), handed to the zip writer four at a
    // time: deflate then copies its stored blocks straight from the input.
    std::unique_ptr<char[]>& buf = copyBuffer_;
    if (!buf) buf = std::make_unique<char[]>(kWriteBuffer);
    qsizetype filled = 0;
    const auto flush = [&] {
        if (filled > 0 && zipWriteInFileInZip(zip_, buf.get(), unsigned(filled)) != ZIP_OK) {
            platform::logf("addBufferedFileToZip: zipWriteInFileInZip FAILED");
            ok = false;
        }
        filled = 0;
    };
    while (ok) {
        if (cancel.load()) {
            platform::logf("addBufferedFileToZip: cancelled");
            break;
        }
        const ssize_t n = io_.readSource(fd, buf.get() + filled, kCopyBuffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            lastErrno_ = errno;
            platform::logf("addBufferedFileToZip: read source file: %s", std::strerror(errno));
            ok = false;
            break;
        }
        filled += n;
        if (filled + kCopyBuffer > kWriteBuffer) flush();
    }
    if (ok) flush();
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
    if (!errorMessage_.isEmpty() || cancel.load()) {
        out_->cancel();
        return errorMessage_.isEmpty();
    }
    if (!out_->commit()) {
        platform::logf("  archive not saved: %s", qPrintable(out_->errorString()));
        errorMessage_ = out_->errorNumber() == ENOSPC ? QStringLiteral("No space on disk.")
                                                      : QStringLiteral("Closing archive file failed.");
        return false;
    }
    committed_ = true;
    return true;
}

FolderArchiver::~FolderArchiver() {
    if (zip_) zipClose(zip_, nullptr);
}

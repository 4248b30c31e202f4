#include "link/documents/FolderArchiver.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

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

// The zip file's bytes, written on a thread of their own, so that the reads, the CRC and the
// deflate copy of the next part overlap the write of the last one. The zip writer's writes and
// seeks are gathered into pieces at their offsets, written in order; at most kPieces wait, so
// the memory stays bounded. The first failure is kept: every later write fails with it, and
// drain() reports it.
class FolderArchiver::ZipSink {
public:
    static constexpr qsizetype kPiece = 1 << 20;
    static constexpr int kPieces = 4;

    ZipSink(platform::AtomicFile* out, int* lastErrno) : out_(out), lastErrno_(lastErrno) {
        thread_ = std::thread([this] { run(); });
    }
    ~ZipSink() { finish(); }
    ZipSink(const ZipSink&) = delete;
    ZipSink& operator=(const ZipSink&) = delete;

    bool write(const char* p, qint64 n) {
        if (const int e = error_.load()) {
            *lastErrno_ = e;
            return false;
        }
        if (!current_.bytes.isEmpty() && current_.bytes.size() + n > kPiece) handOver();
        if (current_.bytes.isEmpty()) current_.at = pos_;
        current_.bytes.append(p, qsizetype(n));
        pos_ += n;
        end_ = std::max(end_, pos_);
        return true;
    }
    void seek(qint64 to) {
        if (to == pos_) return;
        handOver();
        pos_ = to;
    }
    qint64 pos() const { return pos_; }
    qint64 end() const { return end_; }
    // Waits until every byte so far is written; the errno of the first failure, 0 when none.
    int drain() {
        handOver();
        std::unique_lock<std::mutex> l(mutex_);
        idle_.wait(l, [this] { return (queue_.empty() && !busy_) || error_.load(); });
        if (const int e = error_.load()) *lastErrno_ = e;
        return error_.load();
    }
    // Ends the thread (after the pieces waiting); the file is the caller's again.
    void finish() {
        if (!thread_.joinable()) return;
        handOver();
        {
            std::lock_guard<std::mutex> l(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

private:
    struct Piece {
        qint64 at = 0;
        QByteArray bytes;
    };

    void handOver() {
        if (current_.bytes.isEmpty()) return;
        {
            std::unique_lock<std::mutex> l(mutex_);
            room_.wait(l, [this] { return int(queue_.size()) < kPieces || error_.load(); });
            if (!error_.load()) queue_.push_back(std::move(current_));
            current_ = Piece{};
            if (!spare_.empty()) {
                current_.bytes = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        current_.bytes.resize(0);  // keeps its room
        if (current_.bytes.capacity() < kPiece) current_.bytes.reserve(kPiece);
        wake_.notify_one();
    }
    void run() {
        std::unique_lock<std::mutex> l(mutex_);
        for (;;) {
            wake_.wait(l, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            Piece p = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            l.unlock();
            const bool ok = (out_->pos() == p.at || out_->seek(p.at)) && out_->write(p.bytes);
            const int e = ok ? 0 : (out_->errorNumber() ? out_->errorNumber() : EIO);
            l.lock();
            busy_ = false;
            if (e && !error_.load()) error_ = e;
            if (error_.load()) queue_.clear();
            spare_.push_back(std::move(p.bytes));
            idle_.notify_all();
            room_.notify_all();
        }
    }

    platform::AtomicFile* const out_;
    int* const lastErrno_;  // the archiver's, set on the job's thread only
    // The job's thread only.
    Piece current_;
    qint64 pos_ = 0;
    qint64 end_ = 0;
    // Shared with the writing thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::condition_variable idle_;
    std::deque<Piece> queue_;
    std::vector<QByteArray> spare_;
    bool busy_ = false;
    bool stopping_ = false;
    std::atomic<int> error_{0};
    std::thread thread_;
};

namespace {

using ZipIo = FolderArchiver::ZipSink;

// The zip file's I/O goes to the archiver's sink: the stream is the sink itself.
voidpf zOpen(voidpf opaque, const void*, int mode) {
    if (!(mode & ZLIB_FILEFUNC_MODE_CREATE)) return nullptr;
    return opaque;
}

uLong zRead(voidpf, voidpf, void*, uLong) { return 0; }  // a new archive is never read back

uLong zWrite(voidpf, voidpf stream, const void* buf, uLong size) {
    return static_cast<ZipIo*>(stream)->write(static_cast<const char*>(buf), qint64(size)) ? size : 0;
}

ZPOS64_T zTell(voidpf, voidpf stream) { return ZPOS64_T(static_cast<ZipIo*>(stream)->pos()); }

long zSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* zio = static_cast<ZipIo*>(stream);
    const qint64 base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? zio->pos()
                        : origin == ZLIB_FILEFUNC_SEEK_END ? zio->end()
                                                           : 0;
    zio->seek(base + qint64(offset));
    return 0;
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
    sink_.reset();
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
    sink_ = std::make_unique<ZipSink>(out_.get(), &lastErrno_);
    zlib_filefunc64_def funcs{zOpen, zRead, zWrite, zTell, zSeek, zClose, zError, sink_.get()};
    zip_ = zipOpen2_64(QFile::encodeName(archivePath_).constData(), APPEND_STATUS_CREATE, nullptr, &funcs);
    if (!zip_) {
        errorMessage_ = QStringLiteral("Creating the new archive file failed.");
        sink_.reset();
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
    // A write of this entry that failed on the writing thread fails this entry, not a later one.
    if (ok && sink_->drain() != 0) {
        platform::logf("addBufferedFileToZip: write archive file: %s", std::strerror(lastErrno_));
        ok = false;
    }
    return ok;
}

bool FolderArchiver::run(const std::atomic<bool>& cancel, const std::function<void(int index)>& progress) {
    // Read only: the page copies the list for its progress on the main thread meanwhile, and a
    // non-const access here would detach it under that copy.
    const QStringList& files = files_;
    for (int i = 0; i < files.size(); ++i) {
        if (cancel.load()) {
            platform::logf("CreateArchiveViewController.runInBackground: CANCELLED");
            break;
        }
        if (progress) progress(i);
        platform::logf("  adding file: %s", qPrintable(files[i]));
        lastErrno_ = 0;
        if (!addBufferedFileToZip(directoryPath_ + QLatin1Char('/') + files[i], files[i], cancel)) {
            platform::logf("  addBufferedFileToZip FAILED");
            errorMessage_ = lastErrno_ == ENOSPC ? QStringLiteral("No space on disk.")
                                                 : QStringLiteral("Could not add document: %1").arg(files[i]);
            break;
        }
    }
    if (zip_) {
        lastErrno_ = 0;
        int closed = zipClose(zip_, nullptr);
        zip_ = nullptr;
        if (closed == ZIP_OK && sink_->drain() != 0) closed = ZIP_ERRNO;
        if (closed != ZIP_OK) {
            platform::logf("  CloseZipFile2 FAILED");
            if (errorMessage_.isEmpty())
                errorMessage_ = lastErrno_ == ENOSPC ? QStringLiteral("No space on disk.")
                                                     : QStringLiteral("Closing archive file failed.");
        }
    }
    sink_.reset();  // every byte written: the file is the archiver's again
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

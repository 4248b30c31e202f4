/*
 * Writes a file through a hidden temporary beside it and renames that into place, so the name
 * shows either the old contents or the complete new ones. An object is opened, written and then
 * committed; when a write, seek or commit on an open file fails, the error is kept and the
 * temporary removed. Names of temporaries in progress sit in a process-wide set under one lock,
 * which the sweep of leftovers consults before deleting. Copies and files set aside use the same
 * checks and no-replace rename.
 */
#include "platform/files/AtomicFile.h"

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/WallClock.h"
#include "platform/files/DataFolder.h"

namespace platform {

namespace {

QString sysError(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// canonicalFilePath() is empty for a path that doesn't exist; the absolute path then stands in,
// with its links unresolved.
QString canonicalOrAbsolute(const QString& path) {
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir(path).absolutePath() : c;
}

// The slash is added so that "/data2" does not count as inside "/data". Both paths must already be
// cleaned, since the comparison is by text.
bool isInside(const QString& folder, const QString& root) {
    return folder == root || folder.startsWith(root.endsWith('/') ? root : root + '/');
}

// Whether the folder of path lies inside root as written, through whatever links the user made
// there (".." steps are taken by name, as the destination's folder is).
bool writtenInside(const QString& path, const QString& root) {
    return isInside(QDir::cleanPath(QFileInfo(path).absolutePath()),
                    QDir::cleanPath(QFileInfo(root).absoluteFilePath()));
}

// Writes everything or fails (errno set).
bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        // write() may take fewer bytes than asked, so the loop goes on from where it stopped. A
        // size of 0 succeeds without a call.
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so one is supplied for the error text.
            if (n == 0) errno = EIO;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Fails with EEXIST when the target name is taken, which commit() and moveAside() tell apart from
// other errors.
bool renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return true;
    // These two errors mean that the kernel or file system lacks the call or the flag; anything
    // else is a real answer and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: a hard link fails on an existing name as well.
    if (::link(from.constData(), to.constData()) != 0) return false;
    ::unlink(from.constData());
    return true;
}

void syncFolder(const QString& folder) {
    // The rename is in place whatever this answers; it only hurries it to the disk.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The temporaries this process is writing (bare names), so that a sweep never takes one.
std::mutex& liveLock() {
    static std::mutex m;
    return m;
}
std::set<QString>& live() {
    static std::set<QString> s;
    return s;
}

const QRegularExpression& temporaryPattern() {
    // Must match the names open() builds: a dot, the file name, kTempMarker and the six characters
    // mkostemp fills in, as in ".notes.json.qvtmp-a1B2c3". If the two drift apart, leftovers are
    // no longer found, or other files are taken for them.
    static const QRegularExpression p(QStringLiteral("^\\..+\\.qvtmp-[A-Za-z0-9]{6}$"));
    return p;
}

}  // namespace

// The flushes to disk of a large file while it is still being written: the device's flush of
// the bytes already written overlaps the writing of the rest. The descriptor is shared, so a
// flush error is reported to this thread only, and the commit must take it from here.
struct AtomicFile::FlushAhead {
    // The thread starts with the object, and no destructor joins it: finish() has to be called
    // before the object goes away, or the std::thread member terminates the program.
    explicit FlushAhead(int fd) : fd(fd), thread([this] { run(); }) {}
    FlushAhead(const FlushAhead&) = delete;
    FlushAhead& operator=(const FlushAhead&) = delete;

    // Requests are counted, not queued. If three more arrive during the first flush, wanted is 4
    // and done becomes 1, and the next flush takes target 4 and serves all three.
    void request() {
        {
            std::lock_guard<std::mutex> l(mutex);
            ++wanted;
        }
        wake.notify_one();
    }
    // Waits for a flush in progress but drops requests not yet started; the fsync in commit()
    // covers those bytes. After the join no other thread touches error, so it is read without the
    // lock. Call it once, as a second join would throw.
    int finish() {
        {
            std::lock_guard<std::mutex> l(mutex);
            stopping = true;
        }
        wake.notify_one();
        thread.join();
        return error;
    }
    void run() {
        std::unique_lock<std::mutex> l(mutex);
        while (!error) {
            wake.wait(l, [this] { return stopping || wanted != done; });
            if (stopping) return;
            const quint64 target = wanted;  // one flush takes every request made so far
            // Unlocked during the flush, so that request() doesn't make the writer wait for the
            // disk.
            l.unlock();
            int r;
            do r = ::fdatasync(fd);
            while (r != 0 && errno == EINTR);
            const int e = r == 0 ? 0 : errno;
            l.lock();
            // A failure ends the loop, and the error stays here until finish() collects it.
            error = e;
            done = target;
        }
    }

    const int fd;
    std::mutex mutex;
    std::condition_variable wake;
    quint64 wanted = 0;
    quint64 done = 0;
    bool stopping = false;
    int error = 0;
    std::thread thread;  // last: it runs on the members above
};

// Has to run before the descriptor is closed: the thread still uses its number, which another open
// could be given meanwhile. Returns 0 when no flush thread was started.
int AtomicFile::endFlushAhead() {
    if (!flushAhead_) return 0;
    const int e = flushAhead_->finish();
    flushAhead_.reset();
    return e;
}

// The choice of mode is taken once, here; a later change of privateFiles doesn't affect this
// object.
AtomicFile::AtomicFile(QString path, Confinement confinement)
    : path_(std::move(path)), confinement_(confinement), ownerOnly_(privateFiles.load(std::memory_order_relaxed)) {}

AtomicFile::~AtomicFile() { cancel(); }

// Returns the path with its folder resolved through links and the last name left as written, or an
// empty string with the reason in error. The folder must exist, but the file need not. A path
// ending in a slash has no file name and is refused.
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
    // Either test is enough. The first compares real locations; the second accepts a path written
    // under the data folder even when a link there leads elsewhere.
    if (confinement == Confinement::DataFolder && !isInside(folder, canonicalOrAbsolute(dataDir())) &&
        !writtenInside(path, dataDir()))
        return fail(QStringLiteral("%1 lies outside the data folder").arg(path));
    const QString resolved = folder + '/' + name;
    struct stat st {};
    // lstat() looks at the name itself, so a link is seen as a link and refused instead of
    // followed. ENOENT only means that the file is new.
    if (::lstat(QFile::encodeName(resolved).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) return fail(QStringLiteral("%1 is a symbolic link").arg(path));
        if (!S_ISREG(st.st_mode)) return fail(QStringLiteral("%1 is not a regular file").arg(path));
    } else if (errno != ENOENT) {
        return fail(QStringLiteral("%1: %2").arg(path, sysError(errno)));
    }
    return resolved;
}

bool AtomicFile::fail(const QString& what) {
    // Read first, since the calls below may change errno. EIO replaces 0, so errno_ is not 0 after
    // a failure.
    errno_ = errno ? errno : EIO;
    error_ = QStringLiteral("%1: %2").arg(what, sysError(errno_));
    cancel();
    return false;
}

bool AtomicFile::open() {
    // Opening again drops a temporary left from an earlier open.
    cancel();
    error_.clear();
    errno_ = 0;
    resolved_ = checkedDestination(path_, confinement_, &error_);
    if (resolved_.isEmpty()) {
        errno_ = EINVAL;
        return false;
    }
    const QFileInfo info(resolved_);
    // The temporary goes in the destination's own folder because rename() can't cross file
    // systems.
    QByteArray tmpl = QFile::encodeName(info.absolutePath() + "/." + info.fileName() + kTempMarker + "XXXXXX");
    {
        // Held from creation until the name is listed; in between, a sweep would see an unlisted
        // temporary and delete it.
        std::lock_guard<std::mutex> lock(liveLock());
        // mkostemp opens with O_CREAT | O_EXCL (never through a link) and mode 0600: a private
        // file is never readable by others, not even for a moment.
        fd_ = ::mkostemp(tmpl.data(), O_CLOEXEC);
        pos_ = writtenBack_ = 0;
        // fail() runs cancel() while this lock is held. That doesn't deadlock only because temp_
        // is still empty here, so cancel() skips the part that takes the lock.
        if (fd_ < 0) return fail(QStringLiteral("cannot create a temporary file beside %1").arg(path_));
        temp_ = QFile::decodeName(tmpl);
        live().insert(QFileInfo(temp_).fileName());
    }
    // mkostemp left the mode at 0600; files that aren't owner-only get 0644, whatever the umask.
    if (!ownerOnly_ && ::fchmod(fd_, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) != 0)
        return fail(QStringLiteral("cannot set the mode of %1").arg(path_));
    return true;
}

bool AtomicFile::write(const char* data, qint64 size) {
    if (fd_ < 0) {
        if (error_.isEmpty()) error_ = QStringLiteral("not open");
        if (!errno_) errno_ = EBADF;
        return false;
    }
    if (!writeAll(fd_, data, size)) return fail(QStringLiteral("cannot write %1").arg(path_));
    pos_ += size;
    // A large file goes to the disk while it is written, so that the flush of the commit waits
    // only for its last part. The commit's fsync still checks every byte.
    if (pos_ - writtenBack_ >= kWritebackBytes) {
        ::sync_file_range(fd_, off_t(writtenBack_), off_t(pos_ - writtenBack_), SYNC_FILE_RANGE_WRITE);
        // Marks how far the bytes have been handed to the disk, so the next range starts here.
        writtenBack_ = pos_;
        if (!flushAhead_) flushAhead_ = std::make_unique<FlushAhead>(fd_);
        flushAhead_->request();
    }
    return true;
}

bool AtomicFile::seek(qint64 position) {
    if (fd_ < 0) return false;
    if (::lseek(fd_, off_t(position), SEEK_SET) != off_t(position))
        return fail(QStringLiteral("cannot write %1").arg(path_));
    // writtenBack_ stays where it is. Bytes rewritten below it are not handed over as a range
    // again and rely on the fsync in commit().
    pos_ = position;
    return true;
}

qint64 AtomicFile::pos() const { return fd_ < 0 ? -1 : pos_; }

// The order matters: the bytes are flushed before the rename, or a crash could leave the new name
// on incomplete contents, and the folder is synced after it. Once the rename is done, the commit
// counts as successful.
bool AtomicFile::commit(Replace replace) {
    if (fd_ < 0) {
        if (error_.isEmpty()) error_ = QStringLiteral("not open");
        if (!errno_) errno_ = EBADF;
        return false;
    }
    if (const int e = endFlushAhead()) {
        // fail() builds its message from errno, and the flush failed on another thread, which has
        // its own.
        errno = e;
        return fail(QStringLiteral("cannot write %1").arg(path_));
    }
    if (::fsync(fd_) != 0) return fail(QStringLiteral("cannot write %1").arg(path_));
    const int fd = fd_;
    // Cleared before close(), so that a cancel() after a failing close doesn't close the same
    // number again.
    fd_ = -1;
    // The descriptor is gone whatever close answers; an error here is a write that failed.
    if (::close(fd) != 0) return fail(QStringLiteral("cannot write %1").arg(path_));
    const QByteArray from = QFile::encodeName(temp_);
    const QByteArray to = QFile::encodeName(resolved_);
    if (replace == Replace::No) {
        if (!renameNoReplace(from, to)) {
            if (errno == EEXIST) return fail(QStringLiteral("%1 exists already").arg(path_));
            return fail(QStringLiteral("cannot create %1").arg(path_));
        }
    } else if (::rename(from.constData(), to.constData()) != 0) {
        return fail(QStringLiteral("cannot replace %1").arg(path_));
    }
    {
        std::lock_guard<std::mutex> lock(liveLock());
        live().erase(QFileInfo(temp_).fileName());
    }
    // With the name cleared, the cancel() in the destructor has nothing left to remove.
    temp_.clear();
    syncFolder(QFileInfo(resolved_).absolutePath());
    return true;
}

// May be called at any point and repeatedly; after a commit it does nothing. errno is restored, so
// cleaning up doesn't hide the failure that led here, and error_ is kept for errorString().
void AtomicFile::cancel() {
    const int saved = errno;
    endFlushAhead();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        std::lock_guard<std::mutex> lock(liveLock());
        live().erase(QFileInfo(temp_).fileName());
    }
    temp_.clear();
    errno = saved;
}

bool AtomicFile::writeWhole(const QString& path, const QByteArray& bytes, QString* error, Confinement confinement,
                            Replace replace) {
    // If a step fails, the rest are skipped, and no temporary stays behind when f goes out of
    // scope.
    AtomicFile f(path, confinement);
    const bool ok = f.open() && f.write(bytes) && f.commit(replace);
    if (!ok && error) *error = f.errorString();
    return ok;
}

bool AtomicFile::copyFile(const QString& source, const QString& destination, QString* error, Confinement confinement,
                          Replace replace) {
    auto refuse = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the fstat() below
    // then refuses it.
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return refuse(QStringLiteral("cannot open %1: %2").arg(source, sysError(errno)));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat from {};
    if (::fstat(in, &from) != 0 || !S_ISREG(from.st_mode))
        return refuse(QStringLiteral("%1 is not a regular file").arg(source));
    QString why;
    // open() repeats this check; it is made here first to get the resolved path for the comparison
    // with the source.
    const QString resolved = checkedDestination(destination, confinement, &why);
    if (resolved.isEmpty()) return refuse(why);
    struct stat to {};
    // Device and inode together identify a file, so a hard link to the source under another name
    // is recognised too.
    const bool sameInode = ::stat(QFile::encodeName(resolved).constData(), &to) == 0 && to.st_dev == from.st_dev &&
                           to.st_ino == from.st_ino;
    if (sameInode || canonicalOrAbsolute(source) == resolved)
        return refuse(QStringLiteral("%1 is the file being copied").arg(destination));
    AtomicFile out(destination, confinement);
    if (!out.open()) return refuse(out.errorString());
    char buffer[64 * 1024];
    for (;;) {
        // A file of 150000 bytes typically arrives as 65536, 65536 and 18928, then 0 at the end.
        // Returning from inside the loop drops the temporary and closes the source through the
        // destructors.
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(QStringLiteral("cannot read %1: %2").arg(source, sysError(errno)));
        }
        if (!out.write(buffer, n)) return refuse(out.errorString());
    }
    if (!out.commit(replace)) return refuse(out.errorString());
    return true;
}

bool AtomicFile::isTemporaryName(const QString& fileName) {
    // Most names are told by their first character, without the pattern: a long folder is
    // filtered name by name.
    return fileName.startsWith(u'.') && temporaryPattern().match(fileName).hasMatch();
}

// Covers this one folder, not those below it, and returns how many files were deleted.
int AtomicFile::removeStaleTemporaries(const QString& folder) {
    const QDir dir(folder);
    if (!dir.exists()) return 0;
    int removed = 0;
    for (const QString& n : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!isTemporaryName(n)) continue;
        const QByteArray p = QFile::encodeName(dir.filePath(n));
        // Held across both the check and the unlink, and taken anew for each name, so an open()
        // elsewhere waits for one deletion at most. The set holds bare names, so an equal name in
        // another folder is spared too.
        std::lock_guard<std::mutex> lock(liveLock());
        if (live().count(n)) continue;
        struct stat st {};
        if (::lstat(p.constData(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) continue;
        if (::unlink(p.constData()) == 0) ++removed;
    }
    return removed;
}

struct AtomicFile::Sweep::State {
    std::atomic<bool> stop{false};
    std::atomic<int> removed{0};
    std::thread thread;
};

AtomicFile::Sweep::Sweep(const QStringList& roots) : state_(std::make_shared<State>()) {
    // The thread gets a bare pointer to the state; the destructor joins it before letting the
    // state go.
    state_->thread = std::thread([s = state_.get(), roots] {
        for (const QString& root : roots) {
            if (root.isEmpty() || s->stop.load()) continue;
            // The root is swept separately, because the iterator yields only the folders beneath
            // it.
            s->removed += removeStaleTemporaries(root);
            QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks,
                            QDirIterator::Subdirectories);
            while (it.hasNext() && !s->stop.load()) s->removed += removeStaleTemporaries(it.next());
        }
    });
}

AtomicFile::Sweep::~Sweep() {
    // The flag is read between folders, so the destructor still waits for the folder in hand.
    state_->stop = true;
    wait();
}

void AtomicFile::Sweep::wait() {
    // The test lets wait() be called before the destructor calls it again.
    if (state_->thread.joinable()) state_->thread.join();
}

int AtomicFile::Sweep::removed() const { return state_->removed.load(); }

QString AtomicFile::asideName(const QString& path, const QString& tag) {
    const QString base = path + tag + "-" + currentDateTime().toUTC().toString("yyyyMMdd-HHmmss");
    QString aside = base;
    // Tries the base name, then "-1" up to "-999", and gives up with an empty string when all 1000
    // fail the test. Only ENOENT counts as free, so a dangling link or an unreadable folder does
    // not. The name isn't reserved; callers must create it without replacing.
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
        // Other errors, such as a missing source, would only repeat, so they end the attempts.
        if (errno != EEXIST) return {};
    }
    return {};
}

QString AtomicFile::copyAside(const QString& path, const QString& tag) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const QString aside = asideName(path, tag);
        if (aside.isEmpty()) return {};
        // The copy lands beside the original, wherever that is, hence no confinement. Replace::No
        // makes the commit fail if the name was taken since asideName() chose it.
        if (copyFile(path, aside, nullptr, Confinement::None, Replace::No)) return aside;
        // Only a name taken meanwhile is worth another try.
        if (!QFileInfo::exists(aside)) return {};
    }
    return {};
}

}  // namespace platform

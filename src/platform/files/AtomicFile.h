#pragma once
// The one writer of every file the program writes. The bytes go to a temporary file beside
// the destination (".NAME.qvtmp-XXXXXX", created exclusively, without following links, with
// its final mode), every write, the flush to disk and the close are checked, and a commit
// renames it over the destination, or (Replace::No) onto a name that must not exist yet. A
// failure at any step leaves the destination as it was and removes the temporary. The
// destination's folder is resolved first; a destination that is a symbolic link, or not a
// regular file, is refused, and so is one that leaves the data folder when the writer is
// confined to it: its folder resolves outside, and it is not written inside either (a folder
// the user linked into the data folder is the user's to write in). The rename replaces whatever entry has the name, so
// a link planted after the check is replaced, never written through.
//
// Also the other file rules of our own saves: copies through the same steps, moving or
// copying a file aside under a name not yet used, and removing temporary files that a killed
// save left behind.
#include <atomic>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

// "Private files": while on, every file the program creates is readable by its owner only.
inline std::atomic<bool> privateFiles{false};

class AtomicFile {
public:
    enum class Confinement { DataFolder, None };
    enum class Replace { Yes, No };

    explicit AtomicFile(QString path, Confinement confinement = Confinement::DataFolder);
    ~AtomicFile();  // an uncommitted file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Readable by the owner only, or owner read-write and others read (before open; the
    // default follows privateFiles). The mode is the temporary's from its creation on.
    void setOwnerOnly(bool on) { ownerOnly_ = on; }
    // Every this many bytes written, their write to the disk is started, and a file this large
    // is flushed to the disk on a thread of its own while it is written (the commit's flush
    // then waits for the rest only).
    static constexpr qint64 kWritebackBytes = 8 * 1024 * 1024;
    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // For formats that fill in a header after its body (zip): moves the write position.
    bool seek(qint64 position);
    qint64 pos() const;
    // Flushes to disk, closes and renames into place; false (the old file kept) on any error.
    bool commit(Replace replace = Replace::Yes);
    void cancel();
    QString errorString() const { return error_; }
    // errno of the step that failed (ENOSPC: the disk is full), 0 before any failure.
    int errorNumber() const { return errno_; }
    // The destination as it will be written (resolved folder, same name); empty before open.
    QString resolvedPath() const { return resolved_; }

    // open, write and commit in one; the error (when wanted) in *error.
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                           Confinement confinement = Confinement::DataFolder, Replace replace = Replace::Yes);
    // Copies source to destination through the same steps, so an existing file there stays
    // whole until the copy is. Refuses a source that is not a regular file, and the source
    // itself as the destination (the same canonical path, or the same file by device and inode).
    static bool copyFile(const QString& source, const QString& destination, QString* error = nullptr,
                         Confinement confinement = Confinement::DataFolder, Replace replace = Replace::Yes);

    // Checks that path may be written: a bare last component, an existing folder that
    // resolves or is written inside the data folder (when confined), and no link or non-regular
    // file at the name. Returns the resolved path, or empty with the reason.
    static QString checkedDestination(const QString& path, Confinement confinement, QString* error);

    // The temporary-name marker of our writer.
    static constexpr const char* kTempMarker = ".qvtmp-";
    // Whether a file name is one of our temporaries.
    static bool isTemporaryName(const QString& fileName);

    // Removes, in folder, temporaries of our own saves (".NAME.qvtmp-XXXXXX") that a kill
    // left: regular files and links only, never folders, never one this process is still
    // writing, nor one written since this process started (another program's save). Returns
    // how many were removed.
    static int removeStaleTemporaries(const QString& folder);

    // The same in each root and every folder below it (links not followed), on a thread of
    // its own from construction; the destructor stops it between folders and waits for it.
    class Sweep {
    public:
        explicit Sweep(const QStringList& roots);
        ~Sweep();
        Sweep(const Sweep&) = delete;
        Sweep& operator=(const Sweep&) = delete;
        // Waits for the sweep to end (tests).
        void wait();
        int removed() const;

    private:
        struct State;
        std::shared_ptr<State> state_;
    };

    // A free name "<path><tag>-yyyyMMdd-HHmmss[-n]" (UTC), or empty when none of 1000 is free.
    static QString asideName(const QString& path, const QString& tag);
    // Renames path to a free aside name; returns it, or empty when the rename failed.
    static QString moveAside(const QString& path, const QString& tag);
    // Copies path to a free aside name (the original stays); returns it, or empty on failure.
    static QString copyAside(const QString& path, const QString& tag);

private:
    struct FlushAhead;
    bool fail(const QString& what);
    // Stops the flushing thread (after the flush it is in); the error of a flush that failed.
    int endFlushAhead();

    QString path_;
    Confinement confinement_;
    QString resolved_;
    QString temp_;
    int fd_ = -1;
    qint64 pos_ = 0;          // the write position (no system call to ask)
    qint64 writtenBack_ = 0;  // below this, the disk writes are under way
    std::unique_ptr<FlushAhead> flushAhead_;
    bool ownerOnly_;
    QString error_;
    int errno_ = 0;
};

}  // namespace platform

#pragma once
// Whole-file writes that never follow a link and never leave a half-written file: the bytes go
// to a temporary file beside the destination (".NAME.qvtmp-XXXXXX", created exclusively,
// without following links), and a commit renames it over the destination. The destination's
// folder is resolved first; a destination that is a symbolic link, or not a regular file, is
// refused, and so is one whose resolved folder lies outside the data folder when the writer
// is confined to it. The rename replaces whatever entry has the name, so a link planted after
// the check is replaced, never written through.
//
// Also the other file rules of our own saves: moving or copying a file aside under a name not
// yet used, and removing temporary files that a killed save left behind.
#include <cstdint>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

class AtomicFile {
public:
    enum class Confinement { DataFolder, None };

    explicit AtomicFile(QString path, Confinement confinement = Confinement::DataFolder);
    ~AtomicFile();  // an uncommitted file is removed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Readable by the owner only (before open); otherwise owner read-write, others read.
    void setOwnerOnly(bool on) { ownerOnly_ = on; }
    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
    // Flushes to disk and renames over the destination; false (the old file kept) on any error.
    bool commit();
    void cancel();
    QString errorString() const { return error_; }
    // The destination as it will be written (resolved folder, same name); empty before open.
    QString resolvedPath() const { return resolved_; }

    // open, write and commit in one; the error (when wanted) in *error.
    static bool writeWhole(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                           Confinement confinement = Confinement::DataFolder);

    // Copies source to path through the temporary, so an existing file at path stays whole
    // until the copy is. Refuses a source that is not a regular file, and the source itself as
    // the destination (the same canonical path, or the same file by device and inode).
    static bool copyFile(const QString& source, const QString& path, QString* error = nullptr,
                         Confinement confinement = Confinement::DataFolder);

    // Checks that path may be written: a bare last component, an existing folder that
    // resolves inside the data folder (when confined), and no link or non-regular file at the
    // name. Returns the resolved path, or empty with the reason.
    static QString checkedDestination(const QString& path, Confinement confinement, QString* error);

    // The temporary-name marker of our writer, and Qt's own ("NAME.XXXXXX") for files that
    // are still written with QSaveFile.
    static constexpr const char* kTempMarker = ".qvtmp-";

    // Removes, in folder, temporary files of our own saves left by a kill: ".NAME.qvtmp-XXXXXX"
    // for any name, and "NAME.XXXXXX" for the names given (QSaveFile's pattern). Only regular
    // files and links, never folders. Returns how many were removed.
    static int removeStaleTemporaries(const QString& folder, const QStringList& qtSavedNames = {});

    // A free name "<path><tag>-yyyyMMdd-HHmmss[-n]" (UTC), or empty when none of 1000 is free.
    static QString asideName(const QString& path, const QString& tag);
    // Renames path to a free aside name; returns it, or empty when the rename failed.
    static QString moveAside(const QString& path, const QString& tag);
    // Copies path to a free aside name (the original stays); returns it, or empty on failure.
    static QString copyAside(const QString& path, const QString& tag);

private:
    QString path_;
    Confinement confinement_;
    QString resolved_;
    QString temp_;
    int fd_ = -1;
    bool ownerOnly_ = false;
    QString error_;
};

}  // namespace platform

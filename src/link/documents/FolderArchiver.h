#pragma once
// Packs every regular file of one folder into "archive.zip" in that folder (stored with the
// deflate method at level 0, one entry per file under its bare name). The archive page runs
// it: prepare() on the main thread, run() on the job's thread. The zip file is written
// through AtomicFile beside the old archive, which it replaces only when complete; its bytes
// go to the disk on a thread of their own while the next ones are read. The source
// reads go through replaceable hooks, so that tests can make them fail.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include <sys/types.h>

namespace platform {
class AtomicFile;
}

class FolderArchiver {
public:
    static constexpr int kCopyBuffer = 16384;       // one read of a source file
    static constexpr int kWriteBuffer = 4 * 16384;  // handed to the zip writer at once
    static constexpr const char* kArchiveName = "archive.zip";

    struct Io {
        // Same contract as ::open / ::read / ::write: -1 with errno on failure.
        std::function<int(const char* path)> openSource;
        std::function<ssize_t(int fd, void* buf, size_t n)> readSource;
    };

    explicit FolderArchiver(const QString& directoryPath);
    ~FolderArchiver();
    FolderArchiver(const FolderArchiver&) = delete;
    FolderArchiver& operator=(const FolderArchiver&) = delete;
    void setIo(Io io);

    QString directoryPath() const { return directoryPath_; }
    QString archivePath() const { return archivePath_; }
    // The regular files of the folder, in name order (hidden ones included, the old archive
    // and anything that is not a regular file left out).
    QStringList files() const { return files_; }
    QString errorMessage() const { return errorMessage_; }

    // Lists the files and starts the new zip file; false with the error message when it
    // cannot (an old archive stays as it is).
    bool prepare();
    // Adds the files in order. progress(i) runs before file i is added (0-based). Stops at
    // the first failure, or before the next file (and within one copy buffer) once cancel
    // is set. Closes the zip file and, unless cancelled or failed, puts it in place of the
    // old archive. false on an error; a cancelled run returns true.
    bool run(const std::atomic<bool>& cancel, const std::function<void(int index)>& progress);
    // Drops the archive this job made (the unfinished one, or the finished one when the
    // job ended as cancelled); false (with the message set) when it cannot go.
    bool deleteArchive();

private:
    bool addBufferedFileToZip(const QString& path, const QString& entryName, const std::atomic<bool>& cancel);

    QString directoryPath_;
    QString archivePath_;
    QStringList files_;
    QString errorMessage_;
    Io io_;
    std::unique_ptr<platform::AtomicFile> out_;
    bool committed_ = false;
    void* zip_ = nullptr;
    int lastErrno_ = 0;
    std::unique_ptr<char[]> copyBuffer_;

public:
    // What the zip file's I/O callbacks reach (internal).
    class ZipSink;

private:
    std::unique_ptr<ZipSink> sink_;
};

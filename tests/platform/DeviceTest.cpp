// The free-disk figure: the file system of the nearest existing folder, also where the mount
// table lists nothing (a chroot or a sandbox).
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/Device.h"

namespace {

using platform::Device;

// What `stat -f` would print for the folder: total and available bytes.
Device::DiskSpace statFs(const QString& path) {
    struct statvfs fs {};
    EXPECT_EQ(::statvfs(QFile::encodeName(path).constData(), &fs), 0);
    return {uint64_t(fs.f_blocks) * fs.f_frsize, uint64_t(fs.f_bavail) * fs.f_frsize};
}

TEST(DeviceDiskSpace, TheFileSystemOfTheNearestExistingFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath("f.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const struct {
        QString path;
        QString folder;  // whose file system answers
    } rows[] = {
        {dir.path(), dir.path()},
        {dir.filePath("f.txt"), dir.path()},
        {dir.filePath("not/made/yet"), dir.path()},
        {"relative-not-made", QDir::currentPath()},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.path.toStdString());
        const auto space = Device::diskSpace(r.path);
        ASSERT_TRUE(space);
        const Device::DiskSpace expected = statFs(r.folder);
        ASSERT_GT(expected.totalBytes, 0u);
        EXPECT_EQ(space->totalBytes, expected.totalBytes);
        EXPECT_LE(space->availableBytes, space->totalBytes);
        EXPECT_GT(space->availableBytes, 0u);
    }
}

// A child in a mount namespace of its own, /proc covered by a tmpfs holding a mount table that
// lists no entry for the root (as in a chroot). It reports the figures through a pipe.
TEST(DeviceDiskSpace, AnswersWhereTheMountTableHasNoEntryForTheRoot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath("Documents"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        // Private first, so that the tmpfs stays in this namespace and never reaches the machine's.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
            ::_exit(77);
        const char* table = "1 0 0:5 / /proc rw - tmpfs none rw\n";
        const char* mounts = "none /proc tmpfs rw 0 0\n";
        if (::mkdir("/proc/self", 0755) != 0) ::_exit(78);
        for (const auto& [name, text] : {std::pair{"/proc/self/mountinfo", table},
                                         std::pair{"/proc/self/mounts", mounts}, std::pair{"/proc/mounts", mounts}}) {
            QFile f(QString::fromLatin1(name));
            if (!f.open(QIODevice::WriteOnly) || f.write(text) < 0) ::_exit(78);
        }
        const auto space = Device::diskSpace(QFile::decodeName(path));
        const uint64_t figures[2] = {space ? space->totalBytes : 0, space ? space->availableBytes : 0};
        const bool sent = ::write(fds[1], figures, sizeof figures) == ssize_t(sizeof figures);
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    uint64_t figures[2] = {0, 0};
    const ssize_t got = ::read(fds[0], figures, sizeof figures);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace may be made here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    ASSERT_EQ(got, ssize_t(sizeof figures));
    EXPECT_EQ(figures[0], statFs(dir.path()).totalBytes);
    EXPECT_GT(figures[1], 0u);
}

}  // namespace

// The folder archive against real files: the archive is read back with minizip's reader and
// with Info-ZIP's unzip; reads and writes are made to fail through the archiver's hooks.
#include <cerrno>
#include <functional>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include "support/files/FileBytes.h"
#include "support/files/killpoint/KillPoint.h"
#include "support/files/TempDataDir.h"
#include "link/documents/CreateArchiveViewController.h"
#include "link/documents/FolderArchiver.h"
#include "link/documents/MiniServerArchiveStatus.h"
#include "platform/Alert.h"
#include "support/WaitFor.h"

namespace {

// Bytes that show a block written at the wrong place. i * 7 alone repeats every 256 bytes; the i /
// 251 term shifts the sequence, so byte 0 is 0 while byte 256 is (1792 + 1) & 0xFF = 1.
QByteArray pattern(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i) b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

// One entry as read back: crc is computed from the unpacked bytes, storedCrc is what the zip's
// directory claims, so a test can compare the two.
struct Entry {
    QString name;
    int method = 0;
    uLong crc = 0;
    uLong storedCrc = 0;
    QByteArray bytes;
    QDateTime date;
};

// Reads the entries in archive order, unpacking each into memory. An archive that cannot be opened
// gives an empty list, so callers check the count before they index. The walk stops at the first
// result other than UNZ_OK, which is also how minizip reports the end.
std::vector<Entry> readZip(const QString& path) {
    std::vector<Entry> out;
    unzFile z = unzOpen64(QFile::encodeName(path).constData());
    if (!z) return out;
    for (int r = unzGoToFirstFile(z); r == UNZ_OK; r = unzGoToNextFile(z)) {
        unz_file_info64 info{};
        char name[512];
        unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        Entry e;
        e.name = QString::fromUtf8(name);
        e.method = int(info.compression_method);
        e.storedCrc = info.crc;
        const tm_unz& d = info.tmu_date;
        // minizip gives the full year but counts months from 0, while QDate counts them from 1.
        e.date = QDateTime(QDate(int(d.tm_year), int(d.tm_mon) + 1, int(d.tm_mday)),
                           QTime(int(d.tm_hour), int(d.tm_min), int(d.tm_sec)));
        unzOpenCurrentFile(z);
        char buf[4096];
        int n;
        while ((n = unzReadCurrentFile(z, buf, sizeof buf)) > 0) e.bytes.append(buf, n);
        unzCloseCurrentFile(z);
        e.crc = crc32(0, reinterpret_cast<const Bytef*>(e.bytes.constData()), uInt(e.bytes.size()));
        out.push_back(e);
    }
    unzClose(z);
    return out;
}

class FolderArchiveTest : public ::testing::Test {
protected:
    TempDataDir tmp;  // the program writes only inside its data folder
    QString dir;
    platform::RecordingAlertSink alerts;

    void SetUp() override {
        dir = tmp.path() + "/docs";
        QDir().mkpath(dir + "/sub");
        writeFile(dir + "/a.txt", "abc");
        // More than one write into the zip file, ending in part of one read.
        writeFile(dir + "/b.wav", pattern(200000));
        writeFile(dir + "/.hidden", "h");
        writeFile(dir + "/sub/inner.txt", "not packed");
        // Opening a FIFO for reading blocks until something opens it for writing, so an archiver
        // that did not skip this one would hang.
        ASSERT_EQ(::mkfifo(QFile::encodeName(dir + "/pipe").constData(), 0644), 0);
    }
    QString archive() const { return dir + "/archive.zip"; }

    // Runs the page to its ending; true when it ended (closed or alerted).
    bool runPage(CreateArchiveViewController& page) {
        // The page may close later (an alert's OK), after this returns.
        auto closed = std::make_shared<bool>(false);
        // The callback holds its own share of the flag. A reference to a local would dangle if the
        // page closed after this function had returned.
        page.setOnClosed([closed] { *closed = true; });
        page.startArchive();
        // An alert recorded earlier would end this wait at once, so the sink must be empty when a
        // run begins.
        return waitFor([&] { return *closed || !alerts.alerts.empty(); });
    }
};

TEST_F(FolderArchiveTest, PacksTheRegularFilesStoredWithTheirBytesCrcsAndDates) {
    std::atomic<bool> cancel{false};
    // The second pass runs with the first pass's archive.zip already in the folder: it must be
    // replaced and must not be packed into itself.
    for (int pass = 0; pass < 2; ++pass) {
        FolderArchiver job(dir);
        ASSERT_TRUE(job.prepare()) << job.errorMessage().toStdString();
        EXPECT_EQ(job.files(), (QStringList{".hidden", "a.txt", "b.wav"}));  // no FIFO, no folder, no old archive
        ASSERT_TRUE(job.run(cancel, {}));
    }
    const std::vector<Entry> entries = readZip(archive());
    ASSERT_EQ(entries.size(), 3u);
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(e.method, Z_DEFLATED);
        EXPECT_EQ(e.crc, e.storedCrc);
        QFile f(dir + "/" + e.name);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(e.bytes, f.readAll());
        const QDateTime mtime = QFileInfo(f).lastModified();
        // Zip entries keep their time in steps of two seconds, so an exact match cannot be
        // expected.
        EXPECT_LE(std::abs(e.date.secsTo(mtime)), 2);
    }
    EXPECT_EQ(entries[1].name, "a.txt");
    // 0x352441C2 is the CRC-32 of "abc", a fixed value that does not depend on the zlib call in
    // readZip().
    EXPECT_EQ(entries[1].storedCrc, 0x352441C2u);
    // Level 0: the deflate framing holds the bytes as they are.
    unzFile z = unzOpen64(QFile::encodeName(archive()).constData());
    ASSERT_EQ(unzLocateFile(z, "b.wav", 1), UNZ_OK);
    unz_file_info64 info{};
    unzGetCurrentFileInfo64(z, &info, nullptr, 0, nullptr, 0, nullptr, 0);
    // Uncompressed deflate blocks hold at most 65535 bytes and add a header each, so 200000 bytes
    // need at least four blocks and come out larger. Real compression would shrink this regular
    // pattern.
    EXPECT_GE(info.compressed_size, info.uncompressed_size);
    unzClose(z);

    QProcess unzip;
    // The -t switch makes unzip test the entries without extracting them, and the exit code is 0
    // when it finds no error. The tool must be installed where the test runs.
    unzip.start("unzip", {"-tq", archive()});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().toStdString();
}

TEST_F(FolderArchiveTest, AFolderWithoutDocumentsLeavesNoArchive) {
    const QString empty = tmp.path() + "/empty";
    // The folder is not empty on disk: it holds a subfolder and a FIFO. Neither counts as a
    // document, so the run must end with the message for no documents.
    QDir().mkpath(empty + "/only-a-folder");
    ::mkfifo(QFile::encodeName(empty + "/fifo").constData(), 0644);
    auto* page = CreateArchiveViewController::create(empty);
    ASSERT_TRUE(runPage(*page));
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.last()->title, "Create Archive Error");
    EXPECT_EQ(alerts.last()->message, "There are no documents in the directory.");
    EXPECT_FALSE(QFile::exists(empty + "/archive.zip"));
    delete page;
    // Without a path no page is made, so a caller must be ready for a null result.
    EXPECT_EQ(CreateArchiveViewController::create(QString()), nullptr);
}

TEST_F(FolderArchiveTest, FailuresEndWithTheirMessageAndNoArchive) {
    // One way to fail: inject either replaces a hook in the Io it is given or arms a kill point
    // and leaves the Io alone. message is the full alert text expected.
    struct Case {
        const char* what;
        std::function<void(FolderArchiver::Io&)> inject;
        const char* message;
    };
    // The error number decides the text. ENOSPC at step 4, the first write for a.txt, reports the
    // disk and names no document; EIO at step 5, in the same entry, names a.txt.
    const std::vector<Case> cases = {
        {"b.wav cannot be opened",
         [](FolderArchiver::Io& io) {
             // Follows the convention of open(): -1 with errno set. Other paths are really opened,
             // so the run gets through .hidden and a.txt before it fails.
             io.openSource = [](const char* path) {
                 if (QByteArray(path).endsWith("/b.wav")) {
                     errno = EIO;
                     return -1;
                 }
                 return ::open(path, O_RDONLY | O_CLOEXEC);
             };
         },
         "Could not add document: b.wav"},
        {"the disk fills", [](FolderArchiver::Io&) { quorvexKillPointArm("archive.zip", 4, ENOSPC); },
         "No space on disk."},
        // The zip file is written on a thread of its own: a failure still names its entry.
        // (Step 1 makes the file; each entry is two writes: 2 and 3 .hidden's, 4 and 5 a.txt's.)
        {"the write that ends a.txt's entry fails",
         [](FolderArchiver::Io&) { quorvexKillPointArm("archive.zip", 5, EIO); }, "Could not add document: a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts.alerts.clear();
        auto* page = CreateArchiveViewController::create(dir);
        FolderArchiver::Io io;
        c.inject(io);
        // Hooks and kill points have to be in place before runPage() starts the archive.
        page->archiver().setIo(io);
        ASSERT_TRUE(runPage(*page));
        ASSERT_EQ(alerts.alerts.size(), 1u);
        EXPECT_EQ(alerts.last()->message, c.message);
        EXPECT_FALSE(QFile::exists(archive()));
        // A failed run must not leave its temporary file either. The name begins with a dot, so
        // the listing needs QDir::Hidden to see one.
        EXPECT_EQ(QDir(dir).entryList({".archive.zip.qvtmp-*"}, QDir::Hidden | QDir::Files), QStringList());
        // The kill point is armed through a free function, not on the page, so it is disarmed
        // before the next case runs.
        quorvexKillPointDisarm();
        alerts.last()->tap("OK");
        delete page;
    }
}

TEST_F(FolderArchiveTest, CancelInsideALargeFileStopsWithinOneBufferAndLeavesNothing) {
    writeFile(dir + "/big.bin", pattern(1 << 20));
    auto* page = CreateArchiveViewController::create(dir);
    // These are shared between the archive thread, which runs the hooks, and the test, hence
    // atomic. The hooks refer to them by reference, so the test waits for the page to close before
    // they go out of scope.
    std::atomic<int> readsOfBig{0};
    std::atomic<bool> reachedBig{false};
    std::atomic<bool> cancelled{false};
    FolderArchiver::Io io;
    io.openSource = [&](const char* path) {
        // Set anew at each open, so reads of the smaller files before big.bin are not counted.
        reachedBig = QByteArray(path).endsWith("/big.bin");
        return ::open(path, O_RDONLY | O_CLOEXEC);
    };
    io.readSource = [&](int fd, void* b, size_t n) -> ssize_t {
        if (reachedBig) {
            // After the first 16 KiB of the big file, the user presses Cancel.
            if (++readsOfBig == 2) {
                while (!cancelled) std::this_thread::yield();
            }
        }
        return ::read(fd, b, n);
    };
    page->archiver().setIo(io);
    bool closed = false;
    page->setOnClosed([&] { closed = true; });
    page->startArchive();
    ASSERT_TRUE(waitFor([&] { return readsOfBig.load() >= 2; }));
    // Cancel comes first and the release second. The other way round, the archive thread could go
    // on to a third read before it saw the cancel.
    page->doCancelAction();
    cancelled = true;
    ASSERT_TRUE(waitFor([&] { return closed; }));
    EXPECT_EQ(readsOfBig.load(), 2);  // the read in progress, then no more
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_FALSE(QFile::exists(archive()));
    delete page;
}

TEST_F(FolderArchiveTest, ProgressCountsTheDocumentBeingAdded) {
    auto* page = CreateArchiveViewController::create(dir);
    std::atomic<bool> release{false};
    FolderArchiver::Io io;
    // Holds the archive thread at its first open, so the page can be examined while document 1 is
    // still being added.
    io.openSource = [&](const char* path) {
        while (!release) std::this_thread::yield();
        return ::open(path, O_RDONLY | O_CLOEXEC);
    };
    page->archiver().setIo(io);
    bool closed = false;
    page->setOnClosed([&] { closed = true; });
    page->startArchive();
    ASSERT_TRUE(waitFor([&] { return page->documentNameShown(); }));
    EXPECT_EQ(page->statusText(), "Archiving document 1 of 3");
    EXPECT_EQ(page->documentNameText(), ".hidden");
    // The document in progress counts as done: 1 of 3 is 33 percent, not 0.
    EXPECT_EQ(page->progressPercent(), 33);
    release = true;
    ASSERT_TRUE(waitFor([&] { return closed; }));
    EXPECT_EQ(page->statusText(), "Archiving document 3 of 3");
    EXPECT_TRUE(QFile::exists(archive()));
    delete page;
}

// The page names each document from the archiver's list on the main thread while the archive
// thread reads the same list (a read there that detached it once raced the page's copy).
TEST_F(FolderArchiveTest, ProgressOfManyDocumentsNamesEachAlongsideTheArchiveThread) {
    const QString many = dir + "/many";
    ASSERT_TRUE(QDir().mkpath(many));
    constexpr int kDocuments = 1500;
    // Leading zeros keep the sorted order equal to the numbers, so the last name shown is
    // doc1499.txt.
    for (int i = 0; i < kDocuments; ++i) writeFile(many + QString::asprintf("/doc%04d.txt", i), "d");
    auto* page = CreateArchiveViewController::create(many);
    ASSERT_TRUE(runPage(*page));
    EXPECT_TRUE(alerts.alerts.empty());
    // arg() replaces both places marked %1, which gives "Archiving document 1500 of 1500".
    EXPECT_EQ(page->statusText(), QString("Archiving document %1 of %1").arg(kDocuments));
    EXPECT_EQ(page->documentNameText(), QString::asprintf("doc%04d.txt", kDocuments - 1));
    EXPECT_TRUE(QFile::exists(many + "/archive.zip"));
    delete page;
}

TEST(MiniServerArchiveStatusTest, Description) {
    MiniServerArchiveStatus s;
    s.state = MiniServerArchiveStatus::Running;
    s.currentDocumentName = "a.txt";
    s.currentDocumentIndex = 2;
    s.totalDocuments = 3;
    s.message = "ok";
    EXPECT_EQ(s.description(), "running, a.txt, 2 of 3, message = 'ok'\n");
    // A number without a state name gives an empty text.
    EXPECT_EQ(MiniServerArchiveStatus::stateName(7), "");
}

}  // namespace

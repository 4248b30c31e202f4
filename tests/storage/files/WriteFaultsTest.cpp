// Every writer of the program, with each file step of its save made to fail in turn (the
// creation, every write, the flush to disk, the close and the rename, with EIO and with
// ENOSPC, through the kill point linked into this test): each failure answers NO, the file
// that was there is left whole, and no temporary stays behind. The same writers, when they
// work with "Private files" on, make files readable by their owner only.
#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/killpoint/KillPoint.h"
#include "../StorageTestSupport.h"
#include "audio/calibration/Calibrations.h"
#include "link/documents/FolderArchiver.h"
#include "link/servers/MiniServer.h"
#include "platform/Defaults.h"
#include "platform/files/DataFolder.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/Document.h"
#include "platform/files/FileNotice.h"
#include "platform/Alert.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/formats/WavFileHelper.h"
#include "storage/screens/SaveRecallViewController.h"
#include "support/WaitFor.h"

namespace {

struct Writer {
    const char* name;
    QString target;                        // the file the save makes or replaces
    QByteArray before;                     // what is there first (empty: nothing)
    std::function<bool()> save;            // the writer's own answer
    std::function<void()> alsoWhole = {};  // further files the failure must leave as they were
};

QImage picture() {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

class WriteFaults : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        platform::FileNotice::resetForTesting();
        server.setDocRoot(D);
        server.setPort(0);
        server.setAddressProvider([] { return QStringLiteral("127.0.0.1"); });
        server.start();
        ASSERT_TRUE(waitFor([&] { return server.state() == MiniServer::kStateRunning; }, 5000));
    }
    void TearDown() override {
        quorvexKillPointDisarm();
        platform::privateFiles = false;
        server.stop();
        StorageTest::TearDown();
    }

    // The server's answer to an upload of name, true for the redirect of a stored file.
    bool upload(const QByteArray& name, const QByteArray& content) {
        const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"; filename=\"" + name +
                                "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, server.port());
        if (!s.waitForConnected(3000)) return false;
        s.write("POST / HTTP/1.0\r\nCookie: qvtoken=" + server.accessToken().toLatin1() +
                "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: " +
                QByteArray::number(body.size()) + "\r\n\r\n" + body);
        QByteArray response;
        while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(5000)) response += s.readAll();
        return (response + s.readAll()).startsWith("HTTP/1.0 302");
    }

    // A container document save, waited for.
    bool saveDocument(const QString& url) {
        auto doc = std::make_shared<ArrayFileDoc>(url);
        doc->docArray = QVariantList{"new", 2};
        int answer = -1;
        doc->saveToURL(url, platform::Document::SaveOperation::ForCreating, [&](bool ok) { answer = ok; });
        return waitFor([&] { return answer >= 0; }, 5000) && answer == 1;
    }

    std::vector<Writer> writers() {
        const QString record = DropBoxHelper::pathForFile("rec", ".hdr", true);
        const QString archiveFolder = D + "/docs";
        QDir().mkpath(archiveFolder);
        writeFile(archiveFolder + "/a.txt", QByteArray(3000, 'a'));
        writeFile(archiveFolder + "/b.txt", "b");
        const QString moving = data.file("tmp/moving.txt");
        QDir().mkpath(data.file("tmp"));
        QDir().mkpath(C + "/public");
        const QString wave = D + "/tone.wav";
        return {
            {"settings", platform::settingsFilePath(), "{\"version\": 1, \"values\": {\"k\": 0}}",
             [] {
                 auto& d = platform::Defaults::standard();
                 d.open(platform::settingsFilePath());
                 d.setInteger("k", 1);
                 return d.synchronize();
             }},
            {"calibrations", Calibrations::calibrationsFilepath(), "{\"old\": true}",
             [] { return Calibrations().saveCalibrations(); }},
            {"record header", record, "<plist>old</plist>",
             [record] {
                 return DropBoxHelper::writeArray({"SPL", 80.0}, record, "rec", ".hdr");
             }},
            {"record data", DropBoxHelper::pathForFile("rec", ".dat", true), "old data",
             [] {
                 return DropBoxHelper::writeNSData(QByteArray(5000, 'n'),
                                                   DropBoxHelper::pathForFile("rec", ".dat", true), "rec", ".dat");
             }},
            {"private data", DropBoxHelper::pathForFile("rec", ".bin", true), "old bin",
             [] {
                 return DropBoxHelper::writeDataWithSecurity("new bin", DropBoxHelper::pathForFile("rec", ".bin", true),
                                                             "rec");
             }},
            {"note", DropBoxHelper::pathForFile("rec", ".log", true), "old note",
             [] {
                 return DropBoxHelper::writeStringToPath("new note", DropBoxHelper::pathForFile("rec", ".log", true));
             }},
            {"text export", DropBoxHelper::pathForPublicFile("rec", ".txt", true), "old export",
             [] { return DropBoxHelper::writeCsvString("Sound Level\t80 dB\n", "rec"); }},
            {"container document", C + "/public/doc.hdr", "old document",
             [this] { return saveDocument(C + "/public/doc.hdr"); }},
            {"photo", D + "/photo.png", "old photo",
             [this] {
                 return SaveRecallViewController::writePhotoAndIcon(picture(), D + "/photo.png", D + "/icon.png");
             }},
            {"wave file", D + "/tone.wav", "old wave",
             [wave] {
                 const double samples[] = {0.1, -0.2, 0.3, -0.4};
                 return WavFileHelper::writeWaveFile(wave, samples, 4, 48000, true) == 0;
             }},
            {"folder archive", archiveFolder + "/archive.zip", "old archive",
             [archiveFolder] {
                 FolderArchiver job(archiveFolder);
                 const std::atomic<bool> cancel{false};
                 return job.prepare() && job.run(cancel, {});
             }},
            {"upload", D + "/sent.bin", {}, [this] { return upload("sent.bin", QByteArray(20000, 's')); }},
            {"move into the container",
             C + "/public/moving.txt",
             {},
             [this, moving] { return platform::UbiquityContainer::setUbiquitous(moving, C + "/public/moving.txt"); },
             [moving] { EXPECT_EQ(readFile(moving), "to be moved"); }},
            {"copy", D + "/copy.txt", "old copy",
             [this] { return platform::AtomicFile::copyFile(D + "/source.txt", D + "/copy.txt"); }},
        };
    }
    // Files the writers read, made again before each run.
    void prepareSources() {
        writeFile(data.file("tmp/moving.txt"), "to be moved");
        writeFile(D + "/source.txt", "copied");
    }

    platform::RecordingAlertSink alerts;
    MiniServer server;
};

TEST_F(WriteFaults, EveryStepOfEverySaveFailsWholeAndAnswersNo) {
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.name);
        const QString name = QFileInfo(w.target).fileName();
        const auto reset = [&] {
            prepareSources();
            QFile::remove(w.target);
            if (!w.before.isEmpty()) writeFile(w.target, w.before);
        };
        // A run that works counts the steps and shows the new file; made private, it is the
        // owner's only.
        reset();
        platform::privateFiles = true;
        quorvexKillPointArm(qPrintable(name), 0, EIO);
        ASSERT_TRUE(w.save());
        const int steps = quorvexKillPointSteps();
        quorvexKillPointDisarm();
        platform::privateFiles = false;
        const QByteArray after = readFile(w.target);
        ASSERT_NE(after, w.before);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(w.target).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_GE(steps, 5) << "creation, a write, the flush, the close and the rename";

        for (int err : {EIO, ENOSPC}) {
            for (int step = 1; step <= steps; ++step) {
                SCOPED_TRACE(testing::Message() << "step " << step << " of " << steps << ", " << std::strerror(err));
                reset();
                quorvexKillPointArm(qPrintable(name), step, err);
                const bool answer = w.save();
                quorvexKillPointDisarm();
                EXPECT_FALSE(answer);
                if (w.before.isEmpty())
                    EXPECT_FALSE(QFileInfo::exists(w.target));
                else
                    EXPECT_EQ(readFile(w.target), w.before);
                if (w.alsoWhole) w.alsoWhole();
                EXPECT_EQ(temporariesBelow(data.path()), QStringList());
            }
        }
    }
}

// A large file is flushed to the disk on a thread of its own while it is written; a flush that
// fails there fails the save as the last one would (that thread alone is told of the error).
TEST_F(WriteFaults, AFlushThatFailsWhileALargeFileIsWrittenFailsTheSave) {
    const QString target = D + "/large.bin";
    writeFile(target, "old");
    platform::AtomicFile file(target);
    // Its creation and the one write are the steps 1 and 2; the flush the write starts is 3.
    quorvexKillPointArm("large.bin", 3, EIO);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write(QByteArray(platform::AtomicFile::kWritebackBytes + 1, 'x')));
    ASSERT_TRUE(waitFor([] { return quorvexKillPointSteps() >= 3; }, 5000));
    EXPECT_FALSE(file.commit());
    quorvexKillPointDisarm();
    EXPECT_EQ(file.errorNumber(), EIO);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(temporariesBelow(data.path()), QStringList());
}

}  // namespace

/*
 * Checks what happens to whole records, the files that share a base name across a private and a
 * public folder, when they are renamed, deleted or migrated. A rename moves a record's files
 * together or leaves them as they were, and a note in the data folder lets the next start finish
 * or undo one that stopped half-way. Local calls return their result directly, while record
 * renames and deletes in the container finish later and have to be waited for through the log or
 * the file system. Deletion takes its folder from currentFileType, so that is set first.
 */
#include <atomic>

#include "../StorageTestSupport.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Log.h"
#include "storage/files/RenameJournal.h"
#include "support/WaitFor.h"

namespace {

using RenameTest = StorageTest;
using Behaviour = platform::UbiquityContainer::DownloadBehaviour;

// Hidden files are listed too, so a stray dot file left by a rename would break a comparison.
// Sorting by name gives the literal lists a fixed order to match.
QStringList entries(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// A rename's note found at start-up (its run was stopped part-way): finished where nothing is in
// the way, undone where a file of the new name came meanwhile; a note that is no rename moves
// nothing. Each note goes once its record is whole.
TEST_F(RenameTest, ANoteLeftByAStoppedRenameIsFinishedOrUndoneAtTheNextStart) {
    const QString priv = D + "/SPL", pub = D + "/public/SPL";
    // Builds the JSON that recoverAll reads: an object whose "moves" list holds one from/to pair
    // per file. The notes lie in data.path() itself, not in the folders of the record.
    const auto note = [&](const QString& name, const RenameJournal::Moves& moves) {
        QJsonArray list;
        for (const auto& [from, to] : moves) list.append(QJsonObject{{"from", from}, {"to", to}});
        writeFile(data.file(name), QJsonDocument(QJsonObject{{"moves", list}}).toJson());
    };
    // Stopped after the header's move: the text export still has the old name.
    writeFile(priv + "/Room.hdr", "header");
    writeFile(pub + "/Hall.txt", "export");
    note(".rename-a.journal", {{priv + "/Hall.hdr", priv + "/Room.hdr"}, {pub + "/Hall.txt", pub + "/Room.txt"}});
    // The count is of notes dealt with, not files moved. The header's move is already done and
    // Room.txt is free, so only the export is still to be moved.
    EXPECT_EQ(RenameJournal::recoverAll(data.path()), 1);
    EXPECT_EQ(entries(priv), QStringList{"Room.hdr"});
    EXPECT_EQ(entries(pub), QStringList{"Room.txt"});
    EXPECT_EQ(readFile(pub + "/Room.txt"), "export");

    // The same, but a Room.txt of another record is there now: the header goes back instead.
    QFile::rename(pub + "/Room.txt", pub + "/Hall.txt");
    writeFile(pub + "/Room.txt", "another record");
    note(".rename-b.journal", {{priv + "/Hall.hdr", priv + "/Room.hdr"}, {pub + "/Hall.txt", pub + "/Room.txt"}});
    // Going on would write over the other record's Room.txt, so recovery runs backwards and
    // Room.hdr becomes Hall.hdr again.
    EXPECT_EQ(RenameJournal::recoverAll(data.path()), 1);
    EXPECT_EQ(entries(priv), QStringList{"Hall.hdr"});
    EXPECT_EQ(entries(pub), (QStringList{"Hall.txt", "Room.txt"}));
    EXPECT_EQ(readFile(pub + "/Room.txt"), "another record");

    // Moves between folders are no rename of ours.
    note(".rename-c.journal", {{priv + "/Hall.hdr", pub + "/Hall.hdr"}});
    // A refused note counts as dealt with and is removed as well; otherwise it would come up again
    // at each start.
    EXPECT_EQ(RenameJournal::recoverAll(data.path()), 1);
    EXPECT_EQ(entries(priv), QStringList{"Hall.hdr"});
    EXPECT_TRUE(QDir(data.path()).entryList({"*.journal"}, QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(RenameJournal::recoverAll(data.path()), 0);
}

TEST_F(RenameTest, LocalRecordRenameMovesAllOrNothing) {
    const QString priv = D + "/SPL";
    const QString pub = D + "/public/SPL";
    // Test2.hdr only shares the first letters and is a record of its own, so it must stay. Each
    // file holds its own old name, which shows later where it came from: Final.dat contains
    // "Test.dat".
    for (const char* n : {"Test.hdr", "Test.dat", "Test2.hdr"}) writeFile(priv + "/" + n, n);
    writeFile(pub + "/Test.txt", "export");
    EXPECT_TRUE(DropBoxHelper::renameFilesInFolder(pub, "Test", "Final"));
    // Final.txt is already in the public folder by now; this call must not take it for another
    // record's file and refuse.
    EXPECT_TRUE(DropBoxHelper::renameFilesInFolder(priv, "Test", "Final"));
    EXPECT_EQ(entries(priv), (QStringList{"Final.dat", "Final.hdr", "Test2.hdr"}));
    EXPECT_EQ(readFile(priv + "/Final.dat"), "Test.dat");
    EXPECT_EQ(entries(pub), QStringList{"Final.txt"});

    // A record of the new name exists: in this folder or in the record's other one.
    for (const QString& taken : {priv + "/Other.hdr", pub + "/Other.txt"}) {
        writeFile(taken, "taken");
        platform::LogCapture log;
        EXPECT_FALSE(DropBoxHelper::renameFilesInFolder(pub, "Final", "Other")) << taken.toStdString();
        EXPECT_FALSE(DropBoxHelper::renameFilesInFolder(priv, "Final", "Other")) << taken.toStdString();
        EXPECT_TRUE(log.contains("Error renaming file"));
        EXPECT_TRUE(QFile::exists(priv + "/Final.hdr"));
        EXPECT_TRUE(QFile::exists(priv + "/Final.dat"));
        EXPECT_TRUE(QFile::exists(pub + "/Final.txt"));
        QFile::remove(taken);
    }
    // This name would carry the files out of SPL into D, so it is refused and the folder stays as
    // it was.
    EXPECT_FALSE(DropBoxHelper::renameFilesInFolder(priv, "Final", "../x"));
    EXPECT_EQ(entries(priv), (QStringList{"Final.dat", "Final.hdr", "Test2.hdr"}));
}

TEST_F(RenameTest, ICloudFileRenameErrors) {
    enterICloud();
    DropBoxHelper::Error error;
    // Starts as true so that the check for false fails if the callback is not run. The checks
    // follow without a wait, so the callback has to run before the call returns.
    bool success = true;
    DropBoxHelper::renameICloudFileAtURL(C + "/internal/SPL/none.hdr", "x.hdr",
                                         [&](bool ok, const DropBoxHelper::Error& e) {
                                             success = ok;
                                             error = e;
                                         });
    EXPECT_FALSE(success);
    EXPECT_EQ(error.domain, "com.example.error");
    EXPECT_EQ(error.code, 404);
    EXPECT_EQ(error.localizedDescription, "File not found");

    // A download that never ends: 408 once 30 s have passed on the rename clock.
    cloudOnly("internal/SPL/slow.hdr", "h");
    platform::UbiquityContainer::setDownloadBehaviour(Behaviour::Never);
    std::atomic<double> now{0.0};
    // The second function stands in for sleeping and just moves the time on, so the 30 second
    // limit is reached without a real wait.
    DropBoxHelper::setRenameClock({[&] { return now.load(); }, [&](double s) { now = now + s; }});
    DropBoxHelper::renameICloudFileAtURL(C + "/internal/SPL/slow.hdr", "fast.hdr",
                                         [&](bool ok, const DropBoxHelper::Error& e) {
                                             success = ok;
                                             error = e;
                                         });
    EXPECT_FALSE(success);
    EXPECT_EQ(error.code, 408);
    EXPECT_GT(now.load(), 30.0);
    // The upper bound limits how coarse the polling may be: steps of 1 s would stop at 31 and
    // pass, steps of 2 s at 32 and fail.
    EXPECT_LT(now.load(), 31.5);
    EXPECT_TRUE(platform::UbiquityContainer::itemExists(C + "/internal/SPL/slow.hdr"));

    // A delayed download is waited for, then renamed.
    platform::UbiquityContainer::setDownloadBehaviour(Behaviour::Delayed, 0.1);
    // Drops the made-up clock. Its waits take no real time, so it could run through 30 s before
    // the real delay of the download is over.
    DropBoxHelper::setRenameClock({});
    DropBoxHelper::renameICloudFileAtURL(C + "/internal/SPL/slow.hdr", "fast.hdr",
                                         [&](bool ok, const DropBoxHelper::Error&) { success = ok; });
    EXPECT_TRUE(success);
    EXPECT_EQ(readFile(C + "/internal/SPL/fast.hdr"), "h");

    // Onto an existing name: refused, both kept.
    writeFile(C + "/internal/SPL/a.hdr", "a");
    // The rename just before left slow.hdr under the name fast.hdr, which is the obstacle here. It
    // also left success true, so only this callback can turn it false.
    DropBoxHelper::renameICloudFileAtURL(C + "/internal/SPL/a.hdr", "fast.hdr",
                                         [&](bool ok, const DropBoxHelper::Error&) { success = ok; });
    EXPECT_FALSE(success);
    EXPECT_EQ(readFile(C + "/internal/SPL/a.hdr"), "a");
    EXPECT_EQ(readFile(C + "/internal/SPL/fast.hdr"), "h");
}

TEST_F(RenameTest, ICloudRecordRenameRunsOnAWorker) {
    enterICloud();
    writeFile(C + "/public/SPL/Rec.txt", "t");
    writeFile(C + "/internal/SPL/Rec.hdr", "h");
    writeFile(C + "/internal/SPL/Rec.drv", QByteArray("\x00\xff\x80", 3));
    platform::LogCapture log;
    // The call names the public folder only, yet the record's internal files have to move too. Its
    // return value is not used, because the worker decides the outcome later and the log line
    // tells when it is done.
    DropBoxHelper::renameFilesInFolder(C + "/public/SPL", "Rec", "New");
    ASSERT_TRUE(waitFor([&] { return log.contains("All files renamed successfully."); }, 5000));
    EXPECT_EQ(entries(C + "/public/SPL"), QStringList{"New.txt"});
    EXPECT_EQ(entries(C + "/internal/SPL"), (QStringList{"New.drv", "New.hdr"}));
    EXPECT_EQ(readFile(C + "/internal/SPL/New.drv"), QByteArray("\x00\xff\x80", 3)) << "moved untouched";
    // The total of 3 is one public file and two internal ones; one more candidate would change it.
    EXPECT_TRUE(log.contains("Renamed Rec.hdr file 3/3")) << "only the record's own files are candidates";
}

TEST_F(RenameTest, DeleteAllKeepsOtherTypesAndSharedFiles) {
    struct Case {
        int type;
        QStringList records;  // removed
        QStringList kept;     // relative to D
    } cases[] = {
        {48,
         {"calibration/c.hdr", "public/calibration/calibrationLog.txt"},
         {"public/calibration/calibrations.txt", "public/calibration/autosaveNames.dat",
          "public/calibration/devices_18.tsv", "public/calibration/.hidden"}},
        {41, {"public/test/a.wav"}, {"public/test/Morning schedule"}},
        {7, {"SPL/r.hdr", "public/SPL/r.txt"}, {"SPLGraph/g.hdr", "public/SPLGraph/g.txt", "RTA/x.hdr"}},
    };
    for (const Case& c : cases) {
        for (const QString& f : c.records + c.kept) writeFile(D + "/" + f, "x");
        currentFileType = c.type;
        EXPECT_TRUE(DropBoxHelper::deleteAllFilesForCurrentType()) << c.type;
        for (const QString& f : c.records) EXPECT_FALSE(QFile::exists(D + "/" + f)) << f.toStdString();
        for (const QString& f : c.kept) EXPECT_TRUE(QFile::exists(D + "/" + f)) << f.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(D + "/SPL")) << "an emptied folder goes";
    // Type 3 has an empty folder name, and D joined with an empty name is D itself.
    currentFileType = 3;
    EXPECT_FALSE(DropBoxHelper::deleteAllFilesForCurrentType()) << "no folder: never the document folder";
    EXPECT_TRUE(QFile::exists(D + "/RTA/x.hdr"));
    currentFileType = 1;
    dropboxModeBits = DropboxNoLocalStorage;
    // With local storage switched off the answer is still true, unlike that of the writes, but
    // nothing may be removed: RTA/x.hdr has to survive.
    EXPECT_TRUE(DropBoxHelper::deleteAllFilesForCurrentType());
    EXPECT_TRUE(QFile::exists(D + "/RTA/x.hdr"));
}

TEST_F(RenameTest, DeletesInTheContainer) {
    enterICloud();
    currentFileType = 48;
    writeFile(C + "/internal/calibration/c.hdr", "h");
    writeFile(C + "/public/calibration/calibrations.txt", "archive");
    // This item has no local content yet, so its removal is looked up through the container and
    // not through QFile.
    cloudOnly("public/calibration/old.txt", "o");
    EXPECT_TRUE(DropBoxHelper::deleteAllFilesForCurrentType());
    ASSERT_TRUE(waitFor([&] { return !platform::UbiquityContainer::itemExists(C + "/public/calibration/old.txt"); },
                        5000));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(C + "/internal/calibration/c.hdr"); }, 5000));
    EXPECT_EQ(readFile(C + "/public/calibration/calibrations.txt"), "archive");

    writeFile(C + "/public/SPL/x.txt", "x");
    // The path is a local one, but in container mode it stands for the same place there:
    // D/public/SPL/x.txt means C/public/SPL/x.txt.
    EXPECT_TRUE(DropBoxHelper::deleteFileAtPath(D + "/public/SPL/x.txt"));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(C + "/public/SPL/x.txt"); }, 5000));
    // A null path has nothing to delete and counts as success.
    EXPECT_TRUE(DropBoxHelper::deleteFileAtPath(QString()));
}

TEST_F(RenameTest, MigrationOfTheStartUp) {
    for (const char* n : {"a.bin", "b.bin", "b.hdr"}) writeFile(D + "/RTA/" + n, n);
    // Only a.bin can move, hence 1. b.bin would land on the existing b.hdr, so it keeps its name
    // and both files stay.
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("RTA", "hdr"), 1);
    EXPECT_EQ(entries(D + "/RTA"), (QStringList{"a.hdr", "b.bin", "b.hdr"}));
    // A folder name that climbs out of D is refused and counts as nothing renamed.
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("../RTA", "hdr"), 0);
}

}  // namespace

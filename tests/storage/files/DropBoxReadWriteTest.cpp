/*
 * Drives DropBoxHelper's reads and writes in two modes: local files under D, and the container
 * under C once enterICloud() has run. The helper works out its folders from the global
 * currentFileType, so a test sets that before it asks for a path or writes. Local writes give
 * their result as the return value. Container writes answer true early and report the outcome in a
 * notification, so a test waits for it before reading back. The mode bits, storage mode and
 * security flag are globals too, and change what the same call does.
 */
#include <QDateTime>
#include <QTimeZone>

#include "../StorageTestSupport.h"
#include "support/WaitFor.h"
#include "platform/files/Document.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/screens/SaveRecallViewController.h"
#include "storage/formats/PropertyList.h"

namespace {

using ReadWriteTest = StorageTest;

// A whole second in UTC, because property list XML holds dates that way; milliseconds would be
// lost and the round trips would no longer compare equal.
const QDateTime kDate(QDate(2024, 3, 1), QTime(8, 30), QTimeZone::utc());

// One value of every kind a header holds.
QVariantList everyKind() {
    // The byte array needs its explicit length 4: it starts with a zero byte, and without the
    // length it would be built as a C string and come out empty. The empty list at the end checks
    // that a container without members is kept, not dropped.
    return {QString("Grüße"),
            qlonglong(3),
            qlonglong(-7),
            -12.5,
            true,
            kDate,
            QByteArray("\x00\x01\x02\xff", 4),
            QVariantMap{{"weighting", "A"}, {"levels", QVariantList{94.0, 114.0}}},
            QVariantList{}};
}

// The types that keep files.
std::vector<int> typesWithFolders() {
    // Indexes without a folder, such as 3, are skipped, since a record of such a type has nowhere
    // to go.
    std::vector<int> types;
    for (int t = 0; t < SaveRecallFileTypeTable::kTypeCount; ++t)
        if (!SaveRecallFileTypeTable::folderForType(t).isEmpty()) types.push_back(t);
    return types;
}

// The passes share one data folder and the name "rec". Types 7 and 28 both use the folder SPL, so
// the later pass also writes over files that exist already.
TEST_F(ReadWriteTest, LocalRoundTripsOfEveryFileKindOfEveryType) {
    for (int type : typesWithFolders()) {
        currentFileType = type;
        SaveRecallViewController::createDocFoldersIfNeeded();
        const QString hdr = DropBoxHelper::pathForFile("rec", ".hdr", true);
        const QString bin = DropBoxHelper::pathForFile("rec", ".bin", true);
        ASSERT_FALSE(hdr.isNull()) << type;
        EXPECT_TRUE(DropBoxHelper::writeArray(everyKind(), hdr, "rec", ".hdr")) << type;
        EXPECT_TRUE(DropBoxHelper::writeArray({1.5}, bin, "rec", ".bin"));
        EXPECT_EQ(DropBoxHelper::readArrayFileFrom(hdr, "rec", ".hdr").toList(), everyKind()) << type;
        EXPECT_EQ(DropBoxHelper::readArrayFileFrom(bin, "rec", ".bin").toList(), QVariantList{1.5});
        for (const char* ext : {".dat", ".drv", ".ddr"}) {
            // The extension at the front makes each block different, so reading back the wrong
            // file shows. The 0x80 bytes are not valid UTF-8 and would not survive a detour
            // through text.
            const QByteArray bytes = QByteArray(ext) + QByteArray(300, '\x80');
            // The path passed in ends in .bin on purpose: the extension argument decides the
            // file's name, and the read below looks the file up by that extension.
            EXPECT_TRUE(DropBoxHelper::writeNSData(bytes, bin, "rec", ext));
            EXPECT_EQ(DropBoxHelper::readDataFileFrom(DropBoxHelper::pathForFile("rec", ext, false), "rec", ext), bytes)
                << type << ext;
        }
        EXPECT_TRUE(DropBoxHelper::writeString("a,b\n1,2\n", "rec", ".txt", QString()));
        EXPECT_EQ(DropBoxHelper::readTextFileFrom(DropBoxHelper::pathForPublicFile("rec", ".txt", false)),
                  "a,b\n1,2\n");
        const QString note = DropBoxHelper::pathForPublicFile("rec", ".log", true);
        EXPECT_TRUE(DropBoxHelper::writeStringToPath("plain note", note));
        EXPECT_EQ(DropBoxHelper::readTextFileFrom(note), "plain note");
    }
}

TEST_F(ReadWriteTest, PhoneHeaderFixtureReads) {
    // Reads a fixed file, which catches what a round trip cannot: a mistake that the writer and
    // the reader share. The name "x" does not match the file, so the path alone must lead to it.
    const QVariantList header =
        DropBoxHelper::readArrayFileFrom(QUORVEX_TEST_FIXTURES "/phone-header.plist", "x", ".hdr").toList();
    ASSERT_EQ(header.size(), 8);
    EXPECT_EQ(header[0], "SPL Pro");
    EXPECT_EQ(header[1].toLongLong(), 3);
    EXPECT_DOUBLE_EQ(header[2].toDouble(), -12.5);
    EXPECT_EQ(header[3], true);
    EXPECT_EQ(header[4].toDateTime(), kDate);
    EXPECT_EQ(header[5].toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    // The outer parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(header[6].toMap().value("levels").toList(), (QVariantList{94.0, 114.0}));
    EXPECT_EQ(header[7].toLongLong(), -7);
    // What we write reads back in the same form.
    EXPECT_EQ(PropertyList::fromData(PropertyList::toXml(header)).toList(), header);
}

TEST_F(ReadWriteTest, LocalWriteFailuresAnswerNo) {
    currentFileType = 7;
    // A folder that cannot be written (a file stands where it should be; permissions do not
    // stop every user).
    const QString folder = D + "/SPL";
    writeFile(folder, "not a folder");
    // Set up before the write and checked straight after it with no wait, so a local write has to
    // post its notice before it returns, even when it fails.
    Notices modified(DropBoxHelper::kFileStoreModified);
    EXPECT_FALSE(DropBoxHelper::writeArray({1}, folder + "/x.hdr", "x", ".hdr"));
    EXPECT_EQ(modified.count, 1) << "the screens reload all the same";
    EXPECT_FALSE(DropBoxHelper::writeNSData("d", folder + "/x.dat", "x", ".dat"));
    // Text goes below D/public, so two steps up leave D altogether; the answer has to be false.
    EXPECT_FALSE(DropBoxHelper::writeString("t", folder + "/x.txt", ".txt", "../../SPL"));

    EXPECT_TRUE(DropBoxHelper::writeStringToPath(QString::fromUtf8("Grüße"), D + "/n.log"));
    EXPECT_EQ(readFile(D + "/n.log"), QByteArray("Grüße")) << "the local note is UTF-8";
    QFile::remove(D + "/n.log");
    // From here the folder D is still writable, as the note just written shows, but this bit alone
    // makes each of the three kinds of write answer false.
    dropboxModeBits = DropboxNoLocalStorage;
    EXPECT_FALSE(DropBoxHelper::writeStringToPath("x", D + "/n.log"));
    EXPECT_FALSE(DropBoxHelper::writeNSData("d", D + "/x.dat", "x", ".dat"));
    EXPECT_FALSE(DropBoxHelper::writeArray({1}, DropBoxHelper::pathForFile("x", ".hdr", true), "x", ".hdr"));
}

TEST_F(ReadWriteTest, ByteBlocksTakeTheGivenExtension) {
    currentFileType = 7;
    QDir().mkpath(D + "/SPL");
    // Path and extension disagree here: SPL/x.bin with ".dat" has to end up as SPL/x.dat, with no
    // x.bin beside it.
    EXPECT_TRUE(DropBoxHelper::writeNSData("raw", D + "/SPL/x.bin", "x", ".dat"));
    EXPECT_EQ(readFile(D + "/SPL/x.dat"), "raw");
    EXPECT_FALSE(QFile::exists(D + "/SPL/x.bin"));
}

// With a null path, reads are answered from memory, where headers, .bin arrays and raw bytes have
// separate places. Storing takes "hdr" or ".hdr" for the header and a null extension for .bin; the
// match is case-sensitive, so "HDR" is kept nowhere.
TEST_F(ReadWriteTest, CachesBySlot) {
    iCloudStorageMode = 1;
    struct Case {
        QString ext;
        const char* slot;  // ".hdr", ".bin" or nullptr
    } cases[] = {{"hdr", ".hdr"},  {".hdr", ".hdr"}, {"bin", ".bin"}, {QString(), ".bin"},
                 {".bin", ".bin"}, {"HDR", nullptr}, {"dat", nullptr}};
    for (const Case& c : cases) {
        // Without the reset, an array stored by an earlier case would answer for one that should
        // be stored nowhere.
        DropBoxHelper::resetStateForTesting();
        DropBoxHelper::storeData("block");
        DropBoxHelper::storeArray({c.ext.isNull() ? QString("none") : c.ext}, c.ext);
        for (const char* read : {".hdr", ".bin"}) {
            const QVariant v = DropBoxHelper::readArrayFileFrom(QString(), "x", read);
            EXPECT_EQ(v.isValid(), c.slot && QString(read) == c.slot) << c.ext.toStdString() << " read " << read;
        }
        EXPECT_EQ(DropBoxHelper::readDataFileFrom(QString(), "x", ".dat"), "block") << "an array leaves the bytes";
    }
    DropBoxHelper::storeArray({1}, ".hdr");
    EXPECT_FALSE(DropBoxHelper::readArrayFileFrom(QString(), "x", "hdr").isValid()) << "a read needs the dot";
}

TEST_F(ReadWriteTest, ICloudRoundTripsOfEveryFileKindOfEveryType) {
    enterICloud();
    for (int type : typesWithFolders()) {
        currentFileType = type;
        const QString folder = C + "/internal/" + SaveRecallFileTypeTable::folderForType(type);
        // Both counters are made anew for each type and before the write, so waitFor(1) means this
        // type's own save and cannot miss an early notice.
        Notices arrays(DropBoxHelper::kArrayFileCopiedToICloud);
        Notices blocks(DropBoxHelper::kDataFileCopiedToICloud);
        // One member after another, as the screens save a record.
        EXPECT_TRUE(DropBoxHelper::writeArray(everyKind(), QString(), "rec", ".hdr", kDate));
        ASSERT_TRUE(arrays.waitFor(1)) << type;
        EXPECT_TRUE(arrays.userInfo.value(DropBoxHelper::kSavedKey).toBool());
        EXPECT_EQ(arrays.userInfo.value(DropBoxHelper::kDestinationPathKey).toString(), folder + "/rec.hdr");
        EXPECT_EQ(DropBoxHelper::readArrayFileFrom(QString(), "rec", ".hdr").toList(), everyKind()) << type;
        EXPECT_TRUE(DropBoxHelper::writeNSData("raw data", QString(), "rec", ".ddr"));
        ASSERT_TRUE(blocks.waitFor(1)) << type;
        EXPECT_EQ(DropBoxHelper::readDataFileFrom(QString(), "rec", ".ddr"), "raw data");
        EXPECT_EQ(readFile(folder + "/rec.ddr"), "raw data");
        // The date is the one handed to writeArray, not the time of the save, and the later .ddr
        // write must leave it alone.
        EXPECT_EQ(DropBoxHelper::getFileDate(folder + "/rec.hdr"), kDate);
        // The .ddr block was written after the .hdr array, so the later extension is the one
        // remembered.
        EXPECT_EQ(DropBoxHelper::retrieveAutosaveExt(), ".ddr");

        // Another device reads the saved document.
        auto doc = std::make_shared<ArrayFileDoc>(folder + "/rec.hdr");
        bool opened = false;
        doc->openWithCompletion([&](bool ok) { opened = ok; });
        // A failed open leaves the flag false too, so it ends here after 5 seconds and not in the
        // comparison below.
        ASSERT_TRUE(waitFor([&] { return opened; }, 5000));
        EXPECT_EQ(doc->docArray.toList(), everyKind());
    }
}

TEST_F(ReadWriteTest, ICloudWritesPostTheOutcome) {
    enterICloud();
    currentFileType = 7;
    // A folder that cannot hold the document: the save fails and says so.
    writeFile(C + "/internal/SPL", "a file where the folder should be");
    Notices arrays(DropBoxHelper::kArrayFileCopiedToICloud);
    // True only means the save was taken on; whether it worked arrives with the notice, under
    // kSavedKey.
    EXPECT_TRUE(DropBoxHelper::writeArray({1}, QString(), "rec", ".hdr"));
    ASSERT_TRUE(arrays.waitFor(1));
    EXPECT_FALSE(arrays.userInfo.value(DropBoxHelper::kSavedKey).toBool());
    EXPECT_FALSE(DropBoxHelper::readArrayFileFrom(QString(), "rec", ".hdr").isValid()) << "no cache on failure";

    // No folder at all: still one notice, not saved.
    currentFileType = 3;
    Notices blocks(DropBoxHelper::kDataFileCopiedToICloud);
    EXPECT_TRUE(DropBoxHelper::writeNSData("d", QString(), "rec", ".dat"));
    ASSERT_TRUE(blocks.waitFor(1));
    EXPECT_FALSE(blocks.userInfo.value(DropBoxHelper::kSavedKey).toBool());
    // Runs what is still queued, so that a second notice posted late would be counted below.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(blocks.count, 1);
}

TEST_F(ReadWriteTest, TextFilesGoToTheirSubpath) {
    currentFileType = 7;
    // Only the name "Curve" is taken from this URL; its import folder and .csv ending give way to
    // the subpath and the given extension.
    const QString curve = "file://" + D + "/public/import/Curve.csv";
    QDir().mkpath(D + "/public/reference");  // made at start-up
    EXPECT_TRUE(DropBoxHelper::writeString("20 0\n", curve, ".txt", "reference"));
    EXPECT_EQ(readFile(D + "/public/reference/Curve.txt"), "20 0\n");

    enterICloud();
    dropboxModeBits = DropboxCopyTextFiles;
    Notices moved(DropBoxHelper::kLocalFileCopiedToICloud);
    EXPECT_TRUE(DropBoxHelper::writeString("30 1\n", curve, ".txt", "reference"));
    ASSERT_TRUE(moved.waitFor(1));
    // The first write left "20 0" in the local file, so finding "30 1" here proves that the new
    // text was moved and not the old copy.
    EXPECT_EQ(readFile(C + "/public/reference/Curve.txt"), "30 1\n");
    EXPECT_FALSE(QFile::exists(D + "/public/reference/Curve.txt"));
}

TEST_F(ReadWriteTest, HighSecurityLeavesFilesToTheOwner) {
    currentFileType = 7;
    QDir().mkpath(D + "/public/SPL");
    highSecurityEnabled = true;
    ASSERT_TRUE(DropBoxHelper::writeString("secret", "x", ".txt", QString()));
    // Only group and others are masked in, as the owner must still be able to read the file.
    EXPECT_EQ(QFile(D + "/public/SPL/x.txt").permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    highSecurityEnabled = false;
    ASSERT_TRUE(DropBoxHelper::writeString("open", "y", ".txt", QString()));
    EXPECT_NE(QFile(D + "/public/SPL/y.txt").permissions() & QFile::ReadOther, 0);
}

}  // namespace

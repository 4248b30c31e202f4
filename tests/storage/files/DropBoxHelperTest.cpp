/*
 * Checks how DropBoxHelper builds local and container paths, finds the container, moves local
 * files into it and renames .bin files. The path builders depend on two globals, currentFileType
 * and dropboxModeBits, which tests set directly and the fixture puts back to 0. Container work
 * finishes later, through a completion or a notification, so those tests wait for the signal and
 * then look at the disk. Where something must not happen, they drain the main queue first, so that
 * a late notice would have been counted.
 */
#include <atomic>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"
#include "core/hub/SharedState.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/PlatformState.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"

namespace {

// Each test starts in local mode with type 0 and no container resolved.
class DropBoxHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The container URL is kept once found, so without this reset a test would start with the
        // one found by its predecessor.
        DropBoxHelper::resetICloudDocumentsURLForTesting();
        platform::resetPlatformState();
        dropboxModeBits = 0;
        currentFileType = 0;
        D = data.documents();
        C = data.file("iCloud/Documents");
    }
    void TearDown() override {
        // Observers may hold references to locals of a finished test, so none may stay registered
        // for the next one.
        platform::NotificationCenter::defaultCenter().removeAll();
        DropBoxHelper::resetICloudDocumentsURLForTesting();
        platform::resetPlatformState();
        dropboxModeBits = 0;
        currentFileType = 0;
    }

    void signOut() { platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, ""); }

    // Waits for the folder of rootDirectoryForICloudSubpath.
    QString rootFolder(const QString& subpath, const QString& className) {
        // Has to be called before looking at the folder: it returns only after the completion has
        // delivered the path, and notes in completedOnMain which thread delivered it.
        bool done = false;
        QString folder;
        DropBoxHelper::rootDirectoryForICloudSubpath(subpath, className, [&](const QString& f) {
            folder = f;
            completedOnMain = QThread::currentThread() == qApp->thread();
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }, 5000));
        return folder;
    }

    // Observes "localFileCopiedTOiCloud" on this (the main) thread.
    struct MoveNotices {
        // Create it before the call under test, or a quick notice could be missed. The default
        // values of count and onMain are in place before this body registers the observer.
        MoveNotices() {
            token = platform::NotificationCenter::defaultCenter()
                        .addObserver(DropBoxHelper::kLocalFileCopiedToICloud, [this](const platform::Notification& n) {
                            ++count;
                            // Once one notice arrives on another thread this stays false, even if
                            // later ones come on the main thread.
                            onMain = onMain && QThread::currentThread() == qApp->thread();
                            destination = n.userInfo.value(DropBoxHelper::kDestinationPathKey).toString();
                        });
        }
        // The observer holds this, so it has to be removed before the object goes out of scope.
        ~MoveNotices() { platform::NotificationCenter::defaultCenter().removeObserver(token); }
        platform::NotificationCenter::Token token;
        int count = 0;
        bool onMain = true;
        QString destination;
    };

    TempDataDir data;
    QString D;
    QString C;
    bool completedOnMain = false;
};

TEST_F(DropBoxHelperTest, PrivateAndPublicPaths) {
    currentFileType = 7;
    // Spaces and tabs around the name are trimmed and the folder comes from the type: type 7 gives
    // SPL, so " \tTest " becomes SPL/Test.hdr. The last argument true builds the path whether or
    // not the file exists.
    EXPECT_EQ(DropBoxHelper::pathForFile(" \tTest ", ".hdr", true), D + "/SPL/Test.hdr");
    // With false the path is given only for an existing file: null here, and the full path two
    // lines on, once the file has been written.
    EXPECT_TRUE(DropBoxHelper::pathForFile("Test", ".hdr", false).isNull());
    writeFile(D + "/SPL/Test.hdr", "h");
    EXPECT_EQ(DropBoxHelper::pathForFile("Test", ".hdr", false), D + "/SPL/Test.hdr");
    EXPECT_TRUE(DropBoxHelper::pathForFile(QString(), ".hdr", true).isNull());

    EXPECT_EQ(DropBoxHelper::pathForPublicFile("x", "calibration", ".txt", true), D + "/public/calibration/x.txt");
    // Without a folder argument the public path takes the folder of the current type, here SPL
    // again.
    EXPECT_EQ(DropBoxHelper::pathForPublicFile("x", ".txt", true), D + "/public/SPL/x.txt");
    EXPECT_TRUE(DropBoxHelper::pathForPublicFile("x", "calibration", ".txt", false).isNull());

    currentFileType = 3;  // a type without a folder would name D itself
    EXPECT_TRUE(DropBoxHelper::pathForFile("a", ".hdr", true).isNull());
    EXPECT_TRUE(DropBoxHelper::pathForPublicFile("a", ".txt", true).isNull());
}

TEST_F(DropBoxHelperTest, BuildersTakeOneBareComponentOnly) {
    // Type 7 has a folder, so a null result below comes from the rejected name or subpath and not
    // from the type.
    currentFileType = 7;
    struct Case {
        QString name, subpath;
    } cases[] = {{"../x", "calibration"},
                 {"a/b", "calibration"},
                 {"x", "../x"},
                 {"x", "a/b"},
                 {"x", ".."},
                 {"x", "."},
                 {"x", ""},
                 {QString("a") + QChar(0), "test"}};
    // Each case breaks one argument and leaves the other good. Separators, dot components and an
    // embedded null character could lead out of the folder or cut the name short.
    for (const Case& c : cases) {
        EXPECT_TRUE(DropBoxHelper::pathForPublicFile(c.name, c.subpath, ".txt", true).isNull())
            << c.name.toStdString() << " in " << c.subpath.toStdString();
    }
    for (const char* name : {"../x", "a/b", "..", "."})
        EXPECT_TRUE(DropBoxHelper::pathForFile(name, "", true).isNull()) << name;
    // Name and type together give x/../../etc, so checking the name alone would let this through.
    EXPECT_TRUE(DropBoxHelper::pathForFile("x", "/../../etc", true).isNull()) << "the type is joined to the name";
    // The counterpart to the rejections: an ordinary single component still gives a path.
    EXPECT_EQ(DropBoxHelper::pathForPublicFile("x", "reference", ".txt", true), D + "/public/reference/x.txt");
}

TEST_F(DropBoxHelperTest, ClassComponentIsReplacedOnlyBelowTheRoot) {
    // A document folder that lies below folders named like the classes.
    QTemporaryDir nested;
    // The root itself ends in public, so a plain search for the first "public" in the path would
    // change the wrong folder.
    const QString root = nested.path() + "/public";
    platform::setDataDir(root);
    const QString docs = root + "/Documents";
    // Only the component directly below the documents folder counts. In the next two checks public
    // lies one level deeper or is spelled Public, and the path comes back unchanged.
    EXPECT_EQ(DropBoxHelper::pathByReplacingPathComponent(docs + "/public/SPL/a.txt", "public", "internal"),
              docs + "/internal/SPL/a.txt");
    EXPECT_EQ(DropBoxHelper::pathByReplacingPathComponent(docs + "/SPL/public/a.txt", "public", "internal"),
              docs + "/SPL/public/a.txt");
    EXPECT_EQ(DropBoxHelper::pathByReplacingPathComponent(docs + "/Public/SPL/x.txt", "public", "internal"),
              docs + "/Public/SPL/x.txt");
    // A path outside the documents folder is returned as it was, even though it contains the
    // component.
    EXPECT_EQ(DropBoxHelper::pathByReplacingPathComponent("/elsewhere/public/x", "public", "internal"),
              "/elsewhere/public/x");
    EXPECT_EQ(DropBoxHelper::urlByReplacingPathComponent(docs + "/public/SPL/a.txt", "public", "internal"),
              QUrl::fromLocalFile(docs + "/internal/SPL/a.txt").toString());
    // Back to the fixture's folder, since nested is deleted at the end of this test.
    platform::setDataDir(data.path());
}

TEST_F(DropBoxHelperTest, SanitizedNamesKeepLettersMarksAndDigits) {
    // The space, the slash and the dot each turn into an underscore. The dot is replaced too, so
    // an extension has to be added after sanitizing.
    EXPECT_EQ(DropBoxHelper::sanitizeFileNameString("ab c/d.e"), "ab_c_d_e");
    // One underscore for each replaced character: two spaces give two, and runs are not merged.
    EXPECT_EQ(DropBoxHelper::sanitizeFileNameString("a  b"), "a__b");
    EXPECT_EQ(DropBoxHelper::sanitizeFileNameString(QString::fromUtf8("Grüße 3")), QString::fromUtf8("Grüße_3"));
}

TEST_F(DropBoxHelperTest, NoLocalStorageFlagGivesNoPaths) {
    // The file exists, so the null for the lookup with false comes from the flag and not from a
    // missing file.
    writeFile(D + "/public/calibration/x.txt", "x");
    dropboxModeBits = DropboxNoLocalStorage;
    EXPECT_TRUE(DropBoxHelper::pathForFile("x", ".hdr", true).isNull());
    EXPECT_TRUE(DropBoxHelper::pathForPublicFile("x", "calibration", ".txt", true).isNull());
    EXPECT_TRUE(DropBoxHelper::pathForPublicFile("x", "calibration", ".txt", false).isNull());
}

TEST_F(DropBoxHelperTest, PublicPathsByGrandparentName) {
    // What decides is the folder two levels above the file: public for public/SPL/x.txt, but the
    // documents folder for SPL/x.hdr. The comparison is case-sensitive.
    EXPECT_TRUE(DropBoxHelper::isFilepathPublic(D + "/public/SPL/x.txt"));
    EXPECT_FALSE(DropBoxHelper::isFilepathPublic(D + "/SPL/x.hdr"));
    EXPECT_FALSE(DropBoxHelper::isFilepathPublic(D + "/Public/SPL/x.txt"));
}

TEST_F(DropBoxHelperTest, ContainerURLIsResolvedOnceAndPublished) {
    // Before the container has been looked up, both calls answer null at once instead of waiting
    // for it.
    EXPECT_TRUE(DropBoxHelper::iCloudDocumentsURL().isNull());
    EXPECT_TRUE(DropBoxHelper::URLforiCloudSubpath("calibration", "public", "x.txt").isNull());
    bool done = false, available = false, onMain = false;
    DropBoxHelper::initializeiCloudAccessWithCompletion([&](bool a) {
        available = a;
        onMain = QThread::currentThread() == qApp->thread();
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 5000));
    EXPECT_TRUE(available);
    EXPECT_TRUE(onMain);
    EXPECT_EQ(DropBoxHelper::iCloudDocumentsURL(), C);
    EXPECT_EQ(DropBoxHelper::URLforiCloudSubpath("calibration", "public", "x.txt"), C + "/public/calibration/x.txt");
    // A null subpath and a null file name add no component while the type is 0.
    EXPECT_EQ(DropBoxHelper::URLforiCloudSubpath(QString(), "internal", QString()), C + "/internal");
    EXPECT_FALSE(QFileInfo::exists(C + "/public"));  // builds the URL only

    // Once known it stays, even when the container setting changes later in the run.
    signOut();
    EXPECT_EQ(DropBoxHelper::iCloudDocumentsURL(), C);
}

TEST_F(DropBoxHelperTest, WithoutAContainerTheFolderIsNone) {
    signOut();
    platform::LogCapture log;
    bool called = false;
    // Starts with a text, so isNull() at the end shows that the callback delivered a null folder
    // and was not merely skipped.
    QString folder = "unset";
    DropBoxHelper::rootDirectoryForICloudSubpath("calibration", "public", [&](const QString& f) {
        called = true;
        folder = f;
    });
    // Checked without a wait: the line is written before the call returns, while the callback is
    // only required once the lookup below has ended.
    EXPECT_TRUE(log.contains("------>No iCloud!"));

    bool done = false, available = true;
    DropBoxHelper::initializeiCloudAccessWithCompletion([&](bool a) {
        available = a;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 5000));
    EXPECT_FALSE(available);
    EXPECT_TRUE(log.contains("iCloud not available"));
    EXPECT_TRUE(called) << "waiting callers learn the outcome";
    EXPECT_TRUE(folder.isNull());
    EXPECT_FALSE(DropBoxHelper::hasValidCloudToken());
}

TEST_F(DropBoxHelperTest, RootDirectoryMakesTheFolderAndCompletesOnMain) {
    platform::LogCapture log;
    // No explicit initialization is needed first: the call finds the container, makes the missing
    // folders and then completes.
    EXPECT_EQ(rootFolder("calibration", "public"), C + "/public/calibration");
    EXPECT_TRUE(completedOnMain);
    EXPECT_TRUE(QFileInfo(C + "/public/calibration").isDir());
    EXPECT_TRUE(log.contains("  Create subpath directory calibration"));

    EXPECT_EQ(rootFolder(QString(), "public"), C + "/public");  // type 0 gets no type folder
    EXPECT_FALSE(QFileInfo::exists(C + "/public/FFT"));
    currentFileType = 7;
    // A null subpath stands for the current type's folder, so type 7 gives internal/SPL where type
    // 0 gave the class folder alone.
    EXPECT_EQ(rootFolder(QString(), "internal"), C + "/internal/SPL");
    EXPECT_TRUE(QFileInfo(C + "/internal/SPL").isDir());
}

TEST_F(DropBoxHelperTest, MoveIntoICloudRemovesTheLocalCopyAndPostsOnce) {
    const QString local = D + "/public/calibration/x.txt";
    writeFile(local, "new");
    // An item of the same name is already in the container, so this also checks that a move
    // replaces it: "older item" has to become "new".
    writeFile(C + "/public/calibration/x.txt", "older item");
    MoveNotices notices;
    DropBoxHelper::copyLocalFileToiCloud(local, "calibration", "public");
    ASSERT_TRUE(waitFor([&] { return notices.count > 0; }, 5000));
    // The notice is the move's last step; anything it queued before has run after this.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(notices.count, 1);
    EXPECT_TRUE(notices.onMain);
    EXPECT_EQ(notices.destination, C + "/public/calibration/x.txt");
    EXPECT_EQ(readFile(C + "/public/calibration/x.txt"), "new");
    EXPECT_FALSE(QFile::exists(local));
    // A temporary file used while replacing the item would be listed here, hidden or not.
    EXPECT_EQ(QDir(C + "/public/calibration").entryList(QDir::Files | QDir::Hidden), QStringList{"x.txt"});
}

// The notice tells that the move has ended, not that it succeeded, so callers waiting for it are
// released after a failure too. The existing item must not be removed before the source is known
// to be readable.
TEST_F(DropBoxHelperTest, MissingSourceStillPostsAndKeepsTheContainersCopy) {
    writeFile(C + "/public/calibration/x.txt", "the only copy");
    MoveNotices notices;
    platform::LogCapture log;
    DropBoxHelper::copyLocalFileToiCloud(D + "/public/calibration/x.txt", "calibration", "public");
    ASSERT_TRUE(waitFor([&] { return notices.count > 0; }, 5000));
    EXPECT_EQ(readFile(C + "/public/calibration/x.txt"), "the only copy");
    EXPECT_TRUE(log.contains("  Error occurred: "));
}

TEST_F(DropBoxHelperTest, AnEmptyFileNameNeverReplacesTheFolder) {
    writeFile(C + "/public/calibration/x.txt", "kept");
    MoveNotices notices;
    // The path ends in a slash and so has no file name. The destination would then be the
    // calibration folder itself, and replacing it would delete x.txt.
    DropBoxHelper::copyLocalFileToiCloud(D + "/public/calibration/", "calibration", "public");
    ASSERT_TRUE(waitFor([&] { return notices.count > 0; }, 5000));
    EXPECT_EQ(readFile(C + "/public/calibration/x.txt"), "kept");
}

TEST_F(DropBoxHelperTest, DropboxWrapperMovesOnlyInICloudMode) {
    const QString local = D + "/public/calibration/x.txt";
    writeFile(local, "x");
    MoveNotices notices;
    DropBoxHelper::copyLocalFileToDropboxFromLocalpath(local, "calibration");
    // Lets queued work run before the count is read. Checked at once, a move that had wrongly
    // started would go unnoticed.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(notices.count, 0);
    EXPECT_TRUE(QFile::exists(local));

    iCloudStorageMode = 1;
    // For type 48 the null subpath below leads to public/calibration.
    currentFileType = 48;
    const QString log = D + "/public/calibration/cal.log";
    writeFile(log, "entry");
    DropBoxHelper::copyLocalFileToDropboxFromLocalpath(log, QString());  // the current type's folder
    ASSERT_TRUE(waitFor([&] { return notices.count > 0; }, 5000));
    EXPECT_EQ(readFile(C + "/public/calibration/cal.log"), "entry");
    EXPECT_FALSE(QFile::exists(log));
    // A move asked for later has ended: the one of the local mode never started.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(notices.count, 1);
    EXPECT_TRUE(QFile::exists(local));
}

TEST_F(DropBoxHelperTest, BinRenamingNeverReplacesAndMatchesCase) {
    const QString folder = D + "/RTA";
    writeFile(folder + "/a.bin", "a");
    writeFile(folder + "/b.bin", "b new");
    writeFile(folder + "/b.hdr", "b old");
    writeFile(folder + "/X.BIN", "upper");
    // Of four files one is renamed: b.bin stays because b.hdr exists, X.BIN because the suffix is
    // matched by case, and b.hdr is not a .bin file. The result counts renames, not files seen.
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("RTA", "hdr"), 1);
    EXPECT_EQ(readFile(folder + "/a.hdr"), "a");
    EXPECT_EQ(readFile(folder + "/b.hdr"), "b old");
    EXPECT_EQ(readFile(folder + "/b.bin"), "b new");
    EXPECT_EQ(readFile(folder + "/X.BIN"), "upper");
    EXPECT_FALSE(QFile::exists(folder + "/a.bin"));
    // A second run finds only b.bin, still blocked by b.hdr, so it returns 0. A missing folder
    // gives 0 as well.
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("RTA", "hdr"), 0);
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("NoSuchFolder", "dat"), 0);

    dropboxModeBits = DropboxNoLocalStorage;  // works on the local folder whatever the flags
    writeFile(D + "/FFT/c.bin", "c");
    EXPECT_EQ(DropBoxHelper::renameAllPrivateBinFiles("FFT", "dat"), 1);
}

}  // namespace

// Our own saves: no link followed, aside names never reused, temporaries of killed saves removed.
#include <sys/stat.h>
#include <utime.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/desktop/FakeWallClock.h"
#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/files/FileNotice.h"
#include "platform/Alert.h"

using platform::AtomicFile;

namespace {

// Lists dot files too, because the temporaries start with a dot and would otherwise escape the
// checks for leftovers; System also brings in dangling links.
QStringList entries(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

}  // namespace

TEST(AtomicFile, ReplacesWholeAndRefusesLinksAndFoldersOutside) {
    TempDataDir data;
    const QString path = data.file("file.txt");
    ASSERT_TRUE(AtomicFile::writeWhole(path, "one"));
    ASSERT_TRUE(AtomicFile::writeWhole(path, "two"));
    EXPECT_EQ(readFile(path), "two");
    EXPECT_TRUE(entries(data.path()).filter(AtomicFile::kTempMarker).isEmpty());

    QTemporaryDir outside;
    const QString victim = outside.path() + "/victim";
    writeFile(victim, "kept");
    // Holds a path and a fragment of the error expected for it. The third row goes into sub, back
    // out to the data folder and then one level above it, so the name starts inside yet ends
    // outside.
    struct Case {
        const char* name;
        QString path;
        const char* error;
    } cases[] = {
        {"link at the name", data.file("link.txt"), "symbolic link"},
        {"folder outside", outside.path() + "/new.txt", "outside the data folder"},
        {"leaving by name", data.file("sub/../../new.txt"), "outside the data folder"},
        {"a folder at the name", data.file("sub"), "not a regular file"},
        {"missing folder", data.file("none/new.txt"), "does not exist"},
    };
    // The table holds mere strings, so what they point at can be made afterwards. sub has to exist
    // for the fourth row to meet a folder, while none stays uncreated for the fifth.
    ASSERT_TRUE(QFile::link(victim, data.file("link.txt")));
    ASSERT_TRUE(QFile::link(outside.path(), data.file("out")));
    ASSERT_TRUE(QDir().mkpath(data.file("sub")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(AtomicFile::writeWhole(c.path, "bad", &error));
        EXPECT_TRUE(error.contains(c.error)) << qPrintable(error);
    }
    EXPECT_EQ(readFile(victim), "kept");
    // A refused write that had left a temporary next to its target would show up here as a second
    // name.
    EXPECT_EQ(entries(outside.path()), QStringList{"victim"});
    // A folder the user linked into the data folder is written in like any other of it.
    EXPECT_TRUE(AtomicFile::writeWhole(data.file("out/new.txt"), "mine"));
    EXPECT_EQ(readFile(outside.path() + "/new.txt"), "mine");
    // Following a linked folder does not extend to the last part of the path: the folder out is
    // entered, but planted, itself a link, is refused.
    ASSERT_TRUE(QFile::link(victim, outside.path() + "/planted"));
    EXPECT_FALSE(AtomicFile::writeWhole(data.file("out/planted"), "bad")) << "a link at the name inside it";
    EXPECT_EQ(readFile(victim), "kept");
    // Unconfined writers (the shared suite lives outside the data folder) still refuse links.
    EXPECT_TRUE(AtomicFile::writeWhole(outside.path() + "/ok", "x", nullptr, AtomicFile::Confinement::None));
    EXPECT_FALSE(AtomicFile::writeWhole(data.file("link.txt"), "x", nullptr, AtomicFile::Confinement::None));
    EXPECT_EQ(readFile(victim), "kept");
}

TEST(AtomicFile, UncommittedWriteLeavesTheOldFileAndNoTemporary) {
    TempDataDir data;
    const QString path = data.file("file.txt");
    writeFile(path, "old");
    {
        // Leaves the scope without commit(), so the destructor has to drop the temporary that
        // holds the new bytes.
        AtomicFile f(path);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write(QByteArray("new")));
        EXPECT_EQ(entries(data.path()).filter(AtomicFile::kTempMarker).size(), 1);
    }
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(entries(data.path()).filter(AtomicFile::kTempMarker).isEmpty());
}

TEST(AtomicFile, AsideNamesAreNeverReused) {
    TempDataDir data;
    const QString path = data.file("archive");
    // Names of this second and the next taken already: the move picks a free one.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Covers a clock that ticks over between the reading of now and the move: two seconds with two
    // names each, the plain one and the one ending in -1.
    for (int s = 0; s < 2; ++s) {
        const QString base = path + ".unreadable-" + now.addSecs(s).toString("yyyyMMdd-HHmmss");
        writeFile(base, "earlier copy");
        writeFile(base + "-1", "earlier copy");
    }
    writeFile(path, "this one");
    const QString moved = AtomicFile::moveAside(path, ".unreadable");
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_EQ(readFile(moved), "this one");
    EXPECT_FALSE(QFileInfo::exists(path));
    // Four names taken beforehand and the one just made give 5; a reused name would leave 4.
    EXPECT_EQ(QDir(data.path()).entryList({"archive.unreadable-*"}).size(), 5);
    for (const QString& n : QDir(data.path()).entryList({"archive.unreadable-*"}))
        if (data.file(n) != moved) { EXPECT_EQ(readFile(data.file(n)), "earlier copy") << qPrintable(n); }

    writeFile(path, "partly read");
    // Unlike moveAside, the copy leaves the original where it was, with its bytes unchanged.
    const QString copy = AtomicFile::copyAside(path, ".partial");
    EXPECT_EQ(readFile(copy), "partly read");
    EXPECT_EQ(readFile(path), "partly read");
    EXPECT_TRUE(AtomicFile::moveAside(data.file("missing"), ".x").isEmpty());
}

TEST(AtomicFile, StaleTemporariesOfOurOwnSavesAreRemovedOnly) {
    TempDataDir data;
    const QString d = data.path();
    QDir().mkpath(d + "/Documents/public/SPL");
    const QStringList ours = {".calibrations.txt.qvtmp-Ab12Cd", ".IPHONE12A.txt.qvtmp-000000",
                              "Documents/public/SPL/.a.hdr.qvtmp-Zz9Yy8", "Documents/.upload.wav.qvtmp-aaaaaa"};
    // Near misses that must stay: names without the marker, one that has it but five characters
    // after it where ours have six, and the finished file a.hdr beside its own leftover.
    const QStringList theirs = {"notes.txt.Q1w2E3",          "settings.json.unreadable-20260101-000000",
                                "settings.json.tmp",         ".hidden",
                                "settings.json.Q1w2E3",      ".x.qvtmp-12345",
                                "Documents/public/SPL/a.hdr"};
    for (const QString& n : ours + theirs) writeFile(d + "/" + n, "x");
    // Fits the pattern in full but is a folder, which the sweep must leave alone.
    QDir().mkpath(d + "/.folder.qvtmp-AAAAAA");
    // A save under way in this process is never taken for a leftover.
    AtomicFile live(data.file("Documents/public/SPL/b.hdr"));
    ASSERT_TRUE(live.open());
    ASSERT_TRUE(live.write(QByteArray("being written")));

    // The two leftovers at the top go here and the two under Documents are left for the sweep, so
    // both counts are 2.
    EXPECT_EQ(AtomicFile::removeStaleTemporaries(d), 2);  // this folder only
    platform::AtomicFile::Sweep sweep({d, QString()});
    sweep.wait();
    EXPECT_EQ(sweep.removed(), 2);
    for (const QString& n : ours) EXPECT_FALSE(QFileInfo::exists(d + "/" + n)) << qPrintable(n);
    for (const QString& n : theirs) EXPECT_TRUE(QFileInfo::exists(d + "/" + n)) << qPrintable(n);
    EXPECT_TRUE(QFileInfo(d + "/.folder.qvtmp-AAAAAA").isDir());
    // The commit needs the temporary still in place, so its success shows that the sweep passed it
    // by.
    ASSERT_TRUE(live.commit());
    EXPECT_EQ(readFile(data.file("Documents/public/SPL/b.hdr")), "being written");
}

// The settings store's side of it: its leftovers go at open, and a file it could neither read
// nor move aside is never written over.
TEST(AtomicFile, SettingsThatCannotBeMovedAsideAreNeverWrittenOver) {
    TempDataDir data;
    platform::RecordingAlertSink alerts;
    // A repeated notice is not shown again until a reset, so one told by an earlier test could
    // keep the alert below from appearing.
    platform::FileNotice::resetForTesting();
    const QString path = platform::settingsFilePath();
    writeFile(data.file(".settings.json.qvtmp-AbCdEf"), "left by a kill");
    writeFile(path, "{ not json");
    // Every aside name of this second is taken (the clock stands still, however slow the machine).
    FakeWallClock clock;
    const QString base = path + ".unreadable-" + clock.now().toUTC().toString("yyyyMMdd-HHmmss");
    writeFile(base, "");
    // With the plain name above, 1001 names are taken, so the move finds none free and gives up.
    for (int n = 1; n <= 1000; ++n) writeFile(base + "-" + QString::number(n), "");
    auto& d = platform::Defaults::standard();
    d.open(path);
    EXPECT_FALSE(QFileInfo::exists(data.file(".settings.json.qvtmp-AbCdEf")));
    // Gives the store something to save, so the false from synchronize() is a refusal and not just
    // an idle call.
    d.setInteger("k", 1);
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(readFile(path), "{ not json");
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.last()->title, "Settings Not Read");
    EXPECT_TRUE(alerts.last()->message.contains("will not save over"));

    // Once it can be moved, the copy is named in the alert and the store saves again.
    for (const QString& n : QDir(data.path()).entryList({"settings.json.unreadable-*"})) QFile::remove(data.file(n));
    // Opening again retries the move, which now finds a free name; the message differs from the
    // first, so a second alert is raised.
    d.open(path);
    ASSERT_EQ(alerts.alerts.size(), 2u);
    const QStringList aside = QDir(data.path()).entryList({"settings.json.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_TRUE(alerts.last()->message.contains(aside[0]));
    EXPECT_EQ(readFile(data.file(aside[0])), "{ not json");
    EXPECT_TRUE(d.synchronize());
}

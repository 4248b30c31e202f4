// The program killed with SIGKILL at every step of a settings save and of an archive save (a
// preload that kills at the chosen step): the next start reads the previous or the new file,
// loses no profile, and leaves no temporary copy behind. A record's store over an older one and
// its rename are killed at every step too: they run in a child of this test on the screens' own
// path (no window needed), and the program's next start finds every file of the record whole,
// under one name, and clears what the kill left.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/killpoint/KillPoint.h"
#include "core/hub/GeneratorPanel.h"
#include "meters/spl/SplMeterViewController.h"
#include "meters/spl/SplSaveRecallDelegate.h"
#include "platform/Defaults.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/DataFolder.h"
#include "platform/Alert.h"
#include "storage/formats/PropertyList.h"
#include "storage/screens/SaveRecallViewController.h"
#include "support/WaitFor.h"

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // a preload cannot come before the sanitizer's runtime
#else
constexpr bool kSanitized = false;
#endif

struct ProgramRun {
    bool killed = false;
    int exitCode = -1;
};

ProgramRun runProgram(const QString& dataDir, const QString& killFile = {}, int killAt = 0) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (!killFile.isEmpty()) {
        env.insert("LD_PRELOAD", QUORVEX_KILLPOINT);
        env.insert("QUORVEX_KILL_FILE", killFile);
        env.insert("QUORVEX_KILL_AT", QString::number(killAt));
    }
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QUORVEX_BINARY, {"--data-dir", dataDir, "--audio", "virtual:silence", "--quit-after", "0.5"});
    EXPECT_TRUE(p.waitForFinished(30000));
    ProgramRun r;
    r.killed = p.exitStatus() == QProcess::CrashExit;
    r.exitCode = p.exitCode();
    return r;
}

void copyFolder(const QString& from, const QString& to) {
    QDir().mkpath(to);
    for (const QFileInfo& e : QDir(from).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (e.isDir())
            copyFolder(e.filePath(), to + "/" + e.fileName());
        else
            QFile::copy(e.filePath(), to + "/" + e.fileName());
    }
}

QStringList temporaries(const QString& folder, const QString& name) {
    QStringList out;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if ((n.startsWith(name + ".") && n.size() == name.size() + 7) || n.startsWith("." + name + ".qvtmp-")) out << n;
    return out;
}

// The route ids of the archive's profiles.
QStringList routeIds(const QByteArray& archive) {
    QStringList ids;
    for (const QJsonValue& o : QJsonDocument::fromJson(archive).object()["objects"].toArray())
        ids << o.toObject()["routeID"].toString();
    return ids;
}

struct Target {
    const char* name;
    QString relative;                                  // inside the data folder
    std::function<void(const QString& data)> prepare;  // makes the next run save this file
    std::function<void(const QByteArray& before, const QByteArray& now)> check;
};

TEST(KillDuringSave, EveryStepLeavesThePreviousOrTheNewFileAndNoTemporary) {
    if (kSanitized) GTEST_SKIP() << "preloads do not mix with the sanitizers";
    QTemporaryDir root;
    const QString baseline = root.path() + "/baseline";
    ASSERT_FALSE(runProgram(baseline).killed);
    const QString archive = "Documents/public/calibration/calibrations.txt";
    ASSERT_FALSE(readFile(baseline + "/" + archive).isEmpty());
    ASSERT_FALSE(readFile(baseline + "/settings.json").isEmpty());

    const Target targets[] = {
        {"settings.json", "settings.json", [](const QString&) {},
         [](const QByteArray&, const QByteArray& now) {
             const QJsonObject o = QJsonDocument::fromJson(now).object();
             EXPECT_GE(o["version"].toInt(), 1);
             EXPECT_TRUE(o["values"].isObject());
         }},
        {"calibrations.txt", archive,
         [&](const QString& data) {
             // The stored profiles belong to another route: this start adds one and saves.
             QByteArray a = readFile(data + "/" + archive);
             QJsonObject doc = QJsonDocument::fromJson(a).object();
             QJsonArray objects = doc["objects"].toArray();
             for (int i = 0; i < objects.size(); ++i) {
                 QJsonObject o = objects[i].toObject();
                 o["routeID"] = "777";
                 objects[i] = o;
             }
             doc["objects"] = objects;
             writeFile(data + "/" + archive, QJsonDocument(doc).toJson());
         },
         [](const QByteArray& before, const QByteArray& now) {
             ASSERT_FALSE(QJsonDocument::fromJson(now).isNull());
             EXPECT_TRUE(now == before || routeIds(now).size() > routeIds(before).size());
             EXPECT_TRUE(routeIds(now).contains("777"));  // the earlier profiles are never lost
         }},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.name);
        int kills = 0;
        for (int step = 1; step < 60; ++step) {
            SCOPED_TRACE(step);
            const QString data = root.path() + QString("/%1-%2").arg(t.name).arg(step);
            copyFolder(baseline, data);
            t.prepare(data);
            const QByteArray before = readFile(data + "/" + t.relative);
            const ProgramRun killed = runProgram(data, t.name, step);
            if (!killed.killed) break;  // past the last step of every save of the run
            ++kills;
            t.check(before, readFile(data + "/" + t.relative));
            // The next start reads it and clears what the kill left.
            const ProgramRun next = runProgram(data);
            EXPECT_FALSE(next.killed);
            EXPECT_EQ(next.exitCode, 0);
            t.check(before, readFile(data + "/" + t.relative));
            const QString folder = QFileInfo(data + "/" + t.relative).absolutePath();
            EXPECT_EQ(temporaries(folder, t.name), QStringList());
            EXPECT_TRUE(QDir(folder).entryList({"*.unreadable-*", "*.partial-*"}).isEmpty());
        }
        EXPECT_GE(kills, 4) << "the preload saw too few steps of the save";
    }
}

// --- A record's store and rename, killed at every step --------------------------------------

// The record "Hall" of the sound-level meter: its header and text export, a note and a photo
// with its icon; what a run found, by its place in the data folder.
const QStringList kRecordFiles = {"Documents/SPL/Hall.hdr", "Documents/public/SPL/Hall.txt",
                                  "Documents/public/SPL/Hall.log", "Documents/public/SPL/Hall.png",
                                  "Documents/SPL/Hall.png"};

// Runs this test program's child side with the kill point armed; true when it was killed.
bool runChild(const QString& action, const QString& data, int killAt) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEX_KILL_CHILD", action);
    env.insert("QUORVEX_KILL_DATA", data);
    env.insert("QUORVEX_KILL_FILE", "Hall.hdr,Hall.txt,Hall.log,Hall.png");
    env.insert("QUORVEX_KILL_AT", QString::number(killAt));
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=KillDuringSaveChild.*"});
    EXPECT_TRUE(p.waitForFinished(30000));
    if (p.exitStatus() != QProcess::CrashExit) { EXPECT_EQ(p.exitCode(), 0) << "the child's save went wrong"; }
    return p.exitStatus() == QProcess::CrashExit;
}

// The child: one store over the older record, or one rename of it to "Room", as the screen
// does them, in the data folder it is given.
TEST(KillDuringSaveChild, StoreOrRenameTheRecord) {
    const QString action = qEnvironmentVariable("QUORVEX_KILL_CHILD");
    if (action.isEmpty()) GTEST_SKIP() << "the kill tests run this in a child";
    platform::setDataDir(qEnvironmentVariable("QUORVEX_KILL_DATA"));
    platform::Defaults::standard().open(platform::settingsFilePath());
    GeneratorPanel::setAppDefaults();
    platform::RecordingAlertSink alerts;
    SplSaveRecallDelegate module(nullptr);
    module.takeReading(81.5, true, false, QDateTime::currentDateTime());
    SaveRecallViewController* sr = SaveRecallViewController::shared();
    sr->setupSaveRecall(SplSaveRecallDelegate::kFileType, &module);
    sr->currentFileName = "Hall";
    if (action == "store") {
        sr->doStoreGraph(true);
        ASSERT_TRUE(waitFor([&] { return alerts.last() && alerts.last()->tap("Overwrite"); }, 5000));
        ASSERT_TRUE(waitFor(
            [&] {
                return readFile(qEnvironmentVariable("QUORVEX_KILL_DATA") + "/" + kRecordFiles[1]).contains("81.5");
            },
            5000));
    } else {
        sr->renameFileToNewName("Room");
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Rename Complete") == 1; }, 5000));
    }
}

TEST(KillDuringSave, ARecordsStoreAndRenameLeaveEveryFileWholeUnderOneName) {
    if (kSanitized) GTEST_SKIP() << "preloads do not mix with the sanitizers";
    QTemporaryDir root;
    const QString baseline = root.path() + "/baseline";
    ASSERT_FALSE(runProgram(baseline).killed);
    QMap<QString, QByteArray> older;
    older[kRecordFiles[0]] = PropertyList::toXml(QVariantList{"SPL", 70.0, "A", false, "2024-01-01T00:00:00", 0.0,
                                                              0.0});
    older[kRecordFiles[1]] = "Sound Level\t70.0 dBA Slow\n";
    older[kRecordFiles[2]] = "the note";
    older[kRecordFiles[3]] = "photo";
    older[kRecordFiles[4]] = "icon";
    for (auto it = older.begin(); it != older.end(); ++it) {
        QDir().mkpath(QFileInfo(baseline + "/" + it.key()).absolutePath());
        writeFile(baseline + "/" + it.key(), it.value());
    }

    // A stored file is the older one or a whole new one: never empty or cut.
    const auto storedWhole = [&](const QString& data) {
        const QByteArray header = readFile(data + "/" + kRecordFiles[0]);
        const QVariantList h = PropertyList::fromData(header).toList();
        EXPECT_TRUE(header == older[kRecordFiles[0]] || (h.size() == 7 && h[0] == "SPL" && h[1].toDouble() == 81.5));
        const QByteArray text = readFile(data + "/" + kRecordFiles[1]);
        EXPECT_TRUE(text == older[kRecordFiles[1]] || (text.startsWith("Sound Level\t81.5") && text.endsWith("\n")))
            << text.toStdString();
        for (int i = 2; i < kRecordFiles.size(); ++i)
            EXPECT_EQ(readFile(data + "/" + kRecordFiles[i]), older[kRecordFiles[i]]);
    };
    // Each file of the record is there once, under its old name or its new one, whole; once the
    // program has started again, all of them under the same one.
    const auto renamedWhole = [&](const QString& data, bool restarted) {
        int underOld = 0;
        for (const QString& f : kRecordFiles) {
            SCOPED_TRACE(f.toStdString());
            QString moved = f;
            moved.replace("Hall.", "Room.");
            const bool old = QFileInfo::exists(data + "/" + f);
            const bool now = QFileInfo::exists(data + "/" + moved);
            EXPECT_NE(old, now);
            EXPECT_EQ(readFile(data + "/" + (old ? f : moved)), older[f]);
            underOld += old ? 1 : 0;
        }
        if (restarted) {
            EXPECT_TRUE(underOld == 0 || underOld == kRecordFiles.size()) << underOld << " files keep the old name";
            EXPECT_TRUE(QDir(data).entryList({"*.journal"}, QDir::Files | QDir::Hidden).isEmpty());
        }
    };
    const struct {
        const char* action;
        std::function<void(const QString&, bool)> check;
    } runs[] = {{"store", [&](const QString& data, bool) { storedWhole(data); }}, {"rename", renamedWhole}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.action);
        int kills = 0;
        for (int step = 1; step < 80; ++step) {
            SCOPED_TRACE(step);
            const QString data = root.path() + QString("/%1-%2").arg(run.action).arg(step);
            copyFolder(baseline, data);
            if (!runChild(run.action, data, step)) {
                run.check(data, true);  // the run went through: the new state is whole too
                break;
            }
            ++kills;
            run.check(data, false);
            const ProgramRun next = runProgram(data);
            EXPECT_FALSE(next.killed);
            EXPECT_EQ(next.exitCode, 0);
            run.check(data, true);
            EXPECT_EQ(temporariesBelow(data), QStringList());
        }
        EXPECT_GE(kills, run.action == QLatin1String("store") ? 12 : 8) << "the kill point saw too few steps";
    }
}

}  // namespace

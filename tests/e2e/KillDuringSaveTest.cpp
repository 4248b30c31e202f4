// The program killed with SIGKILL at every step of a settings save and of an archive save (a
// preload that kills at the chosen step): the next start reads the previous or the new file,
// loses no profile, and leaves no temporary copy behind.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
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
        if ((n.startsWith(name + ".") && n.size() == name.size() + 7) || n.startsWith("." + name + ".qvtmp-"))
            out << n;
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
    QString relative;  // inside the data folder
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

}  // namespace

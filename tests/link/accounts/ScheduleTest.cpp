/*
 * Takes schedules through saving, loading, stepping and archiving, with a temporary data folder
 * and a fake clock. The tests start from one sample schedule; those that run it save it under
 * public/test, hand that path to the static Scheduler and step it with
 * startNextTaskWithViewController. setupSchedule has to come before the first step, because it
 * loads the tasks being stepped through. Scheduler keeps its state between calls, so the fixture
 * aborts the schedule after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "support/desktop/FakeWallClock.h"
#include "support/files/TempDataDir.h"
#include "generator/GeneratorState.h"
#include "link/accounts/ArchiveValues.h"
#include "link/accounts/Schedule.h"
#include "link/accounts/Scheduler.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {

ScheduleTask task(const char* name, int runTime, int genSignal = 0, int seg = 0) {
    ScheduleTask t;
    t.ttaskName = name;
    t.runTime = runTime;
    t.genSignal = genSignal;
    t.surroundSeg = seg;
    return t;
}

// The zero pause and Sweep's zero run time are boundary values: the run test below reads both back
// from Scheduler as 1.
Schedule lobby() {
    Schedule s;
    s.name = "Lobby";
    s.secondsBetweenTests = 0;
    s.startDelayTime = 7;
    s.localControlLockout = true;
    s.promptForNextTask = true;
    s.taskList = {task("Pink", 10), task("Sweep", 0), task("Quiet", 5)};
    return s;
}

// A schedule archive whose name is whatever the file says.
void writeNamed(const QString& path, const QString& name) {
    // Encodes a good schedule and swaps the name inside the JSON, so a bad name reaches the disk
    // without passing through saveToFile, which refuses an unnamed schedule.
    Schedule s = lobby();
    QJsonObject archive = QJsonDocument::fromJson(s.encodeWithCoder()).object();
    QJsonObject root = archive.value("root").toObject();
    root["name"] = name;
    archive["root"] = root;
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A fatal assertion returns from this helper alone, which is why it must be void; after a
    // failed open the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(archive).toJson());
}

// TearDown runs before the members are destroyed, so the schedule is aborted while the temporary
// folder and the fake clock still exist.
class Schedules : public ::testing::Test {
protected:
    void TearDown() override { Scheduler::abortSchedule(); }
    TempDataDir dir;
    FakeWallClock clock;
};

}  // namespace

TEST_F(Schedules, LobbyRunsItsThreeTasksThenGoesIdle) {
    Schedule s = lobby();
    ASSERT_TRUE(s.saveToFile());
    const QString path = platform::documentsDir() + "/public/test/Lobby";
    ASSERT_TRUE(QFile::exists(path));
    auto& d = platform::Defaults::standard();
    // Loading a schedule, not starting its first task, advances the stored sequence number: 4 here
    // is 5 right after setupSchedule.
    d.setInteger("scheduleSequenceNumber-Lobby", 4);

    Scheduler::setupSchedule(path);
    EXPECT_EQ(d.integerForKey("scheduleSequenceNumber-Lobby"), 5);
    EXPECT_EQ(Scheduler::numOfScheduledTasks(), 3);
    EXPECT_EQ(Scheduler::pauseSeconds(), 1);  // a stored 0
    EXPECT_EQ(Scheduler::startDelay(), 7);
    EXPECT_TRUE(Scheduler::promptForNextTest());
    // Loaded but not started: no task is running, the remaining time reads 1, and the next task is
    // already the first in the list.
    EXPECT_EQ(Scheduler::taskRunning(), 0);
    EXPECT_EQ(Scheduler::taskTimeRemaining(), 1);
    EXPECT_EQ(Scheduler::nextTaskName(), "Pink");

    // The return value counts tasks from 0 while taskRunning and the file name suffix count from
    // 1, so starting Pink gives 0, 1 and "Lobby_1".
    EXPECT_EQ(Scheduler::startNextTaskWithViewController(nullptr), 0);
    EXPECT_EQ(Scheduler::taskRunning(), 1);
    EXPECT_FALSE(Scheduler::UIEnabled());
    EXPECT_EQ(Scheduler::taskTimeRemaining(), 10);
    // Pink runs 10 s, so 4 s on the fake clock leave 6 without any real waiting.
    clock.advance(4);
    EXPECT_EQ(Scheduler::taskTimeRemaining(), 6);
    EXPECT_EQ(Scheduler::nextTaskTime(), 1);  // the next task runs 0 s
    EXPECT_EQ(Scheduler::filename(), "Lobby_1");

    EXPECT_EQ(Scheduler::startNextTaskWithViewController(nullptr), 1);
    EXPECT_EQ(Scheduler::filename(), "Lobby_2");
    EXPECT_FALSE(Scheduler::lastTaskRun());

    EXPECT_EQ(Scheduler::startNextTaskWithViewController(nullptr), 2);
    EXPECT_TRUE(Scheduler::lastTaskRun());
    EXPECT_EQ(Scheduler::nextTaskTime(), 0);
    EXPECT_EQ(Scheduler::nextTaskName(), "Pink");  // no next task: the text found last

    // The fourth step finds no task left and clears the schedule. It returns 0 just as the first
    // start did, so taskRunning is what tells the two apart.
    EXPECT_EQ(Scheduler::startNextTaskWithViewController(nullptr), 0);
    EXPECT_EQ(Scheduler::taskRunning(), 0);
    EXPECT_TRUE(Scheduler::UIEnabled());
    EXPECT_EQ(Scheduler::numOfScheduledTasks(), 0);
    EXPECT_TRUE(Scheduler::filename().isEmpty());
    EXPECT_TRUE(Scheduler::sequenceKeyForCurrentSchedule().isEmpty());
    EXPECT_EQ(Scheduler::setGeneratorForCurrentTask(), 0);
}

TEST_F(Schedules, ShortNamesAndSurroundTasksNameTheirFiles) {
    Schedule s = lobby();
    s.taskList = {task("Surround", 3, 4, 2)};
    ASSERT_TRUE(s.saveToFile());
    Scheduler::setupSchedule(platform::documentsDir() + "/public/test/Lobby");
    Scheduler::startNextTaskWithViewController(nullptr);
    EXPECT_TRUE(Scheduler::filename().startsWith("Lobby"));
    EXPECT_TRUE(Scheduler::filename().endsWith("_1"));

    // The second save goes to the same path and must replace the first file; the schedule is then
    // loaded again so that the flag takes effect. The same task that gave a "Lobby..._1" name now
    // gives an empty one.
    s.shortName = true;
    ASSERT_TRUE(s.saveToFile());
    Scheduler::setupSchedule(platform::documentsDir() + "/public/test/Lobby");
    Scheduler::startNextTaskWithViewController(nullptr);
    EXPECT_TRUE(Scheduler::filename().isEmpty());
}

TEST_F(Schedules, NamesThatAreNotBareFileNamesLoadNoSchedule) {
    auto& d = platform::Defaults::standard();
    const QString folder = platform::documentsDir() + "/public/test/";
    // Covers path separators, dot names, the empty name, an embedded null and a 256-character
    // name. The null is joined on as a QChar because a C string literal converted to QString would
    // end there.
    const QString names[] = {"../x", "a/b", "..", ".", "", "a\\b", QString("a") + QChar(0) + "b", QString(256, 'n')};
    int i = 0;
    for (const QString& name : names) {
        // The file itself gets a plain name, upload0 to upload7, so the refusal can come only from
        // the name stored inside the archive.
        const QString path = folder + QString("upload%1").arg(i++);
        writeNamed(path, name);
        platform::LogCapture log;
        Scheduler::setupSchedule(path);
        EXPECT_EQ(Scheduler::currentSchedule(), nullptr) << qPrintable(name);
        EXPECT_TRUE(log.contains("schedule failed to initFromFile")) << qPrintable(name);
        // The name forms part of a defaults key, so a refused name must not leave a sequence
        // number behind.
        EXPECT_FALSE(d.hasStoredValue("scheduleSequenceNumber-" + name)) << qPrintable(name);
        EXPECT_TRUE(Schedule::pathForTestFile(name).isEmpty()) << qPrintable(name);
    }
    EXPECT_TRUE(Schedule().saveToFile() == false);  // unnamed
}

TEST_F(Schedules, ArchiveKeepsEveryKeyInOrderAndRefusesWrongTypes) {
    Schedule s = lobby();
    s.startType = 2;
    s.testInputSource = 1;
    s.startTime = 3600;
    s.startTimeEnable = 1;
    s.shortName = true;
    s.savePngFile = true;
    s.taskList[1].genFrequency = 440.5;
    const QByteArray data = s.encodeWithCoder();
    const auto back = Schedule::initWithCoder(data);
    ASSERT_TRUE(back);
    // Comparing the re-encoded bytes covers each field the encoder writes, including those not
    // compared one by one here.
    EXPECT_EQ(back->encodeWithCoder(), data);
    EXPECT_EQ(back->taskList, s.taskList);

    const char* order[] = {"\"name\"",
                           "\"secondsBetweenTests\"",
                           "\"startType\"",
                           "\"startDelayTime\"",
                           "\"testInputSource\"",
                           "\"promptForNextTask\"",
                           "\"localControlLockout\"",
                           "\"taskList\"",
                           "\"startTime\"",
                           "\"startTimeEnable\"",
                           "\"shortName\"",
                           "\"savePngFile\""};
    // Each search begins just past the previous match, the first at 0. A missing or misplaced key
    // yields -1 and fails the comparison. The quotes in the keys keep "startTime" from matching
    // inside "startTimeEnable".
    qsizetype at = -1;
    for (const char* key : order) {
        const qsizetype next = data.indexOf(key, at + 1);
        EXPECT_GT(next, at) << key;
        at = next;
    }

    QJsonObject archive = QJsonDocument::fromJson(data).object();
    QJsonObject root = archive.value("root").toObject();
    root.remove("taskList");
    archive["root"] = root;
    platform::LogCapture log;
    const auto empty = Schedule::initWithCoder(QJsonDocument(archive).toJson());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->taskList.empty());
    EXPECT_TRUE(log.contains("no task list!"));

    // Neither value is coerced: the text "5" is not read as a number, and 1e12, far above the
    // 2147483647 a 32-bit int holds, is neither clamped nor wrapped.
    root["secondsBetweenTests"] = "5";
    archive["root"] = root;
    EXPECT_FALSE(Schedule::initWithCoder(QJsonDocument(archive).toJson()));
    root["secondsBetweenTests"] = 1e12;
    archive["root"] = root;
    EXPECT_FALSE(Schedule::initWithCoder(QJsonDocument(archive).toJson()));
}

TEST_F(Schedules, ApplyingATaskSetsTheGeneratorFromIt) {
    Schedule s = lobby();
    ScheduleTask t = task("Tone", 5, 0, 3);
    t.genOn = true;
    t.genFrequency = 250.0;
    s.taskList = {t};
    ASSERT_TRUE(s.saveToFile());
    // The gates are globals that another test may have left set. Clearing them first means the 1
    // read below comes from applying the task.
    genGateL = 0;
    genGateR = 0;
    Scheduler::setupSchedule(platform::documentsDir() + "/public/test/Lobby");
    Scheduler::startNextTaskWithViewController(nullptr);
    EXPECT_EQ(Scheduler::setGeneratorForCurrentTask(), 4);
    EXPECT_EQ(genGateL.load(), 1);
    EXPECT_EQ(genGateR.load(), 1);
    EXPECT_EQ(genSignalTypeL.load(), 0);
    EXPECT_DOUBLE_EQ(genFrequencyL.load(), 250.0);
}

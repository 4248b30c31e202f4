#pragma once
// The test-schedule runner: one current schedule, one current task and a task counter, plus a
// per-schedule sequence number (in the settings store) for the names of the tasks' files. It
// keeps no timer: whatever drives a schedule asks for the time left, the pause, the start delay
// and the prompt flag. Main thread only.
#include <cstdint>
#include <memory>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QList>

#include "link/accounts/Schedule.h"

namespace platform {
class ViewController;
}

class Scheduler {
public:
    static Scheduler& sharedInstance();

    static void setupSchedule(const QString& path);
    static void abortSchedule();
    static int32_t numOfScheduledTasks();
    // The new task index, or 0 when the schedule is over (taskRunning tells the two apart).
    static int32_t startNextTaskWithViewController(platform::ViewController* vc);
    static int32_t taskRunning();
    static bool lastTaskRun();
    static int64_t taskTimeRemaining();
    static int32_t startDelay();
    static int32_t pauseSeconds();
    static bool promptForNextTest();
    static bool shouldSavePNGFiles();
    static bool UIEnabled();
    static QString nextTaskName();
    static int32_t nextTaskTime();
    static int32_t setGeneratorForCurrentTask();
    // Empty when the schedule saves under the automatic date name, or without a task.
    static QString filename();

    static QString sequenceKeyForCurrentSchedule();
    static int64_t sequenceNumber();
    static void saveSequenceNumber(int64_t number);
    static void resetSequence();
    static void setDeviceVolumeTo(float volume);

    static void addTaskForTable(const QString& name, int32_t menuType, int32_t menuIndex);
    static QString taskNameForIndex(int32_t i);
    static int32_t taskMenuForIndex(int32_t i);
    static int32_t taskMenuIndexForIndex(int32_t i);
    static int32_t numOfTasks();

    // The current schedule and task (none when idle or between tasks).
    static const Schedule* currentSchedule();
    static const ScheduleTask* currentTask();

private:
    Scheduler() = default;
    const ScheduleTask* nextTask() const;

    std::unique_ptr<Schedule> schedule_;
    int32_t currentTaskIndex_ = -1;  // of the current task; -1 when none
    int32_t index_ = 0;
    bool lastTaskRun_ = false;
    QDateTime taskEndTime_;
    QString nextTaskName_;
    QString filename_;
    QStringList tableNames_;
    QList<int32_t> tableMenuTypes_;
    QList<int32_t> tableMenuIndices_;
};

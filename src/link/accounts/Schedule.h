#pragma once
// A stored test schedule: a named list of tasks with the pause between them, the start delay,
// the prompt and lock-out flags and how the tasks' files are named. Kept as an archive in
// Documents/public/test/<name>. A schedule's name also becomes a settings key and the base of
// file names, so a file whose name is not a bare file name is refused.
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QString>

#include "link/accounts/ScheduleTask.h"

class Schedule {
public:
    static constexpr const char* kClass = "Schedule";

    Schedule() { taskList.reserve(10); }

    QString name;
    int32_t secondsBetweenTests = 0;
    int32_t startType = 0;
    int32_t startDelayTime = 0;
    int32_t testInputSource = 0;
    bool promptForNextTask = false;
    bool localControlLockout = false;
    std::vector<ScheduleTask> taskList;
    int32_t startTime = 0;
    int32_t startTimeEnable = 0;
    bool shortName = false;
    bool savePngFile = false;

    // Not archived.
    QString pathname;
    int32_t taskNumberRunning = 0;

    // Documents/public/test/<name>; empty for a name that is not a bare file name.
    static QString pathForTestFile(const QString& name);
    // The schedule at path; none (logged) when it cannot be read or its name is refused.
    static std::unique_ptr<Schedule> initFromFile(const QString& path);
    bool saveToFile();

    QByteArray encodeWithCoder() const;
    // None when the archive is not a schedule, a member has the wrong type or the name is
    // refused (logged).
    static std::unique_ptr<Schedule> initWithCoder(const QByteArray& data);
};

/*
 * Steps through the tasks of one loaded schedule and answers questions about the current and the
 * next one. setupSchedule loads the file and places the counter before the first task; each
 * startNextTaskWithViewController then moves one task on, until it runs past the end and drops the
 * schedule. The static methods share the state of a single instance. setGeneratorForCurrentTask
 * and filename work on the current task, so they belong after a start.
 */
#include "link/accounts/Scheduler.h"

#include <algorithm>
#include <cmath>

#include <QProcess>

#include "audio/engine/AvHelper.h"
#include "audio/engine/Synthesis.h"
#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "audio/engine/GeneratorSignalState.h"
#include "link/accounts/SchedulerServices.h"
#include "link/wireless/RemoteGenCommand.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/WallClock.h"

using platform::logf;

namespace {
Scheduler& self() { return Scheduler::sharedInstance(); }
}  // namespace

Scheduler& Scheduler::sharedInstance() {
    // Held by a pointer that is not deleted, so no destructor runs at exit while other static
    // objects may still use it.
    static Scheduler* instance = new Scheduler;  // lives until the process ends
    return *instance;
}

const Schedule* Scheduler::currentSchedule() { return self().schedule_.get(); }

// Null before the first start, after the end and after an abort. The negative test comes before
// the cast, which would turn -1 into a huge index.
const ScheduleTask* Scheduler::currentTask() {
    Scheduler& s = self();
    if (!s.schedule_ || s.currentTaskIndex_ < 0 || size_t(s.currentTaskIndex_) >= s.schedule_->taskList.size())
        return nullptr;
    return &s.schedule_->taskList[size_t(s.currentTaskIndex_)];
}

// Counts from index_, not from the current task: after setupSchedule index_ is -1, so the next
// task is number 0.
const ScheduleTask* Scheduler::nextTask() const {
    if (!schedule_) return nullptr;
    const int32_t next = index_ + 1;
    if (next < 0 || size_t(next) >= schedule_->taskList.size()) return nullptr;
    return &schedule_->taskList[size_t(next)];
}

// The schedule must be in place before the sequence number is raised, because the settings key is
// made from its name. When loading fails there is no key and nothing is counted.
void Scheduler::setupSchedule(const QString& path) {
    Scheduler& s = self();
    logf("setupSchedule for %s", qPrintable(path));
    s.schedule_ = Schedule::initFromFile(path);
    s.currentTaskIndex_ = -1;
    s.index_ = -1;
    s.lastTaskRun_ = false;
    saveSequenceNumber(sequenceNumber() + 1);
}

void Scheduler::abortSchedule() {
    Scheduler& s = self();
    s.schedule_.reset();
    s.currentTaskIndex_ = -1;
    s.index_ = 0;
}

int32_t Scheduler::numOfScheduledTasks() {
    const Schedule* sc = currentSchedule();
    return sc ? int32_t(sc->taskList.size()) : 0;
}

// With two tasks, successive calls return 0, 1 and then 0 again, the last one with the schedule
// dropped. lastTaskRun_ turns true when task 1 starts and stays so after the end, until the next
// setupSchedule.
int32_t Scheduler::startNextTaskWithViewController(platform::ViewController*) {
    Scheduler& s = self();
    s.index_ += 1;
    logf("startTaskAtIndex %d", s.index_);
    if (s.index_ >= 0 && s.index_ < numOfScheduledTasks()) {
        s.lastTaskRun_ = s.index_ == numOfScheduledTasks() - 1;
        s.currentTaskIndex_ = s.index_;
        s.schedule_->taskNumberRunning = s.index_;
        // currentTask() follows currentTaskIndex_, which therefore has to be set before this line.
        s.taskEndTime_ = platform::currentDateTime().addSecs(currentTask()->runTime);
        return s.index_;
    }
    s.schedule_.reset();
    s.currentTaskIndex_ = -1;
    s.index_ = 0;
    return 0;
}

// Counted from 1, so that 0 can mean that no task is current.
int32_t Scheduler::taskRunning() { return currentTask() ? self().index_ + 1 : 0; }
bool Scheduler::lastTaskRun() { return self().lastTaskRun_; }

// Turns negative once the end time has passed. Without a task it gives 1, which does not look like
// a task whose time is up.
int64_t Scheduler::taskTimeRemaining() {
    if (!currentTask()) return 1;
    return platform::currentDateTime().secsTo(self().taskEndTime_);
}

int32_t Scheduler::startDelay() {
    const Schedule* sc = currentSchedule();
    return sc ? sc->startDelayTime : 0;
}
// The pause is at least one second, also without a schedule.
int32_t Scheduler::pauseSeconds() {
    const Schedule* sc = currentSchedule();
    return std::max<int32_t>(sc ? sc->secondsBetweenTests : 0, 1);
}
bool Scheduler::promptForNextTest() {
    const Schedule* sc = currentSchedule();
    return sc && sc->promptForNextTask;
}
bool Scheduler::shouldSavePNGFiles() {
    const Schedule* sc = currentSchedule();
    return sc && sc->savePngFile;
}
// The controls are locked only while a task is current. A current task implies a schedule, so the
// pointer needs no further test.
bool Scheduler::UIEnabled() { return !(currentTask() && currentSchedule()->localControlLockout); }

// With no task to follow, the name found last is returned again.
QString Scheduler::nextTaskName() {
    Scheduler& s = self();
    if (const ScheduleTask* t = s.nextTask()) s.nextTaskName_ = t->ttaskName;
    return s.nextTaskName_;
}

// A following task counts for at least one second; 0 means there is none.
int32_t Scheduler::nextTaskTime() {
    const ScheduleTask* t = self().nextTask();
    return t ? std::max<int32_t>(t->runTime, 1) : 0;
}

// The order matters: the task first fills the panel's globals, then the left signal, the frequency
// and both gates are taken from them. The result is the surround segment plus one, so segment 0
// gives 1 and 0 means no task.
int32_t Scheduler::setGeneratorForCurrentTask() {
    const ScheduleTask* t = currentTask();
    if (!t) return 0;
    AvHelper::selectInputSource(t->inputSourceNP, t->inputDataSource, t->inputPolarPattern);
    AvHelper::forceAudioSpeakerOutput(t->outputRoute != 0);
    t->setGenPanelFromTask();
    genSignalTypeL = genPanelSignal.load();
    setSineFrequency(0, genFrequencyL.load());
    genGateL = genPanelOn.load();
    genGateR = genPanelOn.load();
    const RemoteGenCommand onState = remoteGenOnStateCommand(genPanelOn.load());
    if (const auto& send = schedulerServices().sendGenCommand) send(onState[0], onState[1]);
    return t->surroundSeg + 1;
}

// For a schedule "Night" the first task gives "Night_1". With signal 4 and a segment extension "L"
// it gives "NightL_1".
QString Scheduler::filename() {
    Scheduler& s = self();
    const Schedule* sc = currentSchedule();
    const ScheduleTask* t = currentTask();
    if (!sc || !t || sc->shortName) {
        s.filename_.clear();
        return s.filename_;
    }
    if (t->genSignal == 4)
        s.filename_ = QStringLiteral("%1%2_%3")
                          .arg(sc->name, schedulerServices().surroundExtForSeg
                                             ? schedulerServices().surroundExtForSeg(t->surroundSeg)
                                             : QString())
                          .arg(s.index_ + 1);
    else
        s.filename_ = QStringLiteral("%1_%2").arg(sc->name).arg(s.index_ + 1);
    return s.filename_;
}

// Each schedule name has its own counter. An empty key makes sequenceNumber return 0 and
// saveSequenceNumber do nothing.
QString Scheduler::sequenceKeyForCurrentSchedule() {
    const Schedule* sc = currentSchedule();
    if (!sc || sc->name.isEmpty()) return {};
    return QStringLiteral("scheduleSequenceNumber-") + sc->name;
}

int64_t Scheduler::sequenceNumber() {
    const QString key = sequenceKeyForCurrentSchedule();
    return key.isEmpty() ? 0 : platform::Defaults::standard().integerForKey(key);
}

void Scheduler::saveSequenceNumber(int64_t number) {
    const QString key = sequenceKeyForCurrentSchedule();
    if (!key.isEmpty()) platform::Defaults::standard().setInteger(key, number);
}

void Scheduler::resetSequence() { saveSequenceNumber(0); }

void Scheduler::setDeviceVolumeTo(float volume) {
    // Clamping lets NaN through, and rounding it has no defined result, so it is stopped first.
    // After that 0.5 becomes 50% and 1.7 becomes 100%.
    if (!std::isfinite(volume)) return;
    const int percent = int(std::lround(std::clamp(volume, 0.0f, 1.0f) * 100.0f));
    // The desktop's output volume is the sound server's default sink.
    QProcess::startDetached(QStringLiteral("pactl"),
                            {QStringLiteral("set-sink-volume"), QStringLiteral("@DEFAULT_SINK@"),
                             QString::number(percent) + QLatin1Char('%')});
}

// The three lists grow together, so one index picks the same row in each. The readers answer an
// index out of range with an empty name or 0.
void Scheduler::addTaskForTable(const QString& name, int32_t menuType, int32_t menuIndex) {
    Scheduler& s = self();
    s.tableNames_ << name;
    s.tableMenuTypes_ << menuType;
    s.tableMenuIndices_ << menuIndex;
}
QString Scheduler::taskNameForIndex(int32_t i) {
    return i >= 0 && i < self().tableNames_.size() ? self().tableNames_[i] : QString();
}
int32_t Scheduler::taskMenuForIndex(int32_t i) {
    return i >= 0 && i < self().tableMenuTypes_.size() ? self().tableMenuTypes_[i] : 0;
}
int32_t Scheduler::taskMenuIndexForIndex(int32_t i) {
    return i >= 0 && i < self().tableMenuIndices_.size() ? self().tableMenuIndices_[i] : 0;
}
int32_t Scheduler::numOfTasks() { return int32_t(self().tableNames_.size()); }

/*
 * Stores one schedule task as an ordered JSON object, reads it back, and applies its generator
 * settings to the shared panel state. Schedule calls encode and decode for the entries of its task
 * list, while Scheduler applies the settings when it sets up the current task.
 */
#include "link/accounts/ScheduleTask.h"

#include <cmath>

#include "core/hub/GeneratorPanel.h"
#include "audio/engine/GeneratorSignalState.h"
#include "link/accounts/ArchiveValues.h"
#include "link/accounts/SchedulerServices.h"

// Changes only the panel's globals and, where a hook is installed, the level. The caller must
// still carry the signal, frequency and gate over to the running generator.
void ScheduleTask::setGenPanelFromTask() const {
    genPanelSignal = genSignal;
    genPanelSurroundChannel = surroundSeg;
    genPanelOn = genOn ? 1 : 0;
    // A zero, negative or non-finite frequency leaves the present one in place.
    if (std::isfinite(genFrequency) && genFrequency > 0.0) genFrequencyL = genFrequency;
    if (const auto& setLevel = schedulerServices().setGenLevelFromdB) setLevel(float(genLevelDb));
}

OrderedJsonObject ScheduleTask::encode() const {
    OrderedJsonObject o;
    o.add("$class", kClass)
        .add("ttaskName", ttaskName)
        .add("runTime", runTime)
        .add("inputSourceNP", inputSourceNP)
        .add("inputDataSource", inputDataSource)
        .add("inputPolarPattern", inputPolarPattern)
        .add("outputRoute", outputRoute)
        .add("genSignal", genSignal)
        .add("surroundSeg", surroundSeg)
        .add("genFrequency", genFrequency)
        .add("genLevelDb", genLevelDb)
        .add("genOn", genOn);
    return o;
}

std::optional<ScheduleTask> ScheduleTask::decode(const QJsonObject& o) {
    using namespace ArchiveValues;
    // A missing class tag reads as an empty string and is refused like a wrong one.
    if (o.value("$class").toString() != QLatin1String(kClass)) return std::nullopt;
    ScheduleTask t;
    const bool ok = readString(o, "ttaskName", t.ttaskName) && readInt32(o, "runTime", t.runTime) &&
                    readInt32(o, "inputSourceNP", t.inputSourceNP) &&
                    readInt32(o, "inputDataSource", t.inputDataSource) &&
                    readInt32(o, "inputPolarPattern", t.inputPolarPattern) &&
                    readInt32(o, "outputRoute", t.outputRoute) && readInt32(o, "genSignal", t.genSignal) &&
                    readInt32(o, "surroundSeg", t.surroundSeg) && readDouble(o, "genFrequency", t.genFrequency) &&
                    readDouble(o, "genLevelDb", t.genLevelDb) && readBool(o, "genOn", t.genOn);
    if (!ok) return std::nullopt;
    return t;
}

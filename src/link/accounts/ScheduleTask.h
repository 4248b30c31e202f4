#pragma once
// One task of a test schedule: how long it runs, the input and output it uses and the
// generator settings it puts into the pop-up generator panel.
#include <cstdint>
#include <optional>

#include <QJsonObject>
#include <QString>

#include "storage/formats/OrderedJson.h"

struct ScheduleTask {
    QString ttaskName;
    int32_t runTime = 0;            // seconds
    int32_t inputSourceNP = 0;      // AudioPortKind
    int32_t inputDataSource = 0;    // data-source index
    int32_t inputPolarPattern = 0;  // polar-pattern index
    int32_t outputRoute = 0;        // non-zero forces the loudspeaker
    int32_t genSignal = 0;          // the pop-up panel's signal; 4 plays the surround test files
    int32_t surroundSeg = 0;        // the surround segment
    double genFrequency = 1000.0;   // Hz
    double genLevelDb = -20.0;      // dBFS
    bool genOn = false;

    static constexpr const char* kClass = "ScheduleTask";

    // Puts the task's generator settings into the pop-up generator panel's state.
    void setGenPanelFromTask() const;

    OrderedJsonObject encode() const;
    // The task of an archive object; nothing when a member is missing or of the wrong type.
    static std::optional<ScheduleTask> decode(const QJsonObject& object);

    bool operator==(const ScheduleTask&) const = default;
};

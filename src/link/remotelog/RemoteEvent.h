#pragma once
// One measurement run of the remote-logging service at a location with a device.
#include <cstdint>

#include <QDateTime>
#include <QJsonObject>
#include <QString>

struct RemoteEvent {
    int32_t eventId = 0;
    QString name;
    QString operatorName;
    int32_t deviceID = 0;
    int32_t weighting = 0;  // frequency-weighting code of the levels; new events use 0
    int32_t locationID = 0;
    double highCal = 0.0;
    double lowCal = 0.0;
    QDateTime startDate;  // no reply or screen sets these
    QDateTime endDate;

    static RemoteEvent fromJson(const QJsonObject& o);
    // Sends nothing; kept for the callers that expect it.
    int32_t sendSplEntry(double level, const QDateTime& at) const;
};

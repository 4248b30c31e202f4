#pragma once
// A measurement device of the remote-logging service: a microphone with its audio interface
// and calibration values.
#include <cstdint>

#include <QJsonObject>
#include <QString>

struct RemoteDevice {
    int32_t deviceId = 0;
    QString PbxSerialNumber;  // the audio interface's serial number
    QString micName;
    QString micSerialNumber;
    QString modelNumber;  // the preamplifier's (audio interface's) model
    QString calDate;
    double highCal = 0.0;
    double lowCal = 0.0;

    static RemoteDevice fromJson(const QJsonObject& o);
};

#pragma once
// The facts about this machine and its set-up that support and consulting mails carry, taken
// in one place so that the mail bodies can be built (and checked) from a fixed set of them.
#include <cstdint>

#include <QSizeF>
#include <QString>

struct SupportInfo {
    QString displayName;  // the application's display name
    QString appVersion;
    QString osName;        // the distribution ("Debian GNU/Linux 12 (bookworm)")
    QString osVersion;     // the kernel ("Linux 6.1.0-18-amd64")
    QString deviceName;    // the user-given device name
    QString platform;      // the hardware model string
    QString country;       // the locale's country, in English
    QString platformName;  // the localised model name
    int32_t platformType = -1;
    bool metric = true;
    int32_t stereoOutputRoute = 0;
    QString routeName;        // the current input port
    QString inputSourceText;  // the input-range text
    int32_t iCloudStorageMode = 0;
    int32_t dropboxModeBits = 0;
    QSizeF screenSize;
    QString deviceModel;  // from the device-model table
    float lowGain = 0, highGain = 0, lowCal = 0, highCal = 0, speed = 0;
    int32_t polarity = 0;

    // The facts now. Main thread.
    static SupportInfo current();
    // "iCloud", "Dropbox" or "iOS device", by the storage policy.
    static QString storageMethod(int32_t iCloudMode, int32_t dropboxBits);
};

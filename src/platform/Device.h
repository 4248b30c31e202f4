#pragma once
// What the program knows of the machine it runs on.
#include <atomic>
#include <cstdint>
#include <optional>

#include <QString>

namespace platform {

// The major number of systemVersion() as the start-up and the input set-up last read it; 0
// before. Any thread reads it.
inline std::atomic<int32_t> iosMajorVersion{0};

enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

class Device {
public:
    // The hardware model string: the --device-model option, else the "deviceModel" setting,
    // else the machine's architecture ("x86_64"), as the phone's "hw.machine" would give it.
    static QString modelString();
    static void setModelOverride(const QString& model);
    // The phone system whose behaviour this layer provides; its major version gates
    // version-dependent rules of the system code.
    static QString systemVersion();
    // The desktop counts as a desktop machine running a phone application: tablet idiom,
    // unless the model string names a phone ("iPhone…", "iPod…").
    static UserInterfaceIdiom userInterfaceIdiom();
    static bool isDesktopBuild();
    // The generic model name: "iPhone", "iPod touch" or "iPad", after the idiom.
    static QString localizedModel();
    static uint64_t physicalMemoryBytes();
    static double batteryLevel();  // 0..1, or -1 when the machine has no battery
    // The user-assigned device name: the "deviceUserName" setting, filled once from the host
    // name, so a host-name change does not rename what was saved; the user edits the setting.
    static QString userAssignedName();
    // A UUID made on first use and kept in the settings ("identifierForVendor"): one per install.
    static QString identifierForVendor();
    // Free physical memory ("MemFree" of /proc/meminfo); none when it cannot be read.
    static std::optional<uint64_t> freeMemoryBytes();
    static void setMemInfoPath(const QString& path);  // empty restores /proc/meminfo (tests)
    struct DiskSpace {
        uint64_t totalBytes = 0;
        uint64_t availableBytes = 0;  // what this user may still write
    };
    // The file system holding path; none when it cannot be read.
    static std::optional<DiskSpace> diskSpace(const QString& path);
};

}  // namespace platform

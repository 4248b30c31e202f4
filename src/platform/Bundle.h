#pragma once
// What the application knows of itself: its display name, version and build number, fixed
// by the build (CMake's project version and QUORVEX_BUILD_NUMBER).
#include <QString>

namespace platform {

class Bundle {
public:
    static QString displayName();         // "Quorvex"
    static QString shortVersionString();  // the release version, "1.0"
    static QString bundleVersion();       // the build number, "1"

    Bundle() = delete;
};

}  // namespace platform

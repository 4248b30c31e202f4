#pragma once
// The one plain alert that tells the user when a file of theirs was set aside or only partly
// read, or a value in it refused: what happened and where the copy is. Each message is shown
// once per run; one raised before the window exists waits until the application becomes
// active. Main thread only.
#include <QString>

namespace platform {

class FileNotice {
public:
    static constexpr const char* kOkTitle = "OK";
    // Shows (or keeps for later) an alert with that title and message; the same pair again
    // is not shown a second time.
    static void tell(const QString& title, const QString& message);
    // Forgets what was shown and what waits (tests).
    static void resetForTesting();
};

}  // namespace platform

#pragma once
// The one plain alert that tells the user when a file of theirs was set aside or only partly
// read, a value in it refused, or a save the program makes by itself failed: what happened
// and where the file or its copy is. Each message is shown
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
    // A save the user asked for that failed: "<file name> could not be written: <error>.",
    // shown every time (not kept once per run).
    static void saveFailed(const QString& title, const QString& path, const QString& error);
    static QString saveFailedMessage(const QString& path, const QString& error);
    // Lets messages of that title be shown again (a save that failed, worked, and fails anew).
    static void forget(const QString& title);
    // Forgets what was shown and what waits (tests).
    static void resetForTesting();
};

}  // namespace platform

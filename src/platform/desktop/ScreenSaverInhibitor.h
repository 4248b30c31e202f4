#pragma once
// Keeps the desktop's screensaver and screen blanking off while held, through the
// org.freedesktop.ScreenSaver service of the session bus (the desktop's stand-in for turning
// the idle timer off). Without a session bus or that service, holding it only logs that the
// screen may still dim. Main thread.
#include <cstdint>

#include <QString>

namespace platform {

class ScreenSaverInhibitor {
public:
    static ScreenSaverInhibitor& shared();

    // Asks the desktop once; a second request while held does nothing. Returns whether the
    // desktop holds the request.
    bool inhibit(const QString& application, const QString& reason);
    // Gives the request back (at quit, or when the idle timer may run again).
    void release();
    bool held() const { return held_; }
    uint32_t cookie() const { return cookie_; }

    void resetForTesting();

private:
    bool held_ = false;
    uint32_t cookie_ = 0;
};

}  // namespace platform

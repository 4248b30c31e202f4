/*
 * Passes each system sound to the installed sink, or without one logs the vibrate sound and
 * ignores other ids.
 */
#include "platform/desktop/Vibration.h"

#include "platform/Log.h"

namespace platform {

namespace {
std::function<void(int)>* gSink = nullptr;
}

void playSystemSound(int soundId) {
    if (gSink && *gSink) {
        (*gSink)(soundId);
        return;
    }
    if (soundId == kSystemSoundVibrate) logf("vibrate (no vibrator on this machine)");
}

void setSystemSoundSink(std::function<void(int)>* sink) { gSink = sink; }

}  // namespace platform

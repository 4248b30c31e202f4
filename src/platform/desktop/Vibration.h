#pragma once
// The device's vibrator. A desktop has none, so a vibration is a log line; tests install a
// sink that counts them.
#include <functional>

namespace platform {

// The vibrate system sound's id.
constexpr int kSystemSoundVibrate = 4095;

// Plays the system sound `soundId` (only the vibrate sound is known). Main thread.
void playSystemSound(int soundId);
// Receives every sound in place of the device (nullptr restores the device). Caller keeps it.
void setSystemSoundSink(std::function<void(int)>* sink);

}  // namespace platform

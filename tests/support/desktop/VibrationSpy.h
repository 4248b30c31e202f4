#pragma once
// Counts the vibrations asked of the device while it exists.
#include <functional>

#include "platform/desktop/Vibration.h"

class VibrationSpy {
public:
    VibrationSpy() : sink_([this](int id) { count += id == platform::kSystemSoundVibrate; }) {
        platform::setSystemSoundSink(&sink_);
    }
    ~VibrationSpy() { platform::setSystemSoundSink(nullptr); }
    VibrationSpy(const VibrationSpy&) = delete;
    VibrationSpy& operator=(const VibrationSpy&) = delete;

    int count = 0;

private:
    std::function<void(int)> sink_;
};

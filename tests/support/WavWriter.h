#pragma once
// Writes a 16-bit WAV file for tests: fill(frame, channel) gives each sample in -1..1.
#include <functional>

#include <QString>

bool writeTestWav(const QString& path, int channels, int frames, const std::function<float(int, int)>& fill,
                  int sampleRate = 48000);

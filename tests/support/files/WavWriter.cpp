/*
 * Renders all frames into one interleaved float buffer, then has libsndfile store it as 16-bit
 * PCM.
 */
#include "support/files/WavWriter.h"

#include <vector>

#include <sndfile.h>

bool writeTestWav(const QString& path, int channels, int frames, const std::function<float(int, int)>& fill,
                  int sampleRate) {
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<float> s(size_t(frames) * size_t(channels));
    // With 2 channels, frame 3 of channel 1 lands at index 7.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s[size_t(i) * size_t(channels) + size_t(c)] = fill(i, c);
    const bool ok = sf_writef_float(f, s.data(), frames) == frames;
    // Closes the file even after a short write; either failure gives false.
    return sf_close(f) == 0 && ok;
}

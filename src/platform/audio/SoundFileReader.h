#pragma once
// A sound file read whole through libsndfile (WAV and whatever else it takes, at any PCM depth
// or in float), as interleaved floats of nominal range -1..1, converted to another sample rate
// with libswresample when one is asked for. The header's counts come from the file, so they
// are bounded before anything is sized from them and the samples are read in pieces.
#include <cstdint>
#include <vector>

#include <QString>

namespace platform {

struct SoundFileSamples {
    int channels = 0;
    double fileSampleRate = 0.0;  // the rate the file declares
    double sampleRate = 0.0;      // the rate of `interleaved`
    std::vector<float> interleaved;
    int64_t frames() const { return channels > 0 ? int64_t(interleaved.size()) / channels : 0; }
};

// rate <= 0 keeps the file's own rate. maxSamples bounds the samples over all channels, before
// and after the conversion. False with a reason (naming the file) when the file cannot be read,
// holds no audio, exceeds the bounds or cannot be converted; *out is then untouched.
bool readSoundFile(const QString& path, double rate, int64_t maxSamples, int maxChannels, SoundFileSamples* out,
                   QString* error);

// The highest rate converted from or to (Hz); files of higher rates are not converted.
constexpr double kMaxConvertedRate = 768000.0;

// Converts interleaved floats from one rate to another; false when libswresample refuses.
bool resampleInterleaved(const std::vector<float>& in, int channels, double fromRate, double toRate, int64_t maxSamples,
                         std::vector<float>* out);

}  // namespace platform

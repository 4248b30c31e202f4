#pragma once
// WAV files through libsndfile: mono writers (16-bit, 32-bit integer, 32-bit float) and
// readers. Readers answer 0 on failure and leave the output untouched.
#include <atomic>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

class WavFileHelper {
public:
    // 0 success, -1 no buffer, -2 the file could not be created or a length below 1, -3 the
    // write failed, -4 the close failed, -9 no path (16-bit writer). Samples are limited to
    // the sample type's range (x × 32767 and x × 2^31, rounded toward zero).
    static int32_t writeWaveFile(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                 bool local);
    static int32_t writeWaveFile24Bit(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                      bool local);
    static int32_t writeWaveFileFloat(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                      bool local);
    // Not local: the audio wrapper moves the file into the container (iCloud mode, flag 2).
    static void saveFileTo(const QString& path, bool local);

    // Readers refuse a file whose header declares more frames than this (a play file is at
    // most some minutes long).
    static constexpr int64_t kMaxReadFrames = 64LL * 1024 * 1024;

    // The left (or only) channel as 16-bit values, one per frame; answers the frame count. A read
    // given cancel stops between pieces once it is set (answering 0).
    static int64_t readWaveFile(const QString& path, std::vector<int16_t>* out,
                                const std::atomic<bool>* cancel = nullptr);
    // Bytes a 16-bit interleaved read takes: frames × 2 × channels; 0 for more than two channels.
    static int32_t getSizeOfWaveFile(const QString& path);
    // The left (or only) channel as doubles in -1..1, one per frame.
    static int64_t readWaveFile(const QString& path, std::vector<double>* out);
    // The whole file as byte-swapped 16-bit words; answers its length in bytes.
    static int64_t readFileToSInt16Buffer(const QString& path, std::vector<int16_t>* out);
    // The whole file; answers its length (0 when it cannot be read).
    static int64_t readFileToUInt8Buffer(const QString& path, QByteArray* out);

    WavFileHelper() = delete;
};

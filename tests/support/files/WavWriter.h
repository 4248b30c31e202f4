#pragma once
// Writes WAV files for tests and benchmarks: a 16-bit file from a fill function, and a silent
// file of any size written sparse.
#include <functional>

#include <QByteArray>
#include <QFile>
#include <QString>

// A 16-bit file: fill(frame, channel) gives each sample in -1..1, stored as v x 32767 rounded
// (a 16-bit value k is written as k / 32767).
bool writeTestWav(const QString& path, int channels, int frames, const std::function<float(int, int)>& fill,
                  int sampleRate = 48000);

// A WAV file of `frames` frames that reads as silence: the header, then the data as a hole, so
// that a large file costs no time. format 1 is integer PCM, 3 IEEE float. Header-only, for the
// benchmarks, which do not link the test support library.
inline bool writeSilentWav(const QString& path, quint32 frames, quint16 channels, quint16 format = 1,
                           quint16 bitsPerSample = 16, quint32 sampleRate = 48000) {
    const quint32 frameBytes = quint32(channels) * bitsPerSample / 8u;
    const quint32 data = frames * frameBytes;
    QByteArray h;
    auto u32 = [&h](quint32 v) {
        for (int i = 0; i < 4; ++i) h.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&h](quint16 v) {
        h.append(char(v & 0xff));
        h.append(char(v >> 8));
    };
    h.append("RIFF");
    u32(data + 36);
    h.append("WAVE");
    h.append("fmt ");
    u32(16);
    u16(format);
    u16(channels);
    u32(sampleRate);
    u32(sampleRate * frameBytes);
    u16(quint16(frameBytes));
    u16(bitsPerSample);
    h.append("data");
    u32(data);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(h) == h.size() && f.resize(h.size() + qint64(data));
}

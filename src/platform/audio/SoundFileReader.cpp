/*
 * Turns a file on disk into one interleaved float vector, and holds the rate converter that step
 * uses. readSoundFile checks the header's counts against the caller's bounds, gathers the samples
 * chunk by chunk and hands them to resampleInterleaved only when the requested rate differs from
 * the file's. Both functions build their result in a local and move it to the caller's output as
 * the last step, so a failure leaves that output as it was. The libsndfile and libswresample
 * handles are closed by hand on each way out.
 */
#include "platform/audio/SoundFileReader.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <sndfile.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

}  // namespace

bool resampleInterleaved(const std::vector<float>& in, int channels, double fromRate, double toRate, int64_t maxSamples,
                         std::vector<float>* out) {
    // The converter's set-up grows with the rates: a header's rate of a GHz would hold the
    // caller for minutes.
    if (channels < 1 || fromRate < 1.0 || toRate < 1.0 || fromRate > kMaxConvertedRate || toRate > kMaxConvertedRate)
        return false;
    // Whole frames only: samples after the last complete frame are dropped by the division.
    const int64_t inFrames = int64_t(in.size()) / channels;
    if (inFrames > INT32_MAX) return false;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    const bool made = swr_alloc_set_opts2(&swr, &layout, AV_SAMPLE_FMT_FLT, int(std::lround(toRate)), &layout,
                                          AV_SAMPLE_FMT_FLT, int(std::lround(fromRate)), 0, nullptr) >= 0 &&
                      swr_init(swr) >= 0;
    // The converter keeps its own copy of the layout, so this one can go whether or not the set-up
    // succeeded.
    av_channel_layout_uninit(&layout);
    if (!made) {
        swr_free(&swr);
        return false;
    }
    std::vector<float> result;
    // Appends one piece's output to result. The vector is first grown to the converter's upper
    // estimate, then cut to the frames really produced, so the next piece joins on without a gap.
    // A null src with 0 frames drains the converter.
    auto convert = [&](const float* src, int frames) {
        const int room = swr_get_out_samples(swr, frames);
        if (room < 0) return false;
        if (room == 0) return true;
        const size_t at = result.size();
        // The bound is tested on the estimate, before any memory is taken, so a conversion that
        // would end just under maxSamples can be refused too.
        if (int64_t(at) + int64_t(room) * channels > maxSamples) return false;
        result.resize(at + size_t(room) * size_t(channels));
        uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(result.data() + at)};
        const uint8_t* srcs[1] = {reinterpret_cast<const uint8_t*>(src)};
        const int got = swr_convert(swr, dst, room, src ? srcs : nullptr, frames);
        if (got < 0) return false;
        result.resize(at + size_t(got) * size_t(channels));
        return true;
    };
    // In pieces, so the converter's own buffers stay small.
    constexpr int kPiece = 65536;
    bool ok = true;
    // 100000 frames go in as 65536 and then 34464.
    for (int64_t done = 0; ok && done < inFrames; done += kPiece) {
        const int frames = int(std::min<int64_t>(kPiece, inFrames - done));
        ok = convert(in.data() + size_t(done) * size_t(channels), frames);
    }
    if (ok) ok = convert(nullptr, 0);  // what the filter still holds
    swr_free(&swr);
    if (!ok) return false;
    *out = std::move(result);
    return true;
}

bool readSoundFile(const QString& path, double rate, int64_t maxSamples, int maxChannels, SoundFileSamples* out,
                   QString* error) {
    const QString& name = path;
    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!f) {
        // Without a handle, sf_strerror tells why the last open failed.
        setError(error, QStringLiteral("%1 is not a sound file that can be read (%2)")
                            .arg(name, QString::fromLocal8Bit(sf_strerror(nullptr))));
        return false;
    }
    if (info.channels < 1 || info.frames < 1 || info.samplerate < 1) {
        sf_close(f);
        setError(error, QStringLiteral("%1 holds no audio").arg(name));
        return false;
    }
    // Dividing the bound keeps the product of frames and channels from overflowing: with
    // maxSamples 10 and 3 channels, 3 frames pass and 4 are refused.
    if (info.channels > maxChannels || info.frames > maxSamples / info.channels) {
        sf_close(f);
        setError(error, QStringLiteral("%1 is too large: %2 frames of %3 channels (at most %4 samples)")
                            .arg(name)
                            .arg(qlonglong(info.frames))
                            .arg(info.channels)
                            .arg(qlonglong(maxSamples)));
        return false;
    }
    std::vector<float> data;
    constexpr sf_count_t kChunkFrames = 65536;
    sf_count_t got = 0;
    // The vector grows only as samples arrive, so a header that promises more than the file holds
    // costs at most one chunk extra. 150000 frames are read as 65536, 65536 and 18928.
    while (got < info.frames) {
        const sf_count_t want = std::min(kChunkFrames, info.frames - got);
        data.resize(size_t(got + want) * size_t(info.channels));
        const sf_count_t n = sf_readf_float(f, data.data() + size_t(got) * size_t(info.channels), want);
        // An early end or a read error keeps what came before it; only a file that gave nothing
        // fails.
        if (n <= 0) break;
        got += n;
    }
    sf_close(f);
    if (got < 1) {
        setError(error, QStringLiteral("%1: no samples could be read").arg(name));
        return false;
    }
    data.resize(size_t(got) * size_t(info.channels));
    SoundFileSamples result;
    result.channels = info.channels;
    result.fileSampleRate = info.samplerate;
    result.sampleRate = info.samplerate;
    // Rates are compared in whole Hz, as the converter takes them: 44100.4 asked of a 44100 Hz
    // file converts nothing.
    if (rate > 0 && std::lround(rate) != info.samplerate) {
        if (!resampleInterleaved(data, info.channels, info.samplerate, rate, maxSamples, &result.interleaved) ||
            result.interleaved.empty()) {
            setError(
                error,
                QStringLiteral("%1 cannot be converted from %2 Hz to %3 Hz").arg(name).arg(info.samplerate).arg(rate));
            return false;
        }
        result.sampleRate = double(std::lround(rate));
    } else {
        result.interleaved = std::move(data);
    }
    *out = std::move(result);
    return true;
}

}  // namespace platform

// The stored test input: a strict walk over a WAV file's RIFF chunks that takes the first
// channel of its 16-bit data.
#include <cstring>
#include <mutex>
#include <vector>

#include <QFile>
#include <QFileInfo>

#include "audio/engine/InputFetch.h"
#include "platform/Log.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

namespace {

struct WaveState {
    std::mutex lock;
    std::vector<double> samples;
    QString lastPath;
};
WaveState& wave() {
    static WaveState w;
    return w;
}

uint32_t le32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t le16(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint16_t(p[0] | p[1] << 8);
}

// The chunk's whole length (size field + 8) in 64 bits; -1 when its header is not wholly in
// the file.
qint64 chunkLength(const QByteArray& bytes, qint64 offset) {
    if (offset < 0 || offset + 8 > bytes.size()) return -1;
    return qint64(le32(bytes, offset + 4)) + 8;
}

}  // namespace

int32_t DropBoxHelper::lengthOfChunkInBuffer(const QByteArray& bytes, qint64 index) {
    const qint64 length = chunkLength(bytes, index);
    if (length < 0) return -1;
    logf("  computed chunk %c size %d", bytes[index], int32_t(length));
    return int32_t(length);  // the 32-bit form of the field; the walk uses 64 bits
}

int32_t DropBoxHelper::readAudioWaveFile(const QString& path) {
    if (path.isEmpty()) return 0;
    logf("--readAudioWaveFile reading %s", qPrintable(path));
    QFile f(path);
    const QByteArray bytes = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const qint64 size = bytes.size();
    logf(" %ld bytes found", long(size));

    qint64 offset = 12;
    // The format chunk: the first chunk whose identifier begins with "f", with its tag and
    // channel count inside the file.
    for (;;) {
        const qint64 length = chunkLength(bytes, offset);
        if (length < 0) {
            logf("** fmt chunk not found");
            return -1;
        }
        if (bytes[offset] == 'f') break;
        logf(" found %c at %d", bytes[offset], int(offset));
        offset += length;
    }
    if (offset + 12 > size) {
        logf("** fmt chunk not found");
        return -1;
    }
    const uint16_t tag = le16(bytes, offset + 8);
    if (tag != 1) return -2;
    const uint16_t channels = le16(bytes, offset + 10);
    storedInputLoaded.store(0);
    const qint64 fmtLength = chunkLength(bytes, offset);
    offset += fmtLength;
    logf(" found fmt chunk size=%d, audio format = %d, channels =%d, nextChunkStart = %d", int(fmtLength - 8), tag,
         channels, int(offset));

    for (;;) {
        const qint64 length = chunkLength(bytes, offset);
        if (length < 0) {
            logf("** data chunk not found");
            return -3;
        }
        if (bytes[offset] == 'd') break;
        offset += length;
    }
    const qint64 dataSize = chunkLength(bytes, offset) - 8;
    logf(" found data chunk size %d", int(dataSize));
    if (std::memcmp(bytes.constData() + offset, "data", 4) != 0) return -4;

    const qint64 step = channels == 2 ? 4 : 2;
    const qint64 available = size - (offset + 8);
    const qint64 frames64 = std::min(dataSize, available) / step;
    const int32_t frames = int32_t(std::min<qint64>(frames64, INT32_MAX));
    logf(" got data, dataLenBytes = %d, len = %d", int(dataSize), frames);

    std::vector<double> samples(size_t(frames), 0.0);
    const qint64 start = offset + 8;
    for (int32_t i = 0; i < frames; ++i) samples[size_t(i)] = double(int16_t(le16(bytes, start + qint64(i) * step))) / 32767.0;
    std::lock_guard<std::mutex> guard(wave().lock);
    wave().samples = std::move(samples);
    wave().lastPath = path;
    return frames;
}

int32_t DropBoxHelper::initAudioWaveBuffer(const QString& path) {
    const int32_t result = readAudioWaveFile(path);
    double* copy = nullptr;
    int32_t length = result;
    {
        std::lock_guard<std::mutex> guard(wave().lock);
        if (result > 0 && !wave().samples.empty()) {
            // The audio engine owns its own copy, so a later read never frees what plays.
            copy = new double[wave().samples.size()];
            std::memcpy(copy, wave().samples.data(), wave().samples.size() * sizeof(double));
            length = int32_t(wave().samples.size());
        }
    }
    if (result > 0)
        replaceStoredInput(copy, length, result > 1024 && copy, QFileInfo(path).completeBaseName());
    else
        storedInputLength.store(result);
    return result;
}

const double* DropBoxHelper::audioFileBuffer() {
    std::lock_guard<std::mutex> guard(wave().lock);
    return wave().samples.empty() ? nullptr : wave().samples.data();
}

int32_t DropBoxHelper::audioFileBufferLength() {
    std::lock_guard<std::mutex> guard(wave().lock);
    return int32_t(wave().samples.size());
}

void dropboxResetCachesForTesting();
void dropboxResetListingsForTesting();

void DropBoxHelper::resetStateForTesting() {
    resetICloudDocumentsURLForTesting();
    dropboxResetCachesForTesting();
    dropboxResetListingsForTesting();
    setRenameClock({});
    std::lock_guard<std::mutex> guard(wave().lock);
    wave().samples.clear();
    wave().lastPath.clear();
}

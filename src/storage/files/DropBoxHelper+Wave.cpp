// The stored test input: a sound file through libsndfile, its first channel at the unit's rate.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <QFileInfo>

#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "platform/audio/SoundFileReader.h"
#include "platform/Log.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/StorageServices.h"

using platform::logf;

namespace {

// The stored input last read. lock guards the other three fields, which belong together:
// sampleRate is the rate of samples, so a read replaces them under one hold of the lock.
struct WaveState {
    std::mutex lock;
    std::vector<double> samples;
    QString lastPath;
    double sampleRate = 48000.0;
};
// A function-local static is built on first use, and the language makes that first call
// thread-safe.
WaveState& wave() {
    static WaveState w;
    return w;
}

// Reads four bytes, lowest first, so 10 00 00 00 (hex) gives 16. There is no bounds check here;
// chunkLength makes sure the bytes exist. The bytes are taken as unsigned so that values from 0x80
// up are not sign-extended.
uint32_t le32(const QByteArray& b, qint64 at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.constData()) + at;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The chunk's whole length (size field + 8) in 64 bits; -1 when its header is not wholly in
// the file.
qint64 chunkLength(const QByteArray& bytes, qint64 offset) {
    // The header is 8 bytes: in a 44-byte buffer offset 36 is the last one accepted, since 36 + 8
    // = 44.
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

int32_t DropBoxHelper::readAudioWaveFile(const QString& path, QString* error) {
    // No path is not an error: *error and the stored buffer stay as they are.
    if (path.isEmpty()) return 0;
    logf("--readAudioWaveFile reading %s", qPrintable(path));
    logf(" %ld bytes found", long(QFileInfo(path).size()));
    // Measured at the unit's rate: a file of another rate is converted, never taken as is.
    const double unitRate = hwSampleRate.load() > 0 ? hwSampleRate.load() : 48000.0;
    platform::SoundFileSamples file;
    QString why;
    // A failure returns before the shared state is touched, which is what keeps the previous
    // buffer.
    if (!platform::readSoundFile(path, unitRate, kMaxStoredInputSamples, kMaxStoredInputChannels, &file, &why)) {
        logf("** %s", qPrintable(why));
        if (error) *error = why;
        return -1;
    }
    // The count is returned as int32_t, so it is capped to what that type can hold.
    const int64_t frames = std::min<int64_t>(file.frames(), INT32_MAX);
    logf(" got data: %ld frames of %d channels at %g Hz, as %g Hz", long(frames), file.channels, file.fileSampleRate,
         file.sampleRate);
    // The first channel of each frame.
    std::vector<double> samples(size_t(frames), 0.0);
    // Samples are interleaved by frame: with 2 channels, frame 3 starts at index 6.
    for (int64_t i = 0; i < frames; ++i) samples[size_t(i)] = file.interleaved[size_t(i) * size_t(file.channels)];
    // Taken only after decoding and channel extraction, so other users of the buffer do not wait
    // for the file.
    std::lock_guard<std::mutex> guard(wave().lock);
    wave().samples = std::move(samples);
    wave().lastPath = path;
    wave().sampleRate = file.sampleRate;
    return int32_t(frames);
}

DropBoxHelper::PreparedWave DropBoxHelper::prepareAudioWaveBuffer(const QString& path) {
    PreparedWave prepared;
    prepared.result = readAudioWaveFile(path, &prepared.error);
    prepared.length = prepared.result;
    std::lock_guard<std::mutex> guard(wave().lock);
    // A failed read leaves the old samples in place, so without the test on result they would be
    // handed over as this file's.
    if (prepared.result > 0 && !wave().samples.empty()) {
        // The audio engine owns its own copy, so a later read never frees what plays.
        prepared.copy = std::make_unique_for_overwrite<double[]>(wave().samples.size());
        // The new array starts uninitialized, so the copy must cover its whole length. The length
        // is then taken under the same lock and so matches the copy, even if another read replaced
        // the buffer after ours.
        std::memcpy(prepared.copy.get(), wave().samples.data(), wave().samples.size() * sizeof(double));
        prepared.length = int32_t(wave().samples.size());
    }
    return prepared;
}

int32_t DropBoxHelper::installAudioWaveBuffer(const QString& path, PreparedWave prepared, QString* error) {
    if (error && prepared.result < 0) *error = prepared.error;
    // A positive result goes to the replace callback; zero or a negative one is stored as the
    // length itself.
    if (prepared.result > 0) {
        if (const auto& replace = storageServices().replaceStoredInput) {
            // Worked out before the call below, because release() empties copy. 1024 frames count
            // as not loaded, 1025 as loaded.
            const bool loaded = prepared.result > 1024 && prepared.copy;
            // release() passes ownership to the callback. When no callback is set, the copy is
            // freed with prepared.
            replace(prepared.copy.release(), prepared.length, loaded, QFileInfo(path).completeBaseName());
        }
    } else
        storedInputLength.store(prepared.result);
    return prepared.result;
}

int32_t DropBoxHelper::initAudioWaveBuffer(const QString& path, QString* error) {
    return installAudioWaveBuffer(path, prepareAudioWaveBuffer(path), error);
}

double DropBoxHelper::audioWaveBufferSampleRate() {
    std::lock_guard<std::mutex> guard(wave().lock);
    return wave().sampleRate;
}

// The pointer is borrowed from the shared vector: the lock covers the lookup, and the next
// successful read or a reset ends its validity.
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
    wave().sampleRate = 48000.0;
}

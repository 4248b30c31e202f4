/*
 * Turns arrays of samples into mono WAV files and reads WAV files back, with libsndfile doing the
 * format work. Each of the three writers checks its arguments, converts the doubles to its sample
 * type and goes through writeMono, which builds the file in memory, stores it in one step and
 * answers a code; saveFileTo follows only on 0. The two sample readers open through
 * openForReading, gather the frames with readAllFrames and keep the first channel. The last two
 * readers take a file's raw bytes without looking at its format.
 */
#include "storage/formats/WavFileHelper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include <QFile>
#include <QFileInfo>
#include <sndfile.h>

#include "core/hub/SharedState.h"
#include "platform/Log.h"
#include "platform/files/AtomicFile.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

namespace {

// Scales a sample, cuts the fraction toward zero and limits the result to T. With short and 32767,
// 0.5 gives 16383.5 and so 16383, -1.0 gives -32767, and 1.5 gives 49150, which is limited to
// 32767.
template <typename T>
T truncatedSample(double x, double scale) {
    const double v = std::trunc(x * scale);
    if (!(v == v)) return 0;  // NaN
    // The limits must be tested before the cast, because converting a double outside T's range is
    // undefined. With int and 2^31, a full-scale 1.0 gives 2147483648, one more than int holds,
    // and lands here.
    if (v >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (v <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return T(v);
}

// libsndfile writes into memory; the file is then written whole (AtomicFile), so a failed or
// killed save never leaves a cut WAV file in place of the earlier one.
struct MemoryFile {
    QByteArray bytes;
    // Where the next read or write starts; a seek may put it past the end of bytes.
    sf_count_t at = 0;
};

// The five mem functions are libsndfile's file callbacks; user is the MemoryFile handed to
// sf_open_virtual.
sf_count_t memLength(void* user) { return sf_count_t(static_cast<MemoryFile*>(user)->bytes.size()); }
// A target before the start is refused and leaves the position as it was. With 44 bytes held,
// SEEK_END and -4 lead to 40.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? m->at : whence == SEEK_END ? sf_count_t(m->bytes.size()) : 0;
    if (base + offset < 0) return -1;
    m->at = base + offset;
    return m->at;
}
// Reads no more than what is left: at 40 of 44 bytes, a request for 10 gives 4. Past the end the
// difference is negative, so the lower bound of 0 keeps the copy and the position still.
sf_count_t memRead(void* out, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, sf_count_t(m->bytes.size()) - m->at));
    if (n > 0) std::memcpy(out, m->bytes.constData() + m->at, size_t(n));
    m->at += n;
    return n;
}
// Grows the buffer only when the write passes its end: 4 bytes at 98 of 100 make it 102. A write
// further back overwrites in place and keeps the size, which libsndfile needs when it goes back to
// fill in the header.
sf_count_t memWrite(const void* in, sf_count_t count, void* user) {
    auto* m = static_cast<MemoryFile*>(user);
    if (m->at + count > sf_count_t(m->bytes.size())) m->bytes.resize(qsizetype(m->at + count));
    std::memcpy(m->bytes.data() + m->at, in, size_t(count));
    m->at += count;
    return count;
}
sf_count_t memTell(void* user) { return static_cast<MemoryFile*>(user)->at; }

// Makes the mono file, writes the samples with write(file), and stores it at path.
template <typename Write>
int32_t writeMono(const QString& path, int32_t length, int32_t sampleRate, int format, Write write) {
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        logf("writeWaveFile ExtAudioFileCreateWithURL failed: no folder for %s", qPrintable(path));
        return -2;
    }
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    // The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
    SF_VIRTUAL_IO io{memLength, memSeek, memRead, memWrite, memTell};
    // Has to live until sf_close, since the callbacks keep writing into it through the pointer.
    MemoryFile memory;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (!file) {
        logf("writeWaveFile ExtAudioFileCreateWithURL failed with OSStatus %d", sf_error(nullptr));
        return -2;
    }
    // The sf_write functions count items, which equal frames here because the file has one
    // channel. Fewer than length counts as a failed write, and nothing reaches path.
    if (write(file) != sf_count_t(length)) {
        logf("writeWaveFile ExtAudioFileWrite failed with OSStatus %d", sf_error(file));
        sf_close(file);
        return -3;
    }
    // Closing completes the header in memory, so bytes may be stored only after this call has
    // succeeded.
    const int closed = sf_close(file);
    if (closed != 0) {
        logf("writeWaveFile ExtAudioFileDispose failed with OSStatus %d", closed);
        return -4;
    }
    QString error;
    if (!platform::AtomicFile::writeWhole(path, memory.bytes, &error)) {
        logf("writeWaveFile: %s", qPrintable(error));
        return -4;
    }
    return 0;
}

// Owns the libsndfile handle and closes it on every way out of a reader, also when openForReading
// refuses a file it has already opened. Pass it by pointer or reference: a copy would close the
// same handle twice.
struct Opened {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    ~Opened() {
        if (file) sf_close(file);
    }
};

// Opens for reading; prints the failures with the given prefix.
bool openForReading(const QString& path, Opened* o, const char* prefix) {
    o->file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &o->info);
    if (!o->file) {
        logf("extAudioFileOpenURL failed opening %s with %d", qPrintable(path), sf_error(nullptr));
        return false;
    }
    if (o->info.channels > 2) {
        std::printf("readWaveFile - Unsupported Format, channel count is greater than stereo\n");
        return false;
    }
    if (o->info.frames < 0) {
        std::printf("%s: ExtAudioFileGetProperty(kExtAudioFileProperty_FileLengthFrames) FAILED, Error = %d\n", prefix,
                    -1);
        return false;
    }
    // The count comes from the file's header: a few bytes may claim any length.
    if (o->info.frames > WavFileHelper::kMaxReadFrames) {
        logf("%s: %s declares %lld frames, more than %lld; not read", prefix, qPrintable(path),
             (long long)o->info.frames, (long long)WavFileHelper::kMaxReadFrames);
        return false;
    }
    return true;
}

// Every frame there is, read in pieces so that memory follows what the file holds rather than
// what its header claims; false when a read fails.
template <typename T, typename Read>
bool readAllFrames(const Opened& o, Read read, std::vector<T>* interleaved, const std::atomic<bool>* cancel = nullptr) {
    // Counted in frames, so a stereo piece holds 131072 values. A file of 150000 frames is read as
    // 65536, 65536 and 18928.
    constexpr sf_count_t kPiece = 64 * 1024;
    const size_t channels = size_t(o.info.channels);
    std::vector<T> piece(size_t(kPiece) * channels);
    for (sf_count_t total = 0; total < o.info.frames;) {
        // Looked at once per piece, so a cancelled read still finishes the piece it is in.
        if (cancel && cancel->load(std::memory_order_relaxed)) return false;
        const sf_count_t n = read(o.file, piece.data(), std::min(kPiece, o.info.frames - total));
        if (n < 0) return false;
        // The file holds less than its header declares. What was read so far is kept and counts as
        // success.
        if (n == 0) break;
        // The sf_readf functions answer frames, hence the factor: 100 stereo frames are 200
        // values. Only the filled part of piece is taken, as a short read leaves older values
        // behind it.
        interleaved->insert(interleaved->end(), piece.begin(), piece.begin() + ptrdiff_t(size_t(n) * channels));
        total += n;
    }
    return true;
}

}  // namespace

// Scales by 32767, so 1.0 and -1.0 become 32767 and -32767. The length is checked before the
// buffer: a null buffer with length 0 answers -2, not -1.
int32_t WavFileHelper::writeWaveFile(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                     bool local) {
    if (path.isEmpty()) {
        logf("ERROR: now waveFilePathName, filePath was %s", qPrintable(path));
        return -9;
    }
    if (length < 1) return -2;
    if (!buffer) return -1;
    if (verboseLogging.load()) logf("Writing wave file: %s", qPrintable(path));
    logf("Saving %d samples (%gs)", length, sampleRate > 0 ? double(length) / sampleRate : 0.0);
    std::vector<short> samples(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) samples[size_t(i)] = truncatedSample<short>(buffer[i], 32767.0);
    const int32_t r = writeMono(path, length, sampleRate, SF_FORMAT_PCM_16,
                                [&](SNDFILE* f) { return sf_write_short(f, samples.data(), length); });
    if (r == 0) saveFileTo(path, local);
    return r;
}

int32_t WavFileHelper::writeWaveFile24Bit(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                          bool local) {
    if (path.isEmpty() || length < 1) return -2;
    if (!buffer) return -1;
    std::vector<int> samples(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) samples[size_t(i)] = truncatedSample<int>(buffer[i], 2147483648.0);
    const int32_t r = writeMono(path, length, sampleRate, SF_FORMAT_PCM_32,
                                [&](SNDFILE* f) { return sf_write_int(f, samples.data(), length); });
    if (r == 0) saveFileTo(path, local);
    return r;
}

// Samples are only narrowed to float, neither scaled nor limited, so 1.5 is stored as 1.5.
int32_t WavFileHelper::writeWaveFileFloat(const QString& path, const double* buffer, int32_t length, int32_t sampleRate,
                                          bool local) {
    if (path.isEmpty() || length < 1) return -2;
    if (!buffer) return -1;
    if (verboseLogging.load()) {
        logf("Writing float wave file: %s", qPrintable(path));
        logf("Saving %d samples (%gs)", length, sampleRate > 0 ? double(length) / sampleRate : 0.0);
    }
    std::vector<float> samples(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) samples[size_t(i)] = float(buffer[i]);
    const int32_t r = writeMono(path, length, sampleRate, SF_FORMAT_FLOAT,
                                [&](SNDFILE* f) { return sf_write_float(f, samples.data(), length); });
    if (r == 0) saveFileTo(path, local);
    return r;
}

// Runs after the file is stored at path; the writers' answer does not depend on how the copy goes.
void WavFileHelper::saveFileTo(const QString& path, bool local) {
    if (!local) DropBoxHelper::copyLocalAudioFileToDropboxFromLocalpath(path, QString());
}

int64_t WavFileHelper::readWaveFile(const QString& path, std::vector<int16_t>* out, const std::atomic<bool>* cancel) {
    Opened o;
    if (!out || !openForReading(path, &o, "readWaveFile")) return 0;
    const int channels = o.info.channels;
    std::vector<short> interleaved;
    const bool read = readAllFrames<short>(o, sf_readf_short, &interleaved, cancel);
    // Asked before the failure test below, so that a cancelled read ends quietly instead of being
    // logged as a failure.
    if (cancel && cancel->load()) return 0;
    const sf_count_t frames = sf_count_t(interleaved.size() / size_t(channels));
    // No frames is a failure only if the header declared some. A file that declares none goes on,
    // empties *out and also answers 0.
    if (!read || (frames == 0 && o.info.frames > 0)) {
        logf("malloc theData failed in readWaveFile16");
        return 0;
    }
    std::vector<int16_t> left(static_cast<size_t>(frames));
    // Values lie frame by frame, so the left one of frame 3 is at index 6 in stereo and 3 in mono.
    for (sf_count_t i = 0; i < frames; ++i) left[size_t(i)] = interleaved[size_t(i) * size_t(channels)];
    if (verboseLogging.load())
        logf("Read %d samples %d channels sample rate %g (%3.1fs)", int(frames), channels, double(o.info.samplerate),
             o.info.samplerate > 0 ? double(frames) / o.info.samplerate : 0.0);
    *out = std::move(left);
    return frames;
}

// Works from the header alone, without reading samples: 1000 stereo frames give 4000. The largest
// count the open lets through, 67108864 stereo frames, gives 268435456, which fits the 32-bit
// answer.
int32_t WavFileHelper::getSizeOfWaveFile(const QString& path) {
    if (path.size() <= 1) return 0;
    if (!QFileInfo(path).isFile()) {
        logf("wave file doesn't exist");
        return 0;
    }
    Opened o;
    if (!openForReading(path, &o, "getSizeOfWaveFile")) return 0;
    const int64_t bytes = o.info.frames * 2 * o.info.channels;  // bounded by the open
    return bytes > std::numeric_limits<int32_t>::max() ? 0 : int32_t(bytes);
}

int64_t WavFileHelper::readWaveFile(const QString& path, std::vector<double>* out) {
    if (path.isNull()) {
        logf("readWaveFile path = nil");
        return 0;
    }
    Opened o;
    if (!out || !openForReading(path, &o, "readWaveFile")) return 0;
    logf("read wave file format bits/ch=%d, flags=%08X, float=%d", 0, unsigned(o.info.format),
         int((o.info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT));
    const int channels = o.info.channels;
    std::vector<double> interleaved;
    // Has libsndfile scale integer samples to the -1..1 range instead of handing over their raw
    // values.
    sf_command(o.file, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    const bool read = readAllFrames<double>(o, sf_readf_double, &interleaved);
    const sf_count_t frames = sf_count_t(interleaved.size() / size_t(channels));
    // Unlike the 16-bit reader, this one treats a file without frames as a failure and leaves *out
    // alone.
    if (!read || frames <= 0) {
        logf("readWave: read 0 bytes, failing");
        return 0;
    }
    std::vector<double> left(static_cast<size_t>(frames));
    for (sf_count_t i = 0; i < frames; ++i) {
        left[size_t(i)] = interleaved[size_t(i) * size_t(channels)];
        // Samples beyond the range, which a float file can hold, are logged but passed on
        // unchanged.
        if (std::fabs(left[size_t(i)]) > 1.0) logf("theBuffer[%d] out of bounds: %g", int(i), left[size_t(i)]);
    }
    *out = std::move(left);
    return frames;
}

// Puts the first byte of each pair on top: 0x12 0x34 becomes 0x1234. An odd last byte gets no word
// but counts in the answer, so 5 bytes give 2 words and 5.
int64_t WavFileHelper::readFileToSInt16Buffer(const QString& path, std::vector<int16_t>* out) {
    QFile f(path);
    if (!out || !f.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = f.readAll();
    std::vector<int16_t> words(size_t(bytes.size() / 2));
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = int16_t((uint16_t(uint8_t(bytes[qsizetype(2 * i)])) << 8) | uint8_t(bytes[qsizetype(2 * i + 1)]));
    *out = std::move(words);
    return bytes.size();
}

// An empty file answers 0 just as a failed open does, but it replaces *out, while the failure
// leaves it.
int64_t WavFileHelper::readFileToUInt8Buffer(const QString& path, QByteArray* out) {
    QFile f(path);
    if (!out || !f.open(QIODevice::ReadOnly)) return 0;
    *out = f.readAll();
    return out->size();
}

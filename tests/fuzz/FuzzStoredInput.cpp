// The stored test input, any bytes: refused with a reason naming the file (the buffer before
// stays), or its first channel loaded within the input's bounds; the chunk walk reads no
// length from outside the file.
#include <cmath>

#include <QFileInfo>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "storage/files/DropBoxHelper.h"

static int fuzzStoredInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::dataFolder() + "/stored-input.wav";
    if (!fuzz::writeInput(path, data, size)) return 0;
    const int32_t before = DropBoxHelper::audioFileBufferLength();
    QString error;
    const int32_t frames = DropBoxHelper::readAudioWaveFile(path, &error);
    if (frames < 0) {
        FUZZ_CHECK(frames == -1);
        FUZZ_CHECK(error.contains(QFileInfo(path).fileName()));
        FUZZ_CHECK(DropBoxHelper::audioFileBufferLength() == before);
    } else {
        FUZZ_CHECK(DropBoxHelper::audioFileBufferLength() == frames);
        FUZZ_CHECK(int64_t(frames) <= DropBoxHelper::kMaxStoredInputSamples);
        const double* samples = DropBoxHelper::audioFileBuffer();
        FUZZ_CHECK(frames == 0 || samples != nullptr);
        FUZZ_CHECK(DropBoxHelper::audioWaveBufferSampleRate() > 0);
    }
    // The RIFF walk: from the first chunk on, each step is a whole chunk within the file.
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (qint64 at = 12; at < bytes.size();) {
        const int32_t length = DropBoxHelper::lengthOfChunkInBuffer(bytes, at);
        if (at + 8 > bytes.size()) FUZZ_CHECK(length == -1);
        if (length < 8) break;  // -1 (no whole header) or a 32-bit field that wrapped
        at += length;
    }
    FUZZ_CHECK(DropBoxHelper::lengthOfChunkInBuffer(bytes, -1) == -1);
    FUZZ_CHECK(DropBoxHelper::lengthOfChunkInBuffer(bytes, bytes.size()) == -1);
    return 0;
}

QUORVEX_FUZZ_ENTRY(storedInput, fuzzStoredInput)

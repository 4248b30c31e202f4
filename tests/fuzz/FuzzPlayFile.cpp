// Play and surround files as they arrive from the file server or the object store, any bytes:
// the generator's WAV readers answer no audio or frames within what the file holds, and the
// size they promise covers what they read.
#include <cmath>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSupport.h"
#include "storage/formats/WavFileHelper.h"

static int fuzzPlayFile(const uint8_t* data, size_t size) {
    const QString path = fuzz::dataFolder() + "/play.wav";
    if (!fuzz::writeInput(path, data, size)) return 0;
    std::vector<int16_t> shorts;
    const int64_t frames = WavFileHelper::readWaveFile(path, &shorts);
    FUZZ_CHECK(frames >= 0 && int64_t(shorts.size()) == frames);
    std::vector<double> doubles;
    const int64_t again = WavFileHelper::readWaveFile(path, &doubles);
    FUZZ_CHECK(again >= 0 && int64_t(doubles.size()) == again);
    const int32_t bytes = WavFileHelper::getSizeOfWaveFile(path);
    FUZZ_CHECK(bytes >= 0);
    if (bytes > 0) FUZZ_CHECK(int64_t(bytes) >= 2 * frames);
    // The surround path takes the whole file as it is.
    QByteArray whole;
    FUZZ_CHECK(WavFileHelper::readFileToUInt8Buffer(path, &whole) == int64_t(size) && whole.size() == qsizetype(size));
    std::vector<int16_t> words;
    FUZZ_CHECK(WavFileHelper::readFileToSInt16Buffer(path, &words) == int64_t(size));
    FUZZ_CHECK(words.size() == size / 2);
    if (size >= 2) FUZZ_CHECK(uint16_t(words[0]) == (uint16_t(data[0]) << 8 | data[1]));
    return 0;
}

QUORVEX_FUZZ_ENTRY(playFile, fuzzPlayFile)

/*
 * Checks how wave files are read into the stored input, the buffer the audio thread plays in place
 * of the live input, and how they are written. Reader tests build their files byte by byte with
 * Riff, so that single fields can be wrong; writer tests read the result back with libsndfile, the
 * program's own reader or sox. The stored input is global state: initAudioWaveBuffer fills it,
 * inputSampleInt16 reads it from another thread, and the fixture clears it after each test.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "support/files/TempDataDir.h"
#include "audio/engine/AudioState.h"
#include "audio/engine/InputFetch.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/formats/WavFileHelper.h"

namespace {

// The low byte goes first, as RIFF wants, whatever the byte order of the machine.
void put16(QByteArray& b, uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void put32(QByteArray& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff));
}

// A RIFF file built by hand: optional chunks before "fmt ", the format chunk, the data chunk.
struct Riff {
    // The format tag: 1 is integer PCM, 3 is floating point.
    uint16_t tag = 1;
    uint16_t channels = 1;
    QByteArray before;  // chunks placed before "fmt "
    QByteArray dataId = "data";
    bool withData = true;
    int64_t declaredData = -1;     // data size field; -1: the real size
    std::vector<int16_t> samples;  // interleaved

    QByteArray bytes() const {
        QByteArray b("RIFF");
        // The size of the whole file stays 0, so a test that loads these bytes needs a reader that
        // does not hold the file to this field.
        put32(b, 0);
        b.append("WAVE").append(before).append("fmt ");
        // The format chunk's body is 16 bytes: 2 + 2 + 4 + 4 + 2 + 2 for the fields that follow.
        put32(b, 16);
        put16(b, tag);
        put16(b, channels);
        put32(b, 48000);
        // Bytes per second, then bytes per frame; for stereo these are 192000 and 4.
        put32(b, 48000u * 2 * channels);
        put16(b, uint16_t(2 * channels));
        put16(b, 16);
        if (withData) {
            b.append(dataId);
            put32(b, declaredData >= 0 ? uint32_t(declaredData) : uint32_t(samples.size() * 2));
            // The cast keeps the bits of a negative sample: -1000 becomes 0xFC18 and is stored as
            // 18 FC.
            for (int16_t s : samples) put16(b, uint16_t(s));
        }
        return b;
    }
};

class WaveFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        inputMuteCount = kInputMuteSamples;  // past the start-up mute
        inputMuteDone = 1;
    }
    void TearDown() override {
        // Playing is switched off before the buffer goes, and both are reset because they would
        // outlive the test.
        storedInputEnabled = 0;
        clearStoredInputBuffer();
    }
    // A second call with the same name replaces the first file, so a test that needs two at once
    // must name them. The default also decides the stored input's name, "t".
    QString write(const QByteArray& bytes, const QString& name = "t.wav") {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    TempDataDir data;  // the program writes only inside its data folder
    // Must stay below data: members are built in the order of declaration and this path needs
    // data's, and in the reverse order this folder is removed first.
    QTemporaryDir dir{data.path() + "/wav-XXXXXX"};
};

// The first channel climbs from 0 to 29970 and starts again every 1000 frames; the others stay
// between -1006 and -1000. A sample taken from the wrong channel is therefore plain to see.
std::vector<int16_t> ramp(int frames, int channels) {
    std::vector<int16_t> s;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) s.push_back(int16_t(c == 0 ? (i % 1000) * 30 : -1000 - i % 7));
    return s;
}

TEST_F(WaveFileTest, StoredInputReaderCases) {
    struct Case {
        const char* what;
        Riff riff;
        int32_t result;
        int32_t loaded;
    };
    Riff mono48k;
    mono48k.samples = ramp(48000, 1);
    Riff mono1k;
    mono1k.samples = ramp(1000, 1);
    Riff floatTag = mono1k;
    floatTag.tag = 3;
    Riff noData = mono1k;
    noData.withData = false;
    Riff disp = mono1k;
    disp.dataId = "disp";
    Riff short1 = mono1k;
    // The header promises 1000000 bytes where 2000 follow; the reader is to return the 1000 frames
    // that are there.
    short1.declaredData = 1000000;
    Riff huge = mono1k;
    // The size is 0xFFFFFFF8. With the 8 bytes of the chunk header it comes to exactly 2^32, so a
    // 32-bit sum would be 0 and the search for the next chunk would never move on.
    huge.before = QByteArray("LIST") + QByteArray("\xf8\xff\xff\xff", 4);
    const Case cases[] = {
        {"mono 48000 frames", mono48k, 48000, 1},
        {"mono 1000 frames", mono1k, 1000, 0},
        {"floating-point tag", floatTag, -1, 0},
        {"no data chunk", noData, -1, 0},
        {"a d chunk not data", disp, -1, 0},
        {"declared past the end", short1, 1000, 0},
        {"a chunk size that wraps 32 bits", huge, -1, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, or the length and samples of the case before could pass for this
        // one's.
        clearStoredInputBuffer();
        const QString path = write(c.riff.bytes());
        QString why;
        EXPECT_EQ(DropBoxHelper::initAudioWaveBuffer(path, &why), c.result) << c.what;
        EXPECT_EQ(storedInputLoaded.load(), c.loaded) << c.what;
        if (c.result < 0) { EXPECT_TRUE(why.contains(path)) << c.what << ": " << why.toStdString(); }
        if (c.result > 0) {
            EXPECT_EQ(storedInputLength.load(), c.result);
            EXPECT_EQ(storedInputName, "t");
            // Frame 999 is the last of the short files: 999 * 30 = 29970, and divided by 32768
            // about 0.9146.
            EXPECT_DOUBLE_EQ(storedInputSamples.load()[999], double(c.riff.samples[999]) / 32768.0) << c.what;
        }
    }
    // An empty path counts as nothing to read and gives 0, not the -1 of a bad file.
    EXPECT_EQ(DropBoxHelper::readAudioWaveFile(QString()), 0);
}

// A file of another rate is converted to the unit's, and its rate is what the buffer tells.
TEST_F(WaveFileTest, StoredInputIsAtTheUnitsRate) {
    const double saved = hwSampleRate.load();
    hwSampleRate = 48000.0;
    const QString path = dir.filePath("slow.wav");
    std::vector<double> tone(44100);
    // One second of a 1 kHz tone, so at 48000 Hz it should again last one second, about 48000
    // frames.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(2 * M_PI * 1000.0 * double(i) / 44100.0);
    ASSERT_EQ(WavFileHelper::writeWaveFileFloat(path, tone.data(), int32_t(tone.size()), 44100, true), 0);
    EXPECT_NEAR(DropBoxHelper::initAudioWaveBuffer(path), 48000, 2);
    EXPECT_EQ(DropBoxHelper::audioWaveBufferSampleRate(), 48000.0);
    double peak = 0;
    const double* s = storedInputSamples.load();
    // The first and last 1000 frames are left out, as a converter's filter has no full
    // surroundings there. In between, the amplitude must stay within one percent of 0.5.
    for (int i = 1000; i < 47000; ++i) peak = std::max(peak, std::fabs(s[i]));
    EXPECT_NEAR(peak, 0.5, 0.005);
    hwSampleRate = saved;
}

TEST_F(WaveFileTest, StereoGivesTheLeftChannel) {
    Riff stereo;
    stereo.channels = 2;
    stereo.samples = ramp(2000, 2);
    const QString path = write(stereo.bytes());
    ASSERT_EQ(DropBoxHelper::initAudioWaveBuffer(path), 2000);
    const double* s = storedInputSamples.load();
    // The file interleaves its channels, so the left sample of frame i is at 2 * i; 1999 is the
    // last frame.
    for (int i : {0, 1, 1999}) EXPECT_DOUBLE_EQ(s[i], double(stereo.samples[size_t(2 * i)]) / 32768.0) << i;

    std::vector<int16_t> left;
    ASSERT_EQ(WavFileHelper::readWaveFile(path, &left), 2000);
    ASSERT_EQ(left.size(), 2000u);
    EXPECT_EQ(left[1999], stereo.samples[2 * 1999]);
    // The size is that of the samples alone, 2000 frames * 2 channels * 2 bytes, without the 44
    // bytes of headers.
    EXPECT_EQ(WavFileHelper::getSizeOfWaveFile(path), 8000);
}

TEST_F(WaveFileTest, ReloadingWhileTheAudioThreadPlaysIt) {
    // The audio thread reads the stored input while the user picks files one after another:
    // no read may touch a freed buffer or run past the buffer it took.
    Riff longer;
    // The lengths differ so that a position reached in the longer file can lie past the end of the
    // shorter one.
    longer.samples = ramp(3000, 1);
    Riff shorter;
    shorter.samples = ramp(1100, 1);
    const QString a = write(longer.bytes(), "a.wav");
    const QString b = write(shorter.bytes(), "b.wav");
    // Loaded before playing is enabled, so the thread finds a buffer at its first read.
    ASSERT_EQ(DropBoxHelper::initAudioWaveBuffer(a), 3000);
    storedInputEnabled = 1;
    std::atomic<bool> stop{false};
    std::atomic<long> reads{0};
    std::thread audio([&] {
        const int16_t live[2] = {0, 0};
        while (!stop.load()) {
            inputSampleInt16(live, 0);
            reads.fetch_add(1);
        }
    });
    while (reads.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 200; ++i) {
        const long before = reads.load();
        // Round 0 loads the shorter file and round 199 the longer, which is why the length is 3000
        // at the end.
        ASSERT_GT(DropBoxHelper::initAudioWaveBuffer(i % 2 ? a : b), 0);
        while (reads.load() < before + 50) std::this_thread::yield();  // let it play a little
    }
    stop = true;
    audio.join();
    EXPECT_EQ(storedInputLength.load(), 3000);
}

TEST_F(WaveFileTest, SizeQuery) {
    Riff stereo;
    stereo.channels = 2;
    stereo.samples = ramp(1000, 2);
    EXPECT_EQ(WavFileHelper::getSizeOfWaveFile(write(stereo.bytes())), 4000);
    Riff four;
    four.channels = 4;
    four.samples = ramp(1000, 4);
    // Four channels give 0 although the file holds 8000 bytes of samples, the same answer as for a
    // missing file.
    EXPECT_EQ(WavFileHelper::getSizeOfWaveFile(write(four.bytes(), "four.wav")), 0);
    EXPECT_EQ(WavFileHelper::getSizeOfWaveFile(dir.filePath("missing.wav")), 0);
    EXPECT_EQ(WavFileHelper::getSizeOfWaveFile("x"), 0);
}

TEST_F(WaveFileTest, WritersConvertAndLimit) {
    const double in[] = {0.5, -0.5, 1.0, -1.0, 2.0, -2.0};
    const QString p16 = dir.filePath("w16.wav");
    const QString p32 = dir.filePath("w32.wav");
    const QString pf = dir.filePath("wf.wav");
    ASSERT_EQ(WavFileHelper::writeWaveFile(p16, in, 6, 44100, true), 0);
    ASSERT_EQ(WavFileHelper::writeWaveFile24Bit(p32, in, 6, 44100, true), 0);
    ASSERT_EQ(WavFileHelper::writeWaveFileFloat(pf, in, 6, 44100, true), 0);

    SF_INFO info{};
    SNDFILE* f = sf_open(QFile::encodeName(p16).constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    short s16[6];
    ASSERT_EQ(sf_read_short(f, s16, 6), 6);
    sf_close(f);
    // The factor is 32767 and the fraction is dropped: 0.5 gives 16383.5 and so 16383. Values
    // beyond full scale are limited, and only there is -32768 reached, since -1.0 gives -32767.
    const short want16[] = {16383, -16383, 32767, -32767, 32767, -32768};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s16[i], want16[i]) << i;

    f = sf_open(QFile::encodeName(p32).constData(), SFM_READ, &info);
    ASSERT_TRUE(f);
    // Despite its name, the 24-bit writer stores 32-bit integers.
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_32);
    int s32[6];
    ASSERT_EQ(sf_read_int(f, s32, 6), 6);
    sf_close(f);
    // Here the factor is 2^31: 0.5 gives 1073741824, 1.0 would be one too many for an int and is
    // limited, and -1.0 fits exactly.
    EXPECT_EQ(s32[0], 1073741824);
    EXPECT_EQ(s32[2], 2147483647);
    EXPECT_EQ(s32[3], -2147483647 - 1);

    std::vector<double> back;
    ASSERT_EQ(WavFileHelper::readWaveFile(pf, &back), 6);
    EXPECT_DOUBLE_EQ(back[4], 2.0) << "floats are kept as they are";

    // No frames is an error and leaves no file behind. It shares the code -2 with a folder that
    // does not exist, while an empty path has its own, -9.
    EXPECT_EQ(WavFileHelper::writeWaveFile24Bit(dir.filePath("empty.wav"), in, 0, 48000, true), -2);
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.wav")));
    EXPECT_EQ(WavFileHelper::writeWaveFile(QString(), in, 6, 48000, true), -9);
    EXPECT_EQ(WavFileHelper::writeWaveFile(dir.filePath("no/such/folder.wav"), in, 6, 48000, true), -2);
}

TEST_F(WaveFileTest, SoxReadsTheSameSamples) {
    const QString sox = QStandardPaths::findExecutable("sox");
    if (sox.isEmpty()) GTEST_SKIP() << "sox is not installed (scripts/setup installs it)";
    const double in[] = {0.5, -0.25, 0.125, -1.0};
    const QString path = dir.filePath("x.wav");
    ASSERT_EQ(WavFileHelper::writeWaveFile(path, in, 4, 48000, true), 0);
    QProcess p;
    // Sox writes the bare samples to its standard output, signed 16-bit with the low byte first,
    // so four samples make 8 bytes.
    p.start(sox, {path, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", "-"});
    ASSERT_TRUE(p.waitForFinished(10000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray raw = p.readAllStandardOutput();
    ASSERT_EQ(raw.size(), 8);
    const short want[] = {16383, -8191, 4095, -32767};
    for (int i = 0; i < 4; ++i) {
        int16_t v;
        // Copied out because a byte array promises no alignment for 16-bit values.
        std::memcpy(&v, raw.constData() + 2 * i, 2);
        EXPECT_EQ(v, want[i]) << i;
    }
}

}  // namespace

// WAV-file playback: the render routing, the hand-over of decoded buffers to the audio thread,
// and the screen's requests with the play-file download from a local store.
#include <atomic>
#include <thread>
#include <vector>

#include <QLabel>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <sndfile.h>

#include "../screen/GenFixture.h"
#include "support/peers/LocalHttpServer.h"
#include "support/peers/ObjectStoreProbe.h"
#include "support/files/WavWriter.h"
#include "generator/playback/GenPlayback.h"
#include "platform/files/ObjectStore.h"
#include "support/WaitFor.h"

namespace {

std::unique_ptr<PlayBuffer> bufferOf(std::vector<int16_t> samples, bool loops = false) {
    auto b = std::make_unique<PlayBuffer>();
    b->samples = std::move(samples);
    b->loops = loops;
    return b;
}

// Output is interleaved stereo, two values a frame. Filling it with 12345 first makes a sample the
// renderer left unwritten show up, where a zero would pass for silence.
std::vector<int16_t> render(PlayFileSlot& slot, uint32_t frames, const PlayFileRouting& routing) {
    std::vector<int16_t> out(size_t(frames) * 2, 12345);
    genPlayFileFrames(slot, out.data(), frames, routing);
    return out;
}

// A 16-bit WAV of `frames` frames and `channels` channels, left channel = frame number + 1.
QByteArray wavBytes(int frames, int channels) {
    QTemporaryDir dir;
    const QString path = dir.filePath("w.wav");
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
    std::vector<int16_t> data(size_t(frames) * channels);
    // Frame numbers are cut to 16 bits, so they are exact only up to index 32766 (value 32767);
    // the longer files below are checked at their first frames. The -7 in the other channels shows
    // at once if it is played in place of the left.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) data[size_t(i) * channels + c] = int16_t(c == 0 ? i + 1 : -7);
    sf_writef_short(f, data.data(), frames);
    // Closing completes the WAV header and flushes the data, so the file is read back only after
    // it.
    sf_close(f);
    QFile r(path);
    r.open(QIODevice::ReadOnly);
    return r.readAll();
}

}  // namespace

TEST(GenPlaybackRender, RoutesTheScaledSampleByOutputMode) {
    struct Row {
        int mode;
        bool inverts;
        int16_t sample;
        double level;
        int16_t left, right;
    };
    // Mode 0 feeds the left, 1 the right, 2 both, and 3 both with the right negated if the routing
    // inverts; 7 and -1 give silence. -32768 has no positive counterpart in 16 bits, and its row
    // expects the right to stay at -32768. In the last row 999 * 0.333 = 332.667 becomes 332.
    const Row rows[] = {
        {0, true, 1000, 0.5, 500, 0},    {1, true, 1000, 0.5, 0, 500},
        {2, true, 1000, 0.5, 500, 500},  {3, true, 1000, 0.5, 500, -500},
        {3, false, 1000, 0.5, 500, 500}, {7, true, 1000, 0.5, 0, 0},
        {-1, true, 1000, 0.5, 0, 0},     {3, true, -32768, 1.0, -32768, -32768},
        {0, true, 999, 0.333, 332, 0},  // truncated toward zero
    };
    for (const Row& r : rows) {
        PlayFileSlot slot;
        slot.publish(bufferOf({r.sample}));
        PlayFileRouting routing{1, r.level, r.mode, r.inverts};
        const auto out = render(slot, 1, routing);
        EXPECT_EQ(out[0], r.left) << "mode " << r.mode;
        EXPECT_EQ(out[1], r.right) << "mode " << r.mode;
    }
}

TEST(GenPlaybackRender, PlaysOnceOrLoopsAndHoldsItsPlaceWhileTheGateIsShut) {
    PlayFileSlot once;
    once.publish(bufferOf({10, 20, 30}));
    const PlayFileRouting open{1, 1.0, 0, true};
    auto out = render(once, 5, open);
    // Mode 0 plays on the left, so the even indices are the frames: three samples, then silence
    // for the two frames past the end.
    EXPECT_EQ((std::vector<int16_t>{out[0], out[2], out[4], out[6], out[8]}), (std::vector<int16_t>{10, 20, 30, 0, 0}));

    PlayFileSlot looped;
    looped.publish(bufferOf({10, 20, 30}, true));
    // This takes the 10. The shut gate then lets two frames go by without moving on, so the next
    // four are 20, 30 and, after the wrap, 10, 20.
    render(looped, 1, open);
    out = render(looped, 2, {0, 1.0, 0, true});  // shut: silence, position kept
    EXPECT_EQ(out, std::vector<int16_t>(4, 0));
    out = render(looped, 4, open);
    EXPECT_EQ((std::vector<int16_t>{out[0], out[2], out[4], out[6]}), (std::vector<int16_t>{20, 30, 10, 20}));
}

TEST(GenPlaybackRender, ANewBufferStartsFromItsFirstSampleAndTheOldOneIsFreedOnlyAfterTheCallbackMovedOn) {
    PlayFileSlot slot;
    slot.publish(bufferOf({1, 2, 3, 4}));
    const PlayFileRouting open{1, 1.0, 0, true};
    // The callback has to take the first buffer before the others come, so that there is one in
    // use to be retired when the newest replaces it.
    render(slot, 2, open);
    slot.publish(bufferOf({7, 8}));
    slot.publish(bufferOf({9, 10}));  // replaces the one never taken
    const auto out = render(slot, 2, open);
    EXPECT_EQ(out[0], 9);
    EXPECT_EQ(out[2], 10);
    slot.collect();  // frees the first (ASan sees any use after this)
    // The buffer now in use must survive collect(). It has run out and does not loop, hence the 0.
    EXPECT_EQ(render(slot, 1, open)[0], 0);
}

// A block must come wholly from one buffer, even when a new one is published while it is being
// filled. The values 1 to 300 tell the buffers apart, and none is 0, so silence before the first
// buffer is not counted as a tear.
TEST(GenPlaybackRender, BuffersChangeHandsWhileTheCallbackRunsOnItsOwnThread) {
    PlayFileSlot slot;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread audio([&] {
        std::vector<int16_t> out(64 * 2);
        const PlayFileRouting open{1, 1.0, 2, true};
        while (!stop.load()) {
            genPlayFileFrames(slot, out.data(), 64, open);
            // Every buffer holds one value repeated: a frame of another value is a torn read.
            for (size_t i = 2; i < out.size(); i += 2)
                if (out[i] != out[0] && out[i] != 0 && out[0] != 0) bad.fetch_add(1);
        }
    });
    for (int i = 1; i <= 300; ++i) {
        // Lengths run from 101 to 400 samples against blocks of 64 frames, so the looping buffers
        // wrap at changing places within a block; the repeated value keeps a wrap from looking
        // like a tear.
        slot.publish(bufferOf(std::vector<int16_t>(size_t(100 + i), int16_t(i)), true));
        std::this_thread::yield();
        slot.collect();
    }
    stop = true;
    audio.join();
    EXPECT_EQ(bad.load(), 0);
}

class GenPlaybackScreenTest : public GenFixture {
protected:
    void SetUp() override {
        GenFixture::SetUp();
        defaults().setString(platform::ObjectStore::kEndpointKey, server.endpoint());
        QDir().mkpath(dir.documents());
    }
    void TearDown() override { GenFixture::TearDown(); }
    void putLocal(const QString& name, const QByteArray& bytes) {
        QFile f(dir.documents() + "/" + name);
        // ASSERT leaves this helper only: after a failed open the calling test goes on, marked as
        // failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Declared before the server, whose initialiser needs its path, and so destroyed after it.
    QTemporaryDir served;
    LocalHttpServer server{served.path()};
};

TEST_F(GenPlaybackScreenTest, RefusesNamesThatAreNotOnePlainFileName) {
    GenViewController* g = show();
    putLocal("notes.txt", "my notes");
    // A path separator, the two dot names, an empty name, an embedded NUL and a byte that is not
    // UTF-8, which Qt decodes to the replacement character U+FFFD.
    const QString names[] = {"a/b", "..", ".", "", QString("x") + QChar(0) + "y", QString::fromUtf8("bad\xff")};
    for (const QString& n : names) {
        g->loadFile(n, false);
        EXPECT_TRUE(g->playfileName().isEmpty()) << n.toStdString();
    }
    // An existing file that is not a WAV keeps its bytes and nothing is fetched.
    g->loadFile("notes.txt", false);
    // The probe makes a request of its own. With its path the only one on the server's list,
    // neither the refused names nor notes.txt were fetched; an empty list alone could mean a
    // request still on its way.
    ASSERT_TRUE(objectStoreRoundTrip(dir.documents()));
    EXPECT_EQ(server.requestedPaths(), QStringList{roundTripProbePath()});
    QFile f(dir.documents() + "/notes.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("my notes"));
    EXPECT_FALSE(g->bufferPlaybackRunning());
    EXPECT_FALSE(g->fileIsLoading());
}

TEST_F(GenPlaybackScreenTest, AStereoFileOnDiskPlaysOneValuePerFrameAndAWaveformChoiceStopsIt) {
    GenViewController* g = show();
    putLocal("tone.L.wav", wavBytes(1000, 2));
    g->loadFile("tone.L.wav", false);
    EXPECT_TRUE(g->bufferPlaybackRunning());
    // The length is in frames: 1000, not the 2000 samples of the stereo file. The field shows the
    // name up to its first dot.
    EXPECT_EQ(g->signalBufferLength(), 1000);
    EXPECT_EQ(g->frequencyField->text(), "tone");
    EXPECT_EQ(server.requestCount(), 0);

    genGateL = 1;
    genLevelL = 1.0;
    genOutputMode = OutputModeLeft;
    std::vector<int16_t> out(1100 * 2);
    // Rendered straight from the screen's own slot, 100 frames past the end. The values 1 and 1000
    // are the left channel; the right holds -7 in each frame.
    genPlayFileFrames(g->renderState().playFile, out.data(), 1100, {1, 1.0, 0, true});
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2 * 999], 1000);
    EXPECT_EQ(out[2 * 1000], 0);  // not looping: silence after the last frame

    g->setSignalTypeNew(SignalTypePinkNoise);
    EXPECT_FALSE(g->bufferPlaybackRunning());
}

// While a file plays the input is not metered: the readout stays as it was, and takes the input
// up again once a waveform is chosen. A silent input then reads no level, not a falling figure.
TEST_F(GenPlaybackScreenTest, APlayingFileMetersNoInputAndASilentInputReadsNoLevel) {
    device->setTone(1000, -20);
    GenViewController* g = show();
    const QString initial = g->inputReadout->text();
    putLocal("tone.wav", wavBytes(48000, 1));
    g->loadFile("tone.wav", false);
    ASSERT_TRUE(g->bufferPlaybackRunning());
    run(1.0);
    EXPECT_EQ(g->inputReadout->text().toStdString(), initial.toStdString());

    g->setSignalTypeNew(SignalTypeSine);
    run(1.0);
    const QString metered = g->inputReadout->text();
    EXPECT_NE(metered, initial);
    // The dash without a figure is the no-level text; a negative level such as "-20 dBu" has its
    // digits between dash and unit and does not match.
    EXPECT_FALSE(metered.contains("- dBu")) << metered.toStdString();

    device->setSilence();
    run(30.0);
    EXPECT_EQ(g->inputReadout->text().toStdString(), "Input - dBu");
}

TEST_F(GenPlaybackScreenTest, AMissingFileIsDownloadedOnceAndPlayed) {
    GenViewController* g = show();
    server.putObject("quorvex-audio", "sweep 1.wav", wavBytes(480, 1));
    g->loadFile("sweep 1.wav", true);
    EXPECT_TRUE(g->fileIsLoading());
    ASSERT_TRUE(g->loadingOverlay());
    EXPECT_TRUE(g->loadingOverlay()->isVisible());
    g->loadFile("sweep 1.wav", true);  // ignored while the download runs
    ASSERT_TRUE(waitFor([&] { return g->bufferPlaybackRunning(); }, 10000));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requestedPaths().value(0), "/quorvex-audio/sweep%201.wav");
    EXPECT_FALSE(g->fileIsLoading());
    EXPECT_FALSE(g->loadingOverlay()->isVisible());
    EXPECT_TRUE(g->playfileLoops());
    EXPECT_EQ(g->signalBufferLength(), 480);
    EXPECT_TRUE(QFile::exists(dir.documents() + "/sweep 1.wav"));
    EXPECT_EQ(QDir(dir.documents()).entryList(QDir::Files | QDir::Hidden).size(), 1);  // no temporary left
    EXPECT_TRUE(alerts.alerts.empty());
}

// A request for another missing file while a download runs is the one that plays: the last
// request wins (both files were once dropped without a word).
TEST_F(GenPlaybackScreenTest, ARequestDuringADownloadIsFetchedNextAndPlays) {
    GenViewController* g = show();
    server.putObject("quorvex-audio", "first.wav", wavBytes(480, 1));
    server.putObject("quorvex-audio", "second.wav", wavBytes(960, 1));
    g->loadFile("first.wav", false);
    ASSERT_TRUE(g->fileIsLoading());
    // Both files end up fetched, in order, but the name, the 960 frames and the loop flag all come
    // from this second request; the first passed false for looping.
    g->loadFile("second.wav", true);
    ASSERT_TRUE(waitFor([&] { return g->bufferPlaybackRunning(); }, 10000));
    EXPECT_EQ(g->playfileName(), "second.wav");
    EXPECT_EQ(g->signalBufferLength(), 960);
    EXPECT_TRUE(g->playfileLoops());
    EXPECT_EQ(server.requestedPaths(), QStringList({"/quorvex-audio/first.wav", "/quorvex-audio/second.wav"}));
    EXPECT_FALSE(g->fileIsLoading());
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(GenPlaybackScreenTest, AFailedOrNonWavDownloadAlertsLeavesNoFileAndTheNextRequestFetchesAgain) {
    GenViewController* g = show();
    server.setFailure(LocalHttpServer::Failure::Status);
    server.setFailureStatus(404, "<Error>NoSuchKey</Error>");
    g->loadFile("gone.wav", false);
    ASSERT_TRUE(waitFor([&] { return !g->fileIsLoading(); }, 10000));
    EXPECT_EQ(alerts.alerts.size(), 1u);
    EXPECT_FALSE(g->bufferPlaybackRunning());
    EXPECT_FALSE(g->loadingOverlay()->isVisible());
    EXPECT_EQ(QDir(dir.documents()).entryList(QDir::Files | QDir::Hidden).size(), 0);

    server.setFailure(LocalHttpServer::Failure::None);
    // This time the server answers with a body, so the refusal has to come from the content. The
    // second request reaching the server shows that the first failure does not block a new try.
    server.putObject("quorvex-audio", "gone.wav", "this is no wave file");
    g->loadFile("gone.wav", false);
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 2 && !g->fileIsLoading(); }, 10000));
    EXPECT_EQ(alerts.alerts.size(), 2u);
    EXPECT_EQ(QDir(dir.documents()).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(GenPlaybackScreenTest, ALargeFileOnDiskDecodesOffTheMainThreadBehindTheLoadingOverlay) {
    GenViewController* g = show();
    putLocal("long.wav", wavBytes(3 * 1024 * 1024, 1));  // 6 MB
    // The 1000-frame file above plays as soon as loadFile returns; with this one the call returns
    // with nothing playing yet, and the result has to be waited for.
    g->loadFile("long.wav", true);
    // Back before the decoding: the overlay shows and the screen's loop goes on.
    EXPECT_TRUE(g->playFileDecoding());
    EXPECT_TRUE(g->fileIsLoading());
    ASSERT_TRUE(g->loadingOverlay());
    EXPECT_TRUE(g->loadingOverlay()->isVisible());
    EXPECT_FALSE(g->bufferPlaybackRunning());
    ASSERT_TRUE(waitFor([&] { return g->bufferPlaybackRunning(); }, 20000));
    EXPECT_FALSE(g->playFileDecoding());
    EXPECT_FALSE(g->fileIsLoading());
    EXPECT_FALSE(g->loadingOverlay()->isVisible());
    EXPECT_EQ(g->signalBufferLength(), 3 * 1024 * 1024);
    genGateL = 1;
    genLevelL = 1.0;
    genOutputMode = OutputModeLeft;
    std::vector<int16_t> out(4);
    genPlayFileFrames(g->renderState().playFile, out.data(), 2, {1, 1.0, 0, true});
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 2);
}

TEST_F(GenPlaybackScreenTest, ANewRequestOrAClosedScreenEndsADecodingUnderWay) {
    GenViewController* g = show();
    // Large enough that the decoding is still under way when the next request comes, or when the
    // screen closes further down.
    ASSERT_TRUE(writeSilentWav(dir.documents() + "/huge.wav", 60u * 1024 * 1024, 1));  // 120 MB
    putLocal("next.wav", wavBytes(3 * 1024 * 1024, 1));
    g->loadFile("huge.wav", false);
    ASSERT_TRUE(g->playFileDecoding());
    // The newer request wins: the first decoding's result never plays.
    g->loadFile("next.wav", false);
    ASSERT_TRUE(waitFor([&] { return g->bufferPlaybackRunning(); }, 20000));
    EXPECT_EQ(g->playfileName(), "next.wav");
    // The frame count tells the two files apart: a late result of huge.wav would give 60 * 1024 *
    // 1024.
    EXPECT_EQ(g->signalBufferLength(), 3 * 1024 * 1024);

    g->loadFile("huge.wav", false);
    ASSERT_TRUE(g->playFileDecoding());
    gen.reset();  // the screen closes mid-way
    // What the thread may have queued finds the screen gone.
    QCoreApplication::processEvents();
    SUCCEED();
}

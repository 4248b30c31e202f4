// Surround test signals: file names from the selector, the digital transmitter's registers
// on the emulated second-generation interface, loading and downloading, and the clean-up.
#include <QAbstractButton>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include "support/files/WavWriter.h"
#include "../../audio/accessory/PloverboxFixture.h"
#include "support/peers/LocalHttpServer.h"
#include "generator/surround/SurroundSignals.h"
#include "platform/desktop/MediaPlayer.h"
#include "platform/files/ObjectStore.h"
#include "storage/files/AmazonClientManager.h"
#include "support/WaitFor.h"

namespace {

// Each test takes one SurroundSignals object along part of its path: a selector channel becomes a
// file name, the load call looks for that file in the documents folder or starts a download, and
// the on and off calls then drive either the media player or the transmitter's registers. The
// choice between these two is already made once the object is built, so tests of the register path
// set up the accessory first. Loading reports through both its return value and a
// surroundFileDownloaded notification.
void touch(const QString& path, const QByteArray& bytes = "x") {
    // WriteOnly truncates, so a second call on the same path replaces the contents, and an empty
    // array leaves a file of zero bytes.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A six-channel WAV (5.1 order L R C Lfe LS RS) with a constant on the left front only.
QByteArray sixChannelWav(int frames) {
    // The directory is deleted when this function returns, so the WAV is handed back as bytes and
    // not as a path.
    QTemporaryDir dir;
    const QString path = dir.filePath("s.wav");
    writeTestWav(path, 6, frames, [](int, int channel) { return channel == 0 ? 8000.0f / 32767.0f : 0.0f; });
    QFile r(path);
    r.open(QIODevice::ReadOnly);
    return r.readAll();
}

// The digital-transmitter writes among the accessory frames ("value@register").
std::string ditWrites(const std::vector<Frame>& frames) {
    QStringList out;
    // A frame counts when the top two bits of its second byte are set; the low six bits are the
    // register and the third byte is the value. Bytes E1 and 12 thus read "12@21".
    for (const auto& f : frames)
        if ((f[1] & 0xC0) == 0xC0) out << QString::asprintf("%02X@%02X", f[2], f[1] - 0xC0);
    return out.join(" ").toStdString();
}

}  // namespace

class SurroundSignalsTest : public PloverboxFixture {
protected:
    void SetUp() override {
        PloverboxFixture::SetUp();
        QDir().mkpath(documents());
    }
    QString documents() const { return data.documents(); }
};

TEST_F(SurroundSignalsTest, NamesFollowTheSelectorSegmentsOfEachLayout) {
    SurroundSignals s;
    struct Row {
        int type, segment, signal, allType;
        bool native;
        const char* name;
    };
    // Segment 4 is RS in layout 0 but CS in layout 1. In layout 0, segment 6 depends on the
    // all-file type: 2 gives LCR and 1 gives BandAll, but signal 4 with type 2 gives 31All. Signal
    // 15 carries no channel in its name; native playback picks lovely34 over lovely.
    const Row rows[] = {
        {0, 3, 0, 0, true, "SgPinkLS.AC3"},      {0, 4, 0, 0, true, "SgPinkRS.AC3"},
        {0, 5, 0, 0, true, "SgPinkLfe.AC3"},     {1, 3, 0, 0, false, "SgPinkLS.cpt"},
        {1, 4, 0, 0, false, "SgPinkCS.cpt"},     {1, 5, 0, 0, false, "SgPinkRS.cpt"},
        {1, 7, 0, 0, false, "SgPinkAll.cpt"},    {0, 6, 0, 2, true, "SgPinkLCR.AC3"},
        {0, 6, 0, 1, true, "SgPinkBandAll.AC3"}, {0, 6, 4, 2, true, "SgSine31All.AC3"},
        {0, 0, 15, 0, true, "lovely34.AC3"},     {0, 2, 15, 0, false, "lovely.AC3"},
        {0, 1, 9, 0, true, "SgSine1000C.AC3"},
    };
    for (const Row& r : rows) {
        s.sgType = r.type;
        s.sgSignal = r.signal;
        s.sgAllFileType = r.allType;
        s.nativePlayback = r.native;
        // Rows count segments from zero while this call counts channels from one, so segment 3 is
        // passed as 4 and yields LS.
        s.adjustSurroundChannel(r.segment + 1);
        EXPECT_EQ(s.currentFilenameWithExt(true).toStdString(), r.name) << r.type << "/" << r.segment;
    }
    // Segment 9 lies beyond the eight buttons of the longest row, and both layouts answer with
    // channel 8.
    EXPECT_EQ(SurroundSignals::channelForSegment(0, 9), 8);
    EXPECT_EQ(SurroundSignals::channelForSegment(1, 9), 8);
}

TEST_F(SurroundSignalsTest, SelectorSegmentsAndTheLayoutWithoutTheSecondInterface) {
    // The stored layout has to be there before the object is built, to show that the constructor
    // overrides it when the interface is absent.
    platform::Defaults::standard().setInteger("sgType", 1);
    platform::Defaults::standard().setInteger("sgAllFileType", 3);
    SurroundSignals s;
    EXPECT_EQ(s.sgType, 0);  // no second-generation interface: 5.1 and native playback
    EXPECT_TRUE(s.nativePlayback);
    QWidget row;
    QButtonGroup group(&row);
    s.setupSurroundControl(&group, true, true);
    QStringList titles;
    for (int i = 0; i < int(group.buttons().size()); ++i) titles << group.button(i)->text();
    EXPECT_EQ(titles.join(","), "2.0,L,C,R,LS,RS,Lfe,mLCR");
    EXPECT_TRUE(group.button(0)->isChecked());
    s.sgType = 1;
    // The same group is filled again: seven titles afterwards, not fifteen, show that the earlier
    // buttons were replaced.
    s.setupSurroundControl(&group, false, false);
    titles.clear();
    for (int i = 0; i < int(group.buttons().size()); ++i) titles << group.button(i)->text();
    EXPECT_EQ(titles.join(","), "L,C,R,LS,CS,RS,Lfe");
}

TEST_F(SurroundSignalsTest, DigitalOutputRegistersOnOffAndCancel) {
    auto e = attach("MW5806");
    // Set before the object is built, because its playback kind is checked right after
    // construction.
    interface2Present = 1;
    SurroundSignals s;
    ASSERT_FALSE(s.nativePlayback);
    // Attaching may itself send frames, so they are drained and dropped before the writes under
    // test.
    drain();
    e->clearFrames();
    s.surroundModeOff();  // before it was ever on: nothing
    s.surroundModeOn();
    drain();
    // Exactly six writes also prove that the earlier off call sent none. Off repeats this list
    // with a single difference, 51 in place of 41 in register 01.
    EXPECT_EQ(ditWrites(e->frames()), "41@01 00@20 12@21 00@22 40@23 D0@24");
    EXPECT_TRUE(s.initDone);
    e->clearFrames();
    s.surroundModeOff();
    drain();
    EXPECT_EQ(ditWrites(e->frames()), "51@01 00@20 12@21 00@22 40@23 D0@24");
    e->clearFrames();
    s.surroundModeCancel();
    drain();
    const std::string cancel = ditWrites(e->frames());
    // Each entry is five characters long, so the last five are the final write.
    EXPECT_EQ(cancel.substr(cancel.size() - 5), "01@01");
    EXPECT_FALSE(s.initDone);
    EXPECT_EQ(micCompensationEnabled.load(), 0);
}

TEST_F(SurroundSignalsTest, DigitalLoadReadsTheWholeFileAndRefusesTwentyFourBitMode) {
    attach("MW5806");
    interface2Present = 1;
    SurroundSignals s;
    s.sgType = 1;
    s.adjustSurroundChannel(1);
    int posted = 0;
    observers.add("surroundFileDownloaded", [&](const platform::Notification&) { ++posted; });
    touch(documents() + "/SgPinkL.cpt", QByteArray("\x7f\xfe\x80\x01rest", 8));
    // False means there is nothing to wait for, not that a file was loaded: the empty file and the
    // refused mode below return it too. Only the notification count tells a real load apart.
    EXPECT_FALSE(s.loadFileIfNeededForVC(nullptr, nullptr));
    EXPECT_EQ(s.surroundFileSize, 8);
    EXPECT_TRUE(s.dtsFlag);
    EXPECT_EQ(posted, 1);
    // An empty file is not reported as loaded.
    touch(documents() + "/SgPinkL.cpt", QByteArray());
    EXPECT_FALSE(s.loadFileIfNeededForVC(nullptr, nullptr));
    EXPECT_EQ(posted, 1);
    // The size drops from 8 to 0, so nothing of the previous load is still reported.
    EXPECT_EQ(s.surroundFileSize, 0);
    audioBitMode24 = 1;
    EXPECT_FALSE(s.loadFileIfNeededForVC(nullptr, nullptr));
    EXPECT_EQ(alerts.countTitled("Surround Signal"), 1);
    // The mode is held outside the object and would otherwise stay set after this test.
    audioBitMode24 = 0;
}

TEST_F(SurroundSignalsTest, NativeLoadPlaysLoopsAndStopsWithoutTheDigitalSetUp) {
    SurroundSignals s;
    s.adjustSurroundChannel(1);
    touch(documents() + "/SgPinkL.AC3", "not audio at all");
    EXPECT_TRUE(s.loadFileIfNeededForVC(nullptr, nullptr));  // no asset: not ready
    // The name ends in AC3 but the bytes are a WAV, so loading goes by the contents. At 48 kHz,
    // 4800 frames last the 0.1 s expected below.
    touch(documents() + "/SgPinkL.AC3", sixChannelWav(4800));
    ASSERT_FALSE(s.loadFileIfNeededForVC(nullptr, nullptr));
    ASSERT_TRUE(s.player);
    EXPECT_NEAR(s.mDuration, 0.1, 1e-3);
    s.surroundModeOn();
    EXPECT_TRUE(s.player->isPlaying());
    std::vector<int16_t> out(2 * 4800, 0);
    platform::mixMediaPlayback(out.data(), 4800);
    // Output samples are interleaved in pairs, so frame 100 has its left sample at index 200 and
    // its right at 201.
    EXPECT_GT(out[2 * 100], 0);  // the front left folded into the left output
    EXPECT_EQ(out[2 * 100 + 1], 0);
    clock.advance(0.1);  // the end is seen and the file starts over
    EXPECT_EQ(s.player->positionFrames(), 0);
    EXPECT_TRUE(s.player->isPlaying());
    // Native playback leaves the transmitter alone, so its set-up flag stays false even after
    // switching on.
    EXPECT_FALSE(s.initDone);
    s.surroundModeOff();
    EXPECT_FALSE(s.player->isPlaying());
    std::vector<int16_t> silent(8, 0);
    platform::mixMediaPlayback(silent.data(), 4);
    EXPECT_EQ(silent, std::vector<int16_t>(8, 0));
}

TEST_F(SurroundSignalsTest, AMissingFileIsDownloadedFromTheSurroundBucket) {
    QTemporaryDir served;
    LocalHttpServer server(served.path());
    AmazonClientManager::resetForTesting();
    // The connectivity check, the pool id and the endpoint are all in place before the load, so
    // the request goes to the local server.
    AmazonClientManager::setConnectivityCheck([] { return true; });
    auto& d = platform::Defaults::standard();
    d.setString("s3IdentityPoolId", "us-east-1:01234567-89ab-cdef-0123-456789abcdef");
    d.setString(platform::ObjectStore::kEndpointKey, server.endpoint());
    server.putObject("quorvex-surround", "SgPinkC.AC3", sixChannelWav(480));
    SurroundSignals s;
    s.adjustSurroundChannel(2);
    QWidget loading;
    loading.hide();
    int posted = 0;
    observers.add("surroundFileDownloaded", [&](const platform::Notification&) { ++posted; });
    // True means the file is not ready yet; the call has also shown the loading view, which stays
    // up until the download ends.
    EXPECT_TRUE(s.loadFileIfNeededForVC(nullptr, &loading));
    EXPECT_FALSE(loading.isHidden());
    ASSERT_TRUE(waitFor([&] { return posted == 1; }, 10000));
    EXPECT_TRUE(loading.isHidden());
    EXPECT_TRUE(QFile::exists(documents() + "/SgPinkC.AC3"));
    // The file is now on disk, so this load finishes at once and posts a second notification,
    // while the server's request count stays at one.
    EXPECT_FALSE(s.loadFileIfNeededForVC(nullptr, &loading));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(micCompensationEnabled.load(), 0);

    // A failed download hides the view and posts nothing.
    s.adjustSurroundChannel(3);
    loading.show();
    EXPECT_TRUE(s.loadFileIfNeededForVC(nullptr, &loading));
    ASSERT_TRUE(waitFor([&] { return loading.isHidden(); }, 10000));
    EXPECT_EQ(posted, 2);  // only the load of the file that was there
    EXPECT_FALSE(QFile::exists(documents() + "/SgPinkR.AC3"));
    AmazonClientManager::resetForTesting();
}

TEST_F(SurroundSignalsTest, DeleteAllFilesRemovesOnlyNamesItDownloads) {
    SurroundSignals s;
    // Both extensions and names without a channel are covered, so the clean-up reaches beyond the
    // current layout and signal.
    const QStringList ours = {"SgPinkCycle.AC3", "SgPinkL.AC3", "SgPinkLCR.cpt",
                              "lovely34.AC3",    "lovely.cpt",  "Sg10SineSweep14Lfe.cpt"};
    // Near misses that have to survive: a channel without a signal, a bare extension, a foreign
    // extension, and one of our names behind a prefix, which shows that the whole name has to
    // match.
    const QStringList theirs = {"L.AC3", ".AC3", "notes.txt", "SgPinkL.wav", "MySgPinkL.AC3"};
    for (const QString& n : ours + theirs) touch(documents() + "/" + n);
    s.deleteAllFiles();
    for (const QString& n : ours) EXPECT_FALSE(QFile::exists(documents() + "/" + n)) << n.toStdString();
    for (const QString& n : theirs) EXPECT_TRUE(QFile::exists(documents() + "/" + n)) << n.toStdString();
}

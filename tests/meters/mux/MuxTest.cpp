// The multiplexer model: its archive, strict decoding of planted or damaged files, the cycle's
// step and the time per microphone.
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "audio/engine/AudioState.h"
#include "audio/engine/AvHelper.h"
#include "meters/mux/Mux.h"
#include "support/files/TempDataDir.h"

namespace {

// Each test gets its own temporary data folder, so a saved archive never carries over to the next.
// The shared model is global, though, so TearDown clears it while the folder still exists.
class MuxTest : public ::testing::Test {
protected:
    void SetUp() override { QDir().mkpath(data.documents() + "/public/calibration"); }
    void TearDown() override { setSharedMux(nullptr); }
    // QFile's destructor closes and flushes the file on return, so a load right after it sees
    // every byte. A failed open ends only this helper, not the calling test.
    void writeFile(const QByteArray& bytes) {
        QFile f(Mux::filepath("Mux"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The seconds index defaults to 1, not 0, so a zeroed model would not pass here.
    static void expectDefaults(const Mux& m) {
        EXPECT_EQ(m.name(), "Mux");
        EXPECT_EQ(m.enabled(), 0);
        EXPECT_EQ(m.secondsIndex(), 1);
        EXPECT_EQ(m.running(), 0);
        EXPECT_EQ(m.currentChannel(), 0);
        for (int i = 0; i < Mux::kSlots; ++i) {
            EXPECT_EQ(m.includes()[size_t(i)], 0);
            EXPECT_EQ(m.trims()[size_t(i)], 0.0f);
        }
    }
    TempDataDir data;
};

TEST_F(MuxTest, RoundTripKeepsStoredFieldsAndDropsLiveOnes) {
    Mux fresh;
    // Both values differ from the defaults, so reading defaults back shows that neither was
    // stored.
    fresh.setRunning(1);
    fresh.setCurrentChannel(5);
    ASSERT_TRUE(fresh.saveFile());
    auto back = Mux::initFromFile();
    ASSERT_TRUE(back);
    expectDefaults(*back);

    Mux edited;
    edited.setEnabled(1);
    edited.setSecondsIndex(3);
    edited.setIncludeVal(2, 1);
    // Trims are held in tenths of a dB: -1.5 reads back as -0.15 dB below.
    edited.setTrimVal(4, -1.5f);
    // Slots run from 0 to 7. Had either of these two writes landed, the active count below would
    // be above 1.
    edited.setIncludeVal(8, 1);  // outside: ignored
    edited.setIncludeVal(-1, 1);
    ASSERT_TRUE(edited.saveFile());
    back = Mux::initFromFile();
    EXPECT_EQ(back->enabled(), 1);
    EXPECT_EQ(back->secondsIndex(), 3);
    EXPECT_EQ(back->nActiveMics(), 1);
    EXPECT_EQ(back->includes()[2], 1);
    EXPECT_FLOAT_EQ(back->valForTrim(4), -1.5f);
    EXPECT_FLOAT_EQ(back->dbForTrim(4), -0.15f);
}

TEST_F(MuxTest, MalformedFilesGiveTheDefaultsAndTheNextSaveIsReadable) {
    Mux good;
    good.setEnabled(1);
    const QByteArray valid = good.encodeWithCoder();
    QByteArray otherClass = valid;
    otherClass.replace("\"Mux\"", "\"Calibrations\"");
    QByteArray threeIncludes = valid;
    threeIncludes.replace("[0,0,0,0,0,0,0,0]", "[0,0,0]");
    QByteArray stringTrims = valid;
    stringTrims.replace("\"trims\":[0,", "\"trims\":[\"0\",");
    QByteArray extraKey = valid;
    extraKey.replace("\"enabled\":1", "\"enabled\":1,\"evil\":1");
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"truncated", valid.left(valid.size() / 2)},
        {"other class", otherClass},
        {"3 includes", threeIncludes},
        {"string trims", stringTrims},
        {"extra key", extraKey},
        {"oversized", QByteArray(Mux::kMaxFileBytes + 10, ' ')},
    };
    // A replace that finds no match leaves the bytes as they were, and the case would then load a
    // good file.
    ASSERT_NE(otherClass, valid);
    ASSERT_NE(threeIncludes, valid);
    ASSERT_NE(stringTrims, valid);
    for (const auto& [what, bytes] : cases) {
        writeFile(bytes);
        auto m = Mux::initFromFile();
        ASSERT_TRUE(m) << what;
        expectDefaults(*m);
        EXPECT_FALSE(QFile::exists(Mux::filepath("Mux"))) << what << ": the unreadable file is moved aside";
        m->setEnabled(1);
        ASSERT_TRUE(m->saveFile()) << what;
        EXPECT_EQ(Mux::initFromFile()->enabled(), 1) << what;
    }
    // The unedited bytes decode, so the rejections above come from the edits.
    ASSERT_TRUE(Mux::initWithCoder(valid));
}

TEST_F(MuxTest, NextChannelStepsThroughIncludedSlotsAndMirrorsTheChannel) {
    Mux m;
    m.setIncludeVal(0, 1);
    m.setIncludeVal(2, 1);
    m.setCurrentChannel(2);
    // The search starts after the current slot and wraps: from 2 past 7 to 0, then over the
    // excluded 1 to 2, then to 0 again.
    for (int expected : {0, 2, 0}) {
        EXPECT_EQ(m.nextChannel(), expected);
        EXPECT_EQ(muxCurrentChannel.load(), expected);
    }
    // With no slot included the channel stays at 5, yet it is still published: the planted 1 is
    // overwritten.
    Mux none;
    none.setCurrentChannel(5);
    muxCurrentChannel = 1;
    EXPECT_EQ(none.nextChannel(), 5);
    EXPECT_EQ(muxCurrentChannel.load(), 5);
}

TEST_F(MuxTest, TimePerMicByIndexAndIncludedCount) {
    const struct {
        int index, included;
        float seconds;
    } cases[] = {
        {3, 3, 10.0f}, {0, 1, 5.0f}, {7, 0, 5.0f}, {1, 8, 1.25f}, {0, 8, 1.0f}, {2, 2, 10.0f},
    };
    // The index picks a cycle length that the included slots share: index 3 gives 30 s, so three
    // slots get 10 s each. No slots count as one, an index of 7 falls back to 5 s, and 5 s over
    // eight slots, 0.625, is raised to 1 s.
    for (const auto& c : cases) {
        Mux m;
        m.setSecondsIndex(c.index);
        for (int i = 0; i < c.included; ++i) m.setIncludeVal(i, 1);
        EXPECT_FLOAT_EQ(m.timePerMic(), c.seconds) << c.index << "," << c.included;
    }
    Mux m;
    // A positive trim reads back as 0, as does a slot out of range.
    m.setTrimVal(0, 3.0f);
    EXPECT_EQ(m.valForTrim(0), 0.0f);
    EXPECT_EQ(m.valForTrim(9), 0.0f);
}

TEST_F(MuxTest, TheSharedModelPublishesWhatTheAudioSideReads) {
    attachMuxToAudio();
    // Attaching installs the hooks but creates no model; that waits for createFromFile.
    ASSERT_FALSE(sharedMux());
    AvHelper::muxHooks().createFromFile();
    ASSERT_TRUE(sharedMux());
    EXPECT_EQ(sharedMuxExists.load(), 1);
    sharedMux()->setEnabled(1);
    // Enabling alone does not raise the input's flag; the model must also be running.
    EXPECT_EQ(muxRunningForInput.load(), 0);
    sharedMux()->setRunning(1);
    EXPECT_EQ(muxRunningForInput.load(), 1);
    EXPECT_FLOAT_EQ(muxTimePerMicrophone.load(), 10.0f);
    // Dropping the model while it runs must also clear the running flag, or the audio side would
    // go on seeing a running cycle.
    setSharedMux(nullptr);
    EXPECT_EQ(sharedMuxExists.load(), 0);
    EXPECT_EQ(muxRunningForInput.load(), 0);
}

}  // namespace

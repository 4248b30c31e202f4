// What goes to the companion: generator commands byte for byte, the WAV upload's packets and
// acknowledgements, and the capability query's window, inside which received bytes are commands.
#include "LinkFixture.h"

#include <QFile>
#include <atomic>
#include <thread>

#include "audio/engine/RemoteAudio.h"
#include "platform/Log.h"

namespace {

// Writes each call down as a short string, so that order and values can be compared in one go.
// Frequencies are cut to whole hertz and levels rounded on a scale of 255, so 128 / 255 reads
// "level 128".
struct GenSpy : StreamGenDelegate {
    std::vector<std::string> calls;
    void forceGenOnState(bool on) override { calls.push_back(on ? "on" : "off"); }
    void setGenSignalType(int32_t t) override { calls.push_back("type " + std::to_string(t)); }
    void setGenOctaveMode(int32_t m) override { calls.push_back("octave " + std::to_string(m)); }
    void loadFile(const QString& n, bool loop) override {
        calls.push_back("file " + n.toStdString() + (loop ? " loop" : ""));
    }
    void setGenFrequency(double hz, bool) override { calls.push_back("freq " + std::to_string(int(hz))); }
    void setGenLevel(double l) override { calls.push_back("level " + std::to_string(int(l * 255 + 0.5))); }
    void setGenOutputModeTo(int32_t m) override { calls.push_back("mode " + std::to_string(m)); }
};

// Runs the upload on a thread of its own while the main loop serves the link.
bool upload(StreamComm& link, const QString& path, int slot) {
    // Two threads use these, hence the atomics. ok is stored before done, so the result is there
    // once done is seen. The sender blocks on acknowledgements that come in through the main loop,
    // which therefore has to keep running.
    std::atomic<bool> ok{false}, done{false};
    std::thread t([&] {
        ok = link.sendWavFileAtPath(path, slot);
        done = true;
    });
    CompanionPeer::waitFor([&] { return done.load(); }, 30000);
    // Needed even when the wait ran out, because the thread refers to this function's locals and
    // must end before they do.
    t.join();
    return ok;
}

// The name is fixed, so a second call in the same directory replaces the first file. The QFile
// closes on return, which writes out the bytes before the upload opens the path.
QString fileOf(QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath("up.wav");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

}  // namespace

TEST_F(LinkFixture, GeneratorCommandsArriveAtThePeerByteExact) {
    sendRemoteGenOnState(1);  // not linked: nothing goes anywhere
    CompanionPeer peer;
    linkPeer(peer);
    // A frequency fills 15 bits behind a set top bit: 1000 is 0x03E8 and goes out as 83 E8.
    sendRemoteGenFrequency(1000.0);
    sendRemoteGenLevel(0.5);
    // Any non-zero state becomes 01 00 and zero becomes 02 00, so the 5 itself is not sent. The
    // bit depth 7 below likewise goes out as 06 01.
    sendRemoteGenOnState(5);
    sendRemoteGenOnState(0);
    sendRemoteGenOutputMode(2);
    sendRemoteGenSignalType(3);
    sendRemoteGenOctaveMode(4);
    sendRemoteBitDepth(7);
    sendRemoteCompression(1);
    loadRemoteLoopingFile("tone.wav");
    // 40000 is more than 15 bits hold, so the largest value, 0x7FFF, is sent instead; with the top
    // bit that is FF FF.
    sendRemoteGenFrequency(40000.0);
    // Eleven, not twelve: the call made before the link was not kept to be sent later.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.commands().size() == 11; }));
    QByteArray all;
    for (const QByteArray& c : peer.commands()) all += c;
    EXPECT_EQ(all.toHex(' '),
              QByteArray("83 e8 40 7f 01 00 02 00 03 02 04 03 10 04 06 01 07 01 21 74 6f 6e 65 2e 77 61 76 00 ff ff"));
}

TEST_F(LinkFixture, WavUploadSendsAcknowledgedChunksThenTheChecksum) {
    QByteArray file(2500, 0);
    for (int i = 0; i < file.size(); ++i) file[i] = char(i & 0xFF);
    QTemporaryDir dir;
    std::vector<float> progress;
    bool success = false;
    observers.add("kWavUploadProgressNotification",
                  [&](const platform::Notification& n) { progress.push_back(n.userInfo.value("progress").toFloat()); });
    observers.add("kWavUploadFinishedNotification",
                  [&](const platform::Notification& n) { success = n.userInfo.value("success").toBool(); });
    CompanionPeer peer;
    linkPeer(peer);
    ASSERT_TRUE(upload(*link, fileOf(dir, file), 300));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.packets().size() == 5; }));
    const auto& p = peer.packets();
    // The 2500 bytes split into 1024, 1024 and 452, between a start packet with the slot and an
    // end packet with the checksum.
    const std::vector<std::pair<uint32_t, size_t>> want = {{200, 1}, {201, 1024}, {201, 1024}, {201, 452}, {202, 4}};
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(p[i].typeWord, want[i].first) << i;
        EXPECT_EQ(p[i].payload.size(), want[i].second) << i;
        EXPECT_EQ(p[i].number, 0u) << i;
    }
    EXPECT_EQ(p[0].payload[0], 0x2C);  // slot 300's low byte
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(p[4].payload.data()), 4).toHex(' '), "af 9e ca ea");
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return progress.size() == 3; }));
    // Progress is bytes sent over file size: 1024 / 2500, 2048 / 2500, then 1.
    EXPECT_FLOAT_EQ(progress[0], 0.4096f);
    EXPECT_FLOAT_EQ(progress[1], 0.8192f);
    EXPECT_FLOAT_EQ(progress[2], 1.0f);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return success; }));
}

TEST_F(LinkFixture, MissingAcknowledgementEndsTheUploadAsAFailure) {
    QTemporaryDir dir;
    platform::LogCapture log;
    bool finished = false, success = true;
    observers.add("kWavUploadFinishedNotification", [&](const platform::Notification& n) {
        finished = true;
        success = n.userInfo.value("success").toBool();
    });
    CompanionPeer peer;
    linkPeer(peer);
    // Counting begins at 0 with the start packet, so 2 is the second chunk, which begins at file
    // offset 1024.
    peer.withholdAckAt = 2;  // start, chunk 1, then no answer to chunk 2
    EXPECT_FALSE(upload(*link, fileOf(dir, QByteArray(2500, 'x')), 1));
    EXPECT_TRUE(log.contains("->Timeout at packet offset 1024"));
    // Start, two chunks and the end; the third chunk is not sent after the timeout.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.packets().size() == 4; }));
    EXPECT_EQ(peer.packets().back().typeWord, 202u);  // the peer still sees an end
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return finished; }));
    EXPECT_FALSE(success);
    // An empty file: start, then the end with the checksum of nothing.
    peer.withholdAckAt = -1;
    EXPECT_TRUE(upload(*link, fileOf(dir, QByteArray()), 1));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.packets().size() == 6; }));
    EXPECT_EQ(peer.packets()[5].typeWord, 202u);
    EXPECT_EQ(QvwPacket::uInt32FromData(peer.packets()[5].payload.data()), 0u);
    // The length has to be refused before the data is touched, which is why a null pointer will
    // do.
    EXPECT_FALSE(link->sendPacketWithType(201, nullptr, 32768));  // too long for a packet
}

TEST_F(LinkFixture, CapabilityWindowTakesCommandsFromAnAcceptedPeerWhenAllowed) {
    GenSpy gen;
    link->setDelegate(&gen);
    CompanionPeer peer;
    linkPeer(peer);
    for (const bool allowed : {true, false}) {
        SCOPED_TRACE(allowed ? "allowed" : "setting off");
        gen.calls.clear();
        platform::Defaults::standard().setBool("streamCommEnableRemoteGenerator", allowed);
        link->presentPicker();  // reads the setting
        link->checkCommandCapability();
        EXPECT_FALSE(isRemoteAudioRunning());
        ASSERT_TRUE(CompanionPeer::waitFor([&] {
            return !peer.commands().empty() && peer.commands().back() == QByteArray::fromHex("f000");
        }));
        // F1 01 answers the query, 83 E8 is 1000 Hz, 7F 80 is level 128, and 01 07 is the on
        // command, whatever its second byte. 07 00 sets compression and does not reach the
        // delegate.
        peer.sendBytes(QByteArray::fromHex("f101 83e8 7f80 0107 0700"));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->capabilitySupported() == 1; }));
        const std::vector<std::string> commands{"freq 1000", "level 128", "on"};
        if (allowed) {
            EXPECT_TRUE(CompanionPeer::waitFor([&] { return gen.calls == commands; }));
        }
        // The window closes two seconds after it opened, long after the peer's bytes came in:
        // by then each command was taken or refused.
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return !link->commandWindowOpen(); }, 10000));
        if (allowed)
            EXPECT_EQ(gen.calls, commands);
        else
            EXPECT_TRUE(gen.calls.empty());
    }
    // gen is local while link belongs to the fixture, so the pointer is taken back before gen
    // goes.
    link->setDelegate(nullptr);
}

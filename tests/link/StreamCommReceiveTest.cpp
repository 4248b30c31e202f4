// What the companion sends turns into calibration, set-up and remote audio: the review's set-up
// packet byte for byte, compressed and raw tones in both widths, and packets that must be
// rejected whole while the stream goes on.
#include "LinkFixture.h"

#include "audio/accessory/AccessoryState.h"
#include "audio/engine/RemoteAudio.h"
#include "platform/Log.h"
#include "platform/files/DataFolder.h"

namespace {

QByteArray bytesOf(const QvwPacket& p) {
    return QByteArray(reinterpret_cast<const char*>(p.data()), qsizetype(p.dataLength()));
}

// A packet of any type and payload, numbered 0.
QByteArray packet(uint32_t typeWord, const QByteArray& payload) {
    QvwPacket p;
    p.build(typeWord, 0, reinterpret_cast<const uint8_t*>(payload.constData()), size_t(payload.size()));
    return bytesOf(p);
}

QByteArray le32(uint32_t v) {
    uint8_t b[4];
    QvwPacket::addUint32(v, b);
    return QByteArray(reinterpret_cast<const char*>(b), 4);
}

// Puts two NUL-ended names before a count and that many 32-bit words. With "Other", "" and {1, 2}
// the names take 7 bytes, the count sits at offset 7 and the words start at 11, 19 bytes in all.
// The count is taken from the vector, so a wrong one has to be made by cutting the result.
QByteArray setupPayload(const QByteArray& cal, const QByteArray& comp, const std::vector<uint32_t>& params) {
    QByteArray p = cal + QByteArray(1, '\0') + comp + QByteArray(1, '\0') + le32(uint32_t(params.size()));
    for (uint32_t v : params) p += le32(v);
    return p;
}

}  // namespace

TEST_F(LinkFixture, ReviewSetupPacketIsAppliedAndAnsweredWithCompressionOff) {
    CompanionPeer peer;
    linkPeer(peer);
    // Magic, length, type 2 and number 1, then the payload and a 4-byte checksum. The length 0x3D
    // is 61 and covers all of it: 16 header bytes, 41 of payload, 4 of checksum. The payload is
    // "Mic", an empty second name, the count 8 and the words 1, 2, 48000, 1234 (tenths of a
    // decibel, hence 123.4), 0, 2, 0 and 0x0810.
    peer.sendBytes(QByteArray::fromHex("4523AA553D0000000200000001000000"
                                       "4D6963000008000000010000000200000080BB0000D2040000"
                                       "0000000002000000000000001008000094 11CC5F")
                       .replace(' ', ""));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return posts["qvwAudioSetupComplete"] == 1; }));
    EXPECT_EQ(link->remoteMicName(), "Mic");
    EXPECT_FLOAT_EQ(remoteCalOffsetDb(), 123.4f);
    // The sixth word, 2, chooses the playback minimum: 32384 is four times the 8096 samples of
    // index 0.
    EXPECT_EQ(link->minAudioSamples(), 32384);
    // The last word is 0x0810, and its second byte, 8, is the microphone code.
    EXPECT_EQ((link->qvwiOSMajorVersion() >> 8) & 0xFF, 0x08u);
    EXPECT_EQ(link->qvwSampleRate(), 48000u);
    EXPECT_EQ(link->qvwBytesPerChannel(), 2u);
    EXPECT_TRUE(link->compFilepath().isEmpty());
    EXPECT_TRUE(isRemoteAudioHeaderLoaded());
    // The reply reaches the peer in its own time, so front() has to wait for it. 07 is the command
    // that sendRemoteCompression sends, here with 00 for off.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return !peer.commands().empty(); }));
    EXPECT_EQ(peer.commands().front(), QByteArray::fromHex("0700"));
}

TEST_F(LinkFixture, CompressedAndRawTonesOfBothWidthsReachTheRing) {
    struct Case {
        bool bits32, compressed;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false}}) {
        SCOPED_TRACE(testing::Message() << (c.bits32 ? "32-bit" : "16-bit") << (c.compressed ? " compressed" : " raw"));
        CompanionPeer peer;
        linkPeer(peer);
        peer.sendCalibration("Remote Mic,1,2");
        peer.sendSetup("Remote Mic,1,2", "comp.txt", setupParams(c.bits32 ? 4 : 2, 0));
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
        EXPECT_EQ(link->compFilepath(), platform::documentsDir() + "/comp.txt");
        std::vector<int32_t> sent;
        const int before = link->samplesReceived();  // counted over the link object's life
        // A full packet stands for 16000 bytes of raw samples in either width, 4000 of 4 bytes or
        // 8000 of 2, so the 12000 samples need more than one packet.
        const int per = c.bits32 ? 4000 : 8000;
        peer.sendTone(c.bits32, c.compressed, 1000.0, 0.5, 48000, 12000, per, &sent);
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 12000; }));
        // 12000 lies between the minimum of 8096 and twice that, 16192, so playback has started
        // and the reads below do not set off the backlog drop.
        EXPECT_TRUE(isRemoteAudioRunning());
        EXPECT_EQ(link->audioSamplesAvailable(), 12000u);
        // Sample for sample what the companion sent; the first bytes of 16-bit frames only.
        int mismatches = 0;
        for (size_t i = 0; i < 100; ++i)
            mismatches += (c.bits32 ? remoteAudioNextSample32() : remoteAudioNextSample16()) != sent[i];
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(link->skips(), 0);
        // The next round links a new peer, so this one waits until the old stream is down and the
        // server has a registered name again.
        peer.close();
        ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
        EXPECT_FALSE(isRemoteAudioRunning());
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
}

TEST_F(LinkFixture, BadPacketsAreRejectedWholeAndTheNextOneApplied) {
    CompanionPeer peer;
    linkPeer(peer);
    peer.sendSetup("Mic", "", setupParams(2, 0));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    // Byte 30 lies past the 16-byte header, so type and length stay right and the checksum is what
    // fails. If taken, the 200 bytes would count as 100 samples.
    QByteArray flipped = packet(kQvwPacketAudioData, QByteArray(200, '\x11'));
    flipped[30] = char(flipped[30] ^ 0x01);
    // The second word, 8, matches the bytes that follow, so the length test passes and the refusal
    // has to come from the decoder.
    QByteArray lzoGarbage = le32(100) + le32(8) + QByteArray(8, '\xFF');
    // In the row cut with left(14), 7 name bytes, the count 2 and 3 bytes of the first word
    // remain; with the 4 added bytes, 7 follow a count that needs 8. The path row must stay last:
    // its set-up is applied without the path and renames the microphone to "Other", while the rows
    // before it expect "Mic".
    const struct {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"flipped byte", flipped},
        {"odd raw 16-bit payload", packet(kQvwPacketAudioData, QByteArray(201, '\x11'))},
        {"compressed count past its payload",
         packet(kQvwPacketAudioData | kQvwCompressedBit, le32(10) + le32(50) + QByteArray(8, 0))},
        {"undecodable LZO", packet(kQvwPacketAudioData | kQvwCompressedBit, lzoGarbage)},
        {"calibration without its NUL", packet(kQvwPacketCalibration, "Other")},
        {"text then stray bytes", packet(kQvwPacketCalibration, QByteArray("Other\0xx", 8))},
        {"set-up with 3 bytes per channel", packet(kQvwPacketAudioSetup, setupPayload("Other", "", {1, 3, 48000}))},
        {"set-up count past the end",
         packet(kQvwPacketAudioSetup, setupPayload("Other", "", {1, 2}).left(14) + le32(50))},
        {"compensation name with a path",
         packet(kQvwPacketAudioSetup, setupPayload("Other", "../x", {1, 2, 48000, 0, 0, 0, 0, 0x0810}))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Read before the bad bytes go out, so samples wrongly taken from them would carry the
        // total past before + 10 and the exact comparison would time out. The 20 good bytes make
        // 10 samples because the width is still 2.
        const int before = link->samplesReceived();
        peer.sendBytes(row.bytes);
        peer.sendBytes(packet(kQvwPacketAudioData, QByteArray(20, '\x01')));  // 10 samples
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 10; }));
        EXPECT_EQ(link->remoteMicName(), std::string(row.what).find("path") != std::string::npos ? "Other" : "Mic");
    }
    // The path is refused, not joined under the documents folder.
    EXPECT_TRUE(link->compFilepath().isEmpty());
    // Nine rows leave 90 samples, too few to start playback, and the set-up in the last row has
    // not emptied the ring.
    EXPECT_EQ(link->audioSamplesAvailable(), uint32_t(10 * std::size(rows)));
}

TEST_F(LinkFixture, AFloodOfBadLengthsIsCountedAndLoggedAFewLinesAtATime) {
    platform::LogCapture log;
    platform::setLogEcho(false);
    CompanionPeer peer;
    linkPeer(peer);
    peer.sendSetup("Mic", "", setupParams(2, 0));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    // Packet starts whose length no packet has, then one good packet.
    QByteArray flood;
    // Each start is 8 bytes: the right magic, then the length 4294967295. The reader has to get
    // past 160000 such bytes before it meets the good packet.
    for (int i = 0; i < 20000; ++i) flood += le32(kQvwMagic) + le32(0xFFFFFFFFu);
    const int before = link->samplesReceived();
    peer.sendBytes(flood);
    peer.sendBytes(packet(kQvwPacketAudioData, QByteArray(20, '\x01')));
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 10; }));
    platform::setLogEcho(true);
    // A lower bound, as one bad start may add more than one skip; three stray bytes count as 3 in
    // StatisticsTextAndTheDelayedClean.
    EXPECT_GE(link->skips(), 20000) << "every one counted";
    EXPECT_LE(log.count("Error: packet length"), 10) << "not a line each";
}

TEST_F(LinkFixture, SetupFromAnySourceStartsRemoteAudio) {
    // Built-in microphone (code 0), OS word 0, an unknown code, and the precision microphone.
    for (const uint32_t word : {0x0010u, 0x0000u, 0x0210u, 0x0810u}) {
        SCOPED_TRACE(testing::Message() << std::hex << word);
        // Both flags outlive a link, so a 1 left by an earlier one would hide whether this set-up
        // changed anything.
        precisionAccessoryPresent = 0;
        testMicAccessoryPresent = 0;
        CompanionPeer peer;
        linkPeer(peer);
        peer.sendSetup("Phone Mic", "", setupParams(2, 0, word));
        // 8096 samples are exactly the minimum for index 0. The set-up needs no wait of its own,
        // since the stream is read in order.
        peer.sendTone(false, false, 1000.0, 0.5, 48000, 8096, 8096);
        ASSERT_TRUE(CompanionPeer::waitFor([] { return isRemoteAudioRunning(); }));
        EXPECT_EQ(link->remoteMicName(), "Phone Mic");
        EXPECT_FLOAT_EQ(remoteCalOffsetDb(), 123.4f);
        // Only a known code changes the microphone type.
        EXPECT_EQ(precisionAccessoryPresent.load(), word == 0x0810u ? 1 : 0);
        peer.close();
        ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
}

TEST_F(LinkFixture, AudioBeforeAnySetupIsCountedButNotStored) {
    CompanionPeer peer;
    linkPeer(peer);
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 500, 500);
    // Without a set-up the width is taken as 4 bytes: 1,000 bytes are 250 samples.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == 250; }));
    EXPECT_EQ(link->audioSamplesAvailable(), 0u);
    EXPECT_FALSE(isRemoteAudioRunning());
}

TEST_F(LinkFixture, PlaybackStartsAtTheMinimumAndABacklogPastTwiceItIsDropped) {
    CompanionPeer peer;
    linkPeer(peer);
    peer.sendSetup("Mic", "", setupParams(2, 0));  // index 0: 8,096 samples
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioHeaderLoaded(); }));
    EXPECT_EQ(link->minAudioSamples(), 8096);
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 8095, 8095);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == 8095; }));
    EXPECT_FALSE(isRemoteAudioRunning());
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 1, 1);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return isRemoteAudioRunning(); }));
    // The figure counts whole units of 1024 samples, rounded down: 8096 / 1024 is 7.9, shown as 7.
    EXPECT_EQ(link->currentQvwRemoteStats(), "7ks 0err");
    // 16,193 left after a read: dropped and paused; 16,192 left: kept.
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 16194 - 8096, 8098);
    // Nothing has been read so far, so 8096 and the 8098 just sent make 16194. The limit is tested
    // by the read, after it has taken its sample: 16193 is more than 2 * 8096 = 16192, and the
    // whole ring goes, not just the excess.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioSamplesAvailable() == 16194; }));
    remoteAudioNextSample16();
    EXPECT_EQ(link->audioSamplesAvailable(), 0u);
    EXPECT_TRUE(link->remoteAudioPaused());
    EXPECT_EQ(remoteAudioNextSample16(), 0);
    // Sent as 8097 and 8096 samples. Reaching the minimum again ends the pause, and one read then
    // leaves 16192, the largest backlog that is kept.
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 16193, 8097);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioSamplesAvailable() == 16193; }));
    EXPECT_FALSE(link->remoteAudioPaused());
    remoteAudioNextSample16();
    EXPECT_EQ(link->audioSamplesAvailable(), 16192u);
    EXPECT_FALSE(link->remoteAudioPaused());
}

TEST_F(LinkFixture, StatisticsTextAndTheDelayedClean) {
    EXPECT_EQ(link->currentQvwRemoteStats(), "");  // not linked
    CompanionPeer peer;
    linkPeer(peer);
    EXPECT_EQ(link->currentQvwRemoteStats(), "0ks 0err");  // empty, not full
    // Index 2 puts the minimum at 32384, so these 10240 samples stay in the ring unplayed.
    peer.sendSetup("Mic", "", setupParams(2, 2));
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 10240, 5120);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioSamplesAvailable() == 10240; }));
    EXPECT_EQ(link->currentQvwRemoteStats(), "10ks 0err");
    // Bytes that start no packet are counted one by one, hence 3 errors. The packet behind them
    // shows when the reader has passed them.
    peer.sendBytes("xyz");
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 10, 10);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioSamplesAvailable() == 10250; }));
    EXPECT_EQ(link->currentQvwRemoteStats(), "10ks 3err");
    // After a clean the next packet starts the ring afresh.
    link->cleanTheWirelessBuffer();
    peer.sendTone(false, false, 1000.0, 0.5, 48000, 10, 10);
    // 10 and not 10260: the old samples go when this packet arrives, before its own are stored.
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->audioSamplesAvailable() == 10; }));
}

TEST_F(LinkFixture, SetupsTheAudioPathCannotPlayEndTheLinkAndTheEdgesLink) {
    platform::LogCapture log;
    // The rows stand on both sides of each limit: 7999 and 768001 against 8000 and 768000,
    // channels 0 and 3 against 1 and 2. 4000000000 does not fit a signed 32-bit integer and would
    // turn negative if narrowed before the test.
    const struct {
        const char* what;
        uint32_t channels, rate;
        bool links;
    } rows[] = {
        {"rate 0", 1, 0, false},           {"rate 4e9", 1, 4000000000u, false}, {"rate 7999", 1, 7999, false},
        {"rate 768001", 1, 768001, false}, {"0 channels", 0, 48000, false},     {"3 channels", 3, 48000, false},
        {"8 kHz mono", 1, 8000, true},     {"768 kHz stereo", 2, 768000, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        log.clear();
        // Taken before the peer links, so that a refused row can be seen to add exactly one
        // disconnect.
        const int closes = posts["streamCommDisconnected"];
        CompanionPeer peer;
        linkPeer(peer);
        peer.sendSetup("Mic", "", {row.channels, 2, row.rate, 1234, 0, 0, 0, 0x0810});
        peer.sendTone(false, false, 1000.0, 0.5, 48000, 8096, 8096);
        if (row.links) {
            ASSERT_TRUE(CompanionPeer::waitFor([] { return isRemoteAudioRunning(); }));
            EXPECT_EQ(link->qvwSampleRate(), row.rate);
            peer.close();
        } else {
            ASSERT_TRUE(CompanionPeer::waitFor([&] { return peer.closedByPeer(); }));
            EXPECT_TRUE(log.contains("refusing the peer's audio set-up")) << "the log says why";
            EXPECT_FALSE(link->audioHeaderLoaded());
            EXPECT_FALSE(isRemoteAudioRunning());
            EXPECT_EQ(posts["qvwAudioSetupComplete"], 0);  // the refused rows come first
            EXPECT_EQ(posts["streamCommDisconnected"], closes + 1);
        }
        // Holds for both kinds of row: a refused rate must not stay behind where later code could
        // read it.
        EXPECT_TRUE(link->qvwSampleRate() == 0 || (link->qvwSampleRate() >= 8000 && link->qvwSampleRate() <= 768000));
        ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
}

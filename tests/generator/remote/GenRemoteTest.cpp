// The generator and the wireless peer over a real link on the loopback discovery: the
// synchronisation after a connection, and what the peer's commands do to this generator.
#include <cmath>

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "../screen/GenFixture.h"
#include "support/peers/CompanionPeer.h"
#include "generator/panel/GenPanelOutlets.h"
#include "audio/engine/RemoteAudio.h"
#include "link/StreamComm.h"
#include "platform/net/ServiceDiscovery.h"
#include "generator/panel/GeneratorPanelPopUp.h"

namespace {

QString hex(const QByteArray& b) { return QString(b.toHex(' ')).toUpper(); }

class GenRemoteTest : public GenFixture {
protected:
    void SetUp() override {
        GenFixture::SetUp();
        platform::ServiceDiscovery::setShared(platform::ServiceDiscovery::makeLoopback(services.path()));
        defaults().setBool("streamCommEnableRemoteGenerator", true);
        StreamComm::setPeerApprover([](const QHostAddress&, quint16, std::function<void(bool)> answer) {
            answer(true);
        });
        link = std::make_unique<StreamComm>();
        streamCommInstance = link.get();
        link->setup(nullptr, nullptr);
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
    void TearDown() override {
        peer.close();
        link.reset();
        streamCommInstance = nullptr;
        StreamComm::setPeerApprover(nullptr);
        platform::ServiceDiscovery::setShared(nullptr);
        GenFixture::TearDown();
    }
    void linkPeer() {
        ASSERT_TRUE(peer.connectTo(quint16(link->server()->registeredPort())));
        ASSERT_TRUE(CompanionPeer::waitFor([] { return StreamComm::streamIsActive(); }));
    }
    // A peer that takes commands: it answers the screen's capability query.
    void linkCommandPeer() {
        peer.answerCapability = true;
        linkPeer();
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return link->capabilitySupported() == 1; }));
    }
    // Everything the peer received from `from` on, as one hex string.
    QString receivedFrom(size_t from) {
        QByteArray all;
        for (size_t i = from; i < peer.commands().size(); ++i) all += peer.commands()[i];
        return hex(all);
    }
    // Sends a command and waits for what it does.
    void send(const QByteArray& bytes, const std::function<bool()>& done) {
        peer.sendBytes(bytes);
        EXPECT_TRUE(CompanionPeer::waitFor(done)) << bytes.toHex().toStdString();
    }

    QTemporaryDir services;
    std::unique_ptr<StreamComm> link;
    CompanionPeer peer;
};

}  // namespace

namespace {
struct SyncCase {
    int32_t localMode;
    const char* sent;  // what the peer receives after the connection's settling time
};
// The right side being edited: its side goes last and the peer is left on it. Otherwise the left
// side goes last and a closing command hands the peer the local mode.
const SyncCase kSyncCases[] = {
    {OutputModeRight, "03 00 04 00 10 01 83 E8 40 FF 04 03 10 03 81 F4 40 7F"},
    {OutputModeLeft, "03 01 04 03 10 03 81 F4 40 7F 04 00 10 01 83 E8 40 FF 03 00"},
    {OutputModeMono, "03 01 04 03 10 03 81 F4 40 7F 04 00 10 01 83 E8 40 FF 03 02"},
};
class GenRemoteSyncTest : public GenRemoteTest, public testing::WithParamInterface<SyncCase> {};
}  // namespace

TEST_P(GenRemoteSyncTest, AfterConnectingBothSidesGoToThePeerAndTheLocalModeStays) {
    const SyncCase& c = GetParam();
    GenViewController* g = show();
    EXPECT_EQ(link->delegate(), g);
    genOutputMode = c.localMode;
    defaults().setInteger("outputMode", c.localMode);
    genSignalTypeL = SignalTypeSine;
    genOctaveModeL = 1;
    genFrequencyL = 1000.0;
    genLevelL = 1.0;
    genSignalTypeR = SignalTypePinkNoise;
    genOctaveModeR = 3;
    genFrequencyR = 500.0;
    genLevelR = 0.5;
    // The new link opens the window for the peer's commands with the capability query.
    linkCommandPeer();
    ASSERT_TRUE(receivedFrom(0).contains("F0 00"));
    const size_t before = peer.commands().size();
    clock.advance(2.5);
    const QString expected = QString::fromLatin1(c.sent);
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return receivedFrom(before).size() >= expected.size(); }));
    EXPECT_EQ(receivedFrom(before), expected);
    EXPECT_EQ(genOutputMode.load(), c.localMode);
    EXPECT_EQ(defaults().integerForKey("outputMode"), c.localMode);
}
INSTANTIATE_TEST_SUITE_P(EachLocalMode, GenRemoteSyncTest, testing::ValuesIn(kSyncCases),
                         [](const testing::TestParamInfo<SyncCase>& i) {
                             return std::string(i.param.localMode == OutputModeRight  ? "RightEdited"
                                                : i.param.localMode == OutputModeLeft ? "LeftEdited"
                                                                                      : "Mono");
                         });

TEST_F(GenRemoteTest, ThePeersCommandsSetTheLeftGeneratorWithinItsLimits) {
    GenViewController* g = show();
    hwSampleRate = 44100.0;
    g->setCurrentOctaves();
    linkCommandPeer();  // the new link opens the screen's command window
    send(QByteArray::fromHex("D9D8"), [] { return genFrequencyL.load() == 21131.0; });
    EXPECT_EQ(genFrequencyL.load(), 21131.0);  // 23000 Hz, limited at 44.1 kHz
    EXPECT_EQ(defaults().doubleForKey("currentFrequency"), genFrequencyL.load());

    genSignalTypeL = SignalTypePinkNoise;
    send(QByteArray::fromHex("1007"), [] { return genOctaveModeL.load() == OctaveModeOctaveBandNoise; });
    genSignalTypeL = SignalTypeSine;
    send(QByteArray::fromHex("1007"), [] { return genOctaveModeL.load() == OctaveModeOctave; });

    // The signal type stays, as the gate command read after it shows; the gate's answer comes back.
    const size_t before = peer.commands().size();
    peer.sendBytes(QByteArray::fromHex("0407"));
    send(QByteArray::fromHex("0100"), [&] { return genGateL.load() == 1 && receivedFrom(before).contains("01 00"); });
    EXPECT_EQ(genSignalTypeL.load(), SignalTypeSine);
    EXPECT_EQ(genGateL.load(), 1);
}

TEST_F(GenRemoteTest, ShownWithTheLinkUpTheScreenTakesTheCompanionsFrequency) {
    peer.answerCapability = true;
    linkPeer();
    GenViewController* g = show();
    ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->capabilitySupported() == 1; }));  // the window opens
    g->panelButton->click();
    send(QByteArray::fromHex("83E8"), [] { return genFrequencyL.load() == 1000.0; });
    send(QByteArray::fromHex("8FA0"), [] { return genFrequencyL.load() == 4000.0; });
    EXPECT_EQ(g->frequencyField->text(), "4000 Hz");
    EXPECT_EQ(GeneratorPanelPopUp::shared()->genPanelOutlets().frequencyText->text(),
              "4000 Hz");  // and the panel shown
}

// The window's bytes are commands only from a peer that answers the query: a companion that
// streams audio keeps its packets, and the meter its remote input, while the screen opens.
TEST_F(GenRemoteTest, ACompanionStreamingAudioAsTheScreenOpensChangesNoSettingAndKeepsTheRemoteLevel) {
    for (const bool linkedFirst : {true, false}) {
        SCOPED_TRACE(linkedFirst ? "screen opened over a streaming link" : "link made with the screen shown");
        // What the screen shows once it has loaded.
        double frequency = 0, level = 0, stored = 0;
        int mode = 0, type = 0, gate = 0;
        auto showScreen = [&] {
            show();
            frequency = genFrequencyL.load();
            level = genLevelL.load();
            mode = genOutputMode.load();
            type = genSignalTypeL.load();
            gate = genGateL.load();
            stored = defaults().doubleForKey("currentFrequency");
        };
        if (!linkedFirst) showScreen();
        linkPeer();
        peer.sendCalibration("Bench Mic,0");
        peer.sendSetup("Bench Mic,0", "", {1, 2, 48000, 940, 0, 0, 0, 0x0810});
        const int before = link->samplesReceived();
        peer.sendTone(false, false, 1000.0, 0.1, 48000, 8400, 480);
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 8400; }));
        if (linkedFirst) showScreen();
        // The companion goes on streaming, tone and noise, while the window would be open.
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return receivedFrom(0).contains("F0 00"); }));
        peer.sendTone(false, true, 1000.0, 0.1, 48000, 4800, 480);
        QByteArray noise(4000, '\0');
        for (int i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919 + 13) & 0xFF);
        QvwPacket p;
        p.build(kQvwPacketAudioData, QvwPacket::incrementPacketNumber(),
                reinterpret_cast<const uint8_t*>(noise.constData()), size_t(noise.size()));
        peer.sendPacket(p);
        EXPECT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 8400 + 4800 + 2000; }));
        EXPECT_FALSE(link->commandWindowOpen());
        EXPECT_EQ(genFrequencyL.load(), frequency);
        EXPECT_EQ(genLevelL.load(), level);
        EXPECT_EQ(genOutputMode.load(), mode);
        EXPECT_EQ(genSignalTypeL.load(), type);
        EXPECT_EQ(genGateL.load(), gate);
        EXPECT_EQ(defaults().doubleForKey("currentFrequency"), stored);
        // The meter's input fetch still reads the companion's tone (-20 dBFS peak).
        ASSERT_TRUE(isRemoteAudioRunning());
        std::vector<int16_t> out(4800);
        fetchInputInt16(nullptr, 4800, out.data());
        double sum = 0;
        for (int16_t v : out) sum += (v / 32768.0) * (v / 32768.0);
        EXPECT_NEAR(10 * std::log10(sum / 4800), -23.01, 0.05);
        gen.reset();
        host.reset();
        peer.close();
        ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
}

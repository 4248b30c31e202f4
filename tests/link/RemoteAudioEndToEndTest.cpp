// The companion's 1 kHz tone, compressed, through the link into the meter's input fetch: the
// input reads "Remote: ..." with the peer's calibration offset, and the level is the tone's.
#include "LinkFixture.h"

#include <cmath>

#include "audio/engine/InputFetch.h"
#include "core/hub/GeneratorPanel.h"

TEST_F(LinkFixture, CompanionToneReachesTheMeterInputWithThePeersOffset) {
    GeneratorPanel panel;
    for (const bool bits32 : {false, true}) {
        SCOPED_TRACE(bits32 ? "32-bit" : "16-bit");
        CompanionPeer peer;
        linkPeer(peer);
        peer.sendCalibration("Bench Mic,0");
        peer.sendSetup("Bench Mic,0", "", {1, bits32 ? 4u : 2u, 48000, 940, 0, 0, 0, 0x0810});
        const int before = link->samplesReceived();
        peer.sendTone(bits32, true, 1000.0, 0.1, 48000, 9600, bits32 ? 4800 : 9600);  // -20 dBFS peak
        ASSERT_TRUE(CompanionPeer::waitFor([&] { return link->samplesReceived() == before + 9600; }));
        EXPECT_EQ(panel.inputSourceText(), "Remote: Bench Mic");
        EXPECT_FLOAT_EQ(currentInputCalOffsetDb(), 94.0f);
        // 100 ms of what the meter's callback would fetch.
        double sum = 0;
        if (bits32) {
            std::vector<float> out(4800);
            fetchInputFixed824(nullptr, 4800, out.data());
            for (float v : out) sum += double(v) * v;
        } else {
            std::vector<int16_t> out(4800);
            fetchInputInt16(nullptr, 4800, out.data());
            for (int16_t v : out) sum += (v / 32768.0) * (v / 32768.0);
        }
        EXPECT_NEAR(10 * std::log10(sum / 4800), -23.01, 0.05);
        peer.close();
        ASSERT_TRUE(CompanionPeer::waitFor([] { return !StreamComm::streamIsActive(); }));
        EXPECT_NE(panel.inputSourceText().left(7), "Remote:");
        ASSERT_TRUE(CompanionPeer::waitFor([this] { return !link->server()->registeredName().isEmpty(); }));
    }
}

// The generator screen on a real sound server of the test's own (PulseAudio, PipeWire): a screen
// opened while the server stood still gets its unit once the server answers again, and ticking
// On then plays, as heard on the speaker's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QProcess>
#include <QWidget>

#include "GenFixture.h"
#include "support/sound/SoundServerDevice.h"
#include "support/WaitFor.h"

namespace {

class GenSoundServerTest : public SoundServerDeviceTest {
protected:
    void SetUp() override {
        SoundServerDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        resetGeneratorChain();
        AvHelper::resetForTesting();
        startupDone = 1;
        prepareGeneratorScreen();
    }
    void TearDown() override {
        if (!device) return;
        gen.reset();
        host.reset();
        releaseGeneratorScreen();
        SoundServerDeviceTest::TearDown();
    }

    TempDataDir dir;
    platform::RecordingAlertSink alerts;
    std::unique_ptr<QWidget> host;
    std::unique_ptr<GenViewController> gen;
};

TEST_P(GenSoundServerTest, AScreenOpenedWhileTheServerStoodStillPlaysOnceItAnswers) {
    ASSERT_TRUE(daemon.freeze());
    auto* g = showInHost(host, gen, 1024, 768);
    ASSERT_EQ(g->unitIsRunning(), 0) << "a server that answers nothing opens no stream";

    ASSERT_TRUE(daemon.thaw());
    ASSERT_TRUE(waitFor([&] { return g->unitIsRunning() == 1; }, 10000)) << "the server's answer builds the unit";
    // A sine of peak -15 dBFS (an rms of -18.01 dB), ticked On as the user does.
    g->setFaderKnobPositionFromValue(0.75);
    g->genOnSwitch->click();
    ASSERT_TRUE(g->genOnSwitch->isChecked());
    QString said;
    const QByteArray raw = daemon.recordAll("speaker.monitor", 2, 2, &said);
    const auto* x = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / qsizetype(2 * sizeof(float));
    ASSERT_GT(frames, 48000) << said.toStdString();
    // The louder channel's rms over the last half second (the output mode chooses the channel).
    double sum[2] = {0.0, 0.0};
    for (qsizetype i = frames - 24000; i < frames; ++i)
        for (int c = 0; c < 2; ++c) sum[c] += double(x[2 * i + c]) * x[2 * i + c];
    const double db = 10.0 * std::log10(std::max(sum[0], sum[1]) / 24000.0 + 1e-12);
    EXPECT_NEAR(db, -18.01, 1.0);
}

INSTANTIATE_SOUND_SERVER_TESTS(GenSoundServerTest);

}  // namespace

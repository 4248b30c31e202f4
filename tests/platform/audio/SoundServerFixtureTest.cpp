// The sound servers of the tests, as the other sound-server tests use them: a tone source is
// heard at its level and goes with its module, and a frozen server answers nothing until it is
// resumed.
#include <gtest/gtest.h>

#include <cmath>

#include <QProcess>

#include "support/sound/PulseTestDaemon.h"
#include "support/WaitFor.h"

namespace {

class SoundServerFixtureTest : public SoundServerTest {};

TEST_P(SoundServerFixtureTest, AToneSourceIsHeardAtItsLevelAndGoesWithItsModule) {
    const int module = daemon.loadToneSource({"tone", "Tone", "", "usb", "microphone", 2}, 1000.0, 0.5);
    ASSERT_GE(module, 0);
    const auto rec = daemon.record("tone", 2, 2);
    ASSERT_TRUE(rec->waitForStarted());
    ASSERT_TRUE(waitFor([&] { return rec->state() == QProcess::NotRunning; }, 10000));
    const QByteArray raw = rec->readAllStandardOutput();
    const auto* x = reinterpret_cast<const float*>(raw.constData());
    const qsizetype frames = raw.size() / qsizetype(2 * sizeof(float));
    ASSERT_GT(frames, 24000) << rec->readAllStandardError().toStdString();
    // The second half, past the stream's start; a peak of 0.5 on both channels.
    for (int channel : {0, 1}) {
        double sum = 0.0;
        for (qsizetype i = frames / 2; i < frames; ++i) sum += double(x[2 * i + channel]) * x[2 * i + channel];
        EXPECT_NEAR(10.0 * std::log10(sum / double(frames - frames / 2)), 10.0 * std::log10(0.125), 0.2) << channel;
    }
    ASSERT_TRUE(daemon.unloadModule(module));
    EXPECT_FALSE(daemon.pactl({"list", "short", "sources"}).contains("\ttone\t"));
}

TEST_P(SoundServerFixtureTest, AFrozenServerAnswersNothingUntilResumed) {
    ASSERT_TRUE(daemon.freeze());
    QProcess client;
    client.setProcessEnvironment(daemon.clientEnvironment());
    client.start("pactl", {"info"});
    ASSERT_TRUE(client.waitForStarted());
    EXPECT_FALSE(client.waitForFinished(500)) << "a frozen server answered";
    ASSERT_TRUE(daemon.thaw());
    ASSERT_TRUE(client.waitForFinished(waitBound(5000)));
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(client.readAllStandardOutput()).contains("Default Source: internal_mic"));
}

INSTANTIATE_SOUND_SERVER_TESTS(SoundServerFixtureTest);

}  // namespace

// The program's audio options against a sound server of the test's own: --list-audio lists
// its devices, and an --audio value that names nothing stops the program with the list.
#include <gtest/gtest.h>

#include <QProcess>

#include "support/sound/PulseTestDaemon.h"
#include "support/files/TempDataDir.h"

namespace {

struct ProgramRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ProgramRun runProgram(const PulseTestDaemon& daemon, const QStringList& args) {
    TempDataDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", daemon.server());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QUORVEX_BINARY, QStringList{"--data-dir", data.path()} + args);
    ProgramRun r;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

class AudioOptionsEndToEnd : public SoundServerTest {
protected:
    void SetUp() override {
        SoundServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_GE(daemon.loadPipeSource({"usb_mic", "Quillet USB", "Quillet", "usb", "microphone", 1}), 0);
    }
};

TEST_P(AudioOptionsEndToEnd, ListAudioPrintsTheServersDevices) {
    const ProgramRun r = runProgram(daemon, {"--list-audio"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    for (const char* line : {"input  \"Internal Microphone\" (MicrophoneBuiltIn, 1 ch) internal_mic",
                             "input  \"Quillet\" (USBAudio, 1 ch) usb_mic",
                             "output \"Speakers\" (Speaker, 2 ch) speaker", "virtual:sine=HZ,dbfs=DB"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << "\n" << r.out.toStdString();
    // The sound server's client keeps its timers on an event loop: none is started without one.
    EXPECT_FALSE(r.err.contains("QObject::")) << r.err.toStdString();
}

TEST_P(AudioOptionsEndToEnd, AnAudioValueThatNamesNothingExitsWithTheList) {
    const struct Case {
        const char* value;
        const char* reason;
    } cases[] = {{"nosuchdevice", "no audio device named \"nosuchdevice\""},
                 {"virtual:sine=abc", "bad virtual audio item"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const ProgramRun r = runProgram(daemon, {"--audio", c.value, "--quit-after", "5"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("\"Quillet\" (USBAudio, 1 ch) usb_mic")) << r.err.toStdString();
    }
    // A device the server has, by its port name, runs.
    const ProgramRun ok = runProgram(daemon, {"--audio", "Quillet", "--quit-after", "1"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
}

INSTANTIATE_SOUND_SERVER_TESTS(AudioOptionsEndToEnd);

}  // namespace

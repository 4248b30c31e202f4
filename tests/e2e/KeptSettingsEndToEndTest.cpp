// The running program keeps what the user changed: the range knob turned with the mouse wheel
// in a real X window (a server of the test's own) is in the settings file 1.5 s later, is kept
// when the program is killed outright 2 s after the change, and is kept, with the calibrations,
// when SIGTERM ends the program in the middle of a measurement. SIGINT and SIGHUP quit in order too.
#include <gtest/gtest.h>

#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "TempDataDir.h"

namespace {

// An X server on a free display, for as long as the object lives.
class TestXServer {
public:
    bool start() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
        if (!server_.waitForStarted(5000)) return false;
        for (int i = 0; i < 100 && display_.isEmpty(); ++i) {
            server_.waitForReadyRead(100);
            const QByteArray line = server_.readAllStandardOutput().trimmed();
            if (!line.isEmpty()) display_ = ":" + QString::fromLatin1(line);
        }
        return !display_.isEmpty();
    }
    ~TestXServer() {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(3000)) server_.kill();
        server_.waitForFinished();
    }
    QString display() const { return display_; }
    // xdotool on this display; its standard output.
    QString tool(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display_);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

private:
    QProcess server_;
    QString display_;
};

class KeptSettingsEndToEnd : public ::testing::Test {
protected:
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    void startProgram(const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display);
        }
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QUORVEX_BINARY, {"--data-dir", data.path(), "--audio", "virtual:sine=1000,dbfs=-20"});
        ASSERT_TRUE(program.waitForStarted(5000));
    }
    QJsonObject settings() const {
        QFile f(data.path() + "/settings.json");
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(f.readAll()).object().value("values").toObject();
    }
    int rangeIndex() const { return settings().value("rangeIndex").toInt(-1); }
    static void pause(double seconds) { QThread::msleep(unsigned(seconds * 1000)); }
    // The program's window on the X server, once it shows (a sanitizer build on a busy machine
    // takes many seconds to start).
    QString waitForWindow(const TestXServer& x) {
        for (int i = 0; i < 450; ++i) {
            const QString id = x.tool({"search", "--name", "^Quorvex"}).section('\n', 0, 0);
            if (!id.isEmpty()) return id;
            pause(0.1);
        }
        return {};
    }
    // One wheel notch over the range knob (up: one detent up), where the 1024 x 768 window draws it.
    static void turnKnob(const TestXServer& x, const QString& window, bool up) {
        x.tool({"mousemove", "--window", window, "586", "468"});
        x.tool({"click", up ? "4" : "5"});
    }
    // Turns the knob one detent away from where it stands; answers the detent it went to.
    int turnOnce(const TestXServer& x, const QString& window) {
        const int before = rangeIndex();
        const bool up = before < 5;
        turnKnob(x, window, up);
        return before + (up ? 1 : -1);
    }
    TempDataDir data;
    QProcess program;
};

TEST_F(KeptSettingsEndToEnd, AKnobTurnIsInTheFileSoonAndSurvivesAKill) {
    TestXServer x;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build of the program shows no window on Xvfb here; the plain run covers it";
#endif
    if (!x.start()) GTEST_SKIP() << "no Xvfb or xdotool";
    startProgram(x.display());
    const QString window = waitForWindow(x);
    ASSERT_FALSE(window.isEmpty()) << program.readAll().toStdString();
    pause(1.5);  // the stored detent is in the file by now
    ASSERT_GE(rangeIndex(), 0);

    const int turned = turnOnce(x, window);
    pause(1.5);
    EXPECT_EQ(rangeIndex(), turned);

    const int again = turnOnce(x, window);
    pause(2.0);
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(rangeIndex(), again);
}

TEST_F(KeptSettingsEndToEnd, SigtermDuringAMeasurementKeepsTheChangeAndTheCalibrationsAndExitsZero) {
    TestXServer x;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build of the program shows no window on Xvfb here; the plain run covers it";
#endif
    if (!x.start()) GTEST_SKIP() << "no Xvfb or xdotool";
    startProgram(x.display());
    const QString window = waitForWindow(x);
    ASSERT_FALSE(window.isEmpty());
    pause(1.5);
    const QString calibrations = data.path() + "/Documents/public/calibration/calibrations.txt";
    QFile::remove(calibrations);
    const int turned = turnOnce(x, window);
    pause(0.1);  // the turn has reached the program, its own write has not
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(rangeIndex(), turned);
    EXPECT_TRUE(QFile::exists(calibrations));
    EXPECT_TRUE(QString::fromUtf8(program.readAll()).contains("doTerminationWork"));
}

TEST_F(KeptSettingsEndToEnd, SigintAndSighupQuitInOrder) {
    for (int sig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QFile::remove(data.path() + "/settings.json");
        startProgram({});
        pause(2.0);
        ::kill(pid_t(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QString out = QString::fromUtf8(program.readAll());
        EXPECT_TRUE(out.contains("applicationWillResignActive")) << out.toStdString();
        EXPECT_TRUE(out.contains("doTerminationWork"));
        // The generator's state is saved at resign.
        EXPECT_TRUE(settings().contains("currentFrequency"));
        EXPECT_TRUE(settings().contains("levelSliderPositionPinkR"));
    }
}

}  // namespace

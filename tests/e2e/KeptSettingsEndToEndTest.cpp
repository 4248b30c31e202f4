// The running program keeps what the user changed: the range knob turned with the mouse wheel
// in a real X window (a server of the test's own) reaches the settings file and stays there when
// the program is then killed outright, and it is kept, with the calibrations, when SIGTERM ends
// the program in the middle of a measurement before the change's own write. SIGINT and SIGHUP
// quit in order too.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QPoint>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include "support/files/TempDataDir.h"
#include "support/WaitFor.h"

namespace {

// An X server on a free display, for as long as the object lives. Its screen is a file the
// test reads (XWD format).
class TestXServer {
public:
    bool start() {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() || QStandardPaths::findExecutable("xdotool").isEmpty())
            return false;
        // No reset when a client leaves: the server would refuse the program's connection for
        // the moment it takes, and a toolkit may connect more than once while starting.
        server_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp", "-noreset",
                               "-fbdir", screenDir_.path()});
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
    // What the server said, and whether it still runs: for a failure's message.
    std::string said() {
        return (server_.state() == QProcess::NotRunning ? "[X server ended] " : "[X server running] ") +
               server_.readAllStandardError().right(600).toStdString();
    }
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

    // The top-left corner of a window on the screen.
    QPoint position(const QString& window) const {
        const QString geometry = tool({"getwindowgeometry", window});
        const QRegularExpressionMatch m = QRegularExpression("Position: (-?\\d+),(-?\\d+)").match(geometry);
        return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint();
    }
    // The pixels of a rectangle of the screen as they are now (32 bits each), empty when the
    // screen file cannot be read.
    QByteArray pixels(const QRect& r) const {
        QFile f(screenDir_.filePath("Xvfb_screen0"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray d = f.readAll();
        if (d.size() < 100) return {};
        const auto field = [&d](int i) { return qFromBigEndian<quint32>(d.constData() + 4 * i); };
        // XWD: header size, ..., bits per pixel (11), bytes per line (12), ..., colours (19).
        const qint64 start = qint64(field(0)) + qint64(field(19)) * 12;
        const qint64 line = field(12);
        if (field(11) != 32) return {};
        QByteArray out;
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const qint64 at = start + y * line + qint64(r.left()) * 4;
            if (at < 0 || at + qint64(r.width()) * 4 > d.size()) return {};
            out += d.mid(at, qint64(r.width()) * 4);
        }
        return out;
    }

private:
    QTemporaryDir screenDir_;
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
    // Polls the files and the X server until done holds (a sanitizer build on a busy machine
    // takes many seconds to start).
    static bool until(const std::function<bool()>& done, int ms = 45000) { return waitFor(done, ms); }
    // The program's window on the X server, once it shows (not the toolkit's hidden helper windows).
    QString waitForWindow(const TestXServer& x) {
        QString id;
        until([&] {
            return !(id = x.tool({"search", "--onlyvisible", "--name", "^Quorvex"}).section('\n', 0, 0)).isEmpty();
        });
        return id;
    }
    // Settings the program starts with. The desktop's note on choosing the input (3 s after the
    // start, the first three times) is a modal dialog that would hold the wheel off the knob:
    // it counts as shown.
    void storeSettings(const QString& values = {}) {
        QDir().mkpath(data.path());
        QFile f(data.path() + "/settings.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString(R"({"version": 1, "values": {"wasMacNoticeShown": 3%1}})").arg(values).toUtf8());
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
    // The X server of a test that uses the window; the test is skipped where there is none.
    void startX() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "a sanitizer build of the program shows no window on Xvfb here; the plain run covers it";
#endif
        if (!x.start()) GTEST_SKIP() << "no Xvfb or xdotool";
    }
    // The program on the X server with the stored settings; its window, or none after a failure.
    QString startOnScreen() {
        storeSettings();
        startProgram(x.display());
        const QString window = waitForWindow(x);
        EXPECT_FALSE(window.isEmpty()) << program.readAll().toStdString() << x.said();
        return window;
    }
    TempDataDir data;
    QProcess program;
    TestXServer x;
};

TEST_F(KeptSettingsEndToEnd, AKnobTurnIsInTheFileSoonAndSurvivesAKill) {
    startX();
    if (IsSkipped()) return;
    const QString window = startOnScreen();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(until([&] { return rangeIndex() >= 0; })) << "the stored detent reaches the file";

    const int turned = turnOnce(x, window);
    EXPECT_TRUE(until([&] { return rangeIndex() == turned; })) << rangeIndex();

    // Killed outright once the change is in the file: the file keeps it.
    const int again = turnOnce(x, window);
    ASSERT_TRUE(until([&] { return rangeIndex() == again; })) << rangeIndex();
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(rangeIndex(), again);
}

TEST_F(KeptSettingsEndToEnd, SigtermDuringAMeasurementKeepsTheChangeAndTheCalibrationsAndExitsZero) {
    startX();
    if (IsSkipped()) return;
    // The knob on the screen moves once the program has taken the turn, before the change's own
    // write is due (half a second later): then the signal comes. At detent 0 the knob stands
    // still from the start. Should the write win on a slow machine, the program starts afresh
    // for another try.
    const QString calibrations = data.path() + "/Documents/public/calibration/calibrations.txt";
    int turned = -1;
    for (int attempt = 0; attempt < 3 && turned < 0; ++attempt) {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        storeSettings(R"(, "rangeIndex": 0)");
        startProgram(x.display());
        const QString window = waitForWindow(x);
        ASSERT_FALSE(window.isEmpty()) << "try " << attempt << ": " << program.readAll().toStdString() << x.said();
        const QRect knob = QRect(470, 350, 235, 235).translated(x.position(window));
        // Drawn: the ring's dark face is on the screen.
        QByteArray still;
        ASSERT_TRUE(until([&] { return !(still = x.pixels(knob)).isEmpty() && still.count('\0') < still.size() / 2; }));
        QFile::remove(calibrations);
        const int detent = turnOnce(x, window);
        ASSERT_TRUE(until([&] { return x.pixels(knob) != still; })) << "the knob turns on the screen";
        if (rangeIndex() != detent) turned = detent;
    }
    ASSERT_GE(turned, 0) << "the change's own write came first on every try";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(rangeIndex(), turned);
    EXPECT_TRUE(QFile::exists(calibrations));
    EXPECT_TRUE(QString::fromUtf8(program.readAll()).contains("doTerminationWork"));
}

// The window sized and moved by the user opens so again after the program has quit and started
// again.
TEST_F(KeptSettingsEndToEnd, TheWindowKeepsItsSizeAndPlaceAcrossARestart) {
    startX();
    if (IsSkipped()) return;
    QString window = startOnScreen();
    ASSERT_FALSE(window.isEmpty());
    const QString size = "Geometry: 700x520";
    ASSERT_TRUE(until([&] { return settings().contains("rangeIndex"); })) << "the program has written its settings";
    const QString kept = settings().value("desktopWindowGeometry").toString();
    x.tool({"windowsize", window, "700", "520"});
    x.tool({"windowmove", window, "90", "60"});
    ASSERT_TRUE(until([&] {
        return x.tool({"getwindowgeometry", window}).contains(size);
    })) << x.tool({"getwindowgeometry", window}).toStdString();
    ASSERT_TRUE(until([&] { return settings().value("desktopWindowGeometry").toString() != kept; }))
        << "the new size reaches the settings file";
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));

    startProgram(x.display());
    window = waitForWindow(x);
    ASSERT_FALSE(window.isEmpty()) << program.readAll().toStdString() << x.said();
    EXPECT_TRUE(until(
        [&] {
            return x.tool({"getwindowgeometry", window}).contains(size);
        },
        10000))
        << x.tool({"getwindowgeometry", window}).toStdString();
    EXPECT_EQ(x.position(window), QPoint(90, 60));
}

TEST_F(KeptSettingsEndToEnd, SigintAndSighupQuitInOrder) {
    for (int sig : {SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QFile::remove(data.path() + "/settings.json");
        startProgram({});
        // Running: the start-up defaults are in the file.
        ASSERT_TRUE(until([&] { return settings().contains("rangeIndex"); }));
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

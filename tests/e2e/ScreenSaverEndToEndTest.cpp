// The program keeps the desktop's screensaver off while it runs: against a session bus of the
// test's own with a screensaver service that records what it is asked, the program asks once
// at start and gives the same request back at quit; without a bus it only logs and runs on.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include "support/files/TempDataDir.h"

namespace {

// Starts a private D-Bus daemon, runs the built program against it and compares what the program
// asked for with what it logged. In the first test this object is exported on that bus and records
// the calls it gets; the second leaves it out, then names a socket that does not exist. The
// recorded calls arrive through this process's event loop, so the program has to be run by a loop
// that also processes events. The bus must be up before anything connects, and the service
// registered before the program starts.
class RecordingScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList inhibits;
    QList<uint> releases;
public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        inhibits << application + QStringLiteral(" / ") + reason;
        // A fixed cookie, so the release at quit can be matched to this very request.
        return 4242;
    }
    void UnInhibit(uint cookie) { releases << cookie; }
};

// A private session bus, ended with the test.
class SessionBus {
public:
    // Returns true once the daemon has printed its address, which is read from its standard
    // output. On failure it fills the error text and returns false.
    bool start(QString* error) {
        daemon.start("dbus-daemon",
                     {"--session", "--nofork", "--nosyslog", "--print-address=1", "--address=unix:dir=" + dir.path()});
        if (!daemon.waitForStarted(5000)) {
            *error = "dbus-daemon did not start: " + daemon.errorString();
            return false;
        }
        // Waits at most about 10 seconds (100 rounds of 100 ms) for a whole line; if none comes,
        // the address stays empty and the start fails.
        for (int i = 0; i < 100 && !daemon.canReadLine(); ++i) daemon.waitForReadyRead(100);
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        if (address.isEmpty()) *error = "dbus-daemon printed no address";
        return !address.isEmpty();
    }
    ~SessionBus() {
        daemon.kill();
        daemon.waitForFinished(2000);
    }
    // Holds the bus socket. Declared before the daemon, so it is destroyed after it and the folder
    // outlives the process using it.
    QTemporaryDir dir;
    QProcess daemon;
    QString address;
};

struct ProgramRun {
    // Stays -1 when the program crashed or had to be killed, so a check for 0 fails in both cases.
    int exitCode = -1;
    QString err;
};

// Runs the program to its own quit while this thread keeps serving the bus.
ProgramRun runProgram(const QString& busAddress) {
    TempDataDir data;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QUORVEX_BINARY, {"--data-dir", data.path(), "--audio", "virtual:silence", "--quit-after", "1.5"});
    ProgramRun r;
    // Each round first delivers waiting D-Bus calls to the service, then waits up to 30 ms for the
    // exit. A plain long wait would leave the program's request unanswered. 600 rounds give it at
    // least about 18 seconds, though it quits by itself after 1.5.
    for (int i = 0; i < 600 && p.state() != QProcess::NotRunning; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(30);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace

TEST(ScreenSaverEndToEnd, InhibitedAtStartAndReleasedAtQuit) {
    SessionBus bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    QDBusConnection connection = QDBusConnection::connectToBus(bus.address, "screensaver-service");
    ASSERT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    RecordingScreenSaver service;
    // The object goes up before the name is claimed, so whoever sees the name also finds the
    // object.
    ASSERT_TRUE(connection.registerObject("/org/freedesktop/ScreenSaver", &service, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService("org.freedesktop.ScreenSaver"));

    const ProgramRun r = runProgram(bus.address);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Asserted rather than expected, because the next line indexes the first entry.
    ASSERT_EQ(service.inhibits.size(), 1) << r.err.toStdString();
    EXPECT_TRUE(service.inhibits[0].startsWith("Quorvex / ")) << service.inhibits[0].toStdString();
    EXPECT_EQ(service.releases, QList<uint>{4242u}) << r.err.toStdString();
    QDBusConnection::disconnectFromBus("screensaver-service");
}

TEST(ScreenSaverEndToEnd, WithoutTheServiceOrABusTheProgramLogsAndRuns) {
    SessionBus bus;
    QString error;
    ASSERT_TRUE(bus.start(&error)) << error.toStdString();
    // The first case has a live bus on which nobody owns the screensaver name, so the request
    // itself fails; the second names a socket that was never created, so the connection fails.
    const struct {
        QString address;
        const char* logged;
    } cases[] = {
        {bus.address, "screensaver: the desktop refused the inhibit request"},
        {"unix:path=" + bus.dir.path() + "/nobus", "screensaver: session bus not reachable"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = runProgram(c.address);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.logged)) << c.address.toStdString() << "\n" << r.err.toStdString();
        // No inhibit was granted, so there must be nothing to give back at quit.
        EXPECT_FALSE(r.err.contains("screensaver: released"));
    }
}

#include "ScreenSaverEndToEndTest.moc"

// A remote control the user left on listens again when the program starts: the built program,
// with "wifiControl" stored on, takes the control port at launch and hears a command sent to it,
// as it does once General's switch is turned on.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QUdpSocket>

#include "TempDataDir.h"
#include "WaitFor.h"

namespace {

quint16 freeUdpPort() {
    QUdpSocket probe;
    if (!probe.bind(QHostAddress::LocalHost, 0)) return 0;
    return probe.localPort();
}

TEST(RemoteControlAtLaunch, AStoredSwitchListensFromTheStart) {
    TempDataDir data;
    QDir().mkpath(data.path());
    {
        QFile f(data.path() + "/settings.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The desktop's input note counts as shown: no dialog waits at the start.
        f.write(R"({"version": 1, "values": {"wasMacNoticeShown": 3, "wifiControl": true}})");
    }
    const quint16 port = freeUdpPort();
    ASSERT_NE(port, 0);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUORVEX_CONTROL_PORT", QString::number(port));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUORVEX_BINARY, {"--data-dir", data.path(), "--audio", "virtual:silence"});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    const auto said = [&](const QByteArray& text) {
        output += program.readAll();
        return output.contains(text);
    };

    // A sanitizer build on a busy machine takes many seconds to start.
    ASSERT_TRUE(waitFor([&] { return said("Udp Echo server started on port " + QByteArray::number(port)); }, 45000))
        << output.toStdString();
    QUdpSocket sender;
    ASSERT_TRUE(sender.bind(QHostAddress::LocalHost, 0));
    ASSERT_EQ(sender.writeDatagram("CMD,SPL,1", QHostAddress::LocalHost, port), 9);
    EXPECT_TRUE(waitFor([&] { return said("**>>CMD,SPL,1 from"); }, 10000)) << output.toStdString();

    program.terminate();
    if (!program.waitForFinished(20000)) program.kill();
    program.waitForFinished();
}

}  // namespace

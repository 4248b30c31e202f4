// The accessory emulator and the platform's accessory sessions: every model, every command
// code, the faults it can be told to make, its gain, and the socket that serves it.
#include <cmath>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/files/TempDataDir.h"
#include "platform/accessory/AccessoryEmulator.h"
#include "platform/accessory/AccessoryManager.h"
#include "platform/accessory/AccessorySession.h"
#include "platform/accessory/AccessorySocket.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "support/WaitFor.h"

using platform::AccessoryEmulator;
using platform::AccessoryStream;
using platform::StreamEvent;

namespace {

// Builds one three-byte command: the start byte 0x0A, the code and the value. Both are cut to a
// byte, so frame(0x40, 0x83) is 0A 40 83.
QByteArray frame(int code, int value) {
    const char f[3] = {0x0A, char(code), char(value)};
    return QByteArray(f, 3);
}

// Collects a session's events and what it read.
struct Host : platform::AccessoryStreamDelegate, platform::AccessoryDelegate {
    std::vector<std::pair<bool, int>> events;  // (input stream, event)
    QByteArray read;
    int disconnects = 0;
    void stream(AccessoryStream* s, StreamEvent e) override {
        events.emplace_back(s->isInput(), int(e));
        if (e == platform::StreamEventHasBytesAvailable) {
            char buf[64];
            // Reads until the stream is empty, because one event may announce more than the 64
            // bytes of the buffer. The check on n ends the loop on an error or end of stream
            // instead of spinning.
            while (s->hasBytesAvailable()) {
                const qint64 n = s->read(buf, sizeof buf);
                if (n <= 0) break;
                read.append(buf, int(n));
            }
        }
    }
    void accessoryDidDisconnect(platform::Accessory*) override { ++disconnects; }
    int count(bool input, int e) const {
        int n = 0;
        // Each comparison adds 0 or 1, so n counts the events that match both the direction and
        // the kind.
        for (const auto& ev : events) n += ev.first == input && ev.second == e;
        return n;
    }
};

}  // namespace

// Runs an emulator and a session in one process on a fake clock. Nothing reaches the host until
// the clock is advanced, even by zero. The session is declared last and so destroyed first, while
// the host its streams use as delegate still exists.
class AccessoryEmulatorTest : public ::testing::Test {
protected:
    void SetUp() override { platform::AccessoryManager::shared().resetForTesting(); }
    void TearDown() override {
        // The session goes before the manager is reset, so that no stream outlives the accessory
        // list it came from.
        session.reset();
        platform::AccessoryManager::shared().resetForTesting();
    }
    // Plugs the model in and opens a session on it with the host as delegate.
    std::shared_ptr<AccessoryEmulator> open(const QString& model) {
        // The order matters: the accessory is plugged in before a session is opened on it, and
        // both streams have their delegate before they open, so no opening event is missed.
        auto e = AccessoryEmulator::create(model);
        e->plugIn();
        e->accessory()->setDelegate(&host);
        session = platform::AccessorySession::open(e->accessory(), AccessoryEmulator::kProtocol);
        EXPECT_TRUE(session);
        // EXPECT_TRUE does not end the test, so this return avoids using a null session below. The
        // emulator is still handed back.
        if (!session) return e;
        for (AccessoryStream* s : {session->inputStream(), session->outputStream()}) {
            s->setDelegate(&host);
            s->scheduleInRunLoop();
            s->open();
        }
        // Advancing by zero delivers what is already due, here the opening events of both streams.
        clock.advance(0.0);
        return e;
    }
    // Needs an open session. Returns what write returned: the bytes taken, 0 when refused or -1 on
    // error. The zero advance then delivers replies that have no delay.
    qint64 send(const QByteArray& bytes) {
        const qint64 n = session->outputStream()->write(bytes.constData(), bytes.size());
        clock.advance(0.0);
        return n;
    }

    TempDataDir data;
    FakeTimerQueue clock;
    Host host;
    std::shared_ptr<platform::AccessorySession> session;
};

TEST_F(AccessoryEmulatorTest, EveryModelAnswersAsItsKind) {
    for (const auto& row : AccessoryEmulator::models()) {
        SCOPED_TRACE(row.model);
        // The loop runs inside a single test, so the fixture is torn down and set up by hand for
        // each model. Only then is the host replaced, when no stream points to it any more.
        TearDown();
        SetUp();
        host = Host();
        auto e = open(row.model);
        EXPECT_EQ(e->info().modelNumber, row.model);
        EXPECT_EQ(e->info().name, row.name);
        EXPECT_FALSE(e->info().serialNumber.isEmpty());
        EXPECT_EQ(host.count(true, platform::StreamEventOpenCompleted), 1);
        EXPECT_EQ(host.count(false, platform::StreamEventHasSpaceAvailable), 1);
        const bool mic = row.kind == AccessoryEmulator::Kind::TestMic ||
                         row.kind == AccessoryEmulator::Kind::Precision || row.kind == AccessoryEmulator::Kind::Preamp;
        // Factors travel as signed bytes: 15 is 0F and -10 is F6, which gives the 0FF6 expected
        // after the model's tag.
        e->setStoredFactors(15, -10);
        // Both queries go in one write, so the emulator has to split them. Kinds that answer
        // neither leave the expected bytes empty, yet both frames are still recorded.
        send(frame(0x70, 0) + frame(19, 0));
        QByteArray expected;
        if (mic) expected += QByteArray(1, char(row.factorTag)) + QByteArray::fromHex("0FF6");
        if (row.kind == AccessoryEmulator::Kind::Interface2) expected += QByteArray::fromHex("0013C8");
        EXPECT_EQ(host.read.toHex(), expected.toHex());
        EXPECT_EQ(e->frames().size(), 2u);
    }
}

TEST_F(AccessoryEmulatorTest, DecodesEveryCommandCode) {
    auto e = open("MW5806");
    // A reference, so each check sees the state as the latest step left it.
    const auto& s = e->state().live;
    // The steps build on each other and cannot be reordered: micGain is still 4 from the first
    // step when code 16 is checked, and code 17 clears the phantom that code 16 set. Code 23 picks
    // the slot that code 24 fills. Codes from 0xC0 index dit, so 0xE4 is entry 36, and the value
    // 0x83 is stored as -125.
    struct Step {
        QByteArray bytes;
        std::function<bool()> check;
    } steps[] = {
        {frame(1, 4), [&] { return s.micGain == 4; }},
        {frame(2, 2), [&] { return s.lineRange == 2; }},
        {frame(3, 1), [&] { return s.outputBalanced == 1; }},
        {frame(4, 1), [&] { return s.inputRoute == 1; }},
        {frame(6, 32), [&] { return s.volumeControl == 0; }},
        {frame(6, 17), [&] { return s.volumeControl == 1; }},
        {frame(6, 2), [&] { return s.levelControl == 2; }},
        {frame(6, 64), [&] { return s.analogMuted; }},
        {frame(7, 1), [&] { return s.leftInputLine == 1; }},
        {frame(9, 0x6C),
         [&] {
             // One byte sets several fields at once: lineRange goes from 2 to 0, and inputRoute
             // and leftInputLine from 1 to 0, while outputBalanced and volumeControl stay at 1.
             return s.stateByte == 0x6C && s.lineRange == 0 && s.outputBalanced == 1 && s.inputRoute == 0 &&
                    s.volumeControl == 1 && s.leftInputLine == 0;
         }},
        {frame(16, 0xBE),
         [&] { return s.micConfig == 0xBE && s.phantom == 1 && s.codec[14] == 230 && s.micGain == 4; }},
        {frame(17, 0), [&] { return s.phantom == 0; }},
        {frame(18, 1), [&] { return s.digitalOut == 1; }},
        {frame(20, 1), [&] { return s.keepAudioOn == 1; }},
        {frame(23, 12) + frame(24, 34), [&] { return s.custom.at(12) == 34; }},
        {frame(0x40, 0x83) + frame(0x60, 0x7D),
         [&] { return e->state().storedLow == -125 && e->state().storedHigh == 125; }},
        {frame(0x9C, 210), [&] { return s.codec[14] == 210; }},
        {frame(0xC1, 5) + frame(0xE4, 6), [&] { return s.dit[1] == 5 && s.dit[36] == 6; }},
        {frame(5, 1) + frame(0x9D, 1), [&] { return e->state().unknownCommands == 2; }},
        // The hardware waits for the next frame start after stray bytes.
        {QByteArray::fromHex("FF01") + frame(2, 1),
         [&] { return s.lineRange == 1 && e->state().strayBytesFromHost == 2; }},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        send(steps[i].bytes);
        EXPECT_TRUE(steps[i].check()) << "step " << i << " " << steps[i].bytes.toHex().toStdString();
    }
}

TEST_F(AccessoryEmulatorTest, SaveStateKeepsDefaultsAcrossPowerUp) {
    auto e = open("MW5806");
    send(frame(9, 0x21) + frame(16, 0xAB) + frame(18, 1));
    // A nonzero value copies the live settings, 0x21 among them, into the stand-alone set.
    send(frame(8, 0xAB));
    // Live is now 0x6C, but a save with 0 leaves the stand-alone byte at 0x21. It still counts as
    // a save, so saveCount reaches 2.
    send(frame(9, 0x6C) + frame(8, 0));  // 0 keeps the saved defaults
    EXPECT_EQ(e->state().standalone.stateByte, 0x21);
    EXPECT_EQ(e->state().lastSaveValue, 0);
    EXPECT_EQ(e->state().saveCount, 2);
    // Powering up again loads live from the stand-alone set: 0x21 returns and the unsaved 0x6C is
    // lost.
    session.reset();
    e->unplug(true);
    e->plugIn();
    EXPECT_EQ(e->state().live.stateByte, 0x21);
    EXPECT_EQ(e->state().live.digitalOut, 1);

    // The first generation gets its stand-alone byte in the save command itself.
    auto first = open("MW5802");
    // Here the value of code 8 is itself the byte to store. It is decoded into the stand-alone
    // fields, and live stays at 0.
    send(frame(8, 0x71));
    EXPECT_EQ(first->state().standalone.stateByte, 0x71);
    EXPECT_EQ(first->state().standalone.inputRoute, 1);
    EXPECT_EQ(first->state().live.stateByte, 0);
}

TEST_F(AccessoryEmulatorTest, RepliesLateSplitOrMerged) {
    auto e = open("MW5814");
    e->setStoredFactors(1, 2);
    e->setReplyDelay(0.5);
    // send advances by zero only, so the reply is still waiting. The half second below makes it
    // due.
    send(frame(0x70, 0));
    EXPECT_TRUE(host.read.isEmpty());
    clock.advance(0.5);
    EXPECT_EQ(host.read.toHex(), "b40102");

    host.read.clear();
    e->setReplyDelay(0.0);
    e->setReplySplit(1, 0.1);
    send(frame(0x70, 0));
    // One byte of the three has come with the zero advance, and the rest follow within the next
    // 0.2 seconds.
    EXPECT_EQ(host.read.size(), 1);
    clock.advance(0.2);
    EXPECT_EQ(host.read.toHex(), "b40102");

    host.read.clear();
    // Events are cleared along with the bytes, so that the count at the end covers the merged
    // delivery alone.
    host.events.clear();
    e->setReplySplit(0);
    e->setMergeReplies(true);
    // Merged replies wait for flushReplies however far the clock moves. Two replies of three bytes
    // and the stray byte then arrive as seven bytes under a single event.
    send(frame(0x70, 0) + frame(0x70, 0));
    e->injectStrayByte(0x99);
    clock.advance(1.0);
    EXPECT_TRUE(host.read.isEmpty());
    e->flushReplies();
    clock.advance(0.0);
    EXPECT_EQ(host.read.toHex(), "b40102b4010299");
    EXPECT_EQ(host.count(true, platform::StreamEventHasBytesAvailable), 1);
}

TEST_F(AccessoryEmulatorTest, RefusedTrickledAndFailedWrites) {
    auto e = open("MW5806");
    AccessoryStream* out = session->outputStream();
    e->setWritesRefused(true);
    EXPECT_FALSE(out->hasSpaceAvailable());
    // A refused write takes nothing, not even the start byte, so the frame sent later starts
    // afresh.
    EXPECT_EQ(send(frame(2, 0)), 0);
    e->setWritesRefused(false);
    // Each write now takes one byte and the caller must offer the rest again: 0A, then 02, then
    // 00. The emulator joins them into the one frame counted below.
    e->setBytesPerWrite(1);
    EXPECT_EQ(send(frame(2, 0)), 1);
    EXPECT_EQ(send(frame(2, 0).mid(1)), 1);
    EXPECT_EQ(send(frame(2, 0).mid(2)), 1);
    ASSERT_EQ(e->frames().size(), 1u);
    e->setWriteError(true);
    EXPECT_EQ(send(frame(2, 1)), -1);
    EXPECT_EQ(host.count(false, platform::StreamEventErrorOccurred), 1);
    // The range is still 0 from the earlier frame, so the failed write did not carry out its
    // command.
    EXPECT_EQ(e->state().live.lineRange, 0);
}

TEST_F(AccessoryEmulatorTest, RefusedOpenAndForeignProtocol) {
    auto e = AccessoryEmulator::create("MW5806");
    e->setOpenRefused(true);
    e->plugIn();
    EXPECT_FALSE(platform::AccessorySession::open(e->accessory(), AccessoryEmulator::kProtocol));
    e->setOpenRefused(false);
    // The refusal can now only come from the protocol name. Neither refused attempt uses up the
    // accessory, as the next open succeeds.
    EXPECT_FALSE(platform::AccessorySession::open(e->accessory(), "com.example.other"));
    // The session is kept in s, because the last check needs it open to be refused a second one.
    auto s = platform::AccessorySession::open(e->accessory(), AccessoryEmulator::kProtocol);
    ASSERT_TRUE(s);
    // One session per accessory.
    EXPECT_FALSE(platform::AccessorySession::open(e->accessory(), AccessoryEmulator::kProtocol));
}

TEST_F(AccessoryEmulatorTest, UnplugReportedEndsTheStreamsAndTellsTheDelegate) {
    auto& manager = platform::AccessoryManager::shared();
    manager.registerForLocalNotifications();
    int connects = 0, disconnects = 0;
    // Declared after the counters its callbacks change, so the observers are removed before the
    // counters go. They are added before open, or the connect would be missed.
    platform::ObserverSet obs;
    obs.add(platform::kAccessoryDidConnectNotification, [&](const platform::Notification&) { ++connects; });
    obs.add(platform::kAccessoryDidDisconnectNotification, [&](const platform::Notification&) { ++disconnects; });
    auto e = open("MW5802");
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(manager.connectedAccessories().size(), 1u);
    // The list, the delegate and the notification change during this call, while the streams
    // report their end only once the clock is advanced.
    e->unplug(true);
    EXPECT_TRUE(manager.connectedAccessories().empty());
    EXPECT_EQ(host.disconnects, 1);
    EXPECT_EQ(disconnects, 1);
    clock.advance(0.0);
    EXPECT_EQ(host.count(true, platform::StreamEventEndEncountered), 1);
    EXPECT_EQ(session->inputStream()->status(), AccessoryStream::Status::AtEnd);
    EXPECT_EQ(session->outputStream()->write("x", 1), -1);

    // Not reported: it only leaves the list.
    session.reset();
    // The session is already gone, so no stream still points to the host. Its disconnect count
    // starts at 0 again, whereas the local disconnects stays at 1.
    host = Host();
    auto quiet = open("MW5806");
    quiet->unplug(false);
    EXPECT_TRUE(manager.connectedAccessories().empty());
    EXPECT_EQ(host.disconnects, 0);
    EXPECT_EQ(disconnects, 1);
}

TEST_F(AccessoryEmulatorTest, GainFollowsTheRanges) {
    auto e = open("MW5806");
    // Turns the linear gain of a channel into decibels: a gain of 0.1 is -20 dB.
    auto db = [](int ch) { return 20.0 * std::log10(platform::accessoryInputGain(ch)); };
    const double stepDb[9] = {0, -4, -7, -10, -14, -17, -20, -24, -30};
    // The two tables combine. The code 1 values 7, 2, 4 and 0 give 0, -10, -20 and -30 dB, and the
    // codec values 210, 220 and 230 add 0, 3 and 6 dB. Step 1 is thus -10 + 6 = -4 dB, and step 5
    // is -20 + 3 = -17 dB.
    const int codec[9] = {210, 230, 220, 210, 230, 220, 210, 230, 210};
    const int cmd1[9] = {7, 2, 2, 2, 4, 4, 4, 0, 0};
    for (int step = 0; step < 9; ++step) {
        send(frame(0x9C, codec[step]) + frame(1, cmd1[step]));
        EXPECT_NEAR(db(0), stepDb[step], 1e-4) << step;
    }
    for (int range = 0; range < 3; ++range) {
        send(frame(2, range));
        // Channel 1 follows the line range, whereas the steps above were measured on channel 0.
        EXPECT_NEAR(db(1), AccessoryEmulator::lineRangeGainDb(range), 1e-4);
    }
    send(frame(7, 1));  // left input as line input
    // The loop left the range at 2, so channel 0 takes that gain as soon as it becomes a line
    // input.
    EXPECT_NEAR(db(0), AccessoryEmulator::lineRangeGainDb(2), 1e-4);
    session.reset();
    e->unplug(true);
    // With no accessory plugged in the signal passes unchanged.
    EXPECT_FLOAT_EQ(platform::accessoryInputGain(0), 1.0f);

    auto mic = open("MW5824");
    // On this model code 1 works as a switch: 1 lowers the gain by 20 dB and 0 restores it.
    send(frame(1, 1));
    EXPECT_NEAR(db(0), -20.0, 1e-4);
    send(frame(1, 0));
    EXPECT_NEAR(db(0), 0.0, 1e-4);
}

TEST_F(AccessoryEmulatorTest, UnknownOptionIsRefused) {
    QString error;
    EXPECT_FALSE(platform::AccessoryManager::shared().startBackend("usb:1", &error));
    EXPECT_FALSE(error.isEmpty());
    // The kind is known here, but the model after the colon is missing.
    EXPECT_FALSE(platform::AccessoryManager::shared().startBackend("emulator:", &error));
    EXPECT_TRUE(platform::AccessoryManager::shared().startBackend("emulator:MW5806", &error));
    // The emulator backend plugs its accessory in during startBackend, so the list is checked
    // without waiting.
    ASSERT_EQ(platform::AccessoryManager::shared().connectedAccessories().size(), 1u);
    EXPECT_EQ(platform::AccessoryManager::shared().connectedAccessories()[0]->modelNumber(), "MW5806");
}

// ---------------------------------------------------------------------------------------
// Served on a socket by another process (here both ends run in this one).

class AccessorySocketTest : public ::testing::Test {
protected:
    // Bytes cross a real socket here and there is no fake clock, so these tests poll with waitFor
    // where the others advance time.
    void SetUp() override { platform::AccessoryManager::shared().resetForTesting(); }
    void TearDown() override {
        session.reset();
        platform::AccessoryManager::shared().resetForTesting();
    }
    QString path() const { return dir.path() + "/acc.sock"; }

    TempDataDir data;
    QTemporaryDir dir;
    Host host;
    std::shared_ptr<platform::AccessorySession> session;
};

TEST_F(AccessorySocketTest, ServesTheEmulatorToAHost) {
    auto emulator = AccessoryEmulator::create("MW5814");
    emulator->setStoredFactors(15, -10);
    platform::AccessoryEmulatorServer server(emulator);
    QString error;
    ASSERT_TRUE(server.listen(path(), &error)) << error.toStdString();
    struct stat st {};
    // lstat does not follow a link, so it is the entry at the path itself that has to be the
    // socket.
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // No permission bits for group or others; the host turns down a socket that has them.
    EXPECT_EQ(st.st_mode & 077, 0u);

    auto& manager = platform::AccessoryManager::shared();
    ASSERT_TRUE(manager.startBackend("socket:" + path(), &error));
    // The host connects and receives the identity line after startBackend has returned, so the
    // accessory appears only later.
    ASSERT_TRUE(waitFor([&] { return !manager.connectedAccessories().empty(); }));
    auto accessory = manager.connectedAccessories()[0];
    EXPECT_EQ(accessory->modelNumber(), "MW5814");
    EXPECT_EQ(accessory->serialNumber(), emulator->info().serialNumber);
    accessory->setDelegate(&host);
    session = platform::AccessorySession::open(accessory, AccessoryEmulator::kProtocol);
    ASSERT_TRUE(session);
    for (AccessoryStream* s : {session->inputStream(), session->outputStream()}) {
        s->setDelegate(&host);
        s->scheduleInRunLoop();
        s->open();
    }
    const QByteArray request = frame(0x70, 0);
    EXPECT_EQ(session->outputStream()->write(request.constData(), 3), 3);
    // A socket may deliver the reply in pieces, so the wait is for all three bytes, not for the
    // first event.
    ASSERT_TRUE(waitFor([&] { return host.read.size() >= 3; }));
    EXPECT_EQ(host.read.toHex(), "b40ff6");
    EXPECT_EQ(emulator->frames().size(), 1u);

    // The serving side goes: the accessory is reported unplugged.
    server.close();
    ASSERT_TRUE(waitFor([&] { return host.disconnects == 1; }));
    EXPECT_TRUE(manager.connectedAccessories().empty());
}

TEST_F(AccessorySocketTest, RefusesUnsafePaths) {
    // The server leaves a file that is not its socket alone.
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    platform::AccessoryEmulatorServer server(AccessoryEmulator::create("MW5802"));
    QString error;
    // The path is taken by an ordinary file, so listen must fail and must not clear the way by
    // deleting it.
    EXPECT_FALSE(server.listen(path(), &error));
    EXPECT_TRUE(QFile::exists(path()));

    // The host connects only to a socket nobody else may open.
    platform::LogCapture log;
    QFile::remove(path());
    ASSERT_TRUE(server.listen(path(), &error));
    ::chmod(QFile::encodeName(path()).constData(), 0666);
    platform::AccessoryManager::shared().startBackend("socket:" + path(), &error);
    // The condition never holds, so this uses up the whole timeout. Without it the empty list
    // would only show that the host had no time to connect.
    waitFor([] { return false; }, 200);
    EXPECT_TRUE(platform::AccessoryManager::shared().connectedAccessories().empty());
    // Shows that the mode of the socket was the reason, not a slow connection.
    EXPECT_TRUE(log.contains("open to other users"));
}

TEST_F(AccessorySocketTest, IdentityLineIsParsedStrictly) {
    platform::AccessoryInfo info;
    const QByteArray good = platform::AccessoryEmulatorServer::helloFor(AccessoryEmulator::create("MW5806")->info());
    // trimmed removes the line ending, as parseHello is given the bare JSON text.
    EXPECT_TRUE(platform::AccessorySocketClient::parseHello(good.trimmed(), &info));
    EXPECT_EQ(info.modelNumber, "MW5806");
    EXPECT_EQ(info.protocolStrings, QStringList{AccessoryEmulator::kProtocol});
    // In turn: nothing, an array instead of an object, a name of the wrong type with the other
    // fields missing, text that is not JSON, and a complete identity whose protocol list holds a
    // number.
    for (const char* bad : {"", "[]", "{\"name\":1}", "not json",
                            "{\"name\":\"a\",\"manufacturer\":\"m\",\"modelNumber\":\"x\",\"serialNumber\":\"s\","
                            "\"firmwareRevision\":\"f\",\"hardwareRevision\":\"h\",\"protocolStrings\":[3]}"})
        EXPECT_FALSE(platform::AccessorySocketClient::parseHello(bad, &info)) << bad;
}

/*
 * Exercises the shared settings store from value conversion up to failed saves, each test under
 * its own TempDataDir. Reads consult stored values before registered defaults, and only stored
 * values reach the JSON settings file. Where saving is timed, a change arms a timer on the
 * FakeTimerQueue, clock.advance makes it due, and the write then runs on a writer thread. Such
 * tests therefore advance the clock first and call waitForWrites second before they look at the
 * file. Later tests hold that writer with a hook, or make its writes fail through the kill point,
 * to check ordering and alerts.
 */
#include <atomic>
#include <cerrno>

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <thread>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"
#include "support/WaitFor.h"
#include "support/files/killpoint/KillPoint.h"
#include "support/files/TempDataDir.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/files/FileNotice.h"
#include "platform/Alert.h"

using platform::Defaults;

// Text is read up to the first character that cannot continue the number, so "12abc" gives 12 and
// "abc" gives 0, while a leading blank or plus sign is accepted. Doubles are cut toward zero, not
// rounded down: -2.9 gives -2.
TEST(Defaults, IntegerValueOfStringsFollowsLeadingNumber) {
    struct Case {
        const char* text;
        long long expected;
    };
    const Case cases[] = {{"42", 42}, {"abc", 0}, {"12abc", 12}, {"-3", -3}, {" 7", 7}, {"", 0}, {"+5x", 5}};
    for (const auto& c : cases) EXPECT_EQ(Defaults::integerValue(QString(c.text)), c.expected) << c.text;
    EXPECT_EQ(Defaults::integerValue(2.9), 2);
    EXPECT_EQ(Defaults::integerValue(-2.9), -2);
}

TEST(Defaults, ReadsOfMissingKeysAndStoredOverDefault) {
    TempDataDir dir;
    auto& d = Defaults::standard();
    EXPECT_EQ(d.integerForKey("nothing"), 0);
    EXPECT_FALSE(d.boolForKey("nothing"));
    EXPECT_EQ(d.doubleForKey("nothing"), 0.0);
    EXPECT_TRUE(d.stringForKey("nothing").isEmpty());
    // Registered values are converted on reading just like stored ones: the string "1" reads as
    // integer 1, and the number 2 as true.
    d.registerDefaults({{"k", 5}, {"extMode", "1"}, {"b", 2}});
    EXPECT_EQ(d.integerForKey("k"), 5);
    EXPECT_EQ(d.integerForKey("extMode"), 1);
    EXPECT_TRUE(d.boolForKey("b"));
    d.setInteger("k", 9);
    // Registering again replaces the default, 5 becoming 6, but the stored 9 still wins on
    // reading. registeredDefault looks past the stored value.
    d.registerDefaults({{"k", 6}});
    EXPECT_EQ(d.integerForKey("k"), 9);
    EXPECT_EQ(d.registeredDefault("k").toInt(), 6);
}

TEST(Defaults, SynchronizeWritesOnlyStoredValuesAndReloads) {
    TempDataDir dir;
    auto& d = Defaults::standard();
    d.registerDefaults({{"registered", 1.5}});
    d.setDouble("stored", 2.25);
    d.setObject("AppleLanguages", QStringList{"en"});
    ASSERT_TRUE(d.synchronize());
    QFile f(platform::settingsFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("registered"));
    // reset empties the store in memory, so the 2.25 read below can only have come from the file.
    // The registered default is gone too, hence 0.0 instead of 1.5.
    d.reset();
    d.open(platform::settingsFilePath());
    EXPECT_DOUBLE_EQ(d.doubleForKey("stored"), 2.25);
    EXPECT_EQ(d.stringArrayForKey("AppleLanguages"), QStringList{"en"});
    EXPECT_EQ(d.doubleForKey("registered"), 0.0);
}

TEST(Defaults, UnreadableFileIsKeptAsideAndStoreStartsEmpty) {
    TempDataDir dir;
    {
        // The enclosing block destroys the QFile, which flushes and closes it before the store
        // opens the same path.
        QFile f(platform::settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{ this is not json");
    }
    // Capturing has to begin before open, which logs the line about the unreadable file.
    platform::LogCapture log;
    auto& d = Defaults::standard();
    d.open(platform::settingsFilePath());
    EXPECT_EQ(d.integerForKey("anything"), 0);
    EXPECT_TRUE(log.contains("unreadable"));
    EXPECT_FALSE(QFile::exists(platform::settingsFilePath()));
    QDir folder(dir.path());
    // The suffix after the dash varies, so the copy is found by pattern. Exactly one match shows
    // that the file was moved once, and its bytes must be unchanged.
    const QStringList kept = folder.entryList({"settings.json.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile k(folder.filePath(kept[0]));
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    EXPECT_EQ(k.readAll(), QByteArray("{ this is not json"));
}

namespace {
// Gives empty text when the file cannot be opened, so a check that a key is absent also passes
// before the first write.
QByteArray settingsText() {
    QFile f(platform::settingsFilePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
}  // namespace

TEST(Defaults, AChangeReachesTheFileWithinASecondInOneWrite) {
    TempDataDir dir;
    FakeTimerQueue clock;
    auto& d = Defaults::standard();
    d.open(platform::settingsFilePath());
    d.setInteger("rangeIndex", 3);
    // The first change starts the delay and the second does not restart it or add a timer, so one
    // timer is pending and it falls due kWriteDelay after the first change.
    clock.advance(0.3);
    d.setBool("fast", true);  // the same write takes it
    EXPECT_FALSE(settingsText().contains("rangeIndex"));
    EXPECT_EQ(clock.pending(), 1);
    clock.advance(Defaults::kWriteDelay);
    d.waitForWrites();
    EXPECT_TRUE(settingsText().contains("rangeIndex"));
    EXPECT_TRUE(settingsText().contains("fast"));

    // A change made on another thread, and a removal, are written the same way.
    std::thread([&d] { d.setString("fromWorker", "yes"); }).join();
    // The worker's change may need the main thread's event loop, so queued events are run before
    // the clock moves.
    QCoreApplication::processEvents();
    d.removeObjectForKey("fast");
    // A full second must cover kWriteDelay, which is the limit in the test's name.
    clock.advance(1.0);
    d.waitForWrites();
    EXPECT_TRUE(settingsText().contains("fromWorker"));
    EXPECT_FALSE(settingsText().contains("fast"));
    EXPECT_EQ(clock.pending(), 0);
}

// The timed write waits for the disk on the writer thread, never on the window's: the main
// thread goes on while the write is held, and the writes and the removal asked for meanwhile land
// after it in their order, so the older state never lands over a newer one and a removed file
// is not brought back.
TEST(Defaults, TheTimedWriteWaitsForTheDiskOffTheMainThread) {
    TempDataDir dir;
    FakeTimerQueue clock;
    auto& d = Defaults::standard();
    d.open(platform::settingsFilePath());
    // Atomic because the hook sets and reads these on the writer thread while the main thread uses
    // them.
    std::atomic<bool> onMain{false}, held{false}, letGo{false};
    d.setBackgroundWriteHookForTesting([&] {
        onMain = platform::isMainThread();
        held = true;
        // Bounded, so that a write on the main thread fails the test rather than hanging it.
        for (int i = 0; i < 5000 && !letGo.load() && !onMain.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    d.setInteger("rangeIndex", 3);
    clock.advance(Defaults::kWriteDelay);
    EXPECT_FALSE(onMain.load()) << "the timed write ran on the main thread";
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    EXPECT_FALSE(settingsText().contains("rangeIndex")) << "held before its write";
    d.setInteger("rangeIndex", 4);
    // synchronize has to queue behind the held write, so it runs on its own thread; called here it
    // would block the thread that must set letGo.
    std::thread saver([&d] { EXPECT_TRUE(d.synchronize()); });
    letGo = true;
    saver.join();
    // The held write carries 3 and the later save 4, so 4 in the file means they landed in order.
    EXPECT_TRUE(settingsText().contains("\"rangeIndex\": 4")) << settingsText().toStdString();

    // letGo must be false again, or the hook would let the next timed write straight through.
    held = letGo = false;
    d.setInteger("fast", 1);
    clock.advance(Defaults::kWriteDelay);
    ASSERT_TRUE(waitFor([&] { return held.load(); }));
    std::thread remover([&d] { d.removePersistentDomain(); });
    letGo = true;
    remover.join();
    d.waitForWrites();
    // A second round lets any timer left over from the change fire, since that late write is what
    // could recreate the file.
    clock.advance(Defaults::kWriteDelay);
    d.waitForWrites();
    EXPECT_FALSE(QFile::exists(platform::settingsFilePath())) << "a waiting write brought the removed file back";
    // The hook refers to locals of this test, so it is taken out before they go.
    d.setBackgroundWriteHookForTesting({});
}

// The store's own saves (the timed one, and the one when the program is left) tell when they
// fail: once until a save works again, and the file stays as it was.
TEST(Defaults, ASaveThatFailsIsToldOnceUntilOneWorks) {
    TempDataDir dir;
    FakeTimerQueue clock;
    platform::RecordingAlertSink alerts;
    // Notice state outlives a test, and an earlier failure could otherwise swallow the first alert
    // counted here.
    platform::FileNotice::resetForTesting();
    auto& d = Defaults::standard();
    d.open(platform::settingsFilePath());
    d.setInteger("rangeIndex", 1);
    ASSERT_TRUE(d.synchronize());
    const QByteArray saved = settingsText();

    quorvexKillPointArm("settings.json", 2, ENOSPC);  // the first write of each save
    d.setInteger("rangeIndex", 2);
    clock.advance(Defaults::kWriteDelay);
    d.waitForWrites();
    ASSERT_EQ(alerts.countTitled("Settings Not Saved"), 1);
    EXPECT_TRUE(alerts.last()->message.contains(platform::settingsFilePath()));
    EXPECT_TRUE(alerts.last()->message.contains("No space left on device"));
    EXPECT_EQ(settingsText(), saved);
    quorvexKillPointArm("settings.json", 2, ENOSPC);
    // Still the same run of failures: the caller gets false, but the alert count stays at 1.
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(alerts.countTitled("Settings Not Saved"), 1) << "told once";

    quorvexKillPointDisarm();
    // A save that works ends the run of failures, so the EIO failure after it raises the count
    // from 1 to 2.
    EXPECT_TRUE(d.synchronize());
    quorvexKillPointArm("settings.json", 2, EIO);
    EXPECT_FALSE(d.synchronize());
    quorvexKillPointDisarm();
    EXPECT_EQ(alerts.countTitled("Settings Not Saved"), 2) << "a new failure after a save that worked";
    EXPECT_TRUE(alerts.last()->message.contains("Input/output error"));
}

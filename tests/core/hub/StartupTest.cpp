/*
 * Runs the start-up routine against a fake clock, recorded alerts and a fresh data folder, and
 * checks what it leaves behind. The routine registers the tablet defaults, creates the shared
 * objects and schedules delayed work, which fires only when a test advances the clock. Its results
 * sit in process-wide variables, so a test that needs a second launch resets them first; otherwise
 * the once-only guard turns the call into nothing. Delegate events then flush the settings and
 * save the calibration store. The older start-up pair is tried before and after the routine,
 * because both must end up sharing one driver and one store.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "StartupFixture.h"
#include "audio/calibration/Calibrations.h"
#include "app/SPLAppDelegate.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/ProgramOptions.h"
#include "platform/ui/DeviceOrientation.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "generator/GeneratorState.h"
#include "app/GeneratorPanelStartUp.h"

using platform::Defaults;

TEST_F(StartupFixture, RunsOnceEvenWhenAskedAgainWhileRunningAndAfter) {
    int listBuilds = 0;
    int startupDoneInside = -1;
    // Called from inside the routine, this asks for start-up again at the worst moment. Without a
    // guard the two would call each other without end.
    GeneratorPanelStartUp::onInputSourceList() = [&] {
        ++listBuilds;
        startupDoneInside = startupDone;
        GeneratorPanelStartUp::initAppDelegateCommonCode();  // the root screen's first load, mid-way
    };
    GeneratorPanel::setAppDefaults();
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    GeneratorPanel* panel = sharedGeneratorPanel;
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    EXPECT_EQ(listBuilds, 1);
    // The done flag is still 0 at this point, so it cannot be what stops the nested call; the
    // guard has to take effect earlier.
    EXPECT_EQ(startupDoneInside, 0);
    EXPECT_EQ(startupDone, 1);
    EXPECT_EQ(sharedGeneratorPanel, panel);
    EXPECT_EQ(isIPad, 1);
    // The desktop notice and the calibration-file fetch are each scheduled once.
    EXPECT_EQ(clock.pendingAt(3.0), 1);
    EXPECT_EQ(clock.pendingAt(5.0), 1);

    // 2.9 s is just short of the 3 s timer and 3.1 s just past it. The further 10 s show that it
    // does not repeat.
    clock.advance(2.9);
    EXPECT_EQ(alerts.alerts.size(), 0u);
    clock.advance(0.2);
    EXPECT_EQ(alerts.countTitled("Selecting the Input Source"), 1);
    clock.advance(10.0);
    EXPECT_EQ(alerts.countTitled("Selecting the Input Source"), 1);
    EXPECT_EQ(Defaults::standard().integerForKey("wasMacNoticeShown"), 1);
}

TEST_F(StartupFixture, TabletValuesRegisteredAtStartUp) {
    GeneratorPanel::setAppDefaults();
    EXPECT_EQ(Defaults::standard().integerForKey("rangeIndex"), 2);  // idiom not yet known
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    // Start-up sets isIPad and registers once more. As nothing was stored for these keys, the
    // tablet values show through at once.
    EXPECT_EQ(Defaults::standard().integerForKey("rangeIndex"), 7);
    EXPECT_EQ(Defaults::standard().integerForKey("rangeKnobIndex"), 9);
}

TEST_F(StartupFixture, DesktopNoticeOnFirstThreeLaunchesOnly) {
    std::vector<long long> counts;
    std::vector<int> shown;
    int opened = 0;
    // The data folder outlives each relaunch, so the stored counter carries over: 1, 2, 3, and
    // then it stays at 3 with no further alert.
    for (int launch = 0; launch < 5; ++launch) {
        relaunch();
        // A sound panel to open, whatever this machine has installed.
        GeneratorPanel::hooks().openSoundSettings = [&] { ++opened; };
        // The sink keeps the alerts of earlier launches, so only the difference belongs to this
        // one.
        const size_t before = alerts.alerts.size();
        clock.advance(3.0);
        counts.push_back(Defaults::standard().integerForKey("wasMacNoticeShown"));
        shown.push_back(int(alerts.alerts.size() - before));
    }
    EXPECT_EQ(counts, (std::vector<long long>{1, 2, 3, 3, 3}));
    EXPECT_EQ(shown, (std::vector<int>{1, 1, 1, 0, 0}));
    auto alert = alerts.alerts.front();
    EXPECT_EQ(alert->message, "Use the desktop's sound settings to select your audio input and output devices.");
    ASSERT_EQ(alert->actions.size(), 2u);
    EXPECT_EQ(alert->actions[0].style, platform::AlertAction::Style::Cancel);
    EXPECT_TRUE(alert->tap(alert->actions[1].title));
    EXPECT_EQ(opened, 1);
    // The hook holds a reference to the local `opened`, so it is emptied before that variable goes
    // away.
    GeneratorPanel::hooks().openSoundSettings = {};
}

// Asked for by name, the virtual device takes nothing from the desktop's sound settings.
TEST_F(StartupFixture, NoSoundSettingsNoticeOnTheVirtualDeviceAskedFor) {
    platform::ProgramOptions::current().audio = "virtual:noise";
    relaunch();
    clock.advance(3.5);
    EXPECT_EQ(alerts.countTitled("Selecting the Input Source"), 0);
    // A notice that is held back is not counted, so all three showings are still left for a later
    // launch.
    EXPECT_EQ(Defaults::standard().integerForKey("wasMacNoticeShown"), 0);
    // The options are process-wide; a name left here would silence the notice in later tests too.
    platform::ProgramOptions::current().audio.clear();
}

TEST_F(StartupFixture, ForceEnglishSetsOrRemovesTheLanguageList) {
    struct Case {
        QVariant stored;
        bool english;
    };
    // Only the 1 forces English. 0, text that reads as 0, and an empty value all remove the list,
    // even though German and French were stored just before.
    const Case cases[] = {{1, true}, {0, false}, {"abc", false}, {QVariant(), false}};
    for (const auto& c : cases) {
        // Without the reset, the second and later rows would find start-up already done and test
        // nothing.
        resetProcess();
        auto& d = Defaults::standard();
        d.setObject("AppleLanguages", QStringList{"de", "fr"});
        d.setObject("forceEnglish", c.stored);
        GeneratorPanelStartUp::initAppDelegateCommonCode();
        if (c.english)
            EXPECT_EQ(d.stringArrayForKey("AppleLanguages"), QStringList{"en"});
        else
            EXPECT_FALSE(d.hasStoredValue("AppleLanguages")) << c.stored.toString().toStdString();
        // The store was flushed by start-up.
        d.waitForWrites();
        // Read from disk rather than from the store, to prove that the change has left memory.
        QFile f(platform::settingsFilePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().contains("\"en\""), c.english);
    }
}

TEST_F(StartupFixture, ResignFlushesBeforePostingAndSurvivesWithoutAStore) {
    SPLAppDelegate delegate;
    Defaults::standard().setInteger("marker", 42);
    bool flushedBeforePost = false;
    platform::ObserverSet obs;
    // The observer opens the file while the notification is being posted, so the marker is found
    // only if the flush came first.
    obs.add("applicationWillResignActive", [&](const platform::Notification&) {
        QFile f(platform::settingsFilePath());
        flushedBeforePost = f.open(QIODevice::ReadOnly) && f.readAll().contains("marker");
    });
    // With no store, none of the three delegate events may fail or write a calibration file.
    calibrationsStore = nullptr;
    delegate.willResignActive();
    EXPECT_TRUE(flushedBeforePost);
    delegate.didEnterBackground();
    delegate.willTerminate();
    EXPECT_FALSE(QFile::exists(dir.documents() + "/public/calibration/calibrations.txt"));
}

TEST_F(StartupFixture, WatchRequest) {
    SPLAppDelegate delegate;
    int replies = 0;
    QVariantMap got;
    delegate.handleWatchKitExtensionRequest({{"request", "SPL"}}, [&](const QVariantMap& r) {
        ++replies;
        got = r;
    });
    // An unknown request gets no reply at all, not even an empty one, so the count stays at 1.
    delegate.handleWatchKitExtensionRequest({{"request", "other"}}, [&](const QVariantMap&) { ++replies; });
    EXPECT_EQ(replies, 1);
    EXPECT_EQ(got.value("response").toString(), "103.0dB");
    EXPECT_EQ(got.value("max").toString(), "106dB");
    EXPECT_EQ(got.value("min").toString(), "LMin:   0dB");
    EXPECT_EQ(got.value("l50").toString(), "L50:   0dB");
    EXPECT_EQ(got.value("time").toString(), "Elapsed: 00:00:00");
    EXPECT_EQ(got.value("color").toInt(), 0);
    // 3723 = 1 * 3600 + 2 * 60 + 3.
    EXPECT_EQ(GeneratorPanel::secondsToFullTimeField(3723), "01:02:03");
}

TEST_F(StartupFixture, BackgroundFlagFollowsThePlatformNotifications) {
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(platform::kApplicationDidEnterBackgroundNotification);
    // Read directly after the post with no event loop between, so the flag has to change during
    // the post itself.
    EXPECT_TRUE(GeneratorPanel::appIsInBackground());
    center.post(platform::kApplicationWillEnterForegroundNotification);
    EXPECT_FALSE(GeneratorPanel::appIsInBackground());
}

TEST_F(StartupFixture, UnreadableArchiveIsKeptAsideAndTheFirstResignWritesANewOne) {
    const QString archive = dir.documents() + "/public/calibration/calibrations.txt";
    QDir().mkpath(QFileInfo(archive).absolutePath());
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x01\x02 not an archive");
    }
    platform::LogCapture log;
    GeneratorPanel::setAppDefaults();
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    EXPECT_EQ(startupDone, 1);
    // A bad archive must not leave the pointer null: start-up goes on with a usable store.
    ASSERT_NE(calibrationsStore, nullptr);
    const QStringList kept = QDir(QFileInfo(archive).absolutePath()).entryList({"calibrations.txt.unreadable-*"});
    ASSERT_EQ(kept.size(), 1);

    SPLAppDelegate delegate;
    delegate.willResignActive();
    // The damaged file was moved aside, so this one at the old path is newly written by the
    // resign.
    EXPECT_TRUE(QFile::exists(archive));
    QFile k(QFileInfo(archive).absolutePath() + "/" + kept[0]);
    ASSERT_TRUE(k.open(QIODevice::ReadOnly));
    // The copy keeps the original bytes, so nothing is lost by starting afresh.
    EXPECT_EQ(k.readAll(), QByteArray("\x01\x02 not an archive"));
}

TEST_F(StartupFixture, MissingArchiveGivesAnEmptyStoreSavedOnResign) {
    platform::LogCapture log;
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    ASSERT_NE(calibrationsStore, nullptr);
    EXPECT_TRUE(log.contains("^cal file does not exist: "));
    Calibrations* store = calibrationsStore;
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    // The same pointer: a second call must not swap the store and drop changes that are not saved
    // yet.
    EXPECT_EQ(calibrationsStore, store);
    SPLAppDelegate().willResignActive();
    EXPECT_TRUE(QFile::exists(Calibrations::calibrationsFilepath()));
}

TEST_F(StartupFixture, TheOlderStartUpPairDoesItsWorkAndStandsAsideForTheRoutine) {
    Defaults::standard().setInteger("micRange", 1);
    // Set to 1 so that the delayed step can be seen putting it back to 0.
    genDualChannel = 1;
    GeneratorPanelStartUp::startApp();
    ASSERT_NE(sharedGeneratorPanel, nullptr);
    ASSERT_NE(calibrationsStore, nullptr);  // the settings are loaded at once
    EXPECT_EQ(accessoryDriver, nullptr);    // the rest comes 1.5 s later
    EXPECT_EQ(clock.pendingAt(1.5), 1);
    clock.advance(1.5);
    ASSERT_NE(accessoryDriver, nullptr);
    EXPECT_EQ(currentMicRange.load(), 1);
    EXPECT_EQ(genDualChannel.load(), 0);
    // The notice is timed from the delayed step, not from the launch: 1.5 + 3.0 = 4.5 s.
    EXPECT_EQ(clock.pendingAt(4.5), 1);
    clock.advance(3.0);
    EXPECT_EQ(alerts.countTitled("Selecting the Input Source"), 1);

    // The routine after it keeps the one driver and store.
    Ploverbox* driver = accessoryDriver;
    GeneratorPanelStartUp::initAppDelegateCommonCode();
    EXPECT_EQ(startupDone, 1);
    EXPECT_EQ(accessoryDriver, driver);
    // Once the routine ran, the older pair does nothing: no second load over unsaved changes.
    Calibrations* store = calibrationsStore;
    platform::LogCapture log;
    // An equal count afterwards proves that neither call scheduled new work.
    const int before = clock.pending();
    GeneratorPanelStartUp::startApp();
    GeneratorPanelStartUp::doStartupAppWork();
    EXPECT_EQ(calibrationsStore, store);
    EXPECT_EQ(accessoryDriver, driver);
    EXPECT_EQ(clock.pending(), before);
    EXPECT_TRUE(log.contains("startApp: start-up already done"));

    // The delegate's own startApp is the routine itself.
    resetProcess();
    SPLAppDelegate::startApp();
    EXPECT_EQ(startupDone, 1);
    // Present without advancing the clock, whereas the older pair needed 1.5 s to create it.
    EXPECT_NE(accessoryDriver, nullptr);
}

TEST_F(StartupFixture, AfterStartUpTheWindowsAspectIsTheDevicesOrientation) {
    platform::Window window;
    window.show();
    std::vector<int> posted;
    platform::ObserverSet obs;
    obs.add(platform::kDeviceOrientationDidChangeNotification,
            [&](const platform::Notification& n) { posted.push_back(n.userInfo.value("orientation").toInt()); });
    window.resize(600, 900);  // before start-up nobody asked for the notices
    EXPECT_TRUE(posted.empty());
    // Leaves the window in landscape, so that the first resize after start-up is a real change.
    window.resize(1024, 768);

    GeneratorPanelStartUp::initAppDelegateCommonCode();
    ASSERT_TRUE(platform::DeviceOrientation::isGeneratingDeviceOrientationNotifications());
    window.resize(600, 900);
    window.resize(700, 1000);  // still portrait: no notice
    window.resize(1100, 700);
    // 600 x 900 is portrait and posts 1, 700 x 1000 changes nothing, and 1100 x 700 is landscape
    // and posts 3.
    EXPECT_EQ(posted, (std::vector<int>{1, 3}));
    resetProcess();
    EXPECT_FALSE(platform::DeviceOrientation::isGeneratingDeviceOrientationNotifications());
}

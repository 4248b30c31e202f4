// The general settings page: every control's key and mirror variable, the cloud status, the
// iCloud switch without a sign-in, the remote-control switch and its server, temporary-file
// removal that never leaves its own folders, and Reset.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <QScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include "support/files/TempDataDir.h"
#include "audio/calibration/Calibrations.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/calibration/CalibrationState.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorState.h"
#include "link/servers/ControlServer.h"
#include "platform/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/PlatformState.h"
#include "platform/desktop/SecretStore.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/ui/Window.h"
#include "settings/GeneralViewController.h"
#include "settings/PlotColorPickerVC.h"
#include "settings/ProjectVC.h"
#include "settings/info/GeneralInfoVC.h"

namespace {

// Works the general settings page through its controls and checks the results in the defaults
// store, the mirror variables, the control server's port and the files on disk. A test sets stored
// values and globals first, then opens the page from the host, because the page reads its starting
// state from them. Alerts are recorded, so a test answers a question by tapping a button on the
// last one. The mirror variables, the server and the secret store are process-wide: the fixture
// resets shared state around each test, and the Reset test removes the secret store it installs.
platform::Defaults& store() { return platform::Defaults::standard(); }

// Stands in for the password service: reads find nothing, writes report success without keeping
// anything, and removals are noted by key. The fields have no lock, so a test reads them only
// after waiting for pending removals.
class RemovingSecretStore : public platform::SecretStore {
public:
    std::optional<QString> readSecret(const QString&) override { return std::nullopt; }
    bool writeSecret(const QString&, const QString&) override { return true; }
    bool removeSecret(const QString& key) override {
        removed.insert(key);
        // Once true it stays true, so a single removal on the main thread is enough to fail the
        // test.
        onMainThread = onMainThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        return true;
    }
    std::set<QString> removed;
    bool onMainThread = false;  // the service may keep its caller waiting for a minute
};

class GeneralViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogEcho(false);
        // Qt then answers with test locations for the standard folders, which keeps the user's own
        // settings and data out of reach.
        QStandardPaths::setTestModeEnabled(true);
        // Fallbacks that hold while nothing is stored. The Reset test relies on them: both keys
        // must read 1 again once their stored 0 is gone.
        store().registerDefaults({{"globalHighContrast", 1}, {"distanceUnits", 1}});
        resetSharedState();
        platform::resetPlatformState();
        host.loadViewIfNeeded();
    }
    void TearDown() override {
        // The host, a fixture member, is destroyed only after TearDown, so the server stops while
        // the controllers still exist. It also gives up its port before the next test.
        ControlServer::setControlServerEnabled(false);
        qunsetenv("QUORVEX_CONTROL_PORT");
        resetSharedState();
        platform::resetPlatformState();
    }
    GeneralViewController* open() {
        auto* page = new GeneralViewController(&host);
        host.presentViewController(page, false);
        return page;
    }
    TempDataDir dir;
    platform::RecordingAlertSink alerts;
    platform::ViewController host;
};

TEST_F(GeneralViewControllerTest, CloudStatusAndCaption) {
    // Bit 16 does not change the wording: 1 and 17 read alike, as do 3 and 19, and 11 and 27.
    // Without bit 1 the answer is "none", as for 2 and 4, except that 0 means local storage only.
    struct Case {
        int bits;
        const char* text;
    } cases[] = {{0, "local storage only"},
                 {1, "data and image files"},
                 {17, "data and image files"},
                 {3, "data, image, and audio files"},
                 {19, "data, image, and audio files"},
                 {11, "bin, data, image, and audio files"},
                 {27, "bin, data, image, and audio files"},
                 {2, "none"},
                 {4, "none"}};
    for (const Case& c : cases) EXPECT_EQ(GeneralViewController::cloudStatusText(c.bits), c.text) << c.bits;
    // iCloud wins when its mode is on. Otherwise 17, which has bit 16, names Dropbox, and 3, which
    // lacks it, gets the neutral caption.
    EXPECT_EQ(GeneralViewController::cloudCaption(1, 0), "Copy to iCloud:");
    EXPECT_EQ(GeneralViewController::cloudCaption(0, 17), "Copy to Dropbox:");
    EXPECT_EQ(GeneralViewController::cloudCaption(0, 3), "Cloud storage:");

    // Both are set on purpose: 19 has bit 16, yet the caption must name iCloud.
    iCloudStorageMode = 1;
    dropboxModeBits = 19;
    auto* page = open();
    EXPECT_EQ(page->copyToDropboxLabel->text(), "Copy to iCloud:");
    EXPECT_EQ(page->fileSystemLabel->text(), "data, image, and audio files");
}

TEST_F(GeneralViewControllerTest, EveryControlWritesItsKeyAndVariableAtOnce) {
    auto* page = open();
    // One row is one click, with the value expected under the key and in the mirror variable. The
    // variable is read through a function because the mirrors have different types.
    struct Case {
        const char* name;
        std::function<void()> act;
        const char* key;
        QVariant stored;
        std::function<long long()> variable;
        long long expected;
    };
    // Order matters, since all rows act on one page: the first contrast click stores 33 and the
    // second 0, and feet comes before metres because 1 is the registered unit. The file extension
    // has no variable checked here, so its rows return a constant 0.
    const Case cases[] = {
        {"contrast on", [&] { page->highContrastSwitch->click(); }, "globalHighContrast", 33,
         [] { return highContrastMode.load(); }, 33},
        {"contrast off", [&] { page->highContrastSwitch->click(); }, "globalHighContrast", 0,
         [] { return highContrastMode.load(); }, 0},
        {"private files", [&] { page->securitySwitch->click(); }, "highSecurityMode", true,
         [] { return highSecurityEnabled.load(); }, 1},
        {"iso dates", [&] { page->isoDateSwitch->click(); }, "isoDateFormat", true,
         [] { return isoDatesEnabled.load(); }, 1},
        {"feet", [&] { page->distanceUnitsControl->segment(0)->click(); }, "distanceUnits", 0,
         [] { return distanceUnitsSetting.load(); }, 0},
        {"metres", [&] { page->distanceUnitsControl->segment(1)->click(); }, "distanceUnits", 1,
         [] { return distanceUnitsSetting.load(); }, 1},
        {"landscape", [&] { page->forceLandscapeSwitch->click(); }, "forceLandscape", 1,
         [] { return forceLandscapeSetting.load(); }, 1},
        {"news", [&] { page->blockNotificationsSwitch->click(); }, "DefaultBlockNewsNotifications", true,
         [] { return newsNoticesBlocked.load(); }, 1},
        {"xls", [&] { page->dataFileExtensionControl->segment(1)->click(); }, "DataFileExtension", ".xls",
         [] { return 0LL; }, 0},
        {"txt", [&] { page->dataFileExtensionControl->segment(0)->click(); }, "DataFileExtension", ".txt",
         [] { return 0LL; }, 0},
    };
    for (const Case& c : cases) {
        c.act();
        // Compared as text, which still tells a stored true ("true") from a stored 1 ("1").
        EXPECT_EQ(store().objectForKey(c.key).toString(), c.stored.toString()) << c.name;
        EXPECT_EQ(c.variable(), c.expected) << c.name;
    }

    // Turning English on also writes the language list and warns that a restart is needed. Turning
    // it off stores 0 but removes the list altogether, so the system's own language order applies
    // again.
    page->forceEnglishSwitch->click();
    EXPECT_EQ(store().integerForKey("forceEnglish"), 1);
    EXPECT_EQ(store().stringArrayForKey("AppleLanguages"), QStringList{"en"});
    EXPECT_EQ(alerts.countTitled("Restart Required"), 1);
    page->forceEnglishSwitch->click();
    EXPECT_EQ(store().integerForKey("forceEnglish"), 0);
    EXPECT_FALSE(store().hasStoredValue("AppleLanguages"));
}

TEST_F(GeneralViewControllerTest, StoredExtensionAndServerStateAreShown) {
    // Stored before the page opens, since the control is filled from it; ".xls" is segment 1.
    store().setString("DataFileExtension", ".xls");
    store().setBool("wifiControl", true);
    wifiControlEnabled = true;
    auto* page = open();
    EXPECT_EQ(page->dataFileExtensionControl->selectedSegmentIndex(), 1);
    // The stored switch alone runs no server, so the switch shows off.
    EXPECT_FALSE(page->wifiControlSwitch->isChecked());
}

TEST_F(GeneralViewControllerTest, ICloudSwitchNeedsASignIn) {
    // Signed out: the switch goes back off and the old values are written again.
    store().setString(platform::UbiquityContainer::kFolderKey, "");
    // Only the variable is set, so the 17 found under the key below shows that the page wrote the
    // old value back after the refused switch.
    dropboxModeBits = 17;
    auto* page = open();
    page->useiCloudSwitch->click();
    EXPECT_FALSE(page->useiCloudSwitch->isChecked());
    EXPECT_EQ(alerts.countTitled("iCloud Not Configured"), 1);
    EXPECT_EQ(store().integerForKey("iCloudMode"), 0);
    EXPECT_EQ(store().integerForKey("dropboxMode"), 17);
    EXPECT_EQ(iCloudStorageMode.load(), 0);

    // Signed in.
    store().setString(platform::UbiquityContainer::kFolderKey, dir.file("cloud"));
    // With a folder set, the same click succeeds: iCloud mode becomes 1 and the Dropbox bits
    // change from 17 to 3, dropping bit 16 and adding bit 2.
    page->useiCloudSwitch->click();
    EXPECT_TRUE(page->useiCloudSwitch->isChecked());
    EXPECT_EQ(store().integerForKey("iCloudMode"), 1);
    EXPECT_EQ(store().integerForKey("dropboxMode"), 3);
    EXPECT_EQ(dropboxModeBits.load(), 3);
    EXPECT_EQ(page->copyToDropboxLabel->text(), "Copy to iCloud:");
    page->useiCloudSwitch->click();
    EXPECT_EQ(store().integerForKey("iCloudMode"), 0);
    // Switching off stores 0; the 17 from before iCloud was turned on does not come back.
    EXPECT_EQ(store().integerForKey("dropboxMode"), 0);
}

TEST_F(GeneralViewControllerTest, RemoteControlSwitchOpensAndClosesThePort) {
    quint16 port = 0;
    {
        // Binding to port 0 lets the system choose a free port. The inner scope closes the socket,
        // so the server can bind that number later.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::Any, 0));
        port = probe.localPort();
    }
    // Set before the page opens, because the caption is checked against this port.
    qputenv("QUORVEX_CONTROL_PORT", QByteArray::number(port));
    auto* page = open();
    // The switch's caption names the port in use.
    const QString caption = QStringLiteral("Remote control (UDP port %1)").arg(port);
    bool named = false;
    // The caption is looked for by its text among all the page's labels.
    for (auto* l : page->findChildren<QLabel*>()) named |= l->text() == caption;
    EXPECT_TRUE(named) << caption.toStdString();
    // Tries to bind the port itself. The socket is local, so a successful try releases the port on
    // return and does not disturb the next step.
    auto portFree = [port] {
        QUdpSocket s;
        return s.bind(QHostAddress::Any, port);
    };

    // Off with no server: nothing happens.
    page->wifiControlSwitch->setChecked(false);
    // Setting a switch to the state it already has sends no signal, so the handler is called
    // directly.
    page->wifiControlChanged();
    EXPECT_EQ(ControlServer::controlServerInstance(), nullptr);

    page->wifiControlSwitch->click();
    ControlServer* server = ControlServer::controlServerInstance();
    ASSERT_NE(server, nullptr);
    // The server remembers the page that started it, which matters below when that page is
    // deleted.
    EXPECT_EQ(server->hostVC(), page);
    EXPECT_TRUE(store().boolForKey("wifiControl"));
    EXPECT_FALSE(portFree());
    // On again: still the one server.
    page->wifiControlChanged();
    EXPECT_EQ(ControlServer::controlServerInstance(), server);

    // A later visit shows it on; the page that made it may go first.
    page->doneButtonPressed();
    // The server must outlive its page: it keeps running and its host pointer turns null instead
    // of dangling.
    delete page;
    EXPECT_EQ(server->hostVC(), nullptr);
    auto* again = open();
    // A new page takes the switch from the running server, so it can stop a server that an earlier
    // page started.
    EXPECT_TRUE(again->wifiControlSwitch->isChecked());
    again->wifiControlSwitch->click();
    EXPECT_EQ(ControlServer::controlServerInstance(), nullptr);
    EXPECT_FALSE(store().boolForKey("wifiControl"));
    EXPECT_TRUE(portFree());

    // A taken port: the switch and the key fall back to off, with the reason.
    QUdpSocket squatter;
    // Holds the port until the test ends, so the server cannot start on the next click.
    ASSERT_TRUE(squatter.bind(QHostAddress::Any, port));
    again->wifiControlSwitch->click();
    EXPECT_FALSE(again->wifiControlSwitch->isChecked());
    EXPECT_FALSE(store().boolForKey("wifiControl"));
    EXPECT_EQ(alerts.countTitled("Remote Control Not Started"), 1);
}

TEST_F(GeneralViewControllerTest, TemporaryFilesGoButNothingOutsideTheirFolders) {
    const QStringList folders = GeneralViewController::temporaryFolders();
    ASSERT_EQ(folders.size(), 2);
    // The system's temporary folder is shared with other programs, so it must not itself be on the
    // list to be emptied.
    EXPECT_FALSE(folders.contains(QDir::tempPath()));
    const QString outside = dir.file("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QFile sentinel(outside + "/keep.txt");
    ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();
    // Each folder gets a file and a link at the top and the same one level down. Both links lead
    // to the outside folder, so a removal that followed either of them would delete keep.txt.
    for (const QString& folder : folders) {
        ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
        QFile a(folder + "/a.tmp"), b(folder + "/sub/b.tmp");
        ASSERT_TRUE(a.open(QIODevice::WriteOnly) && b.open(QIODevice::WriteOnly));
        ASSERT_TRUE(QFile::link(outside, folder + "/link"));
        ASSERT_TRUE(QFile::link(outside, folder + "/sub/innerlink"));
    }

    auto* page = open();
    // This only asks; the files go when "Delete" is tapped on the recorded alert.
    page->removeAllTmpData();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Remove temporary files?");
    EXPECT_TRUE(alerts.last()->tap("Delete"));

    for (const QString& folder : folders)
        EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            << folder.toStdString();
    EXPECT_TRUE(QFile::exists(outside + "/keep.txt"));
    // A second run on the emptied folders returns 0.
    EXPECT_EQ(GeneralViewController::clearTmpDirectory(), 0);
}

TEST_F(GeneralViewControllerTest, ResetDeletesOnlyOwnSettingsCalibrationsAndPasswords) {
    auto calibrations = Calibrations::initWithFile();
    calibrationsStore = calibrations.get();
    calibrations->addCalibrationForChannel(0, 0);
    ASSERT_FALSE(calibrations->calibs.empty());
    // A copy, not a reference: Reset changes the list, and a reference into it could dangle before
    // the search below.
    const auto added = calibrations->calibs.back();
    ASSERT_TRUE(calibrations->saveCalibrations());
    RemovingSecretStore secrets;
    platform::SecretStore::setStandard(&secrets);
    const QString neighbour = dir.file("other.json");
    QFile other(neighbour);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();

    // Both differ from the registered 1, so reading 1 after Reset proves that the stored values
    // are gone.
    store().setInteger("globalHighContrast", 0);
    store().setInteger("distanceUnits", 0);
    // The generator as the user left it: balanced output, SMPTE pink off.
    const QVariantMap registered = GeneratorPanel::appDefaultsDictionary();
    // Taken from the program's own defaults, so the values expected at the end follow that table
    // and are not repeated here.
    store().registerDefaults({{"outputMode", registered["outputMode"]}, {"smptePink", registered["smptePink"]}});
    store().setInteger("outputMode", OutputModeBalanced);
    store().setInteger("smptePink", 0);
    ASSERT_TRUE(store().synchronize());
    // Brings the balanced mode into memory as well. Without it the save at the end could not show
    // whether Reset also renewed the state in memory.
    GeneratorState::loadFromDefaults();
    ASSERT_EQ(genOutputMode.load(), OutputModeBalanced);
    // Set by hand to match the stored 0, so the later check can tell that Reset leaves the running
    // display alone although the key reads 1 again.
    highContrastMode = 0;
    auto* page = open();
    page->resetAllSettings();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "Delete All Settings?");
    EXPECT_TRUE(alerts.last()->tap("Delete"));

    EXPECT_EQ(store().integerForKey("globalHighContrast"), 1);
    EXPECT_EQ(store().integerForKey("distanceUnits"), 1);
    EXPECT_FALSE(QFile::exists(platform::settingsFilePath()));
    EXPECT_TRUE(QFile::exists(neighbour));
    // Only the current route's fresh calibration is made again.
    EXPECT_EQ(std::find(calibrations->calibs.begin(), calibrations->calibs.end(), added), calibrations->calibs.end());
    // The removals run on another thread. Waiting here makes sure that they have finished before
    // the set and the flag are read.
    platform::SecretStore::waitForPendingForTesting();
    EXPECT_EQ(secrets.removed, (std::set<QString>{"UserPasswordDefault", "RemoteLoggingPassword"}));
    EXPECT_FALSE(secrets.onMainThread);
    EXPECT_EQ(highContrastMode.load(), 0);  // until the next start
    // The quit saves the generator's state from memory: the defaults, not what was reset.
    GeneratorState::saveToDefaults();
    ASSERT_TRUE(store().synchronize());
    // Reads the settings back from disk, so the checks see what a next start would load and not
    // what is left in memory.
    store().open(platform::settingsFilePath());
    EXPECT_EQ(store().integerForKey("outputMode"), registered["outputMode"].toInt());
    EXPECT_EQ(store().integerForKey("smptePink"), registered["smptePink"].toInt());
    // Guards the test itself: if balanced were the registered mode, the checks above would pass
    // even when Reset had missed the generator.
    EXPECT_NE(registered["outputMode"].toInt(), OutputModeBalanced);

    // The double lives on this test's stack, so it is taken out before it is destroyed.
    platform::SecretStore::setStandard(nullptr);
    calibrationsStore = nullptr;
}

TEST_F(GeneralViewControllerTest, ButtonsOpenTheirScreens) {
    auto* page = open();
    // The type of the presented controller tells which screen opened; dynamic_cast gives null for
    // another one.
    struct Case {
        QPushButton* button;
        std::function<bool(platform::ViewController*)> is;
    } cases[] = {
        {page->colorPickerButton, [](auto* v) { return dynamic_cast<PlotColorPickerVC*>(v) != nullptr; }},
        {page->projectButton, [](auto* v) { return dynamic_cast<ProjectVC*>(v) != nullptr; }},
        {page->infoButton, [](auto* v) { return dynamic_cast<GeneralInfoVC*>(v) != nullptr; }},
    };
    for (const Case& c : cases) {
        c.button->click();
        platform::ViewController* shown = page->presentedViewController();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(c.is(shown)) << c.button->text().toStdString();
        // Closed before the next row, so each button is pressed with nothing presented over the
        // page.
        page->dismissViewController(false);
    }
}

// The page worked by the keyboard alone in the program's window: Tab brings a drawn frame to
// a switch, Space turns it.
TEST_F(GeneralViewControllerTest, TabReachesASwitchWithADrawnFrameAndSpaceTurnsIt) {
    // Focus and drawing need a window that is really shown, so this test builds its own and does
    // not use the fixture's host.
    platform::Window window;
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.resize(1024, 768);
    window.show();
    window.activateWindow();
    // A widget reports focus only in the active window, and activation arrives later as an event,
    // so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* page = new GeneralViewController(root);
    root->presentViewController(page, false);
    QCoreApplication::processEvents();
    QCheckBox* target = page->isoDateSwitch;
    // Pending events run first so that repaints are done. Then only the switch's own rectangle is
    // grabbed, rounded outward to whole pixels, so changes elsewhere in the window do not count.
    const auto drawn = [&] {
        QCoreApplication::processEvents();
        return window.grab(window.mapToWindow(target, QRectF(target->rect())).toAlignedRect()).toImage();
    };
    // Taken before any Tab, while the switch has no focus, as the picture to compare with.
    const QImage plain = drawn();
    // The limit of 40 ends the loop when focus never arrives, and the assertion after it then
    // fails with a clear message.
    for (int i = 0; i < 40 && !target->hasFocus(); ++i) {
        // Sent to the window and not to a widget, so the key takes the usual route through focus
        // handling.
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        // The page's scrolling body is no stop of its own: focused, it shows nothing.
        EXPECT_FALSE(qobject_cast<QScrollArea*>(target->window()->focusWidget())) << "a Tab stop on the page body";
    }
    ASSERT_TRUE(target->hasFocus()) << "Tab never reached the switch";
    EXPECT_NE(drawn(), plain) << "no focus frame is drawn on the focused switch";
    const bool before = isoDatesEnabled.load();
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    EXPECT_NE(isoDatesEnabled.load(), before);
    // The box must have turned along with the variable: if ISO dates were off before, both must
    // now be on.
    EXPECT_NE(target->isChecked(), before ? true : false) << "the switch did not turn";
}

}  // namespace

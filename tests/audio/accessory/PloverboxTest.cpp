// The accessory session: model table, launch and activation, the claim, removal.
#include <QFile>
#include <QFileInfo>

#include "PloverboxFixture.h"
#include "platform/SharedSuite.h"

namespace {

// One row of the model table: the model number to plug in, and the flags, type code and device
// name the driver must show once the session is open.
struct ModelCase {
    const char* model;
    int interface, interface2, micType, precision, typeCode;
    const char* devName;
};

// A row is either an interface or a microphone, never both. Second-generation rows set both
// interface flags, precision rows also count as microphones, and the interface rows share type
// code 0.
const ModelCase kModels[] = {
    {"MW5802", 1, 0, 0, 0, 0, "Pbx"},
    {"MW5806", 1, 1, 0, 0, 0, "Pbx2"},
    {"RX7700", 1, 1, 0, 0, 0, "K4T7"},
    {"MW5814", 0, 0, 1, 0, 2, "Cvl"},
    {"MW5816", 0, 0, 1, 0, 2, "Cvl"},
    {"MW5818", 0, 0, 1, 0, 2, "Cvl"},
    {"MW5820", 0, 0, 1, 0, 2, "Cvl"},
    {"MW5822", 0, 0, 1, 0, 2, "Cvl"},
    {"MW5840", 0, 0, 1, 0, 8, "Cvl2"},
    {"RX-6200i", 0, 0, 1, 0, 6, "RX-6200i"},
    {"RX6240i-SPL", 0, 0, 1, 0, 7, "RX6240i-SPL"},
    {"MW5824", 0, 0, 1, 1, 9, "Lbr"},
    {"MW5828", 0, 0, 1, 1, 10, "Brevane"},
};

// Looks at the middle byte of a frame, the command code; the last byte is its value.
bool hasFrame(const std::vector<Frame>& frames, uint8_t code) {
    for (const auto& f : frames)
        if (f[1] == code) return true;
    return false;
}

QString claim() { return platform::SharedSuite::appGroup().stringForKey(Ploverbox::kClaimKey).value_or("<none>"); }
// Writes the shared entry directly, which is how a test plays another application holding the
// accessory.
void setClaim(const QString& id) { platform::SharedSuite::appGroup().setString(Ploverbox::kClaimKey, id); }

}  // namespace

// Covers the life of a session on the manual clock: finding an accessory, claiming it in the store
// shared between applications, opening its streams, and giving it all up on removal or quit.
// Delays are checked by stopping just before and just after the moment they fall due.
class PloverboxTest : public PloverboxFixture {};

TEST_F(PloverboxTest, ModelTableSetsFlagsTypeCodeNameAndTimers) {
    for (const auto& m : kModels) {
        SCOPED_TRACE(m.model);
        TearDown();
        SetUp();
        // No row has type code 3, so a model that failed to set its own code would show up,
        // including the interface rows that set 0.
        accessoryTypeCode = 3;  // an interface row sets 0, every row its own code
        auto e = attach(m.model);
        ASSERT_TRUE(driver->hasSession());
        EXPECT_EQ(interfaceAccessoryPresent, m.interface);
        EXPECT_EQ(interface2Present, m.interface2);
        EXPECT_EQ(testMicAccessoryPresent, m.micType);
        EXPECT_EQ(precisionAccessoryPresent, m.precision);
        EXPECT_EQ(accessoryTypeCode, m.typeCode);
        EXPECT_EQ(driver->devName, m.devName);
        // -2 marks a second-generation interface whose level has not been reported yet; -1 stands
        // for models without battery requests.
        EXPECT_EQ(accessoryBatteryLevel, m.interface2 ? -2 : -1);
        EXPECT_EQ(driver->enableBatteryLevelRequests, m.interface2 == 1);
        EXPECT_EQ(driver->accessoryModel, m.model);
        EXPECT_EQ(driver->accessorySN, e->info().serialNumber);

        // The factor request about 2 s after opening, microphone types only.
        clock.advance(1.9);
        EXPECT_FALSE(hasFrame(e->frames(), 0x70));
        clock.advance(0.2);
        EXPECT_EQ(hasFrame(e->frames(), 0x70), m.micType == 1);
        // The battery request every 3 s, second generation only; its reply sets the level.
        e->setBatteryLevel(180);
        // The clock is now at 3.2 s, just past the first battery request and with time for its
        // reply.
        clock.advance(1.1);
        EXPECT_EQ(hasFrame(e->frames(), 0x13), m.interface2 == 1);
        EXPECT_EQ(accessoryBatteryLevel, m.interface2 ? 180 : -1);
    }
}

// An unlisted model still gets a session, but the flags stay 0, and the type code 7 and the name
// "before", set here as markers, must survive.
TEST_F(PloverboxTest, UnknownModelGetsItsStreamsButNoFlags) {
    accessoryTypeCode = 7;
    driver->devName = "before";
    auto e = attach("MW9999");
    EXPECT_TRUE(driver->hasSession());
    EXPECT_EQ(e->state().channelOpens, 1);
    EXPECT_EQ(interfaceAccessoryPresent + interface2Present + testMicAccessoryPresent + precisionAccessoryPresent, 0);
    EXPECT_EQ(accessoryTypeCode, 7);
    EXPECT_EQ(driver->devName, "before");
    // No command is queued for it, and none reaches it.
    Ploverbox::initializeInterface();
    Ploverbox::savePloverboxState(5);
    clock.advance(5.0);
    EXPECT_TRUE(e->frames().empty());
    // A battery-shaped reply is still read.
    e->sendRaw(QByteArray::fromHex("001396"));
    clock.advance(0.0);
    EXPECT_EQ(accessoryBatteryLevel, 0x96);
}

TEST_F(PloverboxTest, LaunchOpensTheSessionAtActivationNotBefore) {
    struct Delegate : platform::ApplicationDelegate {
        Ploverbox* d = nullptr;
        platform::RecordingAlertSink* sink = nullptr;
        // Both starting values contradict the expectations below, so the test fails if
        // didFinishLaunching is never called.
        bool sessionAtLaunch = true;
        size_t alertsAtLaunch = 99;
        bool didFinishLaunching() override {
            d->setupAccessorySession();  // the application is still inactive here
            sessionAtLaunch = d->hasSession();
            alertsAtLaunch = sink->alerts.size();
            return true;
        }
        void didBecomeActive() override { d->checkForAccessoryWaking(false); }
    } delegate;
    delegate.d = driver.get();
    delegate.sink = &alerts;
    // Plugged in before the driver is set up, so the session has to come from the activation check
    // and not from a connect notice.
    auto e = plug("MW5806");
    platform::Application::shared().setDelegate(&delegate);
    platform::Application::shared().launch();
    // The delegate lives on this test's stack, so the application must let go of it before the
    // test returns.
    platform::Application::shared().setDelegate(nullptr);
    EXPECT_FALSE(delegate.sessionAtLaunch);
    EXPECT_EQ(delegate.alertsAtLaunch, 0u);
    EXPECT_TRUE(driver->hasSession());
    ASSERT_EQ(alerts.countTitled("Accessory Found"), 1);
    EXPECT_EQ(alerts.last()->message, e->info().name);
    EXPECT_EQ(claim(), platform::mainBundleIdentifier());
    // The input sources 0.8 s later, "AccessoryConnected" 1.0 s later.
    clock.advance(0.79);
    EXPECT_TRUE(rebuildTimes.empty());
    clock.advance(0.2);
    EXPECT_EQ(rebuildTimes.size(), 1u);
    EXPECT_TRUE(connectedTimes.empty());
    clock.advance(0.02);
    EXPECT_EQ(connectedTimes.size(), 1u);
}

TEST_F(PloverboxTest, FirstProtocolAccessoryIsTakenAndOthersSkipped) {
    platform::AccessoryInfo foreign;
    foreign.name = "Other Device";
    // A listed model number is not enough: the protocol string decides, so this device is passed
    // over although it was plugged in first.
    foreign.modelNumber = "MW5806";
    foreign.protocolStrings = {"com.example.other"};
    auto skipped = platform::AccessoryEmulator::create(foreign);
    emulators.push_back(skipped);
    skipped->plugIn();
    auto first = plug("MW5824");
    auto second = plug("MW5806");
    activate();
    driver->setupAccessorySession();
    ASSERT_TRUE(driver->hasSession());
    // Of the two devices with the right protocol, the one plugged in earlier wins and the other is
    // not even opened.
    EXPECT_EQ(driver->accessoryModel, "MW5824");
    EXPECT_EQ(first->state().channelOpens, 1);
    EXPECT_EQ(second->state().channelOpens, 0);
    EXPECT_EQ(skipped->state().channelOpens, 0);
}

// An absent claim or one under our own identifier lets the session open, and the claim is then
// ours. A foreign claim blocks it, and the alert names the part after the last dot:
// com.merrowind.otherapp shows as otherapp, while solo, with no dot, is shown whole.
TEST_F(PloverboxTest, ClaimTable) {
    struct Case {
        const char* stored;  // nullptr: absent
        bool available;
        const char* shownName;
    } cases[] = {
        {nullptr, true, nullptr},
        {"com.merrowind.quorvex", true, nullptr},  // left by an earlier run of ours
        {"com.merrowind.otherapp", false, "otherapp"},
        {"solo", false, "solo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        TearDown();
        SetUp();
        if (c.stored) setClaim(c.stored);
        auto e = attach("MW5806");
        EXPECT_EQ(driver->hasSession(), c.available);
        EXPECT_EQ(Ploverbox::audioAvailableToApp(), c.available);
        if (c.available) {
            EXPECT_EQ(claim(), platform::mainBundleIdentifier());
            EXPECT_EQ(interface2Present, 1);
            continue;
        }
        // The blocking alert came with the connect notice; attach() cleared it, so look again.
        driver->checkForAccessoryWaking(false);
        ASSERT_EQ(alerts.countTitled("Accessory In Use"), 1);
        EXPECT_EQ(alerts.last()->message, QString("Accessory is already in use by app %1.").arg(c.shownName));
        // Being refused must not disturb the other application's entry, set any flag or open a
        // channel.
        EXPECT_EQ(claim(), c.stored);
        EXPECT_EQ(interfaceAccessoryPresent, 0);
        EXPECT_EQ(e->state().channelOpens, 0);
        // The other application lets go: the next wake check takes the accessory.
        platform::SharedSuite::appGroup().removeObjectForKey(Ploverbox::kClaimKey);
        driver->checkForAccessoryWaking(false);
        EXPECT_TRUE(driver->hasSession());
        EXPECT_TRUE(Ploverbox::audioAvailableToApp());
    }
}

TEST_F(PloverboxTest, ClaimFileIsUserOnlyAndOutsideTmp) {
    attach("MW5802");
    const QString path = platform::SharedSuite::appGroup().filePath();
    EXPECT_TRUE(path.startsWith(data.path()));
    ASSERT_TRUE(QFileInfo::exists(path));
    // The mask drops Qt's separate owner digit, then the user's read and write bits are removed;
    // whatever is left must be 0. A file of 0x6600 leaves nothing, while a group-readable one,
    // 0x6640, would leave 0x0040.
    EXPECT_EQ(QFile::permissions(path) & 0x0FFF &
                  ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              0);
    EXPECT_EQ(claim(), platform::mainBundleIdentifier());
}

// A claim store that cannot be read (other programs keep their entries in it) is left as it
// is, and a claim that could not be written is not one.
TEST_F(PloverboxTest, UnreadableClaimStoreIsNeverWrittenOver) {
    const QString path = platform::SharedSuite::appGroup().filePath();
    // Valid JSON and an object, so it is refused for its size alone; the other two cases are no
    // JSON at all and JSON that is not an object.
    const QByteArray big = "{\"other\":\"" + QByteArray(70 * 1024, 'x') + "\"}";
    const QByteArray cases[] = {"not json at all", "[1,2,3]", big};
    for (const QByteArray& content : cases) {
        SCOPED_TRACE(content.left(20).toStdString());
        TearDown();
        SetUp();
        QDir().mkpath(QFileInfo(path).absolutePath());
        {
            // The inner block closes the file, so the content is on disk before the driver reads
            // it.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        auto e = attach("MW5806");
        EXPECT_FALSE(driver->hasSession());
        EXPECT_EQ(e->state().channelOpens, 0);
        driver->checkForAccessoryWaking(false);
        EXPECT_EQ(alerts.countTitled("Accessory Not Claimed"), 1);
        // Neither way of releasing may touch the file, not even the one that removes a foreign
        // claim when the store is readable. The bytes are compared exactly.
        Ploverbox::releaseOwnClaim();
        Ploverbox::releaseAccessory();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), content);
    }
}

// Finding the accessory gone clears our own claim at most, so the other application's entry stays.
// releaseAccessory goes further and removes the entry whoever wrote it.
TEST_F(PloverboxTest, UnpluggingAnAccessoryHeldElsewhereKeepsTheOtherClaim) {
    setClaim("com.merrowind.otherapp");
    auto e = attach("MW5806");
    ASSERT_FALSE(driver->hasSession());
    e->unplug(false);
    driver->checkForAccessoryWaking(false);
    EXPECT_TRUE(log.contains(" Ack! The accessory left us :("));
    EXPECT_EQ(claim(), "com.merrowind.otherapp");
    // The settings' clear action still removes it.
    Ploverbox::releaseAccessory();
    EXPECT_EQ(claim(), "<none>");
}

TEST_F(PloverboxTest, ClaimOfAFailedOpenIsTakenBack) {
    activate();
    driver->setupAccessorySession();
    auto e = makeEmulator("MW5806");
    // The refusal must be in place before plugIn, because the connect notice opens the session at
    // once. That is why the emulator is made and plugged in separately here.
    e->setOpenRefused(true);
    e->plugIn();
    EXPECT_FALSE(driver->hasSession());
    EXPECT_EQ(interfaceAccessoryPresent, 0);
    EXPECT_EQ(claim(), "<none>");
}

TEST_F(PloverboxTest, OrderlyQuitReleasesOnlyOurClaim) {
    attach("MW5806");
    EXPECT_EQ(claim(), platform::mainBundleIdentifier());
    platform::Application::shared().terminate();
    EXPECT_EQ(claim(), "<none>");

    // The application has already quit once, so the notice is posted by hand to run the release
    // again, this time against a claim that is not ours.
    setClaim("com.merrowind.otherapp");
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
    EXPECT_EQ(claim(), "com.merrowind.otherapp");
}

TEST_F(PloverboxTest, ReportedRemovalInTheForeground) {
    auto e = attach("MW5806");
    // The rebuild 0.8 s after connecting is let through and then cleared, so that the one counted
    // below belongs to the removal.
    clock.advance(2.0);
    rebuildTimes.clear();
    const double t = clock.now();
    e->unplug(true);
    // No time has passed yet: session, flags, battery level and claim go with the unplug itself,
    // and just the notice, the alert and the rebuild are delayed.
    EXPECT_FALSE(driver->hasSession());
    EXPECT_EQ(interfaceAccessoryPresent + interface2Present + testMicAccessoryPresent + precisionAccessoryPresent, 0);
    EXPECT_EQ(accessoryBatteryLevel, -1);
    EXPECT_EQ(claim(), "<none>");
    clock.advance(0.99);
    EXPECT_TRUE(removedTimes.empty());
    // Now at 1.99 s, past the removal notice at 1.0 s and the rebuild 0.8 s after it.
    clock.advance(1.0);
    ASSERT_EQ(removedTimes.size(), 1u);
    EXPECT_NEAR(removedTimes[0], t + 1.0, 1e-9);
    ASSERT_EQ(alerts.countTitled("Accessory Removed"), 1);
    EXPECT_EQ(alerts.last()->message, "Ploverbox2 is no longer available, switching to built-in audio.");
    ASSERT_EQ(rebuildTimes.size(), 1u);
    EXPECT_NEAR(rebuildTimes[0], t + 1.8, 1e-9);
}

// Being in the background silences the alert alone; the removal notice and the rebuild of the
// input sources still happen once.
TEST_F(PloverboxTest, ReportedRemovalInTheBackgroundShowsNoAlert) {
    auto e = attach("MW5840");
    clock.advance(3.0);
    rebuildTimes.clear();
    platform::Application::shared().enterBackground();
    e->unplug(true);
    clock.advance(2.0);
    EXPECT_EQ(alerts.countTitled("Accessory Removed"), 0);
    EXPECT_EQ(removedTimes.size(), 1u);
    EXPECT_EQ(rebuildTimes.size(), 1u);
}

TEST_F(PloverboxTest, UnreportedUnplugFoundOnReturnToTheForeground) {
    auto e = attach("MW5806");
    // Runs past the first battery reply, so that the level has a real value to lose when the
    // removal is found.
    clock.advance(4.0);
    EXPECT_GE(accessoryBatteryLevel, 0);
    platform::Application::shared().enterBackground();
    e->unplug(false);
    // Still believed attached until the wake check.
    EXPECT_EQ(interface2Present, 1);
    platform::Application::shared().enterForeground();
    driver->checkForAccessoryWaking(false);
    EXPECT_TRUE(log.contains(" Ack! The accessory left us :("));
    EXPECT_EQ(interfaceAccessoryPresent + interface2Present, 0);
    EXPECT_EQ(accessoryBatteryLevel, -1);
    EXPECT_FALSE(driver->hasSession());
    // Still the one opening from attach: the wake check did not try to open the device that had
    // gone.
    EXPECT_EQ(e->state().channelOpens, 1);
}

TEST_F(PloverboxTest, CommandsQueuedBeforeRemovalNeverReachTheNextAccessory) {
    auto first = attach("MW5806");
    // Commands leave one per tick and the clock does not move before the unplug, so these are
    // still waiting. The value 55 marks them.
    for (int i = 0; i < 6; ++i) Ploverbox::savePloverboxState(0x55);
    first->unplug(true);
    auto next = plug("MW5806");
    ASSERT_TRUE(driver->hasSession());
    clock.advance(2.0);
    for (const auto& f : next->frames()) EXPECT_NE(f[2], 0x55) << hexFrames(next->frames());
    // And the factor request of a removed test microphone is not sent to what comes next.
    next->unplug(true);
    auto mic = plug("MW5814");
    ASSERT_EQ(testMicAccessoryPresent, 1);
    mic->unplug(true);
    auto iface = plug("MW5802");
    // The microphone's request would fall due 2 s after it was opened. 3 s passes that moment,
    // with a first-generation interface attached that has no use for code 70.
    clock.advance(3.0);
    EXPECT_FALSE(hasFrame(iface->frames(), 0x70));
}

// The tick exists just as long as a session does. With nothing attached, or with the accessory
// claimed elsewhere, the timer queue must be empty so that the application can stay idle.
TEST_F(PloverboxTest, CommandTickRunsOnlyWithASession) {
    // No accessory: nothing is scheduled that would wake the main thread.
    activate();
    driver->setupAccessorySession();
    EXPECT_FALSE(driver->hasSession());
    EXPECT_EQ(clock.pending(), 0);
    // One that is plugged in later is set up over the tick as at launch.
    auto e = plug("MW5806");
    ASSERT_TRUE(driver->hasSession());
    Ploverbox::savePloverboxState(0x55);
    clock.advance(1.0);
    EXPECT_TRUE(hasFrame(e->frames(), 0x08)) << hexFrames(e->frames());
    // Held by another application: no session, no tick.
    e->unplug(true);
    // Lets the removal notice and the rebuild run out before the next device is plugged in under a
    // foreign claim.
    clock.advance(2.0);
    setClaim("com.example.other");
    plug("MW5806");
    EXPECT_FALSE(driver->hasSession());
    clock.advance(5.0);
    EXPECT_EQ(clock.pending(), 0);
}

// A connect notice closes the session and takes the first match again, so the same interface is
// opened a second time, and the command queued before the restart is dropped.
TEST_F(PloverboxTest, ConnectNoticeRestartsTheSession) {
    auto e = attach("MW5806");
    Ploverbox::savePloverboxState(0x55);
    plug("MW5814");  // any connect notice
    EXPECT_TRUE(driver->hasSession());
    EXPECT_EQ(driver->accessoryModel, "MW5806");  // first in the list again
    EXPECT_EQ(e->state().channelOpens, 2);
    clock.advance(1.0);
    EXPECT_FALSE(hasFrame(e->frames(), 0x08));
}

TEST_F(PloverboxTest, AccessoryStringsShowAsGiven) {
    platform::AccessoryInfo info;
    info.name = "<b>X</b>";
    info.modelNumber = "MW5824";
    info.serialNumber = "../../etc";
    info.protocolStrings = {Ploverbox::kProtocolString};
    // attach would clear the recorded alerts, and this test needs the one shown on connecting.
    auto e = plugIdentity(info);
    ASSERT_EQ(alerts.countTitled("Accessory Found"), 1);
    EXPECT_EQ(alerts.last()->message, "<b>X</b>");
    // Outside strings become file names only as bare names.
    EXPECT_EQ(driver->calFileNameForAccessory(), "");
    EXPECT_EQ(driver->oldCalFileNameForAccessory(), "");
    driver->accessorySN = "SN42";
    EXPECT_EQ(driver->calFileNameForAccessory(), "CAL_MW5824_SN42.txt");
    EXPECT_EQ(driver->oldCalFileNameForAccessory(), "cal_MW5824_SN42.txt");
    EXPECT_TRUE(driver->testFileNameForAccessory().startsWith("cal_SN42_"));
}

TEST_F(PloverboxTest, InputDeselectedSelectsTheAccessoryInput) {
    // Has to be set before attaching, since the selection is made while the session opens.
    // Shutting the session down moves it back to 0.
    inputDeselected = 1;
    attach("MW5802");
    EXPECT_EQ(selectedInputIndex, 1);
    driver->shutdownSession();
    EXPECT_EQ(selectedInputIndex, 0);
    // Identity fields keep their last values.
    EXPECT_EQ(driver->accessoryModel, "MW5802");
}

// A failing write is logged and counted but does not end the session. The frame must then arrive
// exactly once, however many attempts failed before.
TEST_F(PloverboxTest, StreamErrorsOnlyCount) {
    auto e = attach("MW5802");
    e->setWriteError(true);
    Ploverbox::savePloverboxState(1);
    clock.advance(0.2);
    EXPECT_TRUE(log.contains("write error"));
    EXPECT_GE(driver->streamErrors(), 1);
    EXPECT_TRUE(driver->hasSession());
    // The bytes wait and go once the stream takes them again.
    e->setWriteError(false);
    clock.advance(0.1);
    EXPECT_EQ(hexFrames(e->frames()), "0A 08 01");
}

/*
 * Runs the Calibrations store through its life: building default profiles for a route, choosing,
 * editing and deleting them, publishing the current one and archiving the list. Tests first set
 * the global route, accessory and input flags, then call restoreCalibrationsForCurrentRoute, which
 * works from those globals, so a route change has no effect on the store until the next restore or
 * activation. Outcomes are read in three places: the store's own fields, the activeCal globals,
 * and the persistent side, meaning the position in Defaults and the archive that reload() reads
 * into a second store.
 */
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "CalibrationFixture.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace {

class CalibrationsTest : public CalibrationFixture {
protected:
    // The observer is added after the base SetUp, so notifications posted during that setup do not
    // reach the counter. Each test then counts from zero.
    void SetUp() override {
        CalibrationFixture::SetUp();
        restored = 0;
        platform::NotificationCenter::defaultCenter().addObserver(Calibrations::kRestoredNotification,
                                                                  [this](const platform::Notification&) {
                                                                      ++restored;
                                                                  });
    }
    // The key is built from the route in force at the moment of the call. After a test switches
    // routes, this reads the new route's entry, not the earlier one.
    long long storedPosition() const {
        return platform::Defaults::standard()
            .integerForKey(Calibrations::userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute()));
    }
    std::unique_ptr<Calibrations> reload() { return Calibrations::initWithFile(); }
    // A route with three profiles A, B, C.
    void makeThree(Calibrations& s) {
        // Expects an empty store on the built-in route, where the restore creates one profile. The
        // two additions bring the count to three, which makes indices 0 to 2 valid for the
        // unchecked dereferences below.
        s.restoreCalibrationsForCurrentRoute();
        s.addCalibrationForChannel(0, 0);
        s.addCalibrationForChannel(0, 0);
        s.calibrationForIndex(0)->name = "A";
        s.calibrationForIndex(1)->name = "B";
        s.calibrationForIndex(2)->name = "C";
    }
    int restored = 0;
};

TEST_F(CalibrationsTest, RouteKeysUseTheFull64BitId) {
    // Eight hex digits are a minimum width, not a limit: 0x1AB is padded to 000001AB, while an id
    // with high bits set prints all sixteen. Cutting to 32 bits would turn the first id into
    // 00000001 and let different routes share a key.
    EXPECT_EQ(Calibrations::userDefaultStringForRoute(0xFFFFFFFF00000001ULL), "CalibrationDefaultFFFFFFFF00000001");
    EXPECT_EQ(Calibrations::userDefaultStringForRoute(0x1ABULL), "CalibrationDefault000001AB");
}

TEST_F(CalibrationsTest, FirstStartOnTheBuiltInMicrophone) {
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    ASSERT_EQ(s.nCalibrations(), 1);
    EXPECT_EQ(s.currentCalibration()->name, "Built-In Microphone 1");
    EXPECT_EQ(s.currentCalIndex, 0);
    EXPECT_EQ(s.selectedIndex, 0);
    EXPECT_TRUE(QFileInfo::exists(archivePath()));
    // Presence is checked apart from the value, so the 0 expected next is known to be a stored
    // position and not a fallback for an absent key.
    EXPECT_TRUE(platform::Defaults::standard()
                    .hasStoredValue(Calibrations::userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute())));
    EXPECT_EQ(storedPosition(), 0);
    EXPECT_EQ(activeCalName, "Built-In Microphone 1");
    EXPECT_EQ(restored, 1);
}

TEST_F(CalibrationsTest, NothingHappensBeforeTheRouteIsKnownOrWhileRemoteAudioRuns) {
    Calibrations s;
    route.portTypeHasBeenSet = false;
    s.restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(s.nTotalCalibrations(), 0);

    route = builtInRoute();
    // The port type is set here but the name is empty, a second way for the route to be undecided.
    // This one is also logged.
    route.inputPortName.clear();
    platform::LogCapture log;
    s.restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(s.nTotalCalibrations(), 0);
    EXPECT_TRUE(log.contains("UNDETERMINED NEW ROUTE"));

    route = builtInRoute();
    s.restoreCalibrationsForCurrentRoute();
    // A marker value: if the later restore activated anything, it would overwrite the 3.0.
    activeCalLowCal = 3.0;
    StreamComm link;
    link.setRemoteAudioRunning(true);
    streamCommInstance = &link;
    useUsb("USB Audio");
    s.restoreCalibrationsForCurrentRoute();
    // The global points at a local object, so it is cleared as soon as the guarded call is done.
    streamCommInstance = nullptr;
    EXPECT_EQ(s.nTotalCalibrations(), 1);
    EXPECT_EQ(activeCalLowCal.load(), 3.0);
    // Four restores ran, but just the third, on a known route with no remote audio, built profiles
    // and posted the notification.
    EXPECT_EQ(restored, 1);
}

TEST_F(CalibrationsTest, DefaultSetsPerRouteAndAccessory) {
    struct Case {
        const char* what;
        std::function<void()> set;
        std::vector<int> types;
        int current;
    };
    // Each row gives the input types expected in list order and the index expected to be current.
    // In the generic USB row the type 0 profile comes second, so the current index is 1. The
    // choice follows the type and not the first position.
    const Case cases[] = {
        {"second interface", [this] { useSecondInterface(); }, {0, 1, 2, 3}, 0},
        {"generic usb", [this] { useUsb("USB Audio CODEC"); }, {1, 0}, 1},
        {"usb precision",
         [this] {
             useUsb("Lumbrel USB");
             usbPrecisionMicActive = 1;
         },
         {0},
         0},
        {"test mic",
         [this] {
             testMicAccessoryPresent = 1;
             accessoryTypeCode = AccessoryTypeTestMic2;
             accessory = {"Test mic", "TM2", "A100", "1", "TM"};
         },
         {0},
         0},
    };
    for (const auto& k : cases) {
        // Flags such as usbPrecisionMicActive set by one case would otherwise change the default
        // set of the next. The reset must come before k.set(), which applies the case's own
        // globals.
        resetCalibrationGlobals();
        route = builtInRoute();
        k.set();
        Calibrations s;
        s.restoreCalibrationsForCurrentRoute();
        // Stops the test on a wrong count, before the loop below indexes profiles that may not
        // exist.
        ASSERT_EQ(s.nCalibrations(), int(k.types.size())) << k.what;
        for (size_t i = 0; i < k.types.size(); ++i)
            EXPECT_EQ(s.calibrationForIndex(int(i))->inputType, k.types[i]) << k.what << " " << i;
        EXPECT_EQ(s.currentCalIndex, k.current) << k.what;
        EXPECT_EQ(s.currentCalibration()->inputType, 0) << k.what;
        EXPECT_EQ(storedPosition(), k.current) << k.what;
    }
}

TEST_F(CalibrationsTest, SecondInterfaceLineProfilesAreFoundOnTheNextRestore) {
    useSecondInterface();
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    // The restore that creates the default set leaves the line pointers null. The second restore
    // finds the profiles in the list and assigns them, so a test that needs the pointers has to
    // restore twice.
    EXPECT_EQ(s.currentLineCalibration, nullptr);
    s.restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(s.currentLineCalibration, s.calibrationForIndex(1));
    EXPECT_EQ(s.currentLineCalibrationL, s.calibrationForIndex(2));
    EXPECT_EQ(s.currentLineCalibrationR, s.calibrationForIndex(3));
    EXPECT_EQ(s.currentCalibration()->name, "PBX2 Mic 1");

    // The global trim is copied into the left line profile, the one at index 2. Reading it back
    // through reload() shows that the same call also writes the archive.
    lineTrimLeftMid = -1.5;
    s.storeGlobalLineInputCalibrations();
    EXPECT_EQ(s.calibrationForIndex(2)->midCal, -1.5f);
    EXPECT_EQ(reload()->calibs[2]->midCal, -1.5f);
}

TEST_F(CalibrationsTest, ArchiveRoundTripKeepsEveryFieldAndIdentity) {
    useSecondInterface();
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    // The second restore sets the three line pointers, so that they are part of what is saved and
    // can be compared after the reload.
    s.restoreCalibrationsForCurrentRoute();
    auto& m = *s.calibs[0];
    m.phantomOn = true;
    m.reversePolarity = true;
    m.gainCanBeChanged = 1;
    m.lowCal = 1.25f;
    m.midCal = -2.5f;
    m.highCal = 3.75f;
    // Offsets lose their fraction in the archive, cut toward zero: 118.4 comes back as 118 and
    // -7.9 as -7, where rounding or flooring would give -8. The trims above keep their fractions,
    // and their values are exact in binary, so plain equality works.
    m.lowOffset = 118.4f;
    m.midOffset = -7.9f;
    m.highOffset = 136.0f;
    m.lowGain = 2;
    m.midGain = 5;
    m.highGain = 8;
    m.mappedChannel = 3;
    // Quotes, a slash, a non-ASCII letter and a tab make sure the text fields are escaped and
    // decoded without change.
    m.name = "Mic \"one\" / é";
    m.descript = "stand\tleft";
    // Both ids have the top bit set and need more than 53 bits. Storing them as a signed number or
    // a double would change them.
    m.uniqueID = 0xFEDCBA9876543210ULL;
    m.routeID = 0xFFFFFFFF00000001ULL;
    m.compFilename = "myMic.txt";
    s.selectedIndex = 2;
    ASSERT_TRUE(s.saveCalibrations());

    micCompensationEnabled = 0;
    auto back = reload();
    ASSERT_EQ(back->nTotalCalibrations(), 4);
    const auto& r = *back->calibs[0];
    EXPECT_TRUE(r.phantomOn);
    EXPECT_TRUE(r.reversePolarity);
    EXPECT_EQ(r.inputType, 0);
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.gainCanBeChanged, 1);
    EXPECT_EQ(r.lowCal, 1.25f);
    EXPECT_EQ(r.midCal, -2.5f);
    EXPECT_EQ(r.highCal, 3.75f);
    EXPECT_EQ(r.lowOffset, 118.0f);
    EXPECT_EQ(r.midOffset, -7.0f);
    EXPECT_EQ(r.highOffset, 136.0f);
    EXPECT_EQ(r.lowGain, 2);
    EXPECT_EQ(r.midGain, 5);
    EXPECT_EQ(r.highGain, 8);
    EXPECT_EQ(r.mappedChannel, 3);
    EXPECT_EQ(r.name, m.name);
    EXPECT_EQ(r.descript, m.descript);
    EXPECT_EQ(r.uniqueID, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(r.routeID, 0xFFFFFFFF00000001ULL);
    EXPECT_EQ(r.deviceName, "Ploverbox 2");
    EXPECT_EQ(r.model, "PB2-100");
    EXPECT_EQ(r.serialNumber, "SN2001");
    EXPECT_EQ(r.compFilename, "myMic.txt");
    EXPECT_EQ(back->calibs[3]->inputType, 3);
    EXPECT_EQ(back->calibs[3]->channel, 1);
    EXPECT_EQ(back->selectedIndex, 2);
    // The current profiles come back as the list's own objects.
    EXPECT_EQ(back->currentLineCalibration, back->calibs[1]);
    // Pointer equality is the point here. Equal copies would pass a field comparison, yet edits
    // made through the pointer would then miss the list that gets saved.
    EXPECT_EQ(back->currentLineCalibrationL, back->calibs[2]);
    EXPECT_EQ(back->currentLineCalibrationR, back->calibs[3]);
}

TEST_F(CalibrationsTest, LineProfilesReloadedOnAnotherRouteStayTheListsObjects) {
    useSecondInterface();
    {
        // The store lives in its own scope, so the reload below can get its state from the archive
        // alone.
        Calibrations s;
        s.restoreCalibrationsForCurrentRoute();
        s.restoreCalibrationsForCurrentRoute();
        s.saveCalibrations();
    }
    resetCalibrationGlobals();  // back on the built-in microphone
    auto s = reload();
    ASSERT_NE(s->currentLineCalibrationL, nullptr);
    EXPECT_EQ(s->currentLineCalibrationL, s->calibs[2]);
    // Written through the line pointer and read back from the saved list. A detached copy would
    // leave the 4.5 out of the archive.
    s->currentLineCalibrationL->highCal = 4.5f;
    ASSERT_TRUE(s->saveCalibrations());
    EXPECT_EQ(reload()->calibs[2]->highCal, 4.5f);
}

TEST_F(CalibrationsTest, UnreadableArchiveIsKeptAsideAndNeverSavedOver) {
    writeFile(archivePath(), "bplist00 not ours");
    platform::LogCapture log;
    // A file that can't be parsed still yields a usable, empty store and not null.
    auto s = Calibrations::initWithFile();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nTotalCalibrations(), 0);
    EXPECT_TRUE(log.contains("unreadable"));
    const QStringList aside = QDir(calFolder()).entryList({"calibrations.txt.unreadable-*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(calFolder() + "/" + aside[0]), "bplist00 not ours");
    // This restore writes a new archive under the usual name. The copy set aside must still hold
    // its original bytes afterwards.
    s->restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(s->nTotalCalibrations(), 1);
    EXPECT_EQ(readFile(calFolder() + "/" + aside[0]), "bplist00 not ours");

    // A newer container version is not ours to read either.
    writeFile(archivePath(), R"({"format":"quorvex-keyed-archive","version":99,"objects":[],"root":{}})");
    EXPECT_EQ(Calibrations::initWithFile()->nTotalCalibrations(), 0);
    // The second refused file gets a name of its own, so the first copy is not replaced.
    EXPECT_EQ(QDir(calFolder()).entryList({"calibrations.txt.unreadable-*"}).size(), 2);
}

TEST_F(CalibrationsTest, ArchiveWithoutListStartsEmpty) {
    // Format, version and class are acceptable here and just the list is absent. That case is
    // logged in its own words and starts with no profiles.
    writeFile(archivePath(), R"({"format":"quorvex-keyed-archive","version":1,"objects":[],)"
                             R"("root":{"$class":"Calibrations","selectedIndex":0}})");
    platform::LogCapture log;
    auto s = Calibrations::initWithFile();
    EXPECT_EQ(s->nTotalCalibrations(), 0);
    EXPECT_TRUE(log.contains("no calibs list!"));
}

TEST_F(CalibrationsTest, FailedSaveIsReportedAndKeepsTheOldFile) {
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    const QByteArray before = readFile(archivePath());
    // Without this check, two empty reads would compare equal at the end and hide a lost file.
    ASSERT_FALSE(before.isEmpty());
    // The folder cannot take the temporary file: a file stands where the folder should be.
    const QString moved = data.documents() + "/public/calibration-moved";
    ASSERT_TRUE(QDir().rename(calFolder(), moved));
    writeFile(data.documents() + "/public/calibration", "in the way");
    platform::LogCapture log;
    EXPECT_FALSE(s.saveCalibrations());
    EXPECT_TRUE(log.contains("Error saving calibrations file"));
    EXPECT_EQ(readFile(moved + "/calibrations.txt"), before);
}

TEST_F(CalibrationsTest, ChoiceIsKeptPerRoute) {
    Calibrations s;
    makeThree(s);
    s.selectCalibrationAtIndex(2);
    EXPECT_EQ(storedPosition(), 2);
    EXPECT_EQ(activeCalName, "C");
    // Three profiles make 0 to 2 the valid range, so 3 is the first index past the end.
    s.selectCalibrationAtIndex(3);  // out of range: ignored
    EXPECT_EQ(s.currentCalIndex, 2);

    useUsb("USB Audio");
    s.restoreCalibrationsForCurrentRoute();
    // The count and the positions cover the current route's profiles, not the whole list. USB
    // starts with its own two, and its current index of 1 does not disturb the 2 stored for the
    // built-in route.
    EXPECT_EQ(s.nCalibrations(), 2);
    EXPECT_EQ(s.currentCalIndex, 1);

    resetCalibrationGlobals();
    route = builtInRoute();
    s.restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(s.currentCalIndex, 2);
    EXPECT_EQ(s.currentCalibration()->name, "C");
}

TEST_F(CalibrationsTest, DeletingALowerPositionKeepsTheChosenProfile) {
    Calibrations s;
    makeThree(s);
    s.selectCalibrationAtIndex(1);
    // Removing A shifts B from position 1 to 0. The index and the stored position must follow it
    // down; left at 1, they would point at C.
    s.deleteCalibrationAtIndex(0);
    EXPECT_EQ(s.currentCalibration()->name, "B");
    EXPECT_EQ(storedPosition(), 0);
    EXPECT_EQ(activeCalName, "B");
    EXPECT_EQ(reload()->nTotalCalibrations(), 2);
}

TEST_F(CalibrationsTest, DeletingTheCurrentProfileMakesTheLastRemainingCurrent) {
    Calibrations s;
    makeThree(s);
    s.selectCalibrationAtIndex(2);
    // With C gone from position 2, A and B remain at 0 and 1, so the last one, B, takes over.
    s.deleteCurrentCalibration();
    EXPECT_EQ(s.nCalibrations(), 2);
    EXPECT_EQ(s.currentCalIndex, 1);
    EXPECT_EQ(s.currentCalibration()->name, "B");
    s.deleteCalibrationAtIndex(7);  // nothing there: only saves
    EXPECT_EQ(s.nCalibrations(), 2);
}

TEST_F(CalibrationsTest, DeletedLineProfileIsNoLongerCurrent) {
    useSecondInterface();
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    s.restoreCalibrationsForCurrentRoute();
    // Copied before the deletion so that the checks have the old profile to compare with. They ask
    // that the line pointer be anything but that one, so null or another profile would both do.
    const auto left = s.currentLineCalibrationL;
    s.deleteCalibrationAtIndex(2);
    EXPECT_NE(s.currentLineCalibrationL, left);
    for (const auto& c : s.calibs) EXPECT_NE(c, left);
}

TEST_F(CalibrationsTest, DeleteAllMakesANewDefaultSetAndKeepsTheKeys) {
    Calibrations s;
    makeThree(s);
    s.selectCalibrationAtIndex(2);
    const QString key = Calibrations::userDefaultStringForRoute(Calibration::uniqueIdForCurrentRoute());
    // The key survives but its position does not: the chosen 2 would lie outside the new
    // one-profile set, so the current index becomes 0.
    s.deleteAllCalibrations();
    EXPECT_EQ(s.nTotalCalibrations(), 1);
    EXPECT_EQ(s.currentCalIndex, 0);
    EXPECT_EQ(s.currentCalibration()->name, "Built-In Microphone 1");
    EXPECT_TRUE(platform::Defaults::standard().hasStoredValue(key));
    EXPECT_EQ(reload()->nTotalCalibrations(), 1);
}

TEST_F(CalibrationsTest, ActivationPublishesTheCurrentProfile) {
    Calibrations s;
    s.restoreCalibrationsForCurrentRoute();
    auto c = s.currentCalibration();
    c->channel = 1;
    c->reversePolarity = true;
    c->gainCanBeChanged = 1;
    c->mappedChannel = 4;
    // The second argument picks the range, 0 for low and 2 for high. No activation is called after
    // the direct field edits above, so the checks also show that setcurrentCal republishes the
    // whole profile and not just one trim.
    s.setcurrentCal(2.5f, 0);
    s.setcurrentCal(-1.0f, 2);
    EXPECT_EQ(activeCalChannel.load(), 1);
    EXPECT_EQ(activeCalReversePolarity.load(), 1);
    EXPECT_EQ(activeCalLowCal.load(), 2.5);
    EXPECT_EQ(activeCalHighCal.load(), -1.0);
    EXPECT_EQ(activeCalMappedChannel.load(), 4);
    EXPECT_EQ(activeCalGainCanBeChanged.load(), 1);
    // Built-in: the route rule, not the profile's offsets.
    c->lowOffset = 50.0f;
    s.activateCurrentCalibration();
    EXPECT_EQ(activeCalLowOffset.load(), 120.0);
    EXPECT_EQ(activeCalHighOffset.load(), 132.0);

    // Range 1 and the out-of-range 3 both write the mid trim: 9.0 goes in first, then 8.0 replaces
    // it, and low stays at 2.5.
    s.setcurrentCal(9.0f, 1);
    s.setcurrentCal(8.0f, 3);
    EXPECT_EQ(c->midCal, 8.0f);
    EXPECT_EQ(c->lowCal, 2.5f);
    // Gains are whole numbers cut toward zero, so 3.9 becomes 3 and -2.7 becomes -2. NaN has no
    // integer value and must give 0.
    s.setcurrentGain(3.9f, 2);
    s.setcurrentGain(-2.7f, 0);
    s.setcurrentGain(std::nanf(""), 1);
    EXPECT_EQ(c->highGain, 3);
    EXPECT_EQ(c->lowGain, -2);
    EXPECT_EQ(c->midGain, 0);
    s.setCurrentName("Renamed");
    EXPECT_EQ(activeCalName, "Renamed");

    useUsb("Sandry");
    s.restoreCalibrationsForCurrentRoute();
    EXPECT_EQ(activeCalLowOffset.load(), 118.0);
    EXPECT_EQ(activeCalHighOffset.load(), 127.0);
}

TEST_F(CalibrationsTest, WithoutAProfileTheActiveValuesAreZero) {
    Calibrations s;
    activeCalLowCal = 4.0;
    activeCalName = "old";
    s.activateCurrentCalibration();
    EXPECT_EQ(s.currentCalIndex, -1);
    EXPECT_EQ(s.currentCalibration(), nullptr);
    EXPECT_EQ(activeCalLowCal.load(), 0.0);
    EXPECT_EQ(activeCalName, "");
    // The built-in route's offset comes from the route rule, so it stays at 120 even without a
    // profile. On the USB route below it falls to 0.
    EXPECT_EQ(activeCalLowOffset.load(), 120.0);
    useUsb("USB Audio");
    s.activateCurrentCalibration();
    EXPECT_EQ(activeCalLowOffset.load(), 0.0);
}

}  // namespace

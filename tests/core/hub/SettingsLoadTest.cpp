/*
 * Stores settings, runs the load and then compares two places: the process-wide variables and the
 * defaults store. Checking both tells a value corrected only in memory from one that is also
 * written back. The load registers the defaults before it reads, so a key that nobody stored still
 * yields a start value, and one test can repeat it after changing a key. The remote microphone
 * tests add a registered link and follow how a peer's setup overrides the local accessory flags
 * and what is given back when it stops. The renaming tests look at the files left on disk.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "StartupFixture.h"
#include "audio/accessory/AccessoryState.h"
#include "audio/calibration/CalibrationState.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "generator/GeneratorState.h"
#include "link/StreamComm.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "support/files/FileBytes.h"
#include "app/GeneratorPanelStartUp.h"

using platform::Defaults;

class SettingsLoad : public StartupFixture {
protected:
    // Registration has to come first: the read that follows falls back on the registered defaults
    // for keys without a stored value.
    void load() {
        GeneratorPanel::setAppDefaults();
        GeneratorPanelStartUp::getAppDefaults();
    }
    Defaults& d = Defaults::standard();
};

TEST_F(SettingsLoad, ClampsWithAndWithoutWriteBack) {
    // The long press is stored back clamped; the reference factor is only loaded clamped.
    struct Case {
        int press;
        double ref;
        int pressLoaded;
        double refLoaded;
    };
    // Presses are held to 1..99, so 0 becomes 1 and 150 becomes 99. Factors are held to
    // 0.001..1.0, so 5.0 becomes 1.0 and 0.0 becomes 0.001. The last row lies inside both ranges
    // and passes unchanged.
    const Case cases[] = {{0, 5.0, 1, 1.0}, {150, 0.0, 99, 0.001}, {50, 0.5, 50, 0.5}};
    // Any drift from 0 or 1 is normalised: the first load turns the 2 into 1 in memory and in the
    // store, so the later rows already start from 1.
    d.setInteger("compensationFiltersEnabled", 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        d.setInteger("longPressDuration", c.press);
        d.setDouble("referenceLevelFactor", c.ref);
        load();
        EXPECT_EQ(micCompensationEnabled, 1);
        EXPECT_EQ(d.integerForKey("compensationFiltersEnabled"), 1);
        EXPECT_EQ(longPressSeconds, c.pressLoaded);
        EXPECT_EQ(d.integerForKey("longPressDuration"), c.pressLoaded);
        EXPECT_DOUBLE_EQ(refLevelFactor, c.refLoaded);
        // Still the raw value, for example 5.0 while the variable holds 1.0.
        EXPECT_DOUBLE_EQ(d.doubleForKey("referenceLevelFactor"), c.ref);
    }
}

TEST_F(SettingsLoad, CloudCopyBitsFollowTheStorageMode) {
    struct Case {
        int iCloud, dropbox, result, stored;
    };
    // With iCloud on, bit 2 is added and written back: 5 | 2 = 7 and 0 | 2 = 2. With iCloud off
    // the variable is 0, but the stored 5 stays, so the choice is there again when iCloud is
    // switched on.
    const Case cases[] = {{0, 5, 0, 5}, {1, 5, 7, 7}, {1, 0, 2, 2}};
    for (const auto& c : cases) {
        d.setInteger("iCloudMode", c.iCloud);
        d.setInteger("dropboxMode", c.dropbox);
        load();
        EXPECT_EQ(dropboxModeBits, c.result) << c.iCloud << "/" << c.dropbox;
        EXPECT_EQ(d.integerForKey("dropboxMode"), c.stored);
    }
}

TEST_F(SettingsLoad, ExternalMicCalibrationKeptWhileATestMicIsAttached) {
    d.setDouble("splCalibrationExtMic", 3.5);
    d.setDouble("splCalibrationExtMicHigh", 4.5);
    // These differ from the stored 3.5 and 4.5, so the checks show whether the load overwrote
    // them.
    extMicCalibration = 1.0;
    extMicHighCalibration = 2.0;
    testMicAccessoryPresent = 1;
    load();
    EXPECT_DOUBLE_EQ(extMicCalibration, 1.0);
    EXPECT_DOUBLE_EQ(extMicHighCalibration, 2.0);
    // With the flag cleared the same load takes the stored pair, so the skip depends on the flag
    // at the time of each load.
    testMicAccessoryPresent = 0;
    load();
    EXPECT_DOUBLE_EQ(extMicCalibration, 3.5);
    EXPECT_DOUBLE_EQ(extMicHighCalibration, 4.5);
}

TEST_F(SettingsLoad, RenamingPassCounter) {
    struct Case {
        QVariant stored;
        long long after;
    };
    // Each load adds one until 100 is reached: 99 becomes 100 and 100 stays. An empty value counts
    // from zero and becomes 1. A count already past the limit, such as 250, is not pulled back to
    // 100.
    const Case cases[] = {{99, 100}, {100, 100}, {QVariant(), 1}, {250, 250}};
    for (const auto& c : cases) {
        d.setObject("binFilesRenamed", c.stored);
        load();
        EXPECT_EQ(d.integerForKey("binFilesRenamed"), c.after);
    }
}

TEST_F(SettingsLoad, EmptyStoreGivesTheGeneratorDefaults) {
    load();
    EXPECT_DOUBLE_EQ(genFrequencyL, 1000.0);
    EXPECT_DOUBLE_EQ(genFrequencyR, 1000.0);
    EXPECT_DOUBLE_EQ(genSweepLowHz, 20.0);
    EXPECT_DOUBLE_EQ(genSweepHighHz, 20000.0);
    EXPECT_DOUBLE_EQ(genSweepSeconds, 4.0);
    EXPECT_EQ(smptePinkEnabled, 1);
    EXPECT_EQ(speakerOverride, 0);
    // The same four positions twice, in the order of GeneratorState::kFaderKeys.
    const double faders[8] = {0.3, 0.3, 0.75, 0.9, 0.3, 0.3, 0.75, 0.9};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(genFaderPositions[i], faders[i]) << i;
    EXPECT_EQ(genOutputMode, 2);
    EXPECT_DOUBLE_EQ(refLevelFactor, 0.8);
    EXPECT_EQ(genPanelSignal, 0);
    EXPECT_EQ(genMaxFrequency, 20000);
    // The signal type, octave mode, warble and phase are checked only after the generator's own
    // load has run as well.
    GeneratorState::loadFromDefaults();
    EXPECT_EQ(genSignalTypeL, SignalTypeSine);
    EXPECT_EQ(genOctaveModeL, OctaveModeThirdOctave);
    EXPECT_EQ(genWarbleOn, 0);
    EXPECT_DOUBLE_EQ(genPhaseDeg, 0.0);
}

TEST_F(SettingsLoad, FaderKeysLoadInOrderAndOddValuesAreNotRewritten) {
    // Eight different values, 0.11 to 0.18, so two swapped keys would show up.
    for (int i = 0; i < 8; ++i) d.setDouble(GeneratorState::kFaderKeys[i], 0.11 + 0.01 * i);
    // 30000 is above the default genMaxFrequency of 20000 and is still loaded as it is. The output
    // mode 7 is replaced by 2 in memory only.
    d.setDouble("currentFrequency", 30000.0);
    d.setInteger("outputMode", 7);
    load();
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(genFaderPositions[i], 0.11 + 0.01 * i) << i;
    EXPECT_DOUBLE_EQ(genFrequencyL, 30000.0);
    EXPECT_EQ(genOutputMode, 2);
    EXPECT_DOUBLE_EQ(d.doubleForKey("currentFrequency"), 30000.0);
    EXPECT_EQ(d.integerForKey("outputMode"), 7);

    d.setInteger("outputMode", 3);
    GeneratorState::loadFromDefaults();
    EXPECT_EQ(genOutputMode, 3);
    // Index 5 belongs to levelSliderPositionSquareR, so the save has to use the same key order as
    // the load.
    genFaderPositions[5] = 0.5;
    GeneratorState::saveToDefaults();
    EXPECT_DOUBLE_EQ(d.doubleForKey("levelSliderPositionSquareR"), 0.5);
}

class RemoteMicType : public SettingsLoad {
protected:
    // The flags are process-wide and the base set-up does not clear all of them, so each test
    // starts from a known local state that a stop can restore.
    void SetUp() override {
        SettingsLoad::SetUp();
        streamCommInstance = &link;
        precisionAccessoryPresent = 0;
        testMicAccessoryPresent = 0;
        usbInputActive = 0;
        remoteAudioStarts = 0;
    }
    // The global pointer is cleared here because `link` is destroyed with the fixture right after,
    // and the pointer would otherwise dangle.
    void TearDown() override {
        streamCommInstance = nullptr;
        precisionAccessoryPresent = 0;
        testMicAccessoryPresent = 0;
        usbInputActive = 0;
        remoteAudioStarts = 0;
        SettingsLoad::TearDown();
    }
    StreamComm link;
};

TEST_F(RemoteMicType, PrecisionCodeLendsBothFlagsAndStopRestoresThem) {
    testMicAccessoryPresent = 0;
    precisionAccessoryPresent = 0;
    // The code is still recognised with 16 added to it (0x0810).
    link.setAudioSetup(7, 3, 0x0800 | 16);
    applyRemoteMicType();
    EXPECT_EQ(testMicAccessoryPresent, 1);
    EXPECT_EQ(precisionAccessoryPresent, 1);
    EXPECT_EQ(remoteAudioStarts, 1);
    EXPECT_EQ(micCompensationEnabled, 1);  // an unchecked 7 from the peer counts as on
    applyRemoteMicType();                  // a second packet keeps the saved local pair
    EXPECT_EQ(remoteAudioStarts, 2);
    link.clearAudioSetup();
    platform::LogCapture log;
    applyRemoteMicType();
    // Back to the local 0 and 0 from before the first packet. Had the second call saved the flags
    // again, it would have saved the borrowed 1 and 1, and the stop would restore those.
    EXPECT_EQ(testMicAccessoryPresent, 0);
    EXPECT_EQ(precisionAccessoryPresent, 0);
    EXPECT_EQ(remoteAudioStarts, 0);
    EXPECT_TRUE(log.contains("# remoteWasRunning, lbr=0"));
}

TEST_F(RemoteMicType, UsbCodeStaysAfterStopAndUnknownCodesChangeNothing) {
    // Unlike the precision code, this one saves nothing to restore: the USB flag is still 1 after
    // the setup is cleared.
    link.setAudioSetup(0, 0, 0x1000);
    applyRemoteMicType();
    EXPECT_EQ(usbInputActive, 1);
    EXPECT_EQ(micCompensationEnabled, 0);
    link.clearAudioSetup();
    applyRemoteMicType();
    EXPECT_EQ(usbInputActive, 1);

    link.setAudioSetup(1, 0, 0x2000);
    applyRemoteMicType();
    EXPECT_EQ(testMicAccessoryPresent, 0);
    EXPECT_EQ(precisionAccessoryPresent, 0);
}

TEST_F(RemoteMicType, NothingHappensWithoutAHeaderOrWhileTheCommandWindowIsOpen) {
    link.setAudioSetup(1, 0, 0x0400);
    // A valid setup is waiting, yet the open command window alone holds it back: no flag changes
    // and no start is counted.
    link.setCommandWindowOpen(true);
    applyRemoteMicType();
    EXPECT_EQ(testMicAccessoryPresent, 0);
    EXPECT_EQ(remoteAudioStarts, 0);
    streamCommInstance = nullptr;
    applyRemoteMicType();
    EXPECT_EQ(remoteAudioStarts, 0);
}

TEST_F(SettingsLoad, RenamingPassGivesOldBinFilesTheirNewExtensionsWithoutReplacing) {
    const QString docs = dir.documents();
    writeFile(docs + "/RTA/a.bin", "A");
    writeFile(docs + "/RTA/b.bin", "B-bin");
    // The target name is taken, so b.bin must keep both its name and its content.
    writeFile(docs + "/RTA/b.hdr", "B-hdr");
    writeFile(docs + "/RTA/X.BIN", "upper");
    writeFile(docs + "/FFT/c.bin", "C");
    platform::LogCapture log;
    load();
    EXPECT_EQ(readFile(docs + "/RTA/a.hdr"), "A");
    EXPECT_EQ(readFile(docs + "/RTA/b.bin"), "B-bin");
    EXPECT_EQ(readFile(docs + "/RTA/b.hdr"), "B-hdr");
    EXPECT_EQ(readFile(docs + "/RTA/X.BIN"), "upper");
    EXPECT_EQ(readFile(docs + "/FFT/c.dat"), "C");
    EXPECT_FALSE(QFile::exists(docs + "/RTA/a.bin"));
    // Only a.bin and c.bin count. b.bin is blocked by b.hdr, and X.BIN is not matched because of
    // its upper-case extension.
    EXPECT_TRUE(log.contains("renameAllBinFiles: 2 renamed"));

    // Every private folder of the pass, with its extension.
    const char* headerFolders[] = {"Recorder", "Scope", "SPLGraph", "SPL", "OMNIRA", "STI-PA"};
    const char* dataFolders[] = {"ETC", "ImpSweep", "AmplitudeSweep", "TF", "Quadrix"};
    for (const char* f : headerFolders) writeFile(docs + "/" + f + "/m.bin", "m");
    for (const char* f : dataFolders) writeFile(docs + "/" + f + "/m.bin", "m");
    log.clear();
    load();
    for (const char* f : headerFolders) EXPECT_TRUE(QFile::exists(docs + "/" + f + "/m.hdr")) << f;
    for (const char* f : dataFolders) EXPECT_TRUE(QFile::exists(docs + "/" + f + "/m.dat")) << f;
    // Six header folders plus five data folders; b.bin is still blocked and adds nothing.
    EXPECT_TRUE(log.contains("renameAllBinFiles: 11 renamed"));

    // From the hundredth start-up on the pass no longer runs.
    writeFile(docs + "/RTA/late.bin", "L");
    d.setInteger("binFilesRenamed", 100);
    load();
    EXPECT_TRUE(QFile::exists(docs + "/RTA/late.bin"));
}

TEST_F(SettingsLoad, ICloudModeStartsCloudDocumentAccess) {
    d.setInteger("iCloudMode", 1);
    platform::LogCapture log;
    load();
    QElapsedTimer t;
    t.start();
    // The line arrives after load() has returned, so the event loop is run in slices of up to 20
    // ms. After 5 s the wait ends and the check below fails instead of hanging.
    while (!log.contains(" * GOT UBQ URL!!") && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(log.contains(" * GOT UBQ URL!!"));
}

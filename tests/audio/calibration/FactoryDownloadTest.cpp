// The factory compensation download against the local HTTP server: both key forms, "File Not
// Found" with the installed file kept, serials that must not become keys, the accessory's own
// key, the report of what was applied, and the iCloud-mode handling.
#include <QDir>
#include <QFile>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "support/files/ICloudMode.h"
#include "CalibrationFixture.h"
#include "support/peers/LocalHttpServer.h"
#include "support/peers/ObjectStoreProbe.h"
#include "audio/calibration/FactoryCalDownload.h"
#include "platform/Localized.h"
#include "platform/files/UbiquityContainer.h"
#include "support/WaitFor.h"

namespace {

// Drives the factory compensation download from button press to closing alert. A test sets the
// input flags, puts objects on a local HTTP server, starts the download and, where a serial is
// needed, answers the prompt. Results are read from the recorded alerts, the paths the server was
// asked for, the calibration folder and the store's current calibration. Alert counts and
// requested paths add up over a whole test, so later steps compare against running totals.
const QString kFixtures = QStringLiteral(QUORVEX_TEST_FIXTURES);
constexpr const char* kBucket = "merrowind-calibration-files";

class FactoryDownloadTest : public CalibrationFixture {
protected:
    // The object store is pointed at the local server before a test can press the button. The
    // restore has to leave a current calibration, because the tests dereference
    // currentCalibration() without a check.
    void SetUp() override {
        CalibrationFixture::SetUp();
        useObjectStore(server.endpoint());
        platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
        store.restoreCalibrationsForCurrentRoute();
        calibrationsStore = &store;
        dl.markDirty = [this] { ++dirty; };
        dl.updateFields = [this] { ++fieldUpdates; };
        dl.getFileActivityIndicator = &indicator;
    }
    // A fixture that can't be opened comes back as empty bytes rather than failing here, so look
    // at the path first when a served file turns out to have no entries.
    QByteArray fixture(const char* name) {
        QFile f(kFixtures + "/" + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Presses the button, types the serial into the prompt and taps OK.
    void typeSerial(const QString& typed) {
        dl.getFilePressed();
        // Waits for one prompt more than those already answered, so an earlier prompt still in the
        // list is not mistaken for the new one. A failed ASSERT leaves this helper but not the
        // test that called it.
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Calibration File") > prompts; }, 2000));
        ++prompts;
        auto prompt = alerts.last();
        ASSERT_EQ(prompt->textFields.size(), 1u);
        EXPECT_EQ(prompt->textFields[0].placeholder, "sn");
        prompt->textFields[0].text = typed;
        prompt->tap("OK");
    }
    // The count is the total since the test began, and a larger total also passes; tests that need
    // an exact number check countTitled() afterwards.
    bool waitForAlert(const QString& title, int count = 1) {
        return waitFor([&] { return alerts.countTitled(title) >= count; }, 10000);
    }
    QStringList folder() const { return QDir(calFolder()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot); }

    // Serves from a subfolder of the base fixture's data folder, which exists by then because base
    // members are constructed first.
    LocalHttpServer server{data.file("served")};
    Calibrations store;
    FactoryCalDownload dl;
    QWidget indicator;
    int dirty = 0;
    int fieldUpdates = 0;
    // Prompts accounted for so far; typeSerial() relies on it matching the number of "Calibration
    // File" alerts already handled.
    int prompts = 0;
};

TEST_F(FactoryDownloadTest, KeysFromTypedSerials) {
    // Outer white space and a typed ".txt" are dropped, the serial is put in capitals and the
    // prefix is kept: " ab12.txt\n" becomes AB12, then cal_MW5810_AB12.txt.
    EXPECT_EQ(FactoryCalDownload::keyForTypedSerial("cal_MW5810", " ab12.txt\n"), "cal_MW5810_AB12.txt");
    EXPECT_EQ(FactoryCalDownload::keyForTypedSerial("cal_MW5830", "x-9_z"), "cal_MW5830_X-9_Z.txt");
    // An empty key means refused. Separators, inner spaces, dots left after the extension is
    // removed ("ab.cd") and letters outside ASCII all end here.
    for (const char* bad : {"../x", "a/b", "   ", "", "a b", "..", "a\\b", "ab.cd.txt", "é1"})
        EXPECT_EQ(FactoryCalDownload::keyForTypedSerial("cal_MW5810", bad), "") << bad;
    EXPECT_EQ(FactoryCalDownload::capsKey("cal_MW5810_AB12.txt"), "CAL_MW5810_AB12.txt");
}

TEST_F(FactoryDownloadTest, BothFormsMissingKeepTheInstalledFile) {
    // The test microphone flag selects the cal_MW5810 prefix and the Quillet wording; the
    // precision flag used further down gives cal_MW5830 and Sandry.
    usbInputActive = usbTestMicActive = 1;
    // Uses the exact name the first form would be saved under, so an error reply written over it
    // would show.
    writeFile(calFolder() + "/cal_MW5810_AB12.txt", "installed\n");
    typeSerial(" ab12.txt\n");
    EXPECT_EQ(alerts.countTitled("Calibration File"), 1);
    EXPECT_EQ(alerts.alerts[0]->message, "Enter Quillet Serial Number");
    ASSERT_TRUE(waitForAlert("File Not Found"));
    // The alert ends the attempt: no third request follows it.
    ASSERT_TRUE(objectStoreRoundTrip(calFolder()));
    // The probe is requested after the alert, so finding it directly behind the two forms shows
    // that nothing else was sent in between.
    EXPECT_EQ(server.requestedPaths(),
              QStringList({QString("/%1/cal_MW5810_AB12.txt").arg(kBucket),
                           QString("/%1/CAL_MW5810_AB12.txt").arg(kBucket), roundTripProbePath()}));
    EXPECT_EQ(alerts.countTitled("File Not Found"), 1);
    EXPECT_EQ(alerts.last()->message, "The frequency compensation file for this device could not be located.");
    EXPECT_EQ(readFile(calFolder() + "/cal_MW5810_AB12.txt"), "installed\n");
    EXPECT_FALSE(indicator.isVisibleTo(nullptr) && indicator.isVisible());
    EXPECT_EQ(dirty, 0);
}

TEST_F(FactoryDownloadTest, SecondFormIsFetchedAndApplied) {
    usbInputActive = usbTestMicActive = 1;
    // Only the capitals form is served, so the first request misses and the second finds the file.
    server.putObject(kBucket, "CAL_MW5810_AB12.txt", fixture("comp_four_rows.txt"));
    // Removed first, so that the archive found at the end must have been written by this download.
    QFile::remove(archivePath());
    typeSerial("ab12");
    ASSERT_TRUE(waitForAlert("File Downloaded"));
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_EQ(alerts.last()->message,
              "The calibration file for this Quillet with 4 entries has been applied and saved.");
    // The profile records the name that was actually found, while micSerialNumber, checked below,
    // keeps the first form.
    EXPECT_EQ(store.currentCalibration()->compFilename, "CAL_MW5810_AB12.txt");
    EXPECT_EQ(store.currentCalibration()->nComp, 4);
    EXPECT_TRUE(QFile::exists(archivePath()));
    EXPECT_GE(dirty, 1);
    EXPECT_EQ(fieldUpdates, 1);
    EXPECT_EQ(dl.micSerialNumber, "cal_MW5810_AB12.txt");
}

TEST_F(FactoryDownloadTest, SerialsThatAreNotSerialsSendNothing) {
    usbInputActive = usbPrecisionMicActive = 1;
    writeFile(calFolder() + "/keep.txt", "k\n");
    // Taken after keep.txt is written, so the later comparison catches both a lost file and a new
    // one.
    const QStringList before = folder();
    // Each refused serial brings the prompt back with the text and the reason.
    typeSerial("../x");
    for (const char* bad : {"a/b", "   "}) {
        // typeSerial() left the counter at 1, so the two passes expect totals of 2 and 3, and the
        // last refusal makes 4. There is no wait: the prompt must be back by the time tap()
        // returns.
        ASSERT_EQ(alerts.countTitled("Calibration File"), ++prompts);
        auto again = alerts.last();
        EXPECT_EQ(again->message,
                  "Enter Sandry Serial Number\n\nThat is not a serial number: type only letters, "
                  "digits, \"-\" and \"_\".");
        ASSERT_EQ(again->textFields.size(), 1u);
        again->textFields[0].text = bad;
        again->tap("OK");
    }
    EXPECT_EQ(alerts.alerts[0]->message, "Enter Sandry Serial Number");
    ASSERT_TRUE(objectStoreRoundTrip(calFolder()));
    EXPECT_EQ(server.requestedPaths(), QStringList{roundTripProbePath()});
    EXPECT_EQ(folder(), before);
    EXPECT_EQ(alerts.countTitled("File Not Found"), 0);
    // Cancel on the prompt that came back leaves everything as it was.
    ASSERT_EQ(alerts.countTitled("Calibration File"), 4);
    EXPECT_EQ(alerts.last()->textFields[0].text, "   ");
    alerts.last()->tap("Cancel");
    ASSERT_TRUE(objectStoreRoundTrip(calFolder()));
    EXPECT_EQ(server.requestedPaths(), QStringList({roundTripProbePath(), roundTripProbePath()}));
}

TEST_F(FactoryDownloadTest, CompensationOffIsNotReportedApplied) {
    usbInputActive = usbPrecisionMicActive = 1;
    // Undoes the setting made in SetUp; the file is still fetched and kept in the folder, but no
    // entries are loaded and no archive is written.
    platform::Defaults::standard().setInteger("compensationFiltersEnabled", 0);
    server.putObject(kBucket, "cal_MW5830_S1.txt", fixture("comp_four_rows.txt"));
    QFile::remove(archivePath());
    typeSerial("s1");
    ASSERT_TRUE(waitForAlert("File Not Applied"));
    EXPECT_EQ(alerts.countTitled("File Downloaded"), 0);
    EXPECT_EQ(alerts.last()->message,
              "Microphone compensation is switched off (the setting \"compensationFiltersEnabled\" in settings.json).");
    EXPECT_EQ(store.currentCalibration()->nComp, 0);
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_EQ(readFile(calFolder() + "/cal_MW5830_S1.txt"), fixture("comp_four_rows.txt"));
}

TEST_F(FactoryDownloadTest, AccessoryUsesItsOwnKey) {
    testMicAccessoryPresent = 1;
    accessoryTypeCode = AccessoryTypeTestMic2;
    accessory = {"Test mic 2", "TM2", "A100", "1.0", "TM"};
    // A key left from an earlier typed serial must lose to the accessory's own, built from "TM2"
    // and "A100".
    dl.micSerialNumber = "cal_MW5810_TYPED.txt";
    server.putObject(kBucket, "CAL_TM2_A100.txt", fixture("comp_four_rows.txt"));
    dl.getFilePressed();
    ASSERT_TRUE(waitForAlert("File Downloaded"));
    EXPECT_EQ(alerts.countTitled("Calibration File"), 0);  // no prompt
    EXPECT_EQ(server.requestedPaths(), QStringList({QString("/%1/CAL_TM2_A100.txt").arg(kBucket)}));
    EXPECT_EQ(alerts.last()->message,
              "The frequency compensation file for this Test mic 2 with 4 entries has been applied and saved.");
}

TEST_F(FactoryDownloadTest, AFolderInTheWayIsNotReplaced) {
    usbInputActive = usbTestMicActive = 1;
    // A folder occupies the first form's name, so that form is not even requested and the download
    // goes straight to the capitals form.
    QDir().mkpath(calFolder() + "/cal_MW5810_D1.txt");
    server.putObject(kBucket, "CAL_MW5810_D1.txt", fixture("comp_four_rows.txt"));
    typeSerial("d1");
    ASSERT_TRUE(waitForAlert("File Downloaded"));
    EXPECT_EQ(server.requestedPaths(), QStringList({QString("/%1/CAL_MW5810_D1.txt").arg(kBucket)}));
    EXPECT_TRUE(QFileInfo(calFolder() + "/cal_MW5810_D1.txt").isDir());
}

TEST_F(FactoryDownloadTest, ICloudModeAppliesTheCopyKeptAside) {
    platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, data.file("iCloud"));
    // Stops the test if the mode was not entered, since the checks below would then say nothing
    // about it.
    ASSERT_FALSE(enterICloud().isNull());
    usbInputActive = usbTestMicActive = 1;
    server.putObject(kBucket, "cal_MW5810_C1.txt", fixture("comp_four_rows.txt"));
    typeSerial("c1");
    ASSERT_TRUE(waitForAlert("File Downloaded"));
    // The file must end up in both the local folder and the iCloud one, with the temporary
    // tempCal.txt gone.
    EXPECT_EQ(readFile(calFolder() + "/cal_MW5810_C1.txt"), fixture("comp_four_rows.txt"));
    EXPECT_FALSE(QFile::exists(calFolder() + "/tempCal.txt"));
    EXPECT_TRUE(QFile::exists(DropBoxHelper::iCloudDocumentsURL() + "/public/calibration/cal_MW5810_C1.txt"));
    EXPECT_EQ(store.currentCalibration()->nComp, 4);
}

}  // namespace

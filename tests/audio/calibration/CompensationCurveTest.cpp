/*
 * Covers the path from a text file of frequency and value rows to a grid of bins, and how such
 * files are found by name or fetched. Curve tests copy a fixture file into the calibration folder
 * and parse it into two shared buffers. Download tests put a local HTTP server in the place of the
 * object store, start a transfer and wait on the shared download state or an alert before looking
 * at the results. Parsing also yields trims, which activation can write into a profile.
 */
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "support/files/ICloudMode.h"
#include "CalibrationFixture.h"
#include "support/peers/LocalHttpServer.h"
#include "support/peers/ObjectStoreProbe.h"
#include "support/WaitFor.h"
#include "audio/calibration/CompensationFileParser.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/files/UbiquityContainer.h"

namespace {

const QString kFixtures = QStringLiteral(QUORVEX_TEST_FIXTURES);
constexpr int kBins = Calibration::kCompBins;

class CompensationCurveTest : public CalibrationFixture {
protected:
    // QFile::copy does not overwrite, so an earlier copy is removed first. An empty second
    // argument keeps the fixture's own name. The assertion ends just this helper, not the calling
    // test.
    void install(const QString& fixture, const QString& as = {}) {
        const QString dest = calFolder() + "/" + (as.isEmpty() ? fixture : as);
        QFile::remove(dest);
        ASSERT_TRUE(QFile::copy(kFixtures + "/" + fixture, dest));
    }
    int read(const QString& name, bool invert = false, FrdHeaderTrims* trims = nullptr) {
        return parseUserFrdFile(name, values.data(), freqs.data(), invert, trims);
    }
    // Filled with 9.0 so that bins the parser cleared to 0 can be told from bins it never touched.
    std::vector<double> values = std::vector<double>(kBins, 9.0);
    std::vector<double> freqs = std::vector<double>(kBins, 9.0);
};

// Both ends are inclusive.
void expectBins(const std::vector<double>& v, int from, int to, double value) {
    for (int i = from; i <= to; ++i) EXPECT_DOUBLE_EQ(v[size_t(i)], value) << "bin " << i;
}

TEST_F(CompensationCurveTest, BinGridIsSinglePrecisionTwelfthOctaves) {
    clearMicComptoOctaveArray(values.data(), freqs.data(), kBins, 12);
    // The expected value is a widened float on purpose. The grid starts from a single-precision
    // number, and the double literal 6.8874316 would differ in the later digits.
    EXPECT_DOUBLE_EQ(freqs[0], double(6.8874316f));
    // Bin n lies at 6.8874316 times 2^(n/12). Bin 86 gives about 989.56 and bin 87 about 1048.40,
    // so a row at 1000 falls between them.
    EXPECT_NEAR(freqs[86], 989.557, 0.001);
    EXPECT_NEAR(freqs[87], 1048.399, 0.001);
    EXPECT_NEAR(freqs[143], 26600.0, 100.0);
    expectBins(values, 0, kBins - 1, 0.0);
}

TEST_F(CompensationCurveTest, RowsFillTheBinsTheyReach) {
    install("comp_four_rows.txt");
    EXPECT_EQ(read("comp_four_rows.txt"), 4);
    // Bins below the first filled one and above the last one reached stay at 0, so the curve is
    // not stretched to the ends of the grid.
    expectBins(values, 0, 5, 0.0);
    expectBins(values, 6, 6, 1.0);
    expectBins(values, 7, 18, 2.0);
    expectBins(values, 19, 86, 3.0);
    expectBins(values, 87, 139, 4.0);
    expectBins(values, 140, 143, 0.0);

    // Rows that do not pass the next bin are averaged with the row that does.
    install("comp_seven_rows.txt");
    EXPECT_EQ(read("comp_seven_rows.txt"), 5);
    EXPECT_DOUBLE_EQ(values[86], 3.0);
    EXPECT_DOUBLE_EQ(values[87], 7.0);
    EXPECT_DOUBLE_EQ(values[88], 4.0);

    // Inverted, and from a UTF-16 file with CR LF lines.
    install("comp_utf16.txt");
    // Inverting negates the values and leaves the bins alone: 2 over bins 7 to 18 becomes -2.
    EXPECT_EQ(read("comp_utf16.txt", true), 4);
    expectBins(values, 7, 18, -2.0);
    expectBins(values, 87, 139, -4.0);
}

TEST_F(CompensationCurveTest, TooManyRowsOverwriteTheLastBin) {
    QString text;
    // Rows are a twelfth of an octave apart, starting just above bin 0, so each one reaches a
    // further bin. The grid has 10 bins, so rows from the eleventh on have no bin of their own.
    // They land in bin 9, which ends with the last value, 199, and nothing is written past the
    // vectors.
    for (int i = 0; i < 200; ++i) text += QString::asprintf("%g\t%d\n", 7.0 * std::pow(2.0, i / 12.0), i);
    platform::LogCapture log;
    std::vector<double> v(10), f(10);
    parseUserFrdContents(text, v.data(), f.data(), false, 10, 12);
    EXPECT_TRUE(log.contains("Error: too many entries"));
    EXPECT_DOUBLE_EQ(v[9], 199.0);
}

TEST_F(CompensationCurveTest, CommentsOnlyAndMissingFiles) {
    install("comp_comments_only.txt");
    // A file that exists but has no rows still clears the grid to 0. A file that can't be found
    // must leave the buffers as they were, which is why they are refilled with 9.0 below.
    EXPECT_EQ(read("comp_comments_only.txt"), 0);
    expectBins(values, 0, kBins - 1, 0.0);

    values.assign(kBins, 9.0);
    platform::LogCapture log;
    EXPECT_EQ(read("nowhere.txt"), 0);
    expectBins(values, 0, kBins - 1, 9.0);
    EXPECT_TRUE(log.contains("not in built-ins either"));
    EXPECT_EQ(read("x"), 0);
    EXPECT_TRUE(log.contains("parseUserFrdFile: no frd, filepath=nil."));
    EXPECT_EQ(read("../../settings.json"), 0);
}

TEST_F(CompensationCurveTest, NumbersAreStrictDecimals) {
    install("comp_not_numbers.txt");
    EXPECT_EQ(read("comp_not_numbers.txt"), 1);
    struct Case {
        // Takes the first run of digits with at most one decimal point. The minus sign is not part
        // of it, so "-1.2dB" gives 1.2; "v1.2.3" stops at the second point; text with no digits
        // gives 0.
        const char* in;
        float out;
    } cases[] = {{"*Sens Factor =-1.2dB", 1.2f}, {"*Gain 3.0", 3.0f}, {"v1.2.3", 1.2f}, {"none", 0.0f}, {"* .", 0.0f}};
    for (const auto& k : cases) EXPECT_FLOAT_EQ(getFloatFromString(k.in), k.out) << k.in;
}

TEST_F(CompensationCurveTest, LookupIgnoresCaseAndPrefersTheExactName) {
    install("comp_four_rows.txt", "MyMic.TXT");
    EXPECT_EQ(read("mymic.txt"), 4);
    // The folder part of the request is dropped and just the last component is looked up in the
    // calibration folder.
    EXPECT_EQ(publicCalPath("/somewhere/else/MYMIC.txt"), calFolder() + "/MyMic.TXT");
    install("comp_seven_rows.txt", "mymic.txt");
    // Both spellings are now wanted in the folder, and the exact match has to win over the one
    // differing in case.
    EXPECT_EQ(publicCalPath("mymic.txt"), calFolder() + "/mymic.txt");

    writeFile(data.documents() + "/public/reference/Curve.TXT", "100 1\n");
    // The part from "public" onward is kept and placed under the present documents folder, so a
    // path saved on another device still resolves. The next two paths have no such part and give
    // an empty result.
    EXPECT_EQ(localPath("/old/device/public/reference/curve.txt"), data.documents() + "/public/reference/Curve.TXT");
    EXPECT_EQ(localPath("/a/b\x01/curve.txt"), "");
    EXPECT_EQ(localPath("curve.txt"), "");
    EXPECT_EQ(Calibrations::deviceCalFilePathForFile(""), "");
    EXPECT_EQ(Calibrations::pathForCompFile(""), "");
}

TEST_F(CompensationCurveTest, TrimsFromAFrequencyZeroRow) {
    FrdHeaderTrims trims;
    install("comp_trim_last.txt");
    read("comp_trim_last.txt", true, &trims);
    EXPECT_TRUE(trims.found);
    EXPECT_DOUBLE_EQ(trims.low, -1.5);
    EXPECT_DOUBLE_EQ(trims.high, -2.0);

    platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
    Calibration last;
    // 7.0 marks the trims as untouched. With this file, activation must replace both with the
    // trims read from it.
    last.lowCal = last.highCal = 7.0f;
    last.compFilename = "comp_trim_last.txt";
    last.activateForLiveRoute(false);
    EXPECT_EQ(last.nComp, 2);
    EXPECT_FLOAT_EQ(last.lowCal, -1.5f);
    EXPECT_FLOAT_EQ(last.highCal, -2.0f);
    EXPECT_DOUBLE_EQ(last.compVal[50], -2.0);

    install("comp_trim_first.txt");
    Calibration first;
    first.lowCal = first.highCal = 7.0f;
    first.compFilename = "comp_trim_first.txt";
    first.activateForLiveRoute(false);
    // With this file the profile keeps its own 7.0, so a trim that was left alone can be told from
    // one overwritten with 0.
    EXPECT_FLOAT_EQ(first.lowCal, 7.0f);
    EXPECT_FLOAT_EQ(first.highCal, 7.0f);
}

TEST_F(CompensationCurveTest, HeaderTrimsForUsbMicrophones) {
    install("comp_usb_header.txt");
    FrdHeaderTrims trims;
    read("comp_usb_header.txt", true, &trims);
    EXPECT_FALSE(trims.found);  // header lines count only for the USB microphones
    // The same file and the same trims object are read again. With found still false from the
    // first read, a true result can come just from this second one.
    usbInputActive = usbPrecisionMicActive = 1;
    read("comp_usb_header.txt", true, &trims);
    EXPECT_TRUE(trims.found);
    // The header number is parsed in single precision, so it is compared with 1.2f widened to
    // double. 3.0 is exact in both types and needs no such care.
    EXPECT_DOUBLE_EQ(trims.low, double(1.2f));
    EXPECT_DOUBLE_EQ(trims.high, 3.0);
}

TEST_F(CompensationCurveTest, AReferenceCurveReadLeavesTheProfileAlone) {
    Calibrations store;
    store.restoreCalibrationsForCurrentRoute();
    // Makes the profile reachable through the global store. Otherwise its unchanged trims would
    // prove nothing about the parse below.
    calibrationsStore = &store;
    auto c = store.currentCalibration();
    c->lowCal = c->highCal = 7.0f;
    install("comp_trim_last.txt");
    std::vector<double> v(576), f(576);
    EXPECT_EQ(parseUserFrdFile(calFolder() + "/comp_trim_last.txt", v.data(), f.data(), false, 576, 48, false), 2);
    EXPECT_FLOAT_EQ(c->lowCal, 7.0f);
    EXPECT_FLOAT_EQ(c->highCal, 7.0f);
    // With 48 bins to the octave, bin 572 lies 572/48 octaves up, the same as bin 143 at twelve to
    // the octave, so both grids reach the same frequency there.
    EXPECT_NEAR(f[572], 26600.0, 100.0);
}

// ---------------------------------------------------------------------------------------
// Downloads

class CompensationDownloadTest : public CompensationCurveTest {
protected:
    void SetUp() override {
        CompensationCurveTest::SetUp();
        useObjectStore(server.endpoint());
        platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
    }
    void TearDown() override {
        // A transfer still running could write into the calibration folder while the base class
        // takes it down, so it is waited for first.
        waitIdle();
        CompensationCurveTest::TearDown();
    }
    bool waitIdle() {
        return waitFor([] { return !Calibrations::downloadState().compFileDownloadRunning; }, 10000);
    }
    // Model TM2 and serial A100 are what the requested file name is built from: CAL_TM2_A100.txt.
    void useTestMic2() {
        testMicAccessoryPresent = 1;
        accessoryTypeCode = AccessoryTypeTestMic2;
        accessory = {"Test mic 2", "TM2", "A100", "1.0", "TM"};
        micCompensationEnabled = 1;
    }
    // Members are built in declaration order, and the server takes this folder's path, so the
    // folder has to come first.
    QTemporaryDir served;
    LocalHttpServer server{served.path()};
};

TEST_F(CompensationDownloadTest, DeviceFileDownloadsLeaveTheRightFile) {
    const QString local = calFolder() + "/IPHONE15A.txt";
    // Success: the bucket's file arrives.
    server.putObject("merrowind-calibration-files", "IPHONE15A.txt", "100 1\n1000 2\n");
    Calibrations::getCompensationFile("IPHONE15A.txt");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(local), "100 1\n1000 2\n");

    // A file the user imported that the bucket does not have survives the 404.
    writeFile(calFolder() + "/myMic.txt", "imported");
    Calibrations::getCompensationFile("myMic.txt");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(calFolder() + "/myMic.txt"), "imported");

    // A stall ends by timeout and keeps the file in use.
    platform::ObjectStore::setTransferTimeoutSeconds(0.3);
    server.setFailure(LocalHttpServer::Failure::Stall);
    // The served content now differs from the local file, so keeping the old bytes shows that
    // nothing was replaced.
    server.putObject("merrowind-calibration-files", "IPHONE15A.txt", "changed\n");
    Calibrations::getCompensationFile("IPHONE15A.txt");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(local), "100 1\n1000 2\n");

    // Names that are not bare are never requested.
    server.setFailure(LocalHttpServer::Failure::None);
    const int before = server.requestCount();
    Calibrations::getCompensationFile("../calibrations.txt");
    Calibrations::getCompensationFile("");
    EXPECT_EQ(server.requestCount(), before);
    EXPECT_EQ(Calibrations::downloadState().compFileDownloadRunning, 0);
}

TEST_F(CompensationDownloadTest, AccessoryFileIsAppliedInICloudModeWithoutAScreen) {
    platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, data.file("iCloud"));
    ASSERT_FALSE(enterICloud().isNull());
    useTestMic2();
    Calibrations store;
    // The finished download writes its name into the current profile, so a profile and the global
    // store must exist before the check starts.
    store.restoreCalibrationsForCurrentRoute();
    calibrationsStore = &store;
    server.putObject("merrowind-calibration-files", "CAL_TM2_A100.txt", "100 1\n1000 2\n10000 3\n");

    Calibrations::checkInstallFennawayFile();
    // The alert is the signal waited for, so the file, the profile and the iCloud copy checked
    // below must all be in place by the time it is shown.
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Calibration File Downloaded") == 1; }, 10000));
    const QString local = calFolder() + "/CAL_TM2_A100.txt";
    EXPECT_EQ(readFile(local), "100 1\n1000 2\n10000 3\n");
    EXPECT_FALSE(QFile::exists(calFolder() + "/tempCal.txt"));
    EXPECT_EQ(store.currentCalibration()->compFilename, "CAL_TM2_A100.txt");
    EXPECT_EQ(store.currentCalibration()->nComp, 3);
    EXPECT_TRUE(QFile::exists(DropBoxHelper::iCloudDocumentsURL() + "/public/calibration/CAL_TM2_A100.txt"));

    // The file is there now: the check asks for nothing.
    const int requests = server.requestCount();
    Calibrations::checkInstallFennawayFile();
    // The probe request is sent after the check. If its path is the only new one on the server,
    // the check sent none, and no fixed delay is needed to know it.
    ASSERT_TRUE(objectStoreRoundTrip(calFolder()));
    EXPECT_EQ(server.requestedPaths().mid(requests), QStringList{roundTripProbePath()});
    // Running the handling again deletes nothing.
    Calibrations::completeDownloadFileHandling();
    EXPECT_TRUE(QFile::exists(local));
}

TEST_F(CompensationDownloadTest, MissingAccessoryFileIsReportedForTheFirstTriesOnly) {
    useTestMic2();
    platform::LogCapture log;
    for (int check = 1; check <= 3; ++check) {
        Calibrations::checkInstallFennawayFile();
        // Both names asked for, and the second answer handled (the alert comes with it).
        ASSERT_TRUE(waitFor([&] { return log.count("##Error: getFennawayFileCaps") == check; }, 20000)) << check;
        // Each check tries two spellings, CAL_ and then cal_, so requests grow by two while the
        // alert stops after the second check: 1, 2, 2.
        EXPECT_EQ(server.requestCount(), 2 * check);
        EXPECT_EQ(alerts.countTitled("File Not Found"), std::min(check, 2));
    }
    EXPECT_EQ(server.requestedPaths()[0], "/merrowind-calibration-files/CAL_TM2_A100.txt");
    EXPECT_EQ(server.requestedPaths()[1], "/merrowind-calibration-files/cal_TM2_A100.txt");
    EXPECT_EQ(alerts.countTitled("File Not Found"), 2);
    EXPECT_TRUE(alerts.last()->message.endsWith("SN: A100"));
}

}  // namespace

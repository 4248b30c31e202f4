/*
 * Covers the tab-separated table that maps a device model to its offsets, gains, speed, polarity
 * and compensation file, and the download that replaces it. Lookups take the model from the global
 * platformModel and read the table on disk, falling back to the built-in one, so tests set those
 * two and compare the results. Download tests start from an old one-row table with a profile
 * restored against it, serve a newer row and wait until both transfers, table and compensation
 * file, have ended.
 */
#include <clocale>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "CalibrationFixture.h"
#include "support/peers/LocalHttpServer.h"
#include "support/peers/ObjectStoreProbe.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "support/WaitFor.h"

namespace {

const QString kFixtures = QStringLiteral(QUORVEX_TEST_FIXTURES);

class DeviceTableTest : public CalibrationFixture {
protected:
    // Replaces whatever table stands at the path the lookups read. Without it, the expected
    // numbers would depend on the base fixture's table.
    void useFixtureTable() {
        QFile::remove(Calibrations::deviceCalPath());
        ASSERT_TRUE(QFile::copy(kFixtures + "/devices_mixed_newlines.tsv", Calibrations::deviceCalPath()));
    }
};

TEST_F(DeviceTableTest, LinesSplitAtEveryNewlineCharacter) {
    const QString text = QString::fromUtf8(readFile(kFixtures + "/devices_mixed_newlines.tsv"));
    const QStringList lines = Calibrations::splitTableLines(text);
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines[1].startsWith("iPhone13,2\t"));
    // A carriage return left behind would stick to the last column and become part of whatever is
    // read from it.
    EXPECT_FALSE(lines[1].contains('\r'));
    // These two rows have nine and six columns. The next test uses them to see what happens when a
    // row ends early.
    EXPECT_EQ(lines[3], "Short9\ta\tb\tc\t2\t3\t4\t0.3\t0.4");
    EXPECT_EQ(lines[4], "Short6\ta\tb\tc\t2\t3");
}

TEST_F(DeviceTableTest, RowValuesFromTheFixture) {
    useFixtureTable();
    platformModel = "iPhone13,2";
    EXPECT_FLOAT_EQ(Calibrations::offsetForThisDeviceRange(0), 10.6f);
    EXPECT_FLOAT_EQ(Calibrations::offsetForThisDeviceRange(2), 22.0f);
    EXPECT_FLOAT_EQ(Calibrations::gainForThisDeviceRange(0), 0.75f);
    EXPECT_FLOAT_EQ(Calibrations::speedForThisDevice(), 1.5f);
    EXPECT_EQ(Calibrations::polarityForThisDevice(), -1);
    EXPECT_EQ(Calibrations::compFileNameFromRow(Calibrations::calForThisDevice()), "IPHONE15A.txt");
    // An unknown model gets 102 further down. Adding this row's 10.6 makes 112.6, and the expected
    // result is the whole number 112.
    EXPECT_EQ(Calibration::micCalibrationOffsetForCurrentRouteAtRange(0), 112.0f);
    EXPECT_EQ(Calibrations::modelForThisDevice(), "iPhone13,2");

    platformModel = "iPad8,6";
    EXPECT_FLOAT_EQ(Calibrations::speedForThisDevice(), 200.0f);
    bool hasColumn = false;
    // The name is empty although the column exists. The flag lets a caller tell that from a row
    // too short to have the column.
    EXPECT_EQ(Calibrations::compFileNameFromRow(Calibrations::calForThisDevice(), &hasColumn), "");
    EXPECT_TRUE(hasColumn);

    // The row ends after the second gain, 0.4. Speed and polarity are therefore absent and take
    // their defaults, 5 and 1.
    platformModel = "Short9";
    EXPECT_FLOAT_EQ(Calibrations::gainForThisDeviceRange(1), 0.4f);
    EXPECT_FLOAT_EQ(Calibrations::speedForThisDevice(), 5.0f);
    EXPECT_EQ(Calibrations::polarityForThisDevice(), 1);

    platformModel = "Short6";
    platform::LogCapture log;
    // The row does hold a 2 and a 3, but with six columns it is refused as a whole. Offset and
    // gain are both 0 and the model is logged as not found.
    EXPECT_EQ(Calibrations::offsetForThisDeviceRange(0), 0.0f);
    EXPECT_EQ(Calibrations::gainForThisDeviceRange(0), 0.0f);
    EXPECT_TRUE(log.contains("  Cal not found for device Short6"));

    platformModel = "Nothing1,1";
    EXPECT_EQ(Calibrations::modelForThisDevice(), "unknown");
    EXPECT_EQ(Calibration::micCalibrationOffsetForCurrentRouteAtRange(0), 102.0f);
    EXPECT_EQ(Calibrations::polarityForThisDevice(), 1);
    EXPECT_FLOAT_EQ(Calibrations::speedForThisDevice(), 5.0f);
}

TEST_F(DeviceTableTest, ColumnTwelveBecomesABareTxtName) {
    // Twelve filler columns take indices 0 to 11, so the appended text sits at index 12.
    auto row = [](const QString& col) {
        QStringList r(12, "1");
        r.append(col);
        return r;
    };
    EXPECT_EQ(Calibrations::compFileNameFromRow(row("IPHONE15A.frd")), "IPHONE15A.txt");
    // Just the last extension is swapped, so the ".v2" in the middle stays part of the name.
    EXPECT_EQ(Calibrations::compFileNameFromRow(row("mic.v2.frd")), "mic.v2.txt");
    EXPECT_EQ(Calibrations::compFileNameFromRow(row("NOEXT")), "NOEXT.txt");
    EXPECT_EQ(Calibrations::compFileNameFromRow(row("")), "");
    // A value with folder steps is turned into an empty name and not shortened to its last part.
    // The nine-column row below gives the same empty result because it has no index 12.
    EXPECT_EQ(Calibrations::compFileNameFromRow(row("../../settings.json")), "");
    EXPECT_EQ(Calibrations::compFileNameFromRow(QStringList(9, "1")), "");
}

TEST_F(DeviceTableTest, NumbersIgnoreTheLocale) {
    useFixtureTable();
    // This locale writes decimals with a comma, so a locale-aware parser would stop at the point
    // in "0.75" and return 0.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    platformModel = "x86_64";
    const float gain = Calibrations::gainForThisDeviceRange(0);
    const float offset = Calibration::micCalibrationOffsetForCurrentRouteAtRange(0);
    // The locale belongs to the whole process, so it is put back once both values are read and
    // before they are checked.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_FLOAT_EQ(gain, 0.75f);
    EXPECT_EQ(offset, 101.0f);
}

TEST_F(DeviceTableTest, ResourceTableCoversTheKnownModels) {
    // With no downloaded table on disk, lookups fall back to the built-in one. The log line
    // checked at the end confirms that this happened.
    QFile::remove(Calibrations::deviceCalPath());
    platform::LogCapture log;
    for (const char* model : {"x86_64", "aarch64", "i386", "iPhone1,1", "iPhone7,1", "iPhone8,4", "iPhone13,2",
                              "iPad6,11", "iPad8,6", "iPad13,1", "iPad16,6", "iPod5,1", "iPod9,1"}) {
        platformModel = model;
        const QStringList row = Calibrations::calForThisDevice();
        // Thirteen columns guarantee that index 12, the compensation file name, exists in each
        // listed row.
        ASSERT_GE(row.size(), 13) << model;
        const float low = Calibration::micCalibrationOffsetForCurrentRouteAtRange(0);
        const float high = Calibration::micCalibrationOffsetForCurrentRouteAtRange(1);
        EXPECT_GE(low, 105.0f) << model;
        EXPECT_LT(low, high) << model;
        EXPECT_LE(high, 135.0f) << model;
        const float gain = Calibrations::gainForThisDeviceRange(0);
        EXPECT_GT(gain, 0.0f) << model;
        EXPECT_LE(gain, 1.0f) << model;
    }
    EXPECT_TRUE(log.contains("local cal file has not been downloaded for this OS"));
}

TEST_F(DeviceTableTest, DeviceNotFoundOnTheSecondAndEveryHundredthMiss) {
    platformModel = "Nothing1,1";
    online = true;
    // These five misses raise no alert, and they do not count toward the sequence below either: if
    // they did, the hundredth would come at loop step 95.
    for (int i = 0; i < 5; ++i) Calibrations::calForThisDevice();
    EXPECT_EQ(alerts.countTitled("Device Not Found"), 0);  // no download tried yet

    Calibrations::downloadState().deviceTableDownloadTried = 1;
    std::vector<int> shownAt;
    for (int miss = 1; miss <= 200; ++miss) {
        // Comparing the number of alerts around each lookup records which miss raised one, not
        // just how many there were.
        const size_t before = alerts.alerts.size();
        Calibrations::calForThisDevice();
        if (alerts.alerts.size() != before) shownAt.push_back(miss);
    }
    EXPECT_EQ(shownAt, (std::vector<int>{2, 100, 200}));
    const auto a = alerts.last();
    EXPECT_EQ(a->message,
              "Calibration for device Nothing1,1 not found. Please try again and send us a support email if this "
              "issue persists.");
    ASSERT_EQ(a->actions.size(), 1u);
    EXPECT_EQ(a->actions[0].title, "OK");

    online = false;
    // These are misses 201 to 300, so an alert would be due at the last one. Being offline holds
    // it back and the total stays at 3.
    for (int i = 0; i < 100; ++i) Calibrations::calForThisDevice();
    EXPECT_EQ(alerts.countTitled("Device Not Found"), 3);
}

class DeviceTableDownloadTest : public DeviceTableTest {
protected:
    void SetUp() override {
        DeviceTableTest::SetUp();
        useObjectStore(server.endpoint());
        // The old table has to be in place before the restore, so that the profile starts from it.
        writeFile(Calibrations::deviceCalPath(), oldTable);
        store.restoreCalibrationsForCurrentRoute();
        calibrationsStore = &store;
    }
    void TearDown() override {
        waitIdle();
        DeviceTableTest::TearDown();
    }
    bool waitIdle() {
        return waitFor(
            [] {
                const auto& s = Calibrations::downloadState();
                // Both flags are needed because a finished table download can start the transfer
                // of the compensation file that the new row names.
                return !s.deviceTableDownloadRunning && !s.compFileDownloadRunning;
            },
            10000);
    }
    QString tableKey() const { return "/merrowind-calibration-files/" + Calibrations::deviceCalFileName(); }

    // The old row ends after the gains and names no file. The new one has thirteen columns and
    // also changes the offsets, which shows which table a lookup has read.
    const QByteArray oldTable = "x86_64\tLinux\tb\tm\t2\t18\t30\t0.5\t0.2\n";
    const QByteArray newTable = "x86_64\tLinux\tb\tm\t2\t12\t24\t0.6\t0.3\t5\t1\tx\tIPHONE15A.frd\n";
    QTemporaryDir served;
    LocalHttpServer server{served.path()};
    Calibrations store;
};

TEST_F(DeviceTableDownloadTest, SuccessReplacesTheTableAndTheDefaultFile) {
    auto c = store.currentCalibration();
    ASSERT_NE(c, nullptr);
    c->compFilename = "IPHONE12A.txt";  // the default the old table gave
    server.putObject("merrowind-calibration-files", Calibrations::deviceCalFileName(), newTable);
    Calibrations::getCalibrationsFile();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(Calibrations::deviceCalPath()), newTable);
    EXPECT_EQ(c->compFilename, "IPHONE15A.txt");
    EXPECT_TRUE(server.requestedPaths().contains(tableKey()));
    // The name changes from .frd in the table to .txt in the request. The server has no such file,
    // but the profile still takes the new name.
    EXPECT_TRUE(server.requestedPaths().contains("/merrowind-calibration-files/IPHONE15A.txt"));
    // The new row's 12 on top of 102 gives 114. The old row's 18 would give 120, so the lookup
    // already uses the new table.
    EXPECT_EQ(Calibration::micCalibrationOffsetForCurrentRouteAtRange(0), 114.0f);
}

TEST_F(DeviceTableDownloadTest, AFileTheUserAppliedIsKept) {
    auto c = store.currentCalibration();
    // The same download as in the test above, but this name is one the user chose and not a table
    // default, so it must not be replaced.
    c->compFilename = "myMic.txt";
    server.putObject("merrowind-calibration-files", Calibrations::deviceCalFileName(), newTable);
    Calibrations::getCalibrationsFile();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(c->compFilename, "myMic.txt");
}

TEST_F(DeviceTableDownloadTest, FailuresKeepTheOldTableAndClearTheFlag) {
    // 404
    Calibrations::getCalibrationsFile();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(Calibrations::deviceCalPath()), oldTable);
    EXPECT_EQ(server.requestCount(), 1);
    // A stall ends by the transfer timeout (long enough for the request to arrive on a slow run).
    platform::ObjectStore::setTransferTimeoutSeconds(waitBound(300) / 1000.0);
    server.setFailure(LocalHttpServer::Failure::Stall);
    server.putObject("merrowind-calibration-files", Calibrations::deviceCalFileName(), newTable);
    Calibrations::getCalibrationsFile();
    // The call returns while the stalled transfer is still open, so the running flag can be seen
    // set. waitIdle then shows that the timeout clears it.
    EXPECT_EQ(Calibrations::downloadState().deviceTableDownloadRunning, 1);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(Calibrations::deviceCalPath()), oldTable);
    EXPECT_EQ(server.requestCount(), 2);
    // A refused connection; then the next call still downloads.
    // The client keeps the endpoint it was set up with, so it is set up again for each.
    server.setFailure(LocalHttpServer::Failure::None);
    auto setUpClientFor = [this](const QString& endpoint) {
        // The reset comes first so that the next call builds a client from the new endpoint. The
        // connectivity check is installed again because the reset client needs one.
        AmazonClientManager::resetForTesting();
        AmazonClientManager::setConnectivityCheck([this] { return online.load(); });
        platform::Defaults::standard().setString(platform::ObjectStore::kEndpointKey, endpoint);
    };
    setUpClientFor("http://127.0.0.1:9");
    Calibrations::getCalibrationsFile();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(readFile(Calibrations::deviceCalPath()), oldTable);
    // A refused connection never reaches the server, so the count stays at 2.
    EXPECT_EQ(server.requestCount(), 2);
    setUpClientFor(server.endpoint());
    Calibrations::getCalibrationsFile();
    ASSERT_TRUE(waitIdle());
    // Counts table requests alone, since the successful download also asks for a compensation
    // file. The three are the 404, the stall and the success.
    EXPECT_EQ(server.requestedPaths().count(tableKey()), 3);
    EXPECT_EQ(readFile(Calibrations::deviceCalPath()), newTable);
}

TEST_F(DeviceTableDownloadTest, NoDownloadWhenTurnedOffOrForAnExternalInput) {
    platform::Defaults::standard().setInteger("disableAutoCalibrate", 1);
    Calibrations::getCalibrationsFile();
    EXPECT_EQ(Calibrations::downloadState().deviceTableDownloadRunning, 0);
    platform::Defaults::standard().setInteger("disableAutoCalibrate", 0);
    useUsb("USB Audio");
    Calibrations::getCalibrationsFile();
    route = builtInRoute();
    route.portTypeHasBeenSet = false;
    // useUsb left the USB flag set. Clearing it makes the undecided route the one reason for not
    // downloading here.
    usbInputActive = 0;
    Calibrations::getCalibrationsFile();
    online = false;
    route = builtInRoute();
    Calibrations::getCalibrationsFile();
    // One probe after all four calls is enough: any request they had sent would appear before it
    // in the list.
    ASSERT_TRUE(objectStoreRoundTrip(calFolder()));
    EXPECT_EQ(server.requestedPaths(), QStringList{roundTripProbePath()});
    // A download that was held back does not count as tried, so the "Device Not Found" alert stays
    // off as well.
    EXPECT_EQ(Calibrations::downloadState().deviceTableDownloadTried, 0);
}

}  // namespace

// The root meter stores its reading from the wrench menu's save/recall screen and shows it again
// on a recall.
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "support/files/killpoint/KillPoint.h"
#include "MeterFixture.h"
#include "platform/files/Document.h"
#include "storage/files/DropBoxHelper.h"
#include "platform/Alert.h"
#include "platform/files/DataFolder.h"
#include "platform/desktop/LocationManager.h"
#include "storage/screens/SaveRecallViewController.h"
#include "support/desktop/FakeWallClock.h"
#include "support/WaitFor.h"
#include "platform/files/MetadataQuery.h"
#include "storage/screens/FileDetailVCViewController.h"
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

// Opens the wrench menu's save/recall screen over the meter.
SaveRecallViewController* openSaveRecall(SplMeterViewController* m, platform::RecordingAlertSink& alerts) {
    m->infoButtonPressed();
    if (!alerts.last() || !alerts.last()->tap("Save / Recall")) return nullptr;
    if (!waitFor(
            [&] { return sharedSaveRecallController && sharedSaveRecallController->presentingViewController() == m; },
            3000))
        return nullptr;
    return sharedSaveRecallController;
}

}  // namespace

TEST_F(MeterFixture, TheWrenchMenusSaveRecallStoresAndRecallsTheReading) {
    platform::LocationManager::setSource([](platform::LocationManager& m) { m.deliver({{47.25, 8.5, {}}}); });
    SplMeterViewController* m = show(1024, 768);
    run(1.0);  // a reading to store
    SaveRecallViewController* sr = openSaveRecall(m, alerts);
    ASSERT_TRUE(sr);
    EXPECT_EQ(currentFileType.load(), 7);
    sr->handleNewFileName("Hall", true);
    ASSERT_TRUE(alerts.last()->tap("Store File"));
    run(0.5);  // the store's short delay runs on the fixture's clock
    const QString header = platform::documentsDir() + "/SPL/Hall.hdr";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(header) && sr->fileInfoArray.size() == 1; }, 5000));
    EXPECT_TRUE(QFile::exists(platform::documentsDir() + "/public/SPL/Hall.txt"));
    double lat = 0, lon = 0;
    sr->delegate->readGraphHeaderFromFileGotLocation(&lat, &lon);
    EXPECT_DOUBLE_EQ(lat, 47.25);
    EXPECT_DOUBLE_EQ(lon, 8.5);

    sr->tableDidSelectRow(0);
    sr->doRecallGraph();
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Hall") == 1; }, 3000));
    EXPECT_TRUE(alerts.last()->message.contains(QRegularExpression("^-?\\d+\\.\\d dBA Slow\n")))
        << alerts.last()->message.toStdString();
    EXPECT_TRUE(alerts.last()->message.contains("47.25000, 8.50000"));
    EXPECT_FALSE(sr->presentingViewController()) << "the recall closes the screen";
    sr->resetForTesting();
    platform::LocationManager::setSource({});
}

// A header that arrived from outside holding a string with NUL (76 bytes made by Python's
// plistlib) once aborted the program on its recall; now it is a file that cannot be read.
TEST_F(MeterFixture, ARecordWhoseHeaderHoldsNulIsToldAsUnreadable) {
    // The corpus of the property-list fuzz harness holds it.
    QFile nul(QDir::cleanPath(QUORVEX_TEST_FIXTURES "/../../fuzz/fixtures/propertyList/header-utf16-nul.bplist"));
    ASSERT_TRUE(nul.open(QIODevice::ReadOnly));
    const QByteArray bytes = nul.readAll();
    ASSERT_EQ(bytes.size(), 76);
    QDir().mkpath(platform::documentsDir() + "/SPL");
    QFile header(platform::documentsDir() + "/SPL/Imported.hdr");
    ASSERT_TRUE(header.open(QIODevice::WriteOnly));
    header.write(bytes);
    header.close();

    SplMeterViewController* m = show(1024, 768);
    SaveRecallViewController* sr = openSaveRecall(m, alerts);
    ASSERT_TRUE(sr);
    ASSERT_TRUE(waitFor([&] { return sr->fileInfoArray.size() == 1; }, 5000));
    sr->tableDidSelectRow(0);
    double lat = 1, lon = 1;
    sr->delegate->readGraphHeaderFromFileGotLocation(&lat, &lon);
    EXPECT_EQ(lat, 0.0);
    EXPECT_EQ(lon, 0.0);
    sr->doRecallGraph();
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("File Not Read") == 1; }, 3000));
    EXPECT_TRUE(alerts.last()->message.contains("Imported"));
    sr->resetForTesting();
}

// A record named "x.y" (it can arrive by an import) keeps its whole name in its text export:
// storing it again never writes over the export of record "x".
TEST_F(MeterFixture, TheTextExportKeepsADottedRecordNameWhole) {
    SplMeterViewController* m = show(1024, 768);
    run(1.0);
    SaveRecallViewController* sr = openSaveRecall(m, alerts);
    ASSERT_TRUE(sr);
    sr->handleNewFileName("x", true);
    ASSERT_TRUE(alerts.last()->tap("Store File"));
    run(0.5);
    const QString priv = platform::documentsDir() + "/SPL/";
    const QString pub = platform::documentsDir() + "/public/SPL/";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(pub + "x.txt"); }, 5000));
    ASSERT_TRUE(QFile::copy(priv + "x.hdr", priv + "x.y.hdr"));
    QFile mark(pub + "x.txt");
    ASSERT_TRUE(mark.open(QIODevice::Append));
    mark.write("x's own export\n");
    mark.close();
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), 2u);
    const int row = sr->fileInfoArray[0].localName == "x.y.hdr" ? 0 : 1;
    sr->tableDidSelectRow(row);
    ASSERT_EQ(sr->currentFileName, "x.y");
    sr->doStoreGraph(true);
    run(0.5);
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("File Exists") == 1; }, 3000));
    ASSERT_TRUE(alerts.last()->tap("Overwrite"));
    run(0.5);
    ASSERT_TRUE(waitFor([&] { return QFile::exists(pub + "x.y.txt"); }, 5000));
    QFile x(pub + "x.txt");
    ASSERT_TRUE(x.open(QIODevice::ReadOnly));
    EXPECT_TRUE(x.readAll().endsWith("x's own export\n"));
    sr->resetForTesting();
}

// A store that fails is told, naming the file: locally at once, and in the container when the
// document's own save has ended (the store's first answer is no word on that).
TEST_F(MeterFixture, AStoreThatFailsIsToldNamingTheFile) {
    SplMeterViewController* m = show(1024, 768);
    run(1.0);
    const auto store = [&](const QString& name) {
        ASSERT_TRUE(openSaveRecall(m, alerts));
        sharedSaveRecallController->handleNewFileName(name, true);
        ASSERT_TRUE(alerts.last()->tap("Store File"));
        run(0.5);
    };
    const auto closeScreen = [&] {
        platform::Document::waitForPendingSaves(5000);
        sharedSaveRecallController->dismissViewController(false);
        sharedSaveRecallController->resetForTesting();
    };
    struct Case {
        const char* name;
        bool container;
        const char* file;
    };
    for (const Case& c : {Case{"local header", false, "A.hdr"}, Case{"local text export", false, "B.txt"},
                          Case{"container header", true, "C.hdr"}}) {
        SCOPED_TRACE(c.name);
        if (c.container) {
            iCloudStorageMode = 1;
            bool resolved = false;
            DropBoxHelper::initializeiCloudAccessWithCompletion([&](bool) { resolved = true; });
            ASSERT_TRUE(waitFor([&] { return resolved; }, 5000));
            // A store that works tells nothing once its document is saved.
            const int told = alerts.countTitled("File Not Saved");
            store("Works");
            ASSERT_TRUE(waitFor(
                [&] { return QFile::exists(platform::dataDir() + "/iCloud/Documents/internal/SPL/Works.hdr"); }, 5000));
            platform::Document::waitForPendingSaves(5000);  // its completion has run then
            EXPECT_EQ(alerts.countTitled("File Not Saved"), told);
            closeScreen();
        }
        const QString name = QFileInfo(c.file).completeBaseName();
        const int before = alerts.countTitled("File Not Saved");
        quorvexKillPointArm(c.file, 2, EIO);  // its first write
        store(name);
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("File Not Saved") == before + 1; }, 5000));
        quorvexKillPointDisarm();
        EXPECT_EQ(alerts.last()->message, QStringLiteral("%1 could not be written (Input/output error).").arg(c.file));
        closeScreen();
    }
    iCloudStorageMode = 0;
    DropBoxHelper::resetStateForTesting();
}

// The screen shows the reading a store will hold, and the record holds that reading with the
// time it was taken, however long the screen stayed open (it once held the level of the opening
// with the time of the store).
TEST_F(MeterFixture, ARecordHoldsTheReadingAndTheTimeOfOneMoment) {
    FakeWallClock wall(QDateTime(QDate(2026, 6, 15), QTime(12, 0)));
    activeCalLowCal = 100.0;
    defaults().setBool("fastMode", true);
    device->setTone(1000, -20);  // 76.99 dB
    SplMeterViewController* m = show(1024, 768);
    run(1.0);
    SaveRecallViewController* sr = openSaveRecall(m, alerts);
    ASSERT_TRUE(sr);
    ASSERT_TRUE(sr->storeTextLabel);
    EXPECT_TRUE(sr->storeTextLabel->isVisibleTo(sr));
    EXPECT_TRUE(sr->storeTextLabel->text().startsWith("To store: 77.0 dBA Fast, "))
        << sr->storeTextLabel->text().toStdString();

    device->setTone(1000, -40);  // the room quietens while the screen is open
    wall.advance(180.0);
    run(1.0);
    sr->handleNewFileName("Later", true);
    ASSERT_TRUE(alerts.last()->tap("Store File"));
    run(0.5);
    const QString header = platform::documentsDir() + "/SPL/Later.hdr";
    ASSERT_TRUE(waitFor([&] { return QFile::exists(header); }, 5000));
    const QVariantList h = DropBoxHelper::readArrayFileFrom(header, "Later", ".hdr").toList();
    ASSERT_EQ(h.size(), 7);
    EXPECT_NEAR(h[1].toDouble(), 76.99, 0.1);
    EXPECT_EQ(h[4].toString(), "2026-06-15T12:00:00");
    sr->resetForTesting();
}

// The detail screen of a stored record shows the position the record holds, on this device and
// in the container (it once showed 0.00000 in both).
TEST_F(MeterFixture, TheDetailScreenShowsTheRecordsStoredPosition) {
    platform::LocationManager::setSource([](platform::LocationManager& lm) { lm.deliver({{47.25, 8.5, {}}}); });
    platform::MetadataQuery::setDefaultBatchingInterval(0.0);
    struct Restore {
        ~Restore() {
            platform::Document::waitForPendingSaves(5000);
            iCloudStorageMode = 0;
            platform::MetadataQuery::setDefaultBatchingInterval(15.0);
            platform::LocationManager::setSource({});
        }
    } restore;
    SplMeterViewController* m = show(1024, 768);
    run(1.0);
    for (const bool container : {false, true}) {
        SCOPED_TRACE(container ? "container" : "local");
        if (container) {
            iCloudStorageMode = 1;
            bool resolved = false;
            DropBoxHelper::initializeiCloudAccessWithCompletion([&](bool) { resolved = true; });
            ASSERT_TRUE(waitFor([&] { return resolved; }, 5000));
        }
        SaveRecallViewController* sr = openSaveRecall(m, alerts);
        ASSERT_TRUE(sr);
        const QString name = container ? "Yard" : "Hall";
        sr->handleNewFileName(name, true);
        ASSERT_TRUE(alerts.last()->tap("Store File"));
        run(0.5);
        // The container's listing answers on the run loop, which runs on the fixture's clock.
        ASSERT_TRUE(waitFor(
            [&] {
                clock.advance(0.05);
                return sr->fileInfoArray.size() == 1 && sr->table->model()->rowCount() == 1;
            },
            5000));
        // The row's Details cell, clicked.
        const QModelIndex details = sr->table->model()->index(0, 1);
        ASSERT_TRUE(details.isValid());
        sr->table->scrollTo(details);
        QTest::mouseClick(sr->table->viewport(), Qt::LeftButton, {}, sr->table->visualRect(details).center());
        auto* detail = qobject_cast<FileDetailVCViewController*>(sr->presentedViewController());
        ASSERT_TRUE(detail);
        const QString latitude = QString::asprintf("Latitude: %10.5f", 47.25);
        ASSERT_TRUE(waitFor(
            [&] {
                clock.advance(0.05);
                return detail->latitudeLabel && detail->latitudeLabel->text() == latitude;
            },
            5000))
            << (detail->latitudeLabel ? detail->latitudeLabel->text().toStdString() : "");
        EXPECT_EQ(detail->longitudeLabel->text(), QString::asprintf("Longitude: %10.5f", 8.5));
        detail->donePressed();
        platform::Document::waitForPendingSaves(5000);
        sr->dismissViewController(false);
        sr->resetForTesting();
    }
}

// The file detail screen: the note preview and its bound, the position labels and the
// address, the picture and its export, and the iCloud document kinds.
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "../StorageTestSupport.h"
#include "support/desktop/FakeTimerQueue.h"
#include "support/WaitFor.h"
#include "platform/Alert.h"
#include "platform/net/NetworkMonitor.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/screens/FileDetailVCViewController.h"

namespace {

// Opens the detail screen on a record and checks what it shows: note preview, position, address
// and picture. Host stands in for the save and recall screen and supplies the detail text, the
// note and picture paths and, for iCloud records, the position. The geocoder, the photo writer and
// the note's download bound are static hooks on the screen class, so the fixture puts them back
// after each test. Previews, picture saves and iCloud documents finish later, so tests wait for a
// flag or an alert before they check the result.
struct Host : FileDetailHost {
    QString detail;
    QString notePath;
    QString imagePath;
    double lat = 0.0, lon = 0.0;
    int positionAsked = 0;
    QByteArray cachedData;  // what the record's reader finds when asked
    QVariant cachedHeader;
    QString detailText() const override { return detail; }
    QString getNotepadFilePathWithName(const QString&, bool) override { return notePath; }
    QString getImageFilePathWithName(const QString&, bool) override { return imagePath; }
    // Reads both caches at the moment the screen asks for the position, so a test can see which
    // kind of document had been placed there by then. The position handed back is whatever the
    // test set.
    void readGraphHeaderFromFileGotLocation(double* la, double* lo) override {
        ++positionAsked;
        cachedData = DropBoxHelper::readDataFileFrom(QString(), QString(), QString());
        cachedHeader = DropBoxHelper::readArrayFileFrom(QString(), QString(), ".hdr");
        *la = lat;
        *lo = lon;
    }
};

// Holds one open screen at a time in the screen member, together with the fake network state and
// the recorded geocoder calls.
class FileDetailTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        monitor = std::make_shared<platform::NetworkMonitor>();
        // Address lookups need a network, so tests start online; one switches this off.
        monitor->networkState = platform::NetworkStateWiFi;
        networkMonitorInstance.store(monitor);
        // Records the coordinates and answers at once from places, so the address label can be
        // checked right after open() without waiting.
        FileDetailVCViewController::setGeocoder([this](double la, double lo, auto done) {
            asked.push_back({la, lo});
            done(places);
        });
    }
    void TearDown() override {
        // The screen goes before the hooks and the network monitor it may use. Deleting is
        // harmless when no screen was opened, as the pointer is then null.
        delete screen;
        // The geocoder captured this fixture, so leaving it installed would let a later test call
        // into a destroyed object.
        FileDetailVCViewController::setGeocoder({});
        FileDetailVCViewController::setPhotoWriter({});
        // Keeps a test's short bound from carrying over to the tests that follow.
        FileDetailVCViewController::setNoteDownloadBound(0);
        networkMonitorInstance.store(nullptr);
        StorageTest::TearDown();
    }
    // Builds the screen in the order it needs: the record, the host and the position must be set
    // before the view loads, because loading fills the labels and starts the preview. It does not
    // delete an earlier screen, so a test that opens a second one has to do that first.
    FileDetailVCViewController* open(const QString& path, float la = 0, float lo = 0) {
        FileInformation info;
        info.name = QFileInfo(path).fileName();
        info.path = path;
        info.updated = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
        screen = new FileDetailVCViewController;
        screen->setDetailInfo(info);
        screen->setSaveRecallVC(&host);
        screen->latitude = la;
        screen->longitude = lo;
        screen->loadViewIfNeeded();
        return screen;
    }
    // Waits for the preview to finish, with or without text. The flag says nothing about success,
    // so callers check the label or noteText next.
    bool previewDone() {
        return waitFor([&] { return screen->notePreviewDone; }, 8000);
    }

    std::shared_ptr<platform::NetworkMonitor> monitor;
    std::vector<std::pair<double, double>> asked;
    std::vector<Placemark> places;
    Host host;
    FileDetailVCViewController* screen = nullptr;
    platform::RecordingAlertSink alerts;
};

TEST_F(FileDetailTest, NotePreviewIsCutAfterEightyCharacters) {
    struct Case {
        int length;
        QString shown;
    } cases[] = {
        {80, QString(80, 'a')},
        {81, QString(80, 'a') + "..."},
        {0, ""},
    };
    // Exactly 80 characters are shown as they are; the 81st is dropped and replaced by three dots.
    for (const Case& c : cases) {
        const QString note = D + "/public/FFT/n" + QString::number(c.length) + ".log";
        writeFile(note, QByteArray(c.length, 'a'));
        EXPECT_EQ(FileDetailVCViewController::previewTextFromFileAtPath(note), c.shown) << c.length;
    }
    // Text that is not ASCII comes through whole; text that is not UTF-8 gives none.
    writeFile(D + "/public/FFT/u.log", QString("Café 5 °C").toUtf8());
    // Nine characters in eleven bytes, as the accented letter and the degree sign take two bytes
    // each in UTF-8.
    EXPECT_EQ(FileDetailVCViewController::previewTextFromFileAtPath(D + "/public/FFT/u.log"), "Café 5 °C");
    writeFile(D + "/public/FFT/bad.log", QByteArray("\xff\xfe", 2));
    EXPECT_TRUE(FileDetailVCViewController::previewTextFromFileAtPath(D + "/public/FFT/bad.log").isNull());
    // A missing file gives a null string too, the same answer as unreadable text.
    EXPECT_TRUE(FileDetailVCViewController::previewTextFromFileAtPath(D + "/public/FFT/none.log").isNull());
}

TEST_F(FileDetailTest, OnlyURLsArePercentDecoded) {
    const QString note = D + "/public/FFT/100%41.log";  // decoding the path would read "100A.log"
    writeFile(note, "percent");
    // A decoy: if a plain path were decoded, the preview would come from this file and read
    // "wrong".
    writeFile(D + "/public/FFT/100A.log", "wrong");
    EXPECT_EQ(FileDetailVCViewController::previewTextFromFileAtPath(note), "percent");
    // Writing the path as a URL turns its percent sign into %25, so decoding once gives back
    // 100%41.log; decoding twice would reach the decoy.
    EXPECT_EQ(FileDetailVCViewController::previewTextFromFileAtPath(QUrl::fromLocalFile(note).toString()), "percent");
}

TEST_F(FileDetailTest, LocalScreenShowsNotePositionAndDetail) {
    host.detail = "Leq 74.2 dBA";
    host.notePath = D + "/public/SPL/Lobby.log";
    writeFile(host.notePath, "Lobby at noon");
    currentFileType = 7;
    // The two coordinates are treated separately: one that is not zero is enough to show both
    // lines, but a latitude of 0 still prevents the address lookup.
    open(D + "/SPL/Lobby.hdr", 0.0f, 12.5f);
    EXPECT_EQ(screen->navItem->text(), "Lobby");
    // The number is right-aligned in eleven columns after the colon: four spaces before 0.00000,
    // three before 12.50000.
    EXPECT_EQ(screen->latitudeLabel->text(), "Latitude:    0.00000");
    EXPECT_EQ(screen->longitudeLabel->text(), "Longitude:   12.50000");
    EXPECT_TRUE(screen->latitudeLabel->isVisibleTo(screen) && screen->longitudeLabel->isVisibleTo(screen));
    EXPECT_TRUE(asked.empty());  // no position, no address
    EXPECT_EQ(screen->detailLabel->text(), "Leq 74.2 dBA");
    ASSERT_TRUE(previewDone());
    EXPECT_EQ(screen->notepadString->text(), "Lobby at noon");
}

TEST_F(FileDetailTest, ARecordWithoutAPositionShowsNoPositionLines) {
    currentFileType = 7;
    open(D + "/SPL/Lobby.hdr", 0.0f, 0.0f);
    EXPECT_FALSE(screen->latitudeLabel->isVisibleTo(screen));
    EXPECT_FALSE(screen->longitudeLabel->isVisibleTo(screen));
    EXPECT_TRUE(asked.empty());
}

TEST_F(FileDetailTest, AddressIsLookedUpOnlineForAPosition) {
    // The parts are given in the order number, street, district, city, state, postcode, country;
    // empty ones leave no gap or blank line in the address.
    places = {{"", "Main St", "", "Springfield", "IL", "62701", "USA"}};
    open(D + "/FFT/a.hdr", 39.78f, -89.65f);
    ASSERT_EQ(asked.size(), 1u);
    // The screen is given floats, and 39.78f is not exactly 39.78 once widened to double, hence
    // the tolerance.
    EXPECT_NEAR(asked[0].first, 39.78, 1e-4);
    EXPECT_EQ(screen->locationLabel->text(), "Main St\nSpringfield IL 62701\nUSA");
    delete screen;
    // Cleared so that TearDown does not delete the same screen again if the test ends before the
    // next open().
    screen = nullptr;
    // Offline: the degrees only.
    monitor->networkState = platform::NetworkStateNone;
    open(D + "/FFT/a.hdr", 39.78f, -89.65f);
    // Still the one call from the online screen; the offline one added none.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(screen->latitudeLabel->text(), "Latitude:   39.78000");
}

TEST_F(FileDetailTest, AddressLinesTakeOnlyThePartsAPlaceHas) {
    EXPECT_EQ(FileDetailVCViewController::addressTextForPlacemark({"12", "Main St", "Downtown", "Springfield", "IL",
                                                                   "62701", "USA"}),
              "12 Main St\nDowntown\nSpringfield IL 62701\nUSA");
    // A place with no parts gives an empty text rather than blank lines.
    EXPECT_EQ(FileDetailVCViewController::addressTextForPlacemark({}), "");
}

TEST_F(FileDetailTest, PictureShowsWithItsExportAndSavesOnRequest) {
    // The host has no picture path yet, so the hint shows in place of a picture and there is
    // nothing to export.
    open(D + "/FFT/nopic.hdr");
    EXPECT_FALSE(screen->imageHintLabel->isHidden());
    EXPECT_TRUE(screen->exportButton->isHidden());
    delete screen;

    // The path has to be set before the next open(), since the picture is looked up while the view
    // loads.
    host.imagePath = D + "/public/FFT/pic.png";
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    QDir().mkpath(D + "/public/FFT");
    ASSERT_TRUE(img.save(host.imagePath));
    open(D + "/FFT/pic.hdr");
    EXPECT_TRUE(screen->imageHintLabel->isHidden());
    EXPECT_FALSE(screen->exportButton->isHidden());

    int writes = 0;
    // Counts the writes and checks that the picture arrives at full size, under a name without its
    // extension.
    FileDetailVCViewController::setPhotoWriter([&](const QImage& i, const QString& name, QString*) {
        ++writes;
        EXPECT_EQ(i.size(), QSize(40, 30));
        EXPECT_EQ(name, "pic");
        return true;
    });
    {
        // Cancel schedules nothing: past the save's delay on a clock of the test's.
        FakeTimerQueue clock;
        screen->actionButtonPressed();
        ASSERT_TRUE(alerts.last());
        ASSERT_TRUE(alerts.last()->tap("Cancel"));
        // Moves the fake clock a full second on, so a save wrongly started by Cancel would run now
        // and not after the check.
        clock.advance(1.0);
        ASSERT_TRUE(drainMainQueue());
        EXPECT_EQ(writes, 0);
        EXPECT_TRUE(screen->activityIndicator->isHidden());
    }

    screen->actionButtonPressed();
    ASSERT_TRUE(alerts.last()->tap("Save Image to Photo Roll"));
    // The indicator is on as soon as the save is chosen and goes off by the time the result is
    // announced.
    EXPECT_FALSE(screen->activityIndicator->isHidden());
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Image Saved") == 1; }, 3000));
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(alerts.last()->message, "This image is now available in your device photo roll.");
    EXPECT_TRUE(screen->activityIndicator->isHidden());

    // A failed write says so.
    FileDetailVCViewController::setPhotoWriter([](const QImage&, const QString&, QString* e) {
        *e = "disk full";
        // Returning false marks the failure, and the text put in *e becomes the alert's message.
        return false;
    });
    screen->actionButtonPressed();
    alerts.last()->tap("Save Image to Photo Roll");
    ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Image Not Saved") == 1; }, 3000));
    EXPECT_EQ(alerts.last()->message, "disk full");
}

TEST_F(FileDetailTest, ICloudOpensDdrAsBytesAndHdrAsArrayAndAsksThePosition) {
    enterICloud();
    places = {{"", "Main St", "", "Springfield", "IL", "62701", "USA"}};
    // open() is called below with 0 and 0, so the address can come only from this position,
    // fetched through the host.
    host.lat = 39.78;
    host.lon = -89.65;
    currentFileType = 7;
    // A .ddr is read as raw bytes, a .hdr as an array archive; the module reads either from the cache.
    ArrayFileDoc archive(QString{});
    // The same list is expected back from the cache below, which takes the archive through writing
    // and reading.
    archive.docArray = QVariantList{QString("hdr"), 51.5};
    writeFile(C + "/internal/SPL/raw.ddr", QByteArray("\x00\x01\x02", 3));
    writeFile(C + "/internal/SPL/rec.hdr", archive.contentsForType(QString()));
    writeFile(C + "/public/SPL/raw.log", "cloud note");

    open(C + "/internal/SPL/raw.ddr");
    // The position is asked for once the document is open; before that the host's reader would
    // find nothing of this record in the cache.
    ASSERT_TRUE(waitFor([&] { return screen->documentOpened; }, 5000));
    EXPECT_EQ(host.positionAsked, 1);
    EXPECT_EQ(host.cachedData, QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(screen->locationLabel->text(), "Main St\nSpringfield IL 62701\nUSA");
    ASSERT_TRUE(previewDone());
    EXPECT_EQ(screen->notepadString->text(), "cloud note");  // from the public class
    delete screen;

    open(C + "/internal/SPL/rec.hdr");
    ASSERT_TRUE(waitFor([&] { return screen->documentOpened; }, 5000));
    EXPECT_EQ(host.positionAsked, 2);
    EXPECT_EQ(host.cachedHeader, QVariant(QVariantList{QString("hdr"), 51.5}));
    // The bytes of raw.ddr must not be served for rec.hdr, so the byte cache reads empty while the
    // array cache is filled.
    EXPECT_TRUE(host.cachedData.isEmpty());
}

// An archive from another device whose string holds NUL (made by Python's plistlib) once
// aborted the program on the detail lookup; now the record reads as no header.
TEST_F(FileDetailTest, ICloudHeaderHoldingNulReadsAsNoHeader) {
    enterICloud();
    currentFileType = 7;
    QFile nul(QDir::cleanPath(QUORVEX_TEST_FIXTURES "/../../fuzz/fixtures/propertyList/archive-utf16-nul.archive"));
    ASSERT_TRUE(nul.open(QIODevice::ReadOnly));
    writeFile(C + "/internal/SPL/odd.hdr", nul.readAll());
    // Filled beforehand so that the empty result below proves the reader ran and replaced it.
    host.cachedHeader = QVariantList{QString("stale")};
    open(C + "/internal/SPL/odd.hdr");
    ASSERT_TRUE(waitFor([&] { return screen->documentOpened; }, 5000));
    // Even with an unreadable header the screen finishes opening and still asks for the position.
    EXPECT_EQ(host.positionAsked, 1);
    EXPECT_TRUE(host.cachedHeader.toList().isEmpty());
}

TEST_F(FileDetailTest, ANoteThatNeverDownloadsGivesNoPreviewAfterTheBound) {
    enterICloud();
    platform::UbiquityContainer::setDownloadBehaviour(platform::UbiquityContainer::DownloadBehaviour::Never);
    // One second instead of the usual bound keeps the test short, yet is long enough to tell a
    // blocked open() from a background wait.
    FileDetailVCViewController::setNoteDownloadBound(1.0);
    // The note exists only in the cloud and downloads are set never to happen, so the wait can end
    // only through the bound.
    cloudOnly("public/FFT/late.log", "late note");
    writeFile(C + "/internal/FFT/late.hdr", "x");
    QElapsedTimer t;
    t.start();
    open(C + "/internal/FFT/late.hdr");
    EXPECT_LT(t.elapsed(), 900);  // the wait is not on the GUI thread
    EXPECT_FALSE(screen->notePreviewDone);
    ASSERT_TRUE(previewDone());
    // Measured from before open(), with 50 ms of slack under the one-second bound.
    EXPECT_GE(t.elapsed(), 950);
    // A timeout is reported as done with a null text, so the label stays empty.
    EXPECT_TRUE(screen->noteText.isNull());
    EXPECT_EQ(screen->notepadString->text(), "");
}

}  // namespace

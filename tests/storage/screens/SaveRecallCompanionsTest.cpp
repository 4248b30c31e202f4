// A record's note, photo, position and the open-in menu on the save/recall screen.
#include <cerrno>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>

#include "support/desktop/FileDialogPick.h"
#include "support/files/killpoint/KillPoint.h"
#include "SaveRecallTestSupport.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/ShareSheet.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/NotepadDocument.h"
#include "storage/screens/NotePadVCViewController.h"
#include "support/WaitFor.h"

namespace {

QString fixture(const QString& name) { return QStringLiteral(QUORVEX_TEST_FIXTURES "/") + name; }

// Polls for up to 5 s, since the editor need not be up when showNote returns. The cast gives null
// while nothing, or some other controller, is presented, so a timeout returns null and callers
// assert on it.
NotePadVCViewController* openEditor(SaveRecallViewController* sr) {
    NotePadVCViewController* editor = nullptr;
    (void)waitFor(
        [&] {
            editor = qobject_cast<NotePadVCViewController*>(sr->presentedViewController());
            return editor != nullptr;
        },
        5000);
    return editor;
}

}  // namespace

TEST_F(SaveRecallTest, ALocalNoteKeepsEveryCharacter) {
    setUpType(0);
    sr->currentFileName = "N";
    sr->showNote();
    NotePadVCViewController* editor = openEditor(sr);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textview->toPlainText(), "");
    // The é and the ° lie outside ASCII and take two bytes each in UTF-8, so a narrower encoding
    // on the way to the file would show.
    editor->textview->setPlainText(QString::fromUtf8("Café 5 °C"));
    editor->saveNote();
    // Read without waiting: a local note is on disk by the time saveNote returns.
    EXPECT_EQ(QString::fromUtf8(readFile(D + "/public/FFT/N.log")), QString::fromUtf8("Café 5 °C"));
    // The old editor must be gone before showNote runs again, or openEditor could return it
    // instead of the new one.
    ASSERT_TRUE(waitFor([&] { return !sr->presentedViewController(); }, 5000));

    sr->showNote();
    editor = openEditor(sr);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textview->toPlainText(), QString::fromUtf8("Café 5 °C"));
    sr->dismissViewController(false);

    writeFile(D + "/public/FFT/A.log", "plain ascii");
    sr->currentFileName = "A";
    // Calls the editor's delegate method directly; no editor is needed to test the write.
    sr->notePadViewControllerDidFinishWithText("plain ascii, edited");
    EXPECT_EQ(readFile(D + "/public/FFT/A.log"), "plain ascii, edited") << "an ASCII note stays byte for byte";
}

TEST_F(SaveRecallTest, AnICloudNoteIsTheOneOfItsOwnTypeFolder) {
    enterICloud();
    setUpType(0);
    writeFile(C + "/internal/FFT/N.dtf", "fft note");
    // The same name in another type's folder. Opening or saving by name alone could hit this one.
    writeFile(C + "/internal/RTA/N.dtf", "rta note");
    sr->currentFileName = "N";
    sr->showNote();
    NotePadVCViewController* editor = openEditor(sr);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textview->toPlainText(), "fft note");
    editor->textview->setPlainText("fft note, edited");
    editor->saveNote();
    platform::Document::waitForPendingSaves(5000);
    // A container note is saved through a document in the background, so its content is polled,
    // unlike the local note above.
    ASSERT_TRUE(waitFor([&] { return readFile(C + "/internal/FFT/N.dtf") == "fft note, edited"; }, 5000));
    EXPECT_EQ(readFile(C + "/internal/RTA/N.dtf"), "rta note");
    ASSERT_TRUE(waitFor([&] { return !sr->presentedViewController(); }, 5000));

    // No note yet: one is made in this type's folder.
    sr->currentFileName = "Fresh";
    sr->showNote();
    editor = openEditor(sr);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->textview->toPlainText(), "");
    // The file is there as soon as the editor opens, before anything is saved.
    EXPECT_TRUE(QFile::exists(C + "/internal/FFT/Fresh.dtf"));
    sr->dismissViewController(false);
}

// The editor's Save that cannot write the note tells so, naming the note, and the note that
// was there stays; in the container the document's save is waited for.
TEST_F(SaveRecallTest, ANoteThatCannotBeSavedIsToldAndTheOldOneStays) {
    setUpType(0);
    // Local comes first, because enterICloud stays in force for the rest of the test.
    for (const bool container : {false, true}) {
        SCOPED_TRACE(container ? "container" : "local");
        if (container) enterICloud();
        const QString note = container ? C + "/internal/FFT/N.dtf" : D + "/public/FFT/N.log";
        writeFile(note, "the old note");
        sr->currentFileName = "N";
        sr->showNote();
        NotePadVCViewController* editor = openEditor(sr);
        ASSERT_TRUE(editor);
        editor->textview->setPlainText("the new note");
        // Armed only after the old note is written, so the set-up itself is not hit. From here,
        // writing the file of this name fails with ENOSPC, disk full.
        quorvexKillPointArm(qPrintable(QFileInfo(note).fileName()), 2, ENOSPC);
        editor->saveNote();
        ASSERT_TRUE(waitFor([&] { return alerts.countTitled("Note Not Saved") == 1; }, 5000));
        // Disarmed so that the failure does not reach later writes.
        quorvexKillPointDisarm();
        EXPECT_TRUE(alerts.last()->message.startsWith(QFileInfo(note).fileName() + " could not be written"))
            << alerts.last()->message.toStdString();
        EXPECT_EQ(readFile(note), "the old note");
        platform::Document::waitForPendingSaves(5000);
        // Emptied so that the next round again waits for a count of exactly 1.
        alerts.alerts.clear();
        // A failed save may leave the editor up, and the next round needs a new one.
        if (sr->presentedViewController()) sr->dismissViewController(false);
    }
}

TEST_F(SaveRecallTest, APhotoIsStoredUprightWithASquareIcon) {
    const QImage upright = platform::ImagePicker::loadUpright(fixture("orientation6.jpg"));
    ASSERT_EQ(upright.size(), QSize(600, 800)) << "orientation 6 turns the 800 x 600 picture";
    // The picked corner (blue, top left as stored) is at the top right once turned.
    EXPECT_GT(qBlue(upright.pixel(560, 40)), 150);
    // The thresholds 150 and 100 leave a wide margin, because JPEG does not keep colours exactly.
    EXPECT_LT(qBlue(upright.pixel(40, 40)), 100);

    setUpType(0);
    sr->currentFileName = "Pic";
    sr->startCameraPickerFromViewController();
    pickInDialog(sr, fixture("orientation6.jpg"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(D + "/FFT/Pic.png"); }, 10000));
    (void)waitFor([&] { return !sr->imageView->pixmap().isNull(); }, 5000);
    EXPECT_EQ(QImage(D + "/public/FFT/Pic.png").size(), QSize(600, 800));
    // One photo gives two files: the full picture in public/FFT and a 64 x 64 icon in FFT, square
    // although the picture is 600 x 800.
    EXPECT_EQ(QImage(D + "/FFT/Pic.png").size(), QSize(64, 64));
    EXPECT_EQ(sr->imageView->pixmap().size(), QSize(64, 64));

    EXPECT_FALSE(SaveRecallViewController::writePhotoAndIcon(upright, D + "/no/such/p.png", D + "/no/such/i.png"))
        << "a failed write is reported, not thrown";
}

TEST_F(SaveRecallTest, TheOpenInMenuOffersTheRecordsFileAndOpensIt) {
    std::vector<QUrl> opened;
    // The opener records URLs in place of the desktop. It refers to the local vector, so it has to
    // be taken out again before the test ends.
    platform::ShareSheet::setOpener([&](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    setUpType(17);
    sr->currentFileName = "Take";
    sr->clickOpen();
    EXPECT_TRUE(alerts.alerts.empty()) << "nothing to open";
    writeFile(D + "/public/Recorder/Take.m4a", "m4a");
    writeFile(D + "/public/Recorder/Take.wav", "wav");
    // Both recordings exist, and the .wav is preferred to the .m4a.
    EXPECT_EQ(sr->fileToOpen(), D + "/public/Recorder/Take.wav");
    sr->clickOpen();
    ASSERT_TRUE(alerts.last());
    // Nothing is opened until this action is tapped; clickOpen only brings up the menu.
    ASSERT_TRUE(alerts.last()->tap("Open With Default Application"));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(D + "/public/Recorder/Take.wav"));

    enterICloud();
    // With only an .m4a placeholder in the container, the preferred .wav is passed over and the
    // .m4a is chosen.
    cloudOnly("public/Recorder/Cloud.m4a", "m4a");
    sr->currentFileName = "Cloud";
    EXPECT_EQ(sr->fileToOpen(), C + "/public/Recorder/Cloud.m4a") << "a placeholder counts; absent ones do not";
    platform::ShareSheet::setOpener({});
}

TEST_F(SaveRecallTest, PositionsReachTheLabelsAndTheStoredRecord) {
    platform::LocationManager* manager = nullptr;
    // The source is handed the manager when updates start, which gives the test the screen's own
    // manager to feed. The one from SetUp stays silent.
    platform::LocationManager::setSource([&](platform::LocationManager& m) { manager = &m; });
    setUpType(7);
    sr->gpsButtonPressed();
    ASSERT_TRUE(manager);
    // Of the two positions the last one counts: the labels show 51.5 and -0.125, not 10 and 20.
    manager->deliver({{10.0, 20.0, {}}, {51.5, -0.125, {}}});
    EXPECT_EQ(sr->latitudeLabel->text(), "51.5 latitude");
    EXPECT_EQ(sr->longitudeLabel->text(), "-0.125 longitude");
    manager->fail("no fix");
    EXPECT_EQ(sr->latitudeLabel->text(), "51.5 latitude") << "errors change nothing";
    sr->currentFileName = "Here";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitFor([&] { return module.written.size() == 1; }, 5000));
    ASSERT_TRUE(module.lastLocation);
    // The record gets the last good position, even though an error came after it.
    EXPECT_DOUBLE_EQ(module.lastLocation->latitude, 51.5);
    EXPECT_FALSE(manager->isUpdating()) << "a store stops the updates";

    // A latitude of 0 blanks both labels, even with a longitude of 12.5.
    sr->setLocationFieldsFromLocation(0.0, 12.5);
    EXPECT_EQ(sr->latitudeLabel->text(), "");
    EXPECT_EQ(sr->longitudeLabel->text(), "");
}

TEST_F(SaveRecallTest, TheDefaultLocationSourceAnswersTheFixedPositionOrNothing) {
    // Removes the silent source set by SetUp, so the built-in one answers.
    platform::LocationManager::setSource({});
    platform::LocationManager manager;
    std::vector<platform::Location> got;
    int errors = 0;
    manager.didUpdateLocations = [&](const std::vector<platform::Location>& b) { got = b; };
    manager.didFailWithError = [&](const platform::LocationError&) { ++errors; };
    manager.startUpdatingLocation();
    // With no fixed position stored, starting reports one error, and it arrives later rather than
    // within the call.
    ASSERT_TRUE(waitFor([&] { return errors == 1; }, 2000));
    EXPECT_TRUE(got.empty());
    // A latitude above 90, a value that is no number and a missing longitude are each refused.
    for (const char* bad : {"91,0", "x,1", "1"}) {
        platform::Defaults::standard().setString(platform::LocationManager::kFixedLocationKey, bad);
        platform::Location l;
        EXPECT_FALSE(platform::LocationManager::fixedLocation(&l)) << bad;
    }
    // The blank after the comma is accepted. The same manager is started again, so an earlier
    // error does not block it.
    platform::Defaults::standard().setString(platform::LocationManager::kFixedLocationKey, "48.1, 11.6");
    manager.startUpdatingLocation();
    ASSERT_TRUE(waitFor([&] { return got.size() == 1; }, 2000));
    EXPECT_DOUBLE_EQ(got[0].latitude, 48.1);
    EXPECT_DOUBLE_EQ(got[0].longitude, 11.6);
}

TEST_F(SaveRecallTest, TheCsvNameIsThePublicPathOfTheNameAsGiven) {
    setUpType(7);
    // A file that may be new, named as given: no extension added, blanks trimmed.
    EXPECT_EQ(sr->getCSVFileNameUniversalWithName("Run 1.csv"), D + "/public/SPL/Run 1.csv");
    EXPECT_EQ(sr->getCSVFileNameUniversalWithName("  Hall B  "), D + "/public/SPL/Hall B");
    // Asking for the path creates no file.
    EXPECT_FALSE(QFile::exists(D + "/public/SPL/Hall B"));
    // A name that would lead out of the type's folder gives an empty path, as a null name does.
    EXPECT_EQ(sr->getCSVFileNameUniversalWithName("../x"), "");
    EXPECT_EQ(sr->getCSVFileNameUniversalWithName(QString()), "");
    enterICloud();
    // In iCloud mode, the name that gave a local path above gives none.
    EXPECT_EQ(sr->getCSVFileNameUniversalWithName("Run 1.csv"), "");
}

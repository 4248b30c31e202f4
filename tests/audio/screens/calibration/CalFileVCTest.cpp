// The compensation-file screen: only compensation files are listed, the selection follows its
// file across reloads, apply/default/import/export, and the storage mode is put back on every
// way the screen closes.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>

#include "support/desktop/FileDialogPick.h"
#include <QLineEdit>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

#include "../../calibration/CalibrationFixture.h"
#include "audio/screens/calibration/CalFileVC.h"
#include "platform/Log.h"
#include "core/ui/CalInfo.h"
#include "platform/ui/Application.h"
#include "platform/Localized.h"
#include "platform/ui/Window.h"
#include "support/WaitFor.h"

namespace {

// Runs the compensation-file screen against a real calibration folder and a Calibrations store
// that SetUp publishes through a global pointer. A test fills the folder before loadViewIfNeeded,
// because loading the view lists it; later changes on disk show up only after a reload or an
// import. Actions are started through the buttons, the dialogs or direct calls to the screen's
// methods. Their outcome is read from the table, the recorded alerts, the store's current
// calibration and the files themselves.
const QString kFixtures = QStringLiteral(QUORVEX_TEST_FIXTURES);

class CalFileVCTest : public CalibrationFixture {
protected:
    void SetUp() override {
        CalibrationFixture::SetUp();
        // The stored setting and the live variable on the next line are separate, so a test that
        // switches compensation off changes both.
        platform::Defaults::standard().setInteger("compensationFiltersEnabled", 1);
        micCompensationEnabled = 1;
        store.restoreCalibrationsForCurrentRoute();
        // The global points into this test object, so it is good only for the length of the test;
        // the next SetUp points it at a store of its own.
        calibrationsStore = &store;
    }
    void TearDown() override { CalibrationFixture::TearDown(); }
    void put(const QString& name, const QByteArray& bytes = "100 1\n") { writeFile(calFolder() + "/" + name, bytes); }
    void install(const QString& fixture, const QString& as) {
        // QFile::copy refuses to overwrite, so an earlier file of that name has to go first.
        QFile::remove(calFolder() + "/" + as);
        ASSERT_TRUE(QFile::copy(kFixtures + "/" + fixture, calFolder() + "/" + as));
    }
    QStringList rows(const CalFileVC& vc) const {
        QStringList out;
        for (int r = 0; r < vc.table->rowCount(); ++r) out << vc.table->item(r, 0)->text();
        return out;
    }
    // Returns the first checked row, or -1 when none is. Reading the role through data() also
    // copes with an item that has no check state, which converts to 0, the value of Qt::Unchecked.
    int checkedRow(const CalFileVC& vc) const {
        for (int r = 0; r < vc.table->rowCount(); ++r)
            if (vc.table->item(r, 0)->data(Qt::CheckStateRole).toInt() == Qt::Checked) return r;
        return -1;
    }
    // Case-sensitive, and -1 for a name that is not listed.
    int rowOf(const CalFileVC& vc, const QString& name) const { return int(rows(vc).indexOf(name)); }
    // A file outside the folder, as the document picker hands it over.
    QUrl picked(const QString& name, const QByteArray& bytes) {
        const QString path = data.file("picked/" + name);
        writeFile(path, bytes);
        return QUrl::fromLocalFile(path);
    }

    Calibrations store;
};

TEST_F(CalFileVCTest, ListsOnlyCompensationFilesAndKeepsTheSelectionByName) {
    for (const char* n : {"calibrations.txt", "autosaveNames.dat", "devices_18.tsv", "b.txt", "A.txt",
                          "CalibrationLog_20260101-1200PM", "tempCal.txt", ".hidden.txt"})
        put(n);
    // A folder among the files: it must not become a row.
    QDir().mkpath(calFolder() + "/Mux");
    CalFileVC vc;
    vc.loadViewIfNeeded();
    EXPECT_EQ(rows(vc), QStringList({"A.txt", "b.txt"}));
    EXPECT_FALSE(vc.applyButton->isEnabled());
    EXPECT_EQ(checkedRow(vc), -1);

    vc.tableViewDidSelectRow(rowOf(vc, "b.txt"));
    EXPECT_TRUE(vc.applyButton->isEnabled());
    EXPECT_EQ(checkedRow(vc), 1);

    // An import sorted in before it keeps b.txt selected.
    vc.documentPickerDidPickDocumentsAtURLs({picked("a0.txt", "10 1\n")});
    // The new row pushes b.txt from row 1 to row 2, so a selection kept by index would now point
    // at a0.txt.
    EXPECT_EQ(rows(vc), QStringList({"A.txt", "a0.txt", "b.txt"}));
    EXPECT_EQ(vc.selectedFileName, "b.txt");
    EXPECT_EQ(checkedRow(vc), 2);

    // The selected file gone: no selection, Apply disabled, nothing past the end.
    QFile::remove(calFolder() + "/b.txt");
    vc.reloadFiles();
    EXPECT_EQ(vc.selectedFile, -1);
    EXPECT_FALSE(vc.applyButton->isEnabled());
    // Called directly, since the disabled button would swallow a click. The method itself has to
    // return quietly when selectedFile is -1, and the empty alert list also shows that the import
    // above raised nothing.
    vc.applyCalibration();
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(CalFileVCTest, ApplyReportsPointsAndSavesOnlyWhenItGaveSome) {
    install("comp_four_rows.txt", "four.txt");
    install("comp_comments_only.txt", "comments.txt");
    CalFileVC vc;
    vc.loadViewIfNeeded();

    vc.tableViewDidSelectRow(rowOf(vc, "four.txt"));
    vc.applyCalibration();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->title, "File Applied");
    // Only the end is compared, which leaves the text before the count free.
    EXPECT_TRUE(alerts.last()->message.endsWith("4 entries applied.")) << alerts.last()->message.toStdString();
    EXPECT_EQ(store.currentCalibration()->compFilename, "four.txt");
    EXPECT_TRUE(QFile::exists(archivePath()));
    // Dismissing the alert closes the screen.
    EXPECT_FALSE(vc.storageModeRestored());
    alerts.last()->tap(platform::localized("DismissKey"));
    EXPECT_TRUE(vc.storageModeRestored());

    // Removes the archive written by the successful apply, so that finding one later would mean a
    // refused apply had saved.
    QFile::remove(archivePath());
    CalFileVC vc2;
    vc2.loadViewIfNeeded();
    vc2.tableViewDidSelectRow(rowOf(vc2, "comments.txt"));
    vc2.applyCalibration();
    EXPECT_EQ(alerts.last()->title, "File Not Applied");
    EXPECT_EQ(alerts.last()->message, "Selected file cannot be used for calibration.");
    EXPECT_FALSE(QFile::exists(archivePath()));

    // Compensation switched off: the settings hint, not saved.
    platform::Defaults::standard().setInteger("compensationFiltersEnabled", 0);
    micCompensationEnabled = 0;
    vc2.tableViewDidSelectRow(rowOf(vc2, "four.txt"));
    vc2.applyCalibration();
    // The title is the same as for the refusal above, so it is the message that proves a new alert
    // was raised for the switched-off setting.
    EXPECT_EQ(alerts.last()->title, "File Not Applied");
    EXPECT_EQ(alerts.last()->message,
              "Microphone compensation is switched off (the setting \"compensationFiltersEnabled\" in settings.json).");
    EXPECT_FALSE(QFile::exists(archivePath()));
    EXPECT_FALSE(vc2.storageModeRestored());
}

TEST_F(CalFileVCTest, DefaultTakesTheDeviceFile) {
    install("comp_four_rows.txt", "four.txt");
    // Starts from a file other than the device's own, so that defaultCal has something to change.
    // The last check of the test guards the same point: if the default were also called four.txt,
    // the comparison before it would prove nothing.
    store.currentCalibration()->updateCompensationFile(calFolder() + "/four.txt");
    const QString deviceDefault = store.currentCalibration()->internalCalFileNameForDevice();
    CalFileVC vc;
    vc.loadViewIfNeeded();
    vc.defaultCal();
    EXPECT_EQ(alerts.last()->title, "Default Applied");
    EXPECT_EQ(alerts.last()->message, "Calibration for this microphone has been set to default.");
    EXPECT_EQ(store.currentCalibration()->compFilename, deviceDefault);
    EXPECT_NE(deviceDefault, "four.txt");
}

TEST_F(CalFileVCTest, ImportRefusesReservedNamesAndReplacesOthers) {
    put("calibrations.txt", "ARCHIVE");
    put("devices_18.tsv", "TABLE");
    put("mine.txt", "old\n");
    CalFileVC vc;
    vc.loadViewIfNeeded();
    for (const char* reserved : {"calibrations.txt", "CALIBRATIONS.TXT", "devices_18.tsv", "Mux", "autosaveNames.dat",
                                 "tempCal.txt", ".x.txt"})
        vc.documentPickerDidPickDocumentsAtURLs({picked(reserved, "evil\n")});
    // Looked up on disk rather than in the table, because the list leaves such names out even when
    // the files exist.
    EXPECT_EQ(readFile(calFolder() + "/calibrations.txt"), "ARCHIVE");
    EXPECT_EQ(readFile(calFolder() + "/devices_18.tsv"), "TABLE");
    EXPECT_FALSE(QFile::exists(calFolder() + "/Mux"));
    EXPECT_FALSE(QFile::exists(calFolder() + "/autosaveNames.dat"));
    EXPECT_FALSE(QFile::exists(calFolder() + "/.x.txt"));

    vc.documentPickerDidPickDocumentsAtURLs({picked("mine.txt", "100 2\n")});
    EXPECT_EQ(readFile(calFolder() + "/mine.txt"), "100 2\n");
    // Not UTF-8, or unreadable: nothing written.
    vc.documentPickerDidPickDocumentsAtURLs({picked("bin.txt", QByteArray("\xff\xfe\x00\xd8", 4))});
    vc.documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(data.file("picked/none.txt"))});
    EXPECT_EQ(rows(vc), QStringList({"mine.txt"}));
    // Every refusal is told, none is reported as an import.
    EXPECT_EQ(alerts.countTitled("Import Failed"), 9);
}

TEST_F(CalFileVCTest, UnderTheProgramsWindowTheDialogIsAWindowOfItsOwn) {
    // A dialog made a child of a screen in the window's scene shows as a black window.
    const QUrl source = picked("inWindow.txt", "100 1.5\n1000 0\n");
    platform::Window window;
    auto* vc = new CalFileVC;
    window.setRootViewController(vc);
    window.resize(1024, 768);
    window.show();
    vc->importButton->click();
    QFileDialog* dialog = nullptr;
    // The dialog may appear only once events have run, so the test polls for up to 2000 ms. Only
    // direct children of the window count, which together with the check that the screen has no
    // dialog below it fixes the dialog's parent.
    ASSERT_TRUE(waitFor(
        [&] {
            dialog = window.findChild<QFileDialog*>(QString(), Qt::FindDirectChildrenOnly);
            return dialog && dialog->isVisible();
        },
        2000));
    EXPECT_TRUE(vc->findChildren<QFileDialog*>().isEmpty());
    pickInDialog(vc, source.toLocalFile());
    EXPECT_EQ(rows(*vc), QStringList({"inWindow.txt"}));
}

TEST_F(CalFileVCTest, FilePickedInTheImportDialogIsListedAndAppliesAndExportWritesWhereChosen) {
    const QUrl source = picked("fromDisk.txt", "100 1.5\n1000 0\n10000 -2\n");
    CalFileVC vc;
    vc.loadViewIfNeeded();
    vc.importButton->click();
    pickInDialog(&vc, source.toLocalFile());
    // Has to stop the test on failure, because row 0 is selected next.
    ASSERT_EQ(rows(vc), QStringList({"fromDisk.txt"}));
    vc.tableViewDidSelectRow(0);
    vc.applyButton->click();
    ASSERT_TRUE(alerts.last());
    // The alert is left open on purpose of the steps below: dismissing it would close the screen
    // before the export.
    EXPECT_EQ(alerts.last()->title, "File Applied");
    EXPECT_EQ(store.currentCalibration()->compFilename, "fromDisk.txt");

    const QString target = data.file("exported/copy.txt");
    QDir().mkpath(QFileInfo(target).absolutePath());
    vc.exportButton->click();
    pickInDialog(&vc, target);
    EXPECT_EQ(readFile(target), "100 1.5\n1000 0\n10000 -2\n");
}

// An export never removes its target first: onto the file itself (by its own path or a hard
// link) it is refused and the file stays; a copy that fails leaves the earlier export whole.
TEST_F(CalFileVCTest, ExportNeverLosesTheFileItselfOrAnEarlierExport) {
    const QByteArray kCurve = "100 1\n1000 2\n";
    put("mine.txt", kCurve);
    const QString mine = calFolder() + "/mine.txt";
    const QString link = data.file("exported/link.txt");
    const QString earlier = data.file("exported/earlier.txt");
    QDir().mkpath(data.file("exported"));
    // A hard link is a second name for the same file, so comparing paths would not reveal that
    // source and target are one. Both names must lie on the same file system for the call to
    // succeed.
    ASSERT_EQ(::link(QFile::encodeName(mine).constData(), QFile::encodeName(link).constData()), 0);
    writeFile(earlier, "an earlier export");
    CalFileVC vc;
    vc.loadViewIfNeeded();
    vc.tableViewDidSelectRow(rowOf(vc, "mine.txt"));
    for (const QString& itself : {mine, link}) {
        SCOPED_TRACE(itself.toStdString());
        // Counted afresh in each round, as failures add up: 0 to 1 for the file's own path, 1 to 2
        // for the link.
        const int failures = alerts.countTitled("Export Failed");
        vc.exportButton->click();
        pickInDialog(&vc, itself, true);
        EXPECT_EQ(alerts.countTitled("Export Failed"), failures + 1);
        EXPECT_EQ(readFile(mine), kCurve);
    }

    // The file goes away while the dialog is open: the copy fails, the earlier export stays.
    vc.exportButton->click();
    // Done after the click and before the pick, so the export starts with a valid selection and
    // loses its source only when the copy is due. This is the third failure.
    QFile::rename(mine, mine + ".away");
    QFile::remove(link);
    pickInDialog(&vc, earlier, true);
    EXPECT_EQ(alerts.countTitled("Export Failed"), 3);
    EXPECT_EQ(readFile(earlier), "an earlier export");
    QFile::rename(mine + ".away", mine);

    vc.exportButton->click();
    pickInDialog(&vc, earlier, true);
    EXPECT_EQ(readFile(earlier), kCurve) << "an existing export is replaced whole";
    EXPECT_EQ(alerts.countTitled("Export Failed"), 3);
    // Hidden files are included in the listing so that a temporary file with a leading dot would
    // be found too. None may remain after either the failed or the successful copy.
    EXPECT_TRUE(QDir(data.file("exported")).entryList(QDir::Hidden | QDir::Files).filter("qvtmp").isEmpty());
}

TEST_F(CalFileVCTest, ExportNeedsASelectionAndSharesTheFile) {
    put("mine.txt", "100 1\n1000 2\n");
    CalFileVC vc;
    vc.loadViewIfNeeded();
    vc.show();
    vc.exportFilePressed();
    EXPECT_EQ(alerts.last()->title, "Select File to Export");
    EXPECT_EQ(alerts.last()->message, "Tap a file to select it before exporting.");
    // No dialog has been created so far, so even an invisible one would be wrong here; the last
    // check of the test can ask only for visibility, since the dialog of the finished export may
    // still exist.
    EXPECT_TRUE(vc.findChildren<QFileDialog*>().isEmpty());
    vc.tableViewDidSelectRow(rowOf(vc, "mine.txt"));
    // Through the facade's share sheet: the export dialog, and the copy where the user says.
    const QString target = data.file("exported/mine copy.txt");
    QDir().mkpath(QFileInfo(target).absolutePath());
    vc.exportFilePressed();
    pickInDialog(&vc, target);
    EXPECT_EQ(readFile(target), "100 1\n1000 2\n");

    // The selected file has gone meanwhile: the share sheet says so in the log and shows nothing.
    QFile::remove(calFolder() + "/mine.txt");
    platform::LogCapture log;
    vc.exportFilePressed();
    // Gives a dialog that is shown from the event queue its chance to appear before the test looks
    // for one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains("File does not exist at path: " + (calFolder() + "/mine.txt").toStdString()));
    bool dialogShown = false;
    for (auto* d : vc.findChildren<QFileDialog*>()) dialogShown = dialogShown || d->isVisible();
    EXPECT_FALSE(dialogShown);
}

TEST_F(CalFileVCTest, ICloudModeIsSuspendedWhileOpenAndRestoredOnEveryClose) {
    put("local.txt");
    // The action takes the pointer by reference so that the deleting case can set it to null,
    // which makes the delete at the end of the loop harmless.
    struct Close {
        const char* name;
        std::function<void(CalFileVC*&)> run;
    };
    const std::vector<Close> closes = {
        {"Done", [](CalFileVC*& vc) { vc->doneButton->click(); }},
        {"Esc",
         [](CalFileVC*& vc) {
             // Sent straight to the screen and handled before sendEvent returns, so neither focus
             // nor a visible window is needed.
             QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(vc, &esc);
         }},
        {"opener closes", [](CalFileVC*& vc) { vc->viewDidDisappear(false); }},
        {"window closes",
         [](CalFileVC*&) {
             // Nothing is called on the screen here; it has to be listening for the notification
             // itself.
             platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillTerminateNotification);
         }},
        {"deleted",
         [](CalFileVC*& vc) {
             delete vc;
             vc = nullptr;
         }},
    };
    for (const Close& c : closes) {
        // Set before the screen is created, because loading the view is what has to remember the 1
        // and replace it with 0.
        iCloudStorageMode = 1;
        auto* vc = new CalFileVC;
        vc->loadViewIfNeeded();
        EXPECT_EQ(iCloudStorageMode, 0) << c.name;
        EXPECT_EQ(rows(*vc), QStringList({"local.txt"})) << c.name;
        c.run(vc);
        // Checked before the delete below, so that except in the deleting case the destructor
        // cannot be what put the mode back.
        EXPECT_EQ(iCloudStorageMode, 1) << c.name;
        delete vc;
    }
}

TEST_F(CalFileVCTest, CloudCopyRequestRunsTheIndicatorUntilAnswered) {
    put("local.txt");
    dropboxModeBits = 1;
    CalFileVC vc;
    vc.loadViewIfNeeded();
    // The screen is never shown, so isVisible would be false throughout. isVisibleTo tells whether
    // the indicator would show if the screen did.
    EXPECT_TRUE(vc.activityIndicator->isVisibleTo(&vc));
    ASSERT_TRUE(waitFor([&] { return !vc.activityIndicator->isVisibleTo(&vc); }, 2000));
    EXPECT_EQ(rows(vc), QStringList({"local.txt"}));
}

TEST_F(CalFileVCTest, HelpPageFollowsTheAccessory) {
    CalFileVC vc;
    vc.loadViewIfNeeded();
    vc.infoButtonPressed();
    // Null when no page is presented or when it is of another type, hence the ASSERT before it is
    // used.
    auto* info = qobject_cast<CalInfo*>(vc.presentedViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->webFileName, "calInfoPre");
    info->doneButtonPressed();
    EXPECT_FALSE(vc.presentedViewController());
    // A presented page is not a close of the screen.
    iCloudStorageMode = 0;
    EXPECT_FALSE(vc.storageModeRestored());
    interface2Present = 1;
    vc.infoButtonPressed();
    // Fetched again because the first page has been dismissed and the old pointer must not be
    // relied on. With interface2Present set, the same button has to open the other page.
    info = qobject_cast<CalInfo*>(vc.presentedViewController());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->webFileName, "Ploverbox2 Mic Calibration");
    info->doneButtonPressed();
}

}  // namespace

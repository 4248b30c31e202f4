// The reference file list, locally and on the iCloud stand-in: import, delete, apply, clear,
// and what a reload does to the choice.
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "support/files/ICloudMode.h"
#include "ReferenceFixture.h"
#include "support/WaitFor.h"
#include "meters/reference/RefFileVC.h"

namespace {

// Presents a RefFileVC over a bare host controller. The curve outlives the screen: a second open
// builds a new host and screen on the same curve object, which lets a test look at one curve from
// both the upper and the lower list.
class RefFileVCTest : public ReferenceFixture {
protected:
    RefFileVC* open(bool upper = true) {
        if (!curve) {
            curve = std::make_shared<ReferenceCurve>();
            curve->initForFileType("SPL");
        }
        host = std::make_unique<platform::ViewController>();
        host->resize(900, 600);
        // Created with the host as its parent, so the fixture keeps just a plain pointer.
        // Replacing the host ends the old screen, and pointers to it must not be used after that.
        vc = new RefFileVC(host.get());
        // The side and the curve are set before the view loads, so the screen has both when it
        // first fills its table.
        vc->isUpper = upper ? 1 : 0;
        vc->referenceCurve = curve;
        host->loadViewIfNeeded();
        host->presentViewController(vc, false);
        return vc;
    }
    QStringList rows() const {
        QStringList out;
        for (int r = 0; r < vc->table->rowCount(); ++r) out << vc->table->item(r, 0)->text();
        return out;
    }
    // Gives the first row with a check mark, or -1 when no row has one. An item without a check
    // state reads as 0, which is unchecked.
    int checkedRow() const {
        for (int r = 0; r < vc->table->rowCount(); ++r)
            if (vc->table->item(r, 0)->data(Qt::CheckStateRole).toInt() == Qt::Checked) return r;
        return -1;
    }
    // Selects a row and confirms the question it raises. The tap can raise the outcome's own
    // alert, so afterwards lastMessage gives the result. In local mode it is there at once, while
    // the iCloud test has to wait for it.
    void choose(int row) {
        vc->tableViewDidSelectRow(row);
        ASSERT_TRUE(alerts.last());
        ASSERT_EQ(alerts.last()->title, "Apply This Curve?");
        alerts.last()->tap("Apply");
    }
    QString lastMessage() const { return alerts.last() ? alerts.last()->title : QString(); }
    bool waitForRows(const QStringList& expected) {
        return waitFor([&] { return rows() == expected; }, 5000);
    }

    std::shared_ptr<ReferenceCurve> curve;
    std::unique_ptr<platform::ViewController> host;
    RefFileVC* vc = nullptr;
};

TEST_F(RefFileVCTest, ApplyAndClearAndAFileWithoutPoints) {
    put("good.frd", curveText(20, 20000, 5));
    put("notes.frd", "* comments only\n");
    // A folder beside the files, which must not appear as a row.
    QDir().mkpath(folder() + "/subfolder");
    open();
    ASSERT_EQ(rows(), QStringList({"good.frd", "notes.frd"}));
    EXPECT_FALSE(vc->applyButton->isEnabled());

    int applied = 0;
    platform::ObserverSet obs;
    obs.add(RefFileVC::kRefCurveApplied, [&](const platform::Notification&) { ++applied; });
    choose(0);
    EXPECT_EQ(checkedRow(), 0);
    EXPECT_EQ(lastMessage(), "File Applied");
    EXPECT_EQ(alerts.last()->message,
              QString("Selected reference file has been imported and applied. %1 entries applied.")
                  .arg(curve->upperPointsApplied));
    EXPECT_EQ(curve->refCurveUpperName, "good.frd");
    EXPECT_EQ(platform::Defaults::standard().stringForKey("SPLRefCurveUpperName"), "good.frd");
    EXPECT_EQ(applied, 1);

    // The count is kept to show that a file without points leaves the earlier curve whole: name,
    // count and the 5 dB level stay, and no further notification is posted.
    const int points = curve->upperPointsApplied;
    choose(1);
    EXPECT_EQ(lastMessage(), "File Not Applied");
    EXPECT_EQ(curve->refCurveUpperName, "good.frd");
    EXPECT_EQ(curve->upperPointsApplied, points);
    EXPECT_NEAR(curve->upperDbForIndex(binNear(1000)), 5.0, 1e-6);
    EXPECT_EQ(applied, 1);

    vc->defaultCal();
    EXPECT_EQ(lastMessage(), "Cleared");
    EXPECT_EQ(curve->upperPointsApplied, 0);
    EXPECT_FALSE(platform::Defaults::standard().hasStoredValue("SPLRefCurveUpperName"));
    // Clearing posts the same notification as applying, so the count goes from 1 to 2.
    EXPECT_EQ(applied, 2);
}

TEST_F(RefFileVCTest, DeletingResetsTheChoiceAndClearsTheCurveOfThatFile) {
    for (const char* n : {"a.frd", "b.frd", "c.frd"}) put(n, curveText(20, 20000, 1));
    open();
    vc->tableViewDidSelectRow(2);
    EXPECT_TRUE(vc->applyButton->isEnabled());
    // Deleting row 0 leaves two rows, so the chosen index 2 would now lie past the end. The choice
    // is dropped rather than shifted, and the button goes off with it.
    vc->tableViewCommitDelete(0);
    EXPECT_EQ(rows(), QStringList({"b.frd", "c.frd"}));
    EXPECT_EQ(checkedRow(), -1);
    EXPECT_FALSE(vc->applyButton->isEnabled());
    const int before = int(alerts.alerts.size());
    vc->applyCalibration();  // nothing chosen: nothing happens
    EXPECT_EQ(int(alerts.alerts.size()), before);

    // The upper curve's file: the curve and its key go first.
    choose(1);
    ASSERT_EQ(curve->refCurveUpperName, "c.frd");
    // Row 1 is c.frd, the file behind the upper curve, so the delete must also clear the curve,
    // its path and its stored name.
    vc->tableViewCommitDelete(1);
    EXPECT_FALSE(QFile::exists(folder() + "/c.frd"));
    EXPECT_EQ(curve->upperPointsApplied, 0);
    EXPECT_TRUE(curve->refCurveUpperPath.isEmpty());
    EXPECT_FALSE(platform::Defaults::standard().hasStoredValue("SPLRefCurveUpperName"));
    EXPECT_EQ(rows(), QStringList({"b.frd"}));

    // The lower screen's delete leaves the upper curve alone.
    choose(0);
    ASSERT_EQ(curve->refCurveUpperName, "b.frd");
    vc->calDoneButtonPressed();
    // Opened on the same curve object, but for the lower side. The deleted file is the one the
    // upper curve came from, and the upper name still has to stay.
    open(false);
    vc->tableViewCommitDelete(0);
    EXPECT_EQ(curve->refCurveUpperName, "b.frd");
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(RefFileVCTest, LocalImport) {
    open();
    const QString outside = data.file("picked");
    writeFile(outside + "/x.txt", curveText(20, 20000, 2));
    // Only the last suffix is replaced on import, so "My Curve.v2.txt" becomes "My Curve.v2.frd"
    // and the inner dot survives.
    writeFile(outside + "/My Curve.v2.txt", curveText(20, 20000, 2));
    // A folder with a text file's name: the refusal has to come from what is on disk, not from the
    // suffix.
    QDir().mkpath(outside + "/folder.txt");

    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/x.txt")});
    EXPECT_TRUE(QFile::exists(folder() + "/x.frd"));
    EXPECT_FALSE(QFile::exists(folder() + "/x.txt"));
    EXPECT_TRUE(QFile::exists(outside + "/x.txt")) << "the picked file stays";
    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/My Curve.v2.txt")});
    EXPECT_EQ(rows(), QStringList({"My Curve.v2.frd", "x.frd"}));
    EXPECT_TRUE(alerts.alerts.empty());

    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/folder.txt")});
    EXPECT_EQ(lastMessage(), "Directory Selected");
    EXPECT_EQ(alerts.last()->message, "Cannot move a folder here");
    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/gone.txt")});
    EXPECT_EQ(lastMessage(), "File Does Not Exist");
    EXPECT_EQ(alerts.last()->message,
              "Selected file cannot be located by the file system at path \n" + outside + "/gone.txt");
    EXPECT_EQ(rows(), QStringList({"My Curve.v2.frd", "x.frd"}));
}

TEST_F(RefFileVCTest, PickedNamesAreReducedToPlainFileNames) {
    struct Case {
        const char* url;
        const char* name;
    };
    // Escapes are decoded before the name is cut, so "..%2F..%2Fsettings.json" becomes
    // "../../settings.json" and then "settings.json". A backslash separates too: "a%2Fb%5Cc.txt"
    // gives "c.txt". A name that is just ".." gives an empty string.
    for (const Case& c :
         {Case{"file:///tmp/My%20Curve.txt", "My Curve.txt"},
          Case{"file:///tmp/..%2F..%2Fsettings.json", "settings.json"}, Case{"file:///tmp/a%2Fb%5Cc.txt", "c.txt"},
          Case{"file:///tmp/..", ""}, Case{"file:///tmp/%2E%2E", ""}}) {
        EXPECT_EQ(RefFileVC::plainNameForUrl(QUrl(QString::fromLatin1(c.url))), c.name) << c.url;
    }
}

TEST_F(RefFileVCTest, ICloudImportDeleteAndApply) {
    const QString C = enterICloud();
    ASSERT_FALSE(C.isEmpty());
    dropboxModeBits = DropboxCopyTextFiles;
    const QString outside = data.file("picked");
    writeFile(outside + "/My Curve.txt", curveText(20, 20000, 3));
    // The bytes E9 FF are not valid UTF-8, so reading this file as text fails although it exists.
    writeFile(outside + "/latin1.txt", "100\t1\n\xe9\xff\n");
    // Written straight into the container, so its row can come only from the container's listing.
    writeFile(C + "/public/reference/old.txt", curveText(20, 20000, 6));
    open();
    ASSERT_TRUE(waitForRows({"old.txt"}));

    // The picked URL as the picker hands it over, its name escaped.
    vc->documentPickerDidPickDocumentsAtURLs({QUrl(QUrl::fromLocalFile(outside + "/My Curve.txt")
                                                       .toString(QUrl::FullyEncoded))});
    ASSERT_TRUE(waitFor([&] { return QFile::exists(C + "/public/reference/My Curve.txt"); }, 5000));
    EXPECT_FALSE(QFile::exists(C + "/public/reference/My%20Curve.txt"));
    ASSERT_TRUE(waitForRows({"My Curve.txt", "old.txt"}));

    // A read error stores nothing.
    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/latin1.txt")});
    EXPECT_EQ(lastMessage(), "Could Not Copy File");
    vc->documentPickerDidPickDocumentsAtURLs({QUrl::fromLocalFile(outside + "/missing.txt")});
    EXPECT_EQ(lastMessage(), "Could Not Copy File");
    // Work still queued is let through first. Otherwise a late write could slip past the checks
    // that the file is absent.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_FALSE(QFile::exists(C + "/public/reference/latin1.txt"));
    EXPECT_FALSE(QFile::exists(folder() + "/latin1.txt"));

    // Applying copies the container's text into the local folder and loads it.
    choose(1);
    ASSERT_TRUE(waitFor([&] { return lastMessage() == "File Applied"; }, 5000));
    EXPECT_EQ(curve->refCurveUpperPath, folder() + "/old.txt");
    EXPECT_NEAR(curve->upperDbForIndex(binNear(1000)), 6.0, 1e-6);

    // A deleted row stays gone: the container's item goes too.
    vc->tableViewCommitDelete(1);
    EXPECT_FALSE(QFile::exists(C + "/public/reference/old.txt"));
    EXPECT_EQ(curve->upperPointsApplied, 0);
    ASSERT_TRUE(waitForRows({"My Curve.txt"}));
    // A container listing made after the deletion, and taken by the screen.
    int listings = 0;
    platform::ObserverSet listed;
    // Registered before the reload is asked for, so the new listing cannot be missed. The queue is
    // then drained to let the screen take the listing before its rows are compared; a listing that
    // still held old.txt would bring the row back.
    listed.add(DropBoxHelper::kFileListReloaded, [&](const platform::Notification&) { ++listings; });
    vc->reloadFiles();
    ASSERT_TRUE(waitFor([&] { return listings > 0; }, 10000));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(rows(), QStringList({"My Curve.txt"}));
}

}  // namespace

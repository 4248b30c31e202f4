// The document browser over a temporary document folder.
#include <QCoreApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include "support/files/FileBytes.h"
#include "support/files/TempDataDir.h"
#include "support/screens/BeforeNextQueuedCall.h"
#include "support/WaitFor.h"
#include "core/hub/SharedState.h"
#include "link/documents/DocumentsViewController.h"
#include "platform/Alert.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "settings/GeneralViewController.h"

namespace {

// The rows sit on both sides of each change of unit. Up to 10240 the count is printed in bytes,
// padded to four characters; 10241 / 1024 gives "10.0 kb". Above 10000000 the text changes to mb,
// where the divisor is 1024 * 1000: 10000001 / 1024000 is 9.77, shown as " 9.8", and 3000000000 /
// 1024000 is 2929.69, shown as "2929.7".
TEST(DocumentsViewControllerTest, SizeTexts) {
    const std::vector<std::pair<int64_t, const char*>> rows = {
        {5, "   5 bytes"},       {10240, "10240 bytes"}, {10241, "10.0 kb"},
        {10000000, "9765.6 kb"}, {10000001, " 9.8 mb"},  {3000000000LL, "2929.7 mb"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(DocumentsViewController::sizeText(bytes), text) << bytes;
}

// Gives a test its own temporary data folder and a sink that records alerts. A page made as a
// local of the test body is destroyed before these members, so it does not outlive the folder it
// lists.
class BrowserTest : public ::testing::Test {
protected:
    TempDataDir data;
    platform::RecordingAlertSink alerts;
    QString docs;
    void SetUp() override {
        docs = data.documents();
        QDir().mkpath(docs);
    }
    // The folder is listed on a thread: its rows show once the listing is back.
    static void listed(const DocumentsViewController& page) {
        // A failed wait leaves this helper, not the test that called it: the failure is recorded
        // and the test goes on with whatever rows the page has.
        ASSERT_TRUE(waitFor([&] { return !page.isListing(); }));
    }
};

// By the keys alone: Tab to the list, Return on a folder's row opens it as a click does.
TEST_F(BrowserTest, ReturnOnAFoldersRowOpensIt) {
    QDir().mkpath(docs + "/Hall");
    platform::Window window;
    auto* page = new DocumentsViewController({}, true);
    auto* nav = new platform::NavigationController(page);
    window.setRootViewController(nav);
    window.resize(1024, 768);
    window.show();
    // Keyboard focus needs an active window. Without this wait hasFocus() could stay false however
    // often Tab is pressed.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    page->viewWillAppear(false);
    listed(*page);
    // The keys go to the window, not to the table, so they follow the real tab order. Ten presses
    // bound the loop in case the list is not in that order.
    for (int i = 0; i < 10 && !page->table()->hasFocus(); ++i) QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    ASSERT_TRUE(page->table()->hasFocus()) << "Tab never reached the list";
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    EXPECT_NE(nav->topViewController(), page) << "Return opened nothing";
}

TEST_F(BrowserTest, DatesFollowTheGeneralIsoSettingLikeEveryFileList) {
    writeFile(docs + "/a.txt", "abc");
    {
        // setFileTime() works on an open file; the block closes it again before a page lists the
        // folder.
        QFile f(docs + "/a.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2024, 1, 31), QTime(15, 5)), QFileDevice::FileModificationTime));
    }
    platform::ViewController host;
    auto* general = new GeneralViewController(&host);
    host.presentViewController(general, false);
    // Builds a new page per call, so the text is formatted under the setting in force at that
    // moment. A missing file gives row -1, which is reported and answered with an empty text
    // instead of being used as an index.
    const auto shownDate = [&] {
        DocumentsViewController page;
        page.viewWillAppear(false);
        listed(page);
        const int row = int(page.documents().indexOf("a.txt"));
        EXPECT_GE(row, 0);
        return row >= 0 ? page.table()->model()->index(row, 1).data().toString() : QString();
    };
    ASSERT_FALSE(general->isoDateSwitch->isChecked());
    EXPECT_FALSE(shownDate().contains("2024-01-31"));
    general->isoDateSwitch->click();
    EXPECT_TRUE(shownDate().startsWith("2024-01-31T15:05:00")) << shownDate().toStdString();
    general->isoDateSwitch->click();
    // The setting is a global that outlives this test, so it is left off for tests that follow in
    // the same process.
    isoDatesEnabled = false;
}

TEST_F(BrowserTest, AnEmptyFolderAloneEnablesEditButNotArchive) {
    QDir().mkpath(docs + "/empty");
    DocumentsViewController page;
    page.viewWillAppear(false);
    listed(page);
    EXPECT_EQ(page.directoryPath(), docs);
    EXPECT_EQ(page.documents(), QStringList{"empty"});
    // An empty folder can be deleted, which is enough for Edit. An archive packs regular files and
    // a folder is not one, so Archive stays off until a.txt is there.
    EXPECT_TRUE(page.editEnabled());
    EXPECT_FALSE(page.archiveEnabled());
    writeFile(docs + "/a.txt", "abc");
    page.doRefreshAction();
    listed(page);
    EXPECT_TRUE(page.archiveEnabled());
}

TEST_F(BrowserTest, DeleteAllKeepsFoldersWithContentsAndAFailedDeleteChangesNothing) {
    QDir().mkpath(docs + "/full");
    writeFile(docs + "/full/keep.wav", "x");
    QDir().mkpath(docs + "/empty");
    writeFile(docs + "/B.txt", "b");
    writeFile(docs + "/a.txt", "a");
    writeFile(docs + "/.hidden", "h");
    DocumentsViewController page;
    page.viewWillAppear(false);
    listed(page);
    // Sorted as the file server lists them, hidden entries included.
    EXPECT_EQ(page.documents(), (QStringList{".hidden", "a.txt", "B.txt", "empty", "full"}));
    EXPECT_FALSE(page.isEditable("full"));
    // A folder with contents cannot go: the failure is logged, not shown.
    EXPECT_FALSE(page.deleteFile("full"));
    // Row 4, counted from 0, is "full" in the order checked above. Deleting by row must fail as
    // quietly as deleting by name.
    page.commitDeletion(4);
    listed(page);
    EXPECT_TRUE(QFile::exists(docs + "/full/keep.wav"));
    EXPECT_TRUE(alerts.alerts.empty());

    page.doEditAction();
    ASSERT_TRUE(page.isEditing());
    // The action only asks; deleting starts when the alert's button is tapped. The failures above
    // raised no alert, so this one is the first and the count is exactly 1.
    page.doDeleteAllAction();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.last()->title, "Do you want to delete all files in this directory?");
    ASSERT_TRUE(alerts.last()->tap("Delete All"));
    listed(page);
    EXPECT_FALSE(page.isEditing());
    // The hidden file, both text files and the empty folder are gone. What is left can be neither
    // deleted nor packed, so Edit and Archive are both off.
    EXPECT_EQ(page.documents(), QStringList{"full"});
    EXPECT_FALSE(page.editEnabled());
    EXPECT_FALSE(page.archiveEnabled());
}

TEST_F(BrowserTest, OneRowDeletesOnlyItsEntry) {
    writeFile(docs + "/a.txt", "a");
    writeFile(docs + "/b.txt", "b");
    DocumentsViewController page;
    page.viewWillAppear(false);
    listed(page);
    page.doEditAction();
    // Row 0 is a.txt because names are sorted. The checks below ask both the page's list and the
    // table's model, which must agree after the delete.
    page.commitDeletion(0);
    listed(page);
    EXPECT_EQ(page.documents(), QStringList{"b.txt"});
    EXPECT_EQ(page.table()->model()->rowCount(), 1);
}

TEST_F(BrowserTest, AnArchiveMadeFromTheBrowserShowsInItsList) {
    writeFile(docs + "/a.txt", "abc");
    DocumentsViewController page;
    page.resize(400, 400);
    page.show();
    page.viewWillAppear(false);
    listed(page);
    page.doCreateArchiveAction();
    auto* archive = page.presentedViewController();
    ASSERT_TRUE(archive);
    QElapsedTimer t;
    t.start();
    // The archive screen closes itself, which needs the event loop to turn. The five second limit
    // lets a stuck archive fail the next check instead of hanging the run.
    while (page.presentedViewController() && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(page.presentedViewController(), nullptr);
    EXPECT_TRUE(alerts.alerts.empty());
    listed(page);
    EXPECT_EQ(page.documents(), (QStringList{"a.txt", "archive.zip"}));
}

TEST_F(BrowserTest, ALargeFolderIsListedOffTheMainThreadWhileTheBusyIndicatorShows) {
    // Four digits with leading zeros make the sorted order follow the numbers: row 0 is f0000.txt,
    // row 1999 is f1999.txt, and "sub" comes last as row 2000.
    for (int i = 0; i < 2000; ++i) writeFile(docs + QStringLiteral("/f%1.txt").arg(i, 4, 10, QChar('0')), "x");
    QDir().mkpath(docs + "/sub");
    DocumentsViewController page;
    page.resize(400, 400);
    // isVisible() is false for a child of a hidden window, so the page must be shown for the
    // indicator checks to mean anything.
    page.show();
    page.viewWillAppear(false);
    // The call came back before the rows: they arrive through the event loop.
    auto* busy = page.findChild<QProgressBar*>("listingIndicator");
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(page.documents().isEmpty());
    EXPECT_FALSE(page.archiveEnabled());
    listed(page);
    EXPECT_FALSE(busy->isVisible());
    ASSERT_EQ(page.documents().size(), 2001);
    const QAbstractItemModel* rows = page.table()->model();
    EXPECT_EQ(rows->rowCount(), 2001);
    EXPECT_EQ(rows->index(0, 0).data().toString(), "f0000.txt");
    EXPECT_EQ(rows->index(0, 2).data().toString(), "   1 bytes");
    EXPECT_EQ(rows->index(2000, 1).data().toString(), "directory");
    EXPECT_TRUE(page.archiveEnabled());
    // A row's Delete takes its own entry in editing.
    page.doEditAction();
    listed(page);
    // visualRect() answers in viewport coordinates, which is why the click below is sent to the
    // viewport and not to the table.
    const QRect cell = page.table()->visualRect(rows->index(0, 3));
    ASSERT_EQ(rows->index(0, 3).data().toString(), "Delete");
    QTest::mouseClick(page.table()->viewport(), Qt::LeftButton, {}, cell.center());
    listed(page);
    EXPECT_FALSE(QFile::exists(docs + "/f0000.txt"));
    EXPECT_EQ(page.documents().size(), 2000);
}

// The page reads its folder as it is made: a listing already in when the page first appears
// is what it shows, with its actions, and a later Refresh reads the folder anew.
TEST_F(BrowserTest, AListingInBeforeThePageAppearsIsShownWithItsActions) {
    for (int i = 0; i < 300; ++i) writeFile(docs + QStringLiteral("/f%1.txt").arg(i, 3, 10, QChar('0')), "x");
    DocumentsViewController page;
    // viewWillAppear() has not been called yet, so the listing awaited here is the one begun by
    // the constructor. Turning the event loop once more delivers what may still be queued.
    listed(page);
    QCoreApplication::processEvents();
    page.viewWillAppear(false);
    EXPECT_FALSE(page.isListing());
    // The page is not shown in this test, so isVisible() would be false whatever the indicator's
    // state. isVisibleTo() asks whether it would show if the page did.
    EXPECT_FALSE(page.findChild<QProgressBar*>("listingIndicator")->isVisibleTo(&page));
    ASSERT_EQ(page.table()->model()->rowCount(), 300);
    EXPECT_EQ(page.table()->model()->index(299, 0).data().toString(), "f299.txt");
    EXPECT_TRUE(page.archiveEnabled());
    EXPECT_TRUE(page.editEnabled());
    writeFile(docs + "/g.txt", "x");
    page.doRefreshAction();
    listed(page);
    EXPECT_EQ(page.table()->model()->rowCount(), 301);
}

// Back on the page from a screen it opened, the folder is read again: a view scrolled beyond the
// rows that come first stays where the user left it.
TEST_F(BrowserTest, BackOnThePageFarDownTheListTheViewStaysWhereItWas) {
    const int n = 600;
    for (int i = 0; i < n; ++i) writeFile(docs + QStringLiteral("/f%1.txt").arg(i, 3, 10, QChar('0')), "x");
    DocumentsViewController page;
    page.resize(400, 400);
    page.show();
    page.viewWillAppear(false);
    listed(page);
    ASSERT_EQ(page.table()->model()->rowCount(), n);
    // Item views lay out their rows lazily. Doing it now gives the scroll bar its range for 600
    // rows, so scrollToBottom() reaches the real end.
    page.table()->doItemsLayout();
    page.table()->scrollToBottom();
    QCoreApplication::processEvents();
    const int scrolled = page.table()->verticalScrollBar()->value();
    // At position 0 the comparison at the end would hold even for a view that had jumped to the
    // top.
    ASSERT_GT(scrolled, 0);
    page.viewWillDisappear(false);
    // The window draws between the two parts of a listing, if there are two.
    BeforeNextQueuedCall drawn([&] { return page.showsFirstRows(); },
                               [&] {
                                   // A layout with just the first rows in the model shortens the
                                   // scroll bar's range, which can pull the position up. Forcing
                                   // it at that moment makes the final check cover the worst case.
                                   page.table()->doItemsLayout();
                                   page.table()->repaint();
                               });
    page.viewWillAppear(false);
    EXPECT_TRUE(page.isListing());
    listed(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(page.table()->model()->rowCount(), n);
    EXPECT_EQ(page.table()->verticalScrollBar()->value(), scrolled);
    const QModelIndex last = page.table()->model()->index(n - 1, 0);
    EXPECT_TRUE(page.table()->viewport()->rect().intersects(page.table()->visualRect(last)));
}

TEST_F(BrowserTest, DeleteAllDeletesBesideTheMainThreadAndAClosedPageEndsIt) {
    for (int i = 0; i < 2000; ++i) writeFile(docs + QStringLiteral("/f%1.txt").arg(i, 4, 10, QChar('0')), "x");
    DocumentsViewController page;
    page.viewWillAppear(false);
    listed(page);
    page.doEditAction();
    page.doDeleteAllAction();
    ASSERT_TRUE(alerts.last() && alerts.last()->tap("Delete All"));
    // The tap came back before the work: editing ends when the deletes are done.
    EXPECT_TRUE(page.isEditing());
    EXPECT_TRUE(page.findChild<QProgressBar*>("listingIndicator")->isVisibleTo(&page));
    // With the button off, a second run cannot be started from it over the first.
    EXPECT_FALSE(page.findChild<QPushButton*>("deleteAllButton")->isEnabled());
    listed(page);
    EXPECT_FALSE(page.isEditing());
    EXPECT_TRUE(page.documents().isEmpty());
    EXPECT_TRUE(QDir(docs).isEmpty());

    // Closed mid-way: the work ends with the page, and what it left is listed whole.
    for (int i = 0; i < 2000; ++i) writeFile(docs + QStringLiteral("/g%1.txt").arg(i, 4, 10, QChar('0')), "x");
    {
        DocumentsViewController closing;
        closing.viewWillAppear(false);
        listed(closing);
        closing.doEditAction();
        closing.doDeleteAllAction();
        // Leaving the block destroys the page right after this tap. How many files are gone by
        // then depends on timing, so the last check compares with the folder's own count, not with
        // a fixed number. Deletes that went on after the page had closed could make the two
        // differ.
        ASSERT_TRUE(alerts.last()->tap("Delete All"));
    }
    QCoreApplication::processEvents();
    DocumentsViewController again;
    again.viewWillAppear(false);
    listed(again);
    EXPECT_EQ(again.documents().size(), QDir(docs).entryList(QDir::Files).size());
}

TEST_F(BrowserTest, ClosingThePageMidListingEndsTheListing) {
    for (int i = 0; i < 5000; ++i) writeFile(docs + QStringLiteral("/f%1.txt").arg(i, 4, 10, QChar('0')), "x");
    for (int round = 0; round < 3; ++round) {
        auto page = std::make_unique<DocumentsViewController>();
        page->viewWillAppear(false);
        page->doRefreshAction();  // a second listing replaces the first
        // Had the listing already ended, closing the page here would prove nothing about a listing
        // in progress.
        ASSERT_TRUE(page->isListing());
        page.reset();
    }
    // Whatever was queued for the closed pages finds them gone.
    QCoreApplication::processEvents();
    DocumentsViewController page;
    page.viewWillAppear(false);
    listed(page);
    EXPECT_EQ(page.documents().size(), 5000);
}

}  // namespace

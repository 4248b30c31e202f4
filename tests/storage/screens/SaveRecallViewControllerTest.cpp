// The save/recall screen: names, storing and its overwrite question, recalls from the
// container, group deletes, renames and the automatic saves.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <numeric>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QProgressBar>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "support/desktop/FakeTimerQueue.h"
#include "support/screens/BeforeNextQueuedCall.h"
#include "SaveRecallTestSupport.h"
#include "platform/Localized.h"
#include "platform/files/FileDates.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/formats/PropertyList.h"
#include "storage/screens/FileDetailVCViewController.h"
#include "storage/screens/AutofileSetup.h"
#include "storage/screens/SaveRecallImportVC.h"
#include "storage/screens/SaveRecallListing.h"
#include "support/WaitFor.h"

namespace {

// Waits for the screen's delayed store step.
bool waitUntil(const std::function<bool()>& f, int ms = 5000) { return waitFor(f, ms); }

QByteArray archived(const QVariantList& array) {
    ArrayFileDoc doc("unused.hdr");
    doc.docArray = array;
    return doc.contentsForType("hdr");
}

QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// A folder whose entries cannot change: no write permission, or for root (who passes those)
// the immutable flag. False where neither can be had.
bool makeUnwritable(const QString& dir) {
    if (::geteuid() != 0) return ::chmod(QFile::encodeName(dir).constData(), 0555) == 0;
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    const bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                    (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    return ok;
}

void makeWritable(const QString& dir) {
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(dir).constData(), 0755);
        return;
    }
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    ::close(fd);
}

}  // namespace

TEST(SaveRecallNames, SanitiserRemovesTheTenCharactersOnly) {
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {{"a.b/c", "abc"},
                 {"...", ""},
                 {" x:y ", " x:y "},
                 {"a\"b<c>d|e*f?g%h\\i", "abcdefghi"},
                 {"Café 5 °C", "Café 5 °C"}};
    for (const auto& c : cases)
        EXPECT_EQ(SaveRecallViewController::sanitizeFileNameString(QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.kept))
            << c.typed;
}

TEST_F(SaveRecallTest, ATypedNameIsCleanedAndOnlyANonEmptyOneBringsTheQuestion) {
    setUpType(7);
    sr->handleNewFileName("...", true);
    EXPECT_EQ(sr->currentFileName, "");
    EXPECT_TRUE(alerts.alerts.empty()) << "an empty name brings no question";

    sr->handleNewFileName("Lab/Room.1", true);
    EXPECT_EQ(sr->currentFileName, "LabRoom1");
    EXPECT_EQ(sr->selectedFile, SaveRecallViewController::kNoRow);
    ASSERT_EQ(alerts.alerts.size(), 1u);
    auto question = alerts.last();
    ASSERT_EQ(question->textFields.size(), 1u);
    EXPECT_EQ(question->textFields[0].text, "LabRoom1");
    question->textFields[0].text = "Hall?A";
    ASSERT_TRUE(question->tap("Use as Screen Title"));
    EXPECT_EQ(module.titles, std::vector<QString>{"HallA"}) << "the question's text is cleaned as well";
}

TEST_F(SaveRecallTest, StoringNeedsANameAndAsksBeforeReplacingAStoredRecord) {
    setUpType(7);
    {
        // Past the store's delay on a clock of the test's: nothing was scheduled.
        FakeTimerQueue clock;
        sr->doStoreGraph(true);
        EXPECT_EQ(alerts.countTitled("File Name Not Set"), 1);
        clock.advance(1.0);
        EXPECT_TRUE(module.written.empty());
    }

    // A record of that name with its header only: still asked.
    writeFile(D + "/SPL/Test.hdr", "header");
    sr->currentFileName = "Test";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return alerts.countTitled("File Exists") == 1; }));
    EXPECT_TRUE(module.written.empty());
    EXPECT_EQ(alerts.last()->message, "Overwrite existing file \"Test\"?");
    ASSERT_TRUE(alerts.last()->tap("Overwrite"));
    ASSERT_TRUE(waitUntil([&] { return module.written.size() == 1; }));
    EXPECT_EQ(module.written[0], "Test");
    EXPECT_TRUE(sr->busyView->isHidden());

    // A new name is stored at once; "Store File" from the name question asks likewise.
    sr->currentFileName = "Fresh";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return module.written.size() == 2; }));
    EXPECT_EQ(alerts.countTitled("File Exists"), 1);
    sr->handleNewFileName("Test", true);
    ASSERT_TRUE(alerts.last()->tap("Store File"));
    ASSERT_TRUE(waitUntil([&] { return alerts.countTitled("File Exists") == 2; }));
    ASSERT_TRUE(alerts.last()->tap(platform::localized("Cancel")));
    EXPECT_EQ(module.written.size(), 2u);
    EXPECT_TRUE(sr->busyView->isHidden());
}

// A type folder the user replaced by a link to a folder of their own is stored into, listed and
// recalled like any other; a link planted at a record's own name is still never written through.
TEST_F(SaveRecallTest, ATypeFolderTheUserLinkedElsewhereIsStoredInto) {
    QTemporaryDir mine;
    ASSERT_TRUE(QDir(D + "/SPL").removeRecursively());
    ASSERT_TRUE(QFile::link(mine.path(), D + "/SPL"));
    module.writeHeader = true;
    setUpType(7);
    sr->currentFileName = "Linked";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return module.written.size() == 1 && sr->busyView->isHidden(); }));
    EXPECT_EQ(alerts.countTitled("File Not Saved"), 0) << (alerts.last() ? alerts.last()->message.toStdString() : "");
    EXPECT_TRUE(QFile::exists(mine.path() + "/Linked.hdr"));
    sr->loadList();
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 1; }));
    EXPECT_EQ(sr->fileInfoArray[0].localName, "Linked.hdr");

    writeFile(mine.path() + "/victim", "kept");
    ASSERT_TRUE(QFile::link(mine.path() + "/victim", mine.path() + "/Planted.hdr"));
    EXPECT_FALSE(DropBoxHelper::writeArray({"x"}, D + "/SPL/Planted.hdr", "Planted", ".hdr"));
    EXPECT_EQ(readFile(mine.path() + "/victim"), "kept");
}

TEST_F(SaveRecallTest, InICloudModeTheContainersRecordCountsForTheQuestion) {
    enterICloud();
    setUpType(7);
    cloudOnly("internal/SPL/Cloud.ddr", "bytes");  // a placeholder only
    sr->currentFileName = "Cloud";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return alerts.countTitled("File Exists") == 1; }));
    EXPECT_TRUE(module.written.empty());
}

TEST_F(SaveRecallTest, SettingUpTheCurrentTypeAgainChangesOnlyTheDelegate) {
    setUpType(0);
    sr->suggestedCurrentFilename("Kept");
    sr->recallToLiveOption = true;
    RecordingModule other;
    sr->setupSaveRecall(0, &other);
    EXPECT_EQ(sr->delegate, &other);
    EXPECT_EQ(sr->currentFileName, "Kept");
    EXPECT_TRUE(sr->recallToLiveOption);
    sr->setupSaveRecall(1, &other);
    EXPECT_EQ(currentFileType.load(), 1);
    EXPECT_EQ(sr->currentFileName, "");
    EXPECT_TRUE(sr->suggestedFilename.isNull());
    EXPECT_FALSE(sr->recallToLiveOption);
    EXPECT_TRUE(QDir(D + "/RTA").exists() && QDir(D + "/public/RTA").exists());
}

TEST_F(SaveRecallTest, OpeningListsTheRecordsOffTheMainThreadAndAClosedScreenDropsTheListing) {
    setUpType(7);
    for (int i = 0; i < 200; ++i) writeFile(D + QStringLiteral("/SPL/Rec %1.hdr").arg(i, 3, 10, QChar('0')), "h");
    platform::ViewController host;
    host.presentViewController(sr, false);
    // The rows come when the main thread next turns: the listing ran beside it.
    EXPECT_TRUE(sr->fileInfoArray.empty());
    EXPECT_TRUE(sr->listIndicator->isVisibleTo(sr)) << "busy meanwhile";
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 200; }));
    EXPECT_EQ(sr->table->model()->rowCount(), 200);
    EXPECT_FALSE(sr->listIndicator->isVisibleTo(sr));
    EXPECT_EQ(sr->fileInfoArray.front().localName, "Rec 000.hdr");

    // Closed while a listing of a fuller folder is under way: its rows never arrive.
    writeFile(D + "/SPL/Rec 200.hdr", "h");
    host.dismissViewController(false);
    host.presentViewController(sr, false);
    ASSERT_TRUE(sr->isListing());
    host.dismissViewController(false);
    EXPECT_FALSE(sr->isListing());
    bool turned = false;
    platform::runOnMain([&] { turned = true; });
    ASSERT_TRUE(waitUntil([&] { return turned; }));
    EXPECT_EQ(sr->fileInfoArray.size(), 200u) << "the dropped listing changed nothing";
}

// A screen made to be shown reads its folder while its widgets are built, and its appearance
// takes that listing; a screen made but not shown at once lists the folder again when it is.
TEST_F(SaveRecallTest, AScreenMadeToBeShownListsItsFolderAsItIsBuilt) {
    for (int i = 0; i < 3; ++i) writeFile(D + QStringLiteral("/SPL/Rec %1.hdr").arg(i), "h");
    platform::ViewController host;
    const auto madeAnew = [this] {
        delete sr;
        sr = SaveRecallViewController::sharedToShow(7, &module);
        return sr == sharedSaveRecallController && sr->table;
    };
    ASSERT_TRUE(madeAnew());
    EXPECT_TRUE(sr->isListing()) << "listing before the screen appears";
    host.presentViewController(sr, false);
    EXPECT_TRUE(sr->listIndicator->isVisibleTo(sr));
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 3 && !sr->isListing(); }));
    EXPECT_EQ(sr->fileInfoArray.front().localName, "Rec 0.hdr");
    host.dismissViewController(false);
    writeFile(D + "/SPL/Rec 3.hdr", "h");
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 4; }));
    host.dismissViewController(false);

    ASSERT_TRUE(madeAnew());
    ASSERT_TRUE(waitUntil([&] { return !sr->isListing(); }));
    writeFile(D + "/SPL/Rec 4.hdr", "h");
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 5; })) << sr->fileInfoArray.size();
}

// A long list (and the menu's picker list of its folder) comes off the main thread: every row
// shows its own record, the selected one in yellow, a row scrolled to is there at once, and a
// list that replaces one still under way wins.
TEST_F(SaveRecallTest, ALongListsRowsEachShowItsOwnRecord) {
    const int n = 1507;
    for (int i = 0; i < n; ++i) writeFile(D + QStringLiteral("/SPL/Rec %1.hdr").arg(i, 4, 10, QChar('0')), "h");
    writeFile(D + "/SPL/Rec 0000.bin", "b");
    writeFile(D + "/SPL/Rec 0001.bin", "b");
    setUpType(7);
    EXPECT_EQ(DropBoxHelper::numDirFiles(), 0) << "the new type's folder is listed off the main thread";
    platform::ViewController host;
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == size_t(n); }));
    EXPECT_EQ(DropBoxHelper::numDirFiles(), 2) << "the picker list came with the listing";
    sr->tableDidSelectRow(n - 2);
    // Each row's name and date, and the names of the yellow rows; empty while a row is missing.
    QStringList yellow;
    const auto rowsShown = [&] {
        yellow.clear();
        const QAbstractItemModel* rows = sr->table->model();
        if (rows->rowCount() != int(sr->fileInfoArray.size())) return false;
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QString text = rows->index(row, 0).data().toString();
            if (text.isEmpty() || rows->index(row, 1).data().toString().isEmpty()) return false;
            const FileInformation& info = sr->fileInfoArray[size_t(row)];
            EXPECT_EQ(text, info.localName.chopped(4) + "\n" + FileInformation::dateInLocalFormat(info.updated));
            if (rows->index(row, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(Qt::yellow))
                yellow << text.section('\n', 0, 0);
        }
        return true;
    };
    ASSERT_TRUE(waitUntil(rowsShown));
    EXPECT_EQ(yellow, QStringList{QStringLiteral("Rec %1").arg(n - 2, 4, 10, QChar('0'))});

    // A new list, and at once another: the second one's rows are what the table shows.
    QFile::remove(D + "/SPL/Rec 0000.hdr");
    sr->loadList();
    writeFile(D + "/SPL/Aardvark.hdr", "h");
    QFile::remove(D + "/SPL/Rec 0001.hdr");
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), size_t(n - 1));
    // Scrolled to the end: the rows in view are there at once.
    sr->table->doItemsLayout();
    sr->table->scrollToBottom();
    EXPECT_FALSE(sr->table->model()->index(n - 2, 0).data().toString().isEmpty()) << "the last row, in view";
    ASSERT_TRUE(rowsShown());
    EXPECT_EQ(sr->table->model()->index(0, 0).data().toString().section('\n', 0, 0), "Aardvark");
    EXPECT_EQ(yellow, QStringList{QStringLiteral("Rec %1").arg(n - 2, 4, 10, QChar('0'))}) << "kept by name";
}

// The menu's other order is made by the listing worker: the rows come back newest first (and by
// name again), the selection and its highlight staying on their record.
TEST_F(SaveRecallTest, TheMenusOrderIsMadeBesideTheWindowAndKeepsTheSelection) {
    setUpType(7);
    platform::Defaults::standard().setInteger("fileSortType", 0);
    sr->sortType = 0;
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    const char* names[] = {"Alpha", "Bravo", "Charlie"};
    const int daysOld[] = {2, 0, 1};  // Bravo is the newest
    for (int i = 0; i < 3; ++i) {
        const QString path = D + "/SPL/" + names[i] + ".hdr";
        writeFile(path, "h");
        ASSERT_TRUE(platform::setCreationDate(path, base.addDays(-daysOld[i])));
    }
    platform::ViewController host;
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 3 && !sr->isListing(); }));
    const auto shown = [&] {
        QStringList rows;
        for (int row = 0; row < sr->table->model()->rowCount(); ++row) {
            const QModelIndex cell = sr->table->model()->index(row, 0);
            const QString name = cell.data().toString().section('\n', 0, 0);
            rows << (cell.data(Qt::BackgroundRole).value<QColor>() == QColor(Qt::yellow) ? "*" + name : name);
        }
        return rows.join(",");
    };
    sr->tableDidSelectRow(2);
    EXPECT_EQ(shown(), "Alpha,Bravo,*Charlie");
    struct Step {
        const char* action;
        const char* rows;
        int stored;
    } steps[] = {{"Sort Files By Date", "Bravo,*Charlie,Alpha", 1}, {"Sort Files By Name", "Alpha,Bravo,*Charlie", 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        sr->showSubmenu();
        ASSERT_TRUE(alerts.last() && alerts.last()->tap(step.action));
        EXPECT_TRUE(sr->isListing()) << "the order comes from the worker";
        EXPECT_EQ(platform::Defaults::standard().integerForKey("fileSortType"), step.stored);
        ASSERT_TRUE(waitUntil([&] { return !sr->isListing() && shown() == step.rows; })) << shown().toStdString();
        EXPECT_EQ(sr->currentFileName, "Charlie");
    }
    host.dismissViewController(false);
}

// By date a long folder's dates are read on several threads and its rows in view still come
// first: the start of the whole order, newest first, records of one date in the order of their
// names without regard to case. A name beyond ASCII has its date too.
TEST_F(SaveRecallTest, ByDateALongListsRowsInViewComeFirstInTheWholeOrder) {
    setUpType(7);
    const int n = 2500;  // more than one thread's stretch of dates
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);
    const auto name = [](int i) {
        return QStringLiteral("%1 %2%3")
            .arg(i % 2 ? "rec" : "Rec")
            .arg(i, 4, 10, QChar('0'))
            .arg(i % 5 ? QString() : QStringLiteral(" Messége"));
    };
    const auto date = [&base](int i) { return base.addSecs(i % 700); };  // four records a date
    for (int i = 0; i < n; ++i) {
        const QString path = D + "/SPL/" + name(i) + ".hdr";
        writeFile(path, "h");
        ASSERT_TRUE(platform::setCreationDate(path, date(i)));
    }
    std::vector<int> expected(n);
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [](int a, int b) { return a % 700 > b % 700; });

    SaveRecallListing::Request request;
    request.folder = D + "/SPL";
    request.suffix = "dr";
    request.sortType = 1;
    std::vector<FileInformation> first;
    const SaveRecallListing::Result listed = SaveRecallListing::list(request, nullptr,
                                                                     [&first](SaveRecallListing::Result page) {
                                                                         first = std::move(page.rows);
                                                                     });
    ASSERT_EQ(first.size(), DropBoxHelper::kFirstShownRows);
    ASSERT_EQ(listed.rows.size(), size_t(n));
    for (size_t row = 0; row < listed.rows.size(); ++row) {
        const int i = expected[row];
        ASSERT_EQ(listed.rows[row].name.toStdString(), (name(i) + ".hdr").toStdString()) << row;
        ASSERT_EQ(listed.rows[row].updated, date(i)) << row;
        if (row < first.size()) {
            ASSERT_EQ(first[row].name.toStdString(), listed.rows[row].name.toStdString()) << row;
        }
    }
}

// A long list shows its rows in view first, in the final order; the whole list then continues
// them: the user's pick, its highlight and the view's position stay, and a record selected
// before the listing but beyond the first rows is found in the whole list.
TEST_F(SaveRecallTest, TheWholeListContinuesItsFirstRowsWithoutMovingTheUsersPlace) {
    setUpType(7);
    platform::Defaults::standard().setInteger("fileSortType", 0);
    sr->sortType = 0;
    const int n = int(DropBoxHelper::kFirstShownRows) + 300;
    const auto name = [](int i) { return QStringLiteral("Rec %1").arg(i, 4, 10, QChar('0')); };
    for (int i = n - 1; i >= 0; --i) writeFile(D + "/SPL/" + name(i) + ".hdr", "h");
    platform::ViewController host;
    host.resize(400, 600);
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return int(sr->fileInfoArray.size()) == n && !sr->isListing(); }));
    const auto highlighted = [&] {
        QStringList rows;
        for (int row = 0; row < sr->table->model()->rowCount(); ++row) {
            const QModelIndex cell = sr->table->model()->index(row, 0);
            if (cell.data(Qt::BackgroundRole).value<QColor>() == QColor(Qt::yellow))
                rows << cell.data().toString().section('\n', 0, 0);
        }
        return rows.join(",");
    };
    struct Case {
        const char* what;
        int before;  // selected before the new listing
        int picked;  // tapped among the first rows, -1 none
        int kept;
    } cases[] = {{"picked among the first rows", 3, 150, 150}, {"selected beyond them", n - 2, -1, n - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sr->tableDidSelectRow(c.before);
        int scrolled = -1;
        int firstRows = -1;
        BeforeNextQueuedCall user([&] { return sr->showsFirstRows(); },
                                  [&] {
                                      firstRows = sr->table->model()->rowCount();
                                      if (c.picked < 0) return;
                                      sr->tableDidSelectRow(c.picked);
                                      sr->table->scrollTo(sr->table->model()->index(c.picked, 0),
                                                          QAbstractItemView::PositionAtTop);
                                      scrolled = sr->table->verticalScrollBar()->value();
                                  });
        sr->loadListInBackground();
        ASSERT_TRUE(waitUntil([&] { return !sr->isListing(); }));
        EXPECT_EQ(firstRows, int(DropBoxHelper::kFirstShownRows)) << "the rows in view came first";
        EXPECT_EQ(sr->table->model()->rowCount(), n);
        EXPECT_EQ(highlighted(), name(c.kept));
        EXPECT_EQ(sr->currentFileName, name(c.kept));
        if (c.picked >= 0) {
            EXPECT_GT(scrolled, 0);
            EXPECT_EQ(sr->table->verticalScrollBar()->value(), scrolled);
        }
    }
    host.dismissViewController(false);
}

TEST_F(SaveRecallTest, BackFromTheDetailsOfARowFarDownTheListItStaysInView) {
    setUpType(7);
    platform::Defaults::standard().setInteger("fileSortType", 0);
    sr->sortType = 0;
    const int n = int(DropBoxHelper::kFirstShownRows) * 3;
    const auto name = [](int i) { return QStringLiteral("Rec %1").arg(i, 4, 10, QChar('0')); };
    for (int i = 0; i < n; ++i) writeFile(D + "/SPL/" + name(i) + ".hdr", "h");
    platform::ViewController host;
    host.resize(400, 600);
    host.show();
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->table->model()->rowCount() == n && !sr->isListing(); }));
    // The user scrolls to the end, picks the last row and opens its Details.
    sr->table->doItemsLayout();
    sr->table->scrollToBottom();
    QCoreApplication::processEvents();
    const int scrolled = sr->table->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    sr->tableDidSelectRow(n - 1);
    sr->accessoryButtonTappedForRow(n - 1);
    ASSERT_TRUE(qobject_cast<FileDetailVCViewController*>(sr->presentedViewController()));
    // The window draws between the two parts of a listing, if there are two.
    BeforeNextQueuedCall drawn([&] { return sr->showsFirstRows(); },
                               [&] {
                                   sr->table->doItemsLayout();
                                   sr->table->repaint();
                               });
    sr->dismissViewController(false);
    EXPECT_TRUE(sr->isListing()) << "back from Details the list is read again";
    ASSERT_TRUE(waitUntil([&] { return sr->table->model()->rowCount() == n && !sr->isListing(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sr->table->verticalScrollBar()->value(), scrolled) << "the view is where the user left it";
    const QModelIndex last = sr->table->model()->index(n - 1, 0);
    EXPECT_TRUE(sr->table->viewport()->rect().intersects(sr->table->visualRect(last)));
    EXPECT_EQ(last.data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::yellow));
    EXPECT_EQ(sr->currentFileName, name(n - 1));
    host.dismissViewController(false);
}

TEST_F(SaveRecallTest, AStoredRecordIsListedSelectedAndRecalledLocally) {
    module.writeHeader = true;
    setUpType(7);
    platform::ViewController host;
    host.presentViewController(sr, false);
    EXPECT_EQ(alerts.countTitled("Files in the iCloud Folder"), 1);
    sr->currentFileName = "First";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 1; })) << "the write's notice reloads the list";
    EXPECT_EQ(sr->selectedFile, SaveRecallViewController::kNoRow)
        << "the first record of an empty list is not selected";

    sr->currentFileName = "Second";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 2; }));
    ASSERT_LT(sr->selectedFile, 2u);
    EXPECT_EQ(sr->fileInfoArray[sr->selectedFile].localName, "Second.hdr");

    sr->tableDidSelectRow(sr->selectedFile == 0 ? 1 : 0);
    EXPECT_EQ(sr->currentFileName, "First");
    sr->doRecallGraph();
    EXPECT_EQ(module.reads, 1);
    host.dismissViewController(false);
}

// A row's date is the locale's medium date and time (month named, seconds shown), or ISO 8601
// while the general setting asks for it.
TEST_F(SaveRecallTest, ARowsDateIsTheMediumDateAndTimeOfTheLocale) {
    const QLocale kept;
    struct Case {
        const char* record;
        QLocale locale;
        bool iso;
        const char* shown;
    } cases[] = {
        {"Hall", QLocale(QLocale::English, QLocale::UnitedStates), false,
         "^Hall\\n[A-Z][a-z]{2} \\d{1,2}, \\d{4}, \\d{1,2}:\\d{2}:\\d{2} [AP]M$"},
        {"Room", QLocale(QLocale::German, QLocale::Germany), false,
         "^Room\\n\\d{1,2}\\. \\S{3,4} \\d{4}, \\d{2}:\\d{2}:\\d{2}$"},
        {"Lobby", QLocale(QLocale::English, QLocale::UnitedStates), true,
         "^Lobby\\n\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}"},
    };
    setUpType(7);
    for (const Case& c : cases) {
        // A record of its own for each case: the rows are made again for a new list.
        for (const QString& old : QDir(D + "/SPL").entryList(QDir::Files)) QFile::remove(D + "/SPL/" + old);
        writeFile(D + "/SPL/" + QString::fromLatin1(c.record) + ".hdr", "h");
        QLocale::setDefault(c.locale);
        isoDatesEnabled = c.iso ? 1 : 0;
        sr->loadList();
        ASSERT_TRUE(waitUntil([&] { return sr->table->model()->rowCount() == 1; }));
        const QString text = sr->table->model()->index(0, 0).data().toString();
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.shown)).match(text).hasMatch()) << text.toStdString();
    }
    isoDatesEnabled = 0;
    QLocale::setDefault(kept);
}

TEST_F(SaveRecallTest, AnICloudRecallCachesEachMemberByExtensionAndForgetsTheLastRecall) {
    enterICloud();
    setUpType(8);
    // A Scope record with its .bin, recalled first.
    writeFile(C + "/internal/Scope/s.hdr", archived({QString("scope")}));
    writeFile(C + "/internal/Scope/s.bin", archived({1, 2, 3}));
    writeFile(C + "/internal/Scope/h.hdr", archived({QString("only a header")}));
    // A record with a .ddr header and a .drv graph.
    writeFile(C + "/internal/Scope/d.ddr", "ddr bytes");
    writeFile(C + "/internal/Scope/d.drv", "drv bytes");

    auto recall = [&](const QString& file) {
        FileInformation info;
        info.name = info.localName = file;
        info.path = C + "/internal/Scope/" + file;
        sr->fileInfoArray = {info};
        sr->selectedFile = 0;
        sr->currentFileName = QFileInfo(file).completeBaseName();
        const int before = module.reads;
        sr->doRecallGraph();
        return waitUntil([&] { return module.reads == before + 1; });
    };
    ASSERT_TRUE(recall("s.hdr"));
    EXPECT_EQ(DropBoxHelper::readArrayFileFrom({}, "s", ".bin").toList(), (QVariantList{1, 2, 3}));
    ASSERT_TRUE(recall("h.hdr"));
    EXPECT_EQ(DropBoxHelper::readArrayFileFrom({}, "h", ".hdr").toList(), QVariantList{QString("only a header")});
    EXPECT_FALSE(DropBoxHelper::readArrayFileFrom({}, "h", ".bin").isValid()) << "no .bin of the earlier recall";

    ASSERT_TRUE(recall("d.ddr"));
    EXPECT_EQ(DropBoxHelper::readDataFileFrom({}, "d", ".ddr"), "ddr bytes");
    EXPECT_EQ(DropBoxHelper::readDataFileFrom({}, "d", ".drv"), "drv bytes");
}

TEST_F(SaveRecallTest, DeletingARecordTakesEveryCompanionAndNoOtherRecord) {
    setUpType(2);
    const QStringList privateExts = {"bin", "dat", "drv", "ddr", "dtf", "hdr", "png"};
    const QStringList publicExts = {"txt", "png", "jpg", "wav", "m4a", "caf", "mov", "mp4", "log"};
    for (const QString& base : {QString("Test"), QString("Test2")}) {
        for (const QString& e : privateExts) writeFile(D + "/SPLGraph/" + base + "." + e, "x");
        for (const QString& e : publicExts) writeFile(D + "/public/SPLGraph/" + base + "." + e, "x");
    }
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), 4u);  // Test and Test2, each by .hdr and .ddr
    for (size_t i = 0; i < sr->fileInfoArray.size(); ++i)
        if (sr->fileInfoArray[i].localName == "Test.hdr") sr->tableDidSelectRow(uint32_t(i));
    ASSERT_TRUE(sr->recallBarButton->isEnabled());
    // The screen's own Delete, confirmed: the record's rows and Recall go at once, not at the
    // list's reload seconds later.
    FakeTimerQueue clock;
    sr->doDeleteGraph();
    ASSERT_TRUE(alerts.last() && alerts.last()->title == "Delete Files");
    ASSERT_TRUE(alerts.last()->tap(platform::localized("DeleteAllKey")));
    ASSERT_EQ(sr->fileInfoArray.size(), 2u);
    for (const FileInformation& f : sr->fileInfoArray)
        EXPECT_TRUE(f.localName.startsWith("Test2.")) << f.localName.toStdString();
    EXPECT_EQ(sr->table->model()->rowCount(), 2);
    EXPECT_FALSE(sr->recallBarButton->isEnabled());
    QStringList expectPrivate, expectPublic;
    for (const QString& e : privateExts) expectPrivate << "Test2." + e;
    for (const QString& e : publicExts) expectPublic << "Test2." + e;
    expectPrivate.sort();
    expectPublic.sort();
    EXPECT_EQ(filesIn(D + "/SPLGraph"), expectPrivate);
    EXPECT_EQ(filesIn(D + "/public/SPLGraph"), expectPublic);
}

TEST_F(SaveRecallTest, AnICloudDeleteEmptiesTheContainersRecordAndTheLocalIcon) {
    enterICloud();
    setUpType(0);
    for (const char* e : {"hdr", "dat", "dtf"}) writeFile(C + "/internal/FFT/Rec." + QString(e), "x");
    for (const char* e : {"txt", "png", "log"}) writeFile(C + "/public/FFT/Rec." + QString(e), "x");
    writeFile(C + "/internal/FFT/Other.hdr", "x");
    writeFile(D + "/FFT/Rec.png", "icon");
    FileInformation info;
    info.name = info.localName = "Rec.hdr";
    sr->fileInfoArray = {info};
    sr->selectedFile = 0;
    sr->deleteStoredFiles();
    ASSERT_TRUE(waitUntil([&] { return filesIn(C + "/internal/FFT") == QStringList{"Other.hdr"}; }))
        << filesIn(C + "/internal/FFT").join(",").toStdString();
    ASSERT_TRUE(waitUntil([&] { return filesIn(C + "/public/FFT").isEmpty(); }));
    EXPECT_FALSE(QFile::exists(D + "/FFT/Rec.png"));
}

TEST_F(SaveRecallTest, ARenameIsReportedAsDoneOrRefused) {
    setUpType(7);
    sr->setRenameModeOn(true);
    EXPECT_TRUE(sr->renameMode);
    writeFile(D + "/SPL/Old.hdr", "h");
    writeFile(D + "/public/SPL/Old.txt", "t");
    writeFile(D + "/SPL/Taken.hdr", "h");
    sr->currentFileName = "Old";
    sr->renameFileToNewName("Taken");
    EXPECT_EQ(alerts.countTitled("File Not Renamed"), 1);
    EXPECT_TRUE(QFile::exists(D + "/SPL/Old.hdr"));
    sr->renameFileToNewName("New");
    EXPECT_EQ(alerts.countTitled("Rename Complete"), 1);
    EXPECT_TRUE(QFile::exists(D + "/SPL/New.hdr") && QFile::exists(D + "/public/SPL/New.txt"));

    iCloudStorageMode = 1;
    sr->setRenameModeOn(true);
    EXPECT_FALSE(sr->renameMode) << "never offered in iCloud mode";
}

// A rename that fails part-way gives every moved file its old name back, in both folders, and
// says so; "Rename Complete" only for a record that moved whole.
TEST_F(SaveRecallTest, ARenameThatFailsPartWayLeavesTheRecordWhole) {
    setUpType(7);
    sr->setRenameModeOn(true);
    const QString priv = D + "/SPL";
    const QString pub = D + "/public/SPL";
    const QStringList privFiles = {"Old.dat", "Old.hdr"};
    const QStringList pubFiles = {"Old.log", "Old.txt"};
    auto record = [&] {
        for (const QString& f : privFiles) writeFile(priv + "/" + f, f.toUtf8());
        for (const QString& f : pubFiles) writeFile(pub + "/" + f, f.toUtf8());
    };
    record();
    struct Fault {
        const char* what;
        std::function<bool()> make;  // false: this machine cannot make the fault
        std::function<void()> undo;
    } faults[] = {
        // Not a record, so nothing refuses the rename before it starts: the move of Old.hdr fails.
        {"a folder named New.hdr", [&] { return QDir().mkdir(priv + "/New.hdr"); },
         [&] { QDir().rmdir(priv + "/New.hdr"); }},
        {"the private folder cannot be written", [&] { return makeUnwritable(priv); }, [&] { makeWritable(priv); }},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.what);
        if (!f.make()) {
            std::printf("skipped: %s cannot be made here\n", f.what);
            continue;
        }
        sr->currentFileName = "Old";
        const int before = alerts.countTitled("File Not Renamed");
        sr->renameFileToNewName("New");
        f.undo();
        EXPECT_EQ(alerts.countTitled("File Not Renamed"), before + 1);
        EXPECT_EQ(alerts.countTitled("Rename Complete"), 0);
        EXPECT_TRUE(alerts.last()->message.startsWith("Old keeps its name")) << alerts.last()->message.toStdString();
        EXPECT_EQ(filesIn(priv), privFiles);
        EXPECT_EQ(filesIn(pub), pubFiles);
        EXPECT_EQ(readFile(priv + "/Old.hdr"), "Old.hdr");
    }

    // No file of that name: nothing to rename is no success either.
    sr->currentFileName = "Ghost";
    sr->renameFileToNewName("Spirit");
    EXPECT_EQ(alerts.countTitled("Rename Complete"), 0);
    EXPECT_TRUE(alerts.last()->title == "File Not Renamed");

    sr->loadList();
    sr->tableDidSelectRow(0);
    ASSERT_EQ(sr->currentFileName, "Old");
    sr->renameFileToNewName("New");
    EXPECT_EQ(alerts.countTitled("Rename Complete"), 1);
    EXPECT_EQ(filesIn(priv), (QStringList{"New.dat", "New.hdr"}));
    EXPECT_EQ(filesIn(pub), (QStringList{"New.log", "New.txt"}));
    EXPECT_EQ(sr->selectedRecordName(), "New") << "the renamed record stays selected";
}

// In the container the record moves with every companion the local rename takes (the graph
// data, the derived files, the audio, a file not yet downloaded), or not at all.
TEST_F(SaveRecallTest, AContainerRenameTakesEveryCompanionOrNone) {
    enterICloud();
    setUpType(7);
    const QString in = C + "/internal/SPL";
    const QString pub = C + "/public/SPL";
    for (const char* e : {"bin", "dat", "ddr", "drv", "dtf"}) writeFile(in + "/Rec." + QString(e), e);
    for (const char* e : {"txt", "log", "png", "wav", "m4a"}) writeFile(pub + "/Rec." + QString(e), e);
    cloudOnly("internal/SPL/Rec.hdr", "header in the cloud");
    writeFile(in + "/Other.hdr", "other");
    // Items as the container has them, downloaded or not.
    auto items = [](const QString& dir) {
        QStringList names;
        for (const QString& f : filesIn(dir)) {
            const QString item = platform::UbiquityContainer::nameForPlaceholder(f);
            names << (item.isEmpty() ? f : item);
        }
        names.sort();
        return names;
    };
    const QStringList inBefore = items(in);
    const QStringList pubBefore = items(pub);

    // A folder in the way of one companion: the files moved before it come back.
    ASSERT_TRUE(QDir().mkdir(in + "/New.drv"));
    sr->currentFileName = "Rec";
    sr->renameFileToNewName("New");
    ASSERT_TRUE(waitUntil([&] { return alerts.countTitled("File Not Renamed") == 1; }));
    QDir().rmdir(in + "/New.drv");
    EXPECT_EQ(alerts.countTitled("Rename Complete"), 0);
    EXPECT_EQ(items(in), inBefore);
    EXPECT_EQ(items(pub), pubBefore);

    sr->renameFileToNewName("New");
    ASSERT_TRUE(waitUntil([&] { return alerts.countTitled("Rename Complete") == 1; }));
    QStringList inAfter, pubAfter;
    for (const char* e : {"bin", "dat", "ddr", "drv", "dtf", "hdr"}) inAfter << "New." + QString(e);
    inAfter << "Other.hdr";
    for (const char* e : {"log", "m4a", "png", "txt", "wav"}) pubAfter << "New." + QString(e);
    EXPECT_EQ(items(in), inAfter);
    EXPECT_EQ(items(pub), pubAfter);
    EXPECT_EQ(readFile(in + "/New.hdr"), "header in the cloud");
    EXPECT_EQ(readFile(in + "/New.drv"), "drv");
    EXPECT_EQ(readFile(pub + "/New.m4a"), "m4a");
}

// Select "Beta", import "Aardvark": Beta stays selected though its row moved, and Delete asks
// about Beta by name and deletes Beta only. A record gone from the list is not selected.
TEST_F(SaveRecallTest, TheSelectionFollowsItsRecordAcrossReloadsAndTheQuestionsNameIt) {
    setUpType(7);
    for (const char* n : {"Alpha", "Beta"}) {
        writeFile(D + "/SPL/" + QString(n) + ".hdr", n);
        writeFile(D + "/public/SPL/" + QString(n) + ".txt", n);
    }
    platform::ViewController host;
    host.presentViewController(sr, false);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 2; }));
    sr->tableDidSelectRow(sr->fileInfoArray[0].localName == "Beta.hdr" ? 0 : 1);
    ASSERT_EQ(sr->currentFileName, "Beta");
    writeFile(D + "/public/import/Aardvark.hdr", "imported");
    sr->importButtonPressed();
    sr->importFile(-1);
    ASSERT_EQ(sr->fileInfoArray.size(), 3u);
    EXPECT_EQ(sr->selectedRecordName(), "Beta");
    EXPECT_EQ(sr->currentFileName, "Beta");
    // The yellow row is the selected one, after a new list and after the selection moves.
    const auto highlighted = [&] {
        QStringList rows;
        for (int row = 0; row < sr->table->model()->rowCount(); ++row)
            if (sr->table->model()->index(row, 0).data(Qt::BackgroundRole).value<QColor>() == QColor(Qt::yellow))
                rows << sr->fileInfoArray[size_t(row)].localName.section(QChar('.'), 0, 0);
        return rows;
    };
    EXPECT_EQ(highlighted(), QStringList{"Beta"});
    for (size_t row = 0; row < sr->fileInfoArray.size(); ++row)
        if (sr->fileInfoArray[row].localName == "Alpha.hdr") sr->tableDidSelectRow(int(row));
    EXPECT_EQ(highlighted(), QStringList{"Alpha"});
    sr->selectRecordNamed("Beta");
    sr->reloadTable();
    EXPECT_EQ(highlighted(), QStringList{"Beta"});

    sr->doDeleteGraph();
    ASSERT_TRUE(alerts.last());
    EXPECT_EQ(alerts.last()->message,
              "Delete all graph, image and audio files (if present) for the current file \"Beta\"?");
    ASSERT_TRUE(alerts.last()->tap(platform::localized("DeleteAllKey")));
    EXPECT_FALSE(QFile::exists(D + "/SPL/Beta.hdr"));
    EXPECT_FALSE(QFile::exists(D + "/public/SPL/Beta.txt"));
    EXPECT_EQ(readFile(D + "/SPL/Alpha.hdr"), "Alpha");
    EXPECT_EQ(readFile(D + "/public/SPL/Alpha.txt"), "Alpha");
    EXPECT_EQ(readFile(D + "/SPL/Aardvark.hdr"), "imported");

    // Alpha's files go while it is selected: after the reload nothing is selected, and a
    // question already shown deletes nothing.
    sr->loadList();
    sr->selectRecordNamed("Alpha");
    sr->reloadTable();
    sr->doDeleteGraph();
    auto question = alerts.last();
    QFile::remove(D + "/SPL/Alpha.hdr");
    writeFile(D + "/SPL/Zulu.hdr", "z");
    sr->loadList();
    EXPECT_EQ(sr->selectedFile, SaveRecallViewController::kNoRow);
    ASSERT_TRUE(question->tap(platform::localized("DeleteAllKey")));
    EXPECT_EQ(readFile(D + "/public/SPL/Alpha.txt"), "Alpha");
    EXPECT_EQ(readFile(D + "/SPL/Zulu.hdr"), "z");
    EXPECT_EQ(readFile(D + "/SPL/Aardvark.hdr"), "imported");
    host.dismissViewController(false);
}

TEST_F(SaveRecallTest, ScheduledNamesAreCleanedDatedAndNeverReplaceAnEarlierSave) {
    FakeWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    module.writeHeader = true;
    setUpType(0);
    sr->schedulerAutosave(ScheduledSaveInfo{"Lobby_2", 7, false});
    EXPECT_EQ(module.written.back(), "Lobby_2-20240305-FFT-007");
    EXPECT_EQ(quickSaveRunning.load(), 0);

    // The same schedule and number again (a schedule run twice in a day): a name of its own.
    sr->schedulerAutosave(ScheduledSaveInfo{"Lobby_2", 7, false});
    EXPECT_EQ(module.written.back(), "Lobby_2-20240305-FFT-007-2");
    EXPECT_TRUE(QFile::exists(D + "/FFT/Lobby_2-20240305-FFT-007.hdr"));

    sr->schedulerAutosave(ScheduledSaveInfo{"../../x", 8, true});
    EXPECT_EQ(module.written.back(), "x-20240305-FFT-008");
    EXPECT_TRUE(QFile::exists(D + "/FFT/x-20240305-FFT-008.hdr"));
    ASSERT_EQ(module.pictures.size(), 1u);
    EXPECT_EQ(module.pictures[0], D + "/public/FFT/x-20240305-FFT-008.jpg");

    clock.set(QDateTime(QDate(2024, 1, 31), QTime(15, 5)));
    sr->schedulerAutosave(std::nullopt);
    sr->schedulerAutosave(std::nullopt);
    EXPECT_EQ(module.written[3], "20240131-0305PM");
    EXPECT_EQ(module.written[4], "20240131-0305PM-2");
}

TEST_F(SaveRecallTest, EveryQuickSaveReachesTheModule) {
    FakeWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    module.writeHeader = true;
    setUpType(0);
    sr->autofileType = 1;
    sr->autoFileSave();
    sr->autoFileSave();
    ASSERT_EQ(module.written.size(), 2u);
    EXPECT_EQ(module.written[0], "20240305-FFT-01");
    EXPECT_EQ(module.written[1], "20240305-FFT-02");
    // The counter set back (the set-up screen takes any number): the stored record stays.
    AutofileSetup::saveSequenceNumber(1, "FFT");
    sr->autoFileSave();
    ASSERT_EQ(module.written.size(), 3u);
    EXPECT_EQ(module.written[2], "20240305-FFT-01-2");
    EXPECT_TRUE(alerts.alerts.empty()) << "a quick save asks nothing";
    ASSERT_TRUE(waitUntil([&] { return module.reads == 3; })) << "each is read back";
    // The name question is back afterwards.
    sr->handleNewFileName("Typed", true);
    EXPECT_EQ(alerts.alerts.size(), 1u);
}

TEST_F(SaveRecallTest, DeletingAllFilesOfTheTypeAsksAndReportsAFailure) {
    setUpType(7);
    writeFile(D + "/SPL/a.hdr", "h");
    sr->deleteAllFiles();
    auto question = alerts.last();
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->title.contains("SPL"));
    ASSERT_TRUE(question->tap(platform::localized("DeleteAllKey")));
    EXPECT_FALSE(QFile::exists(D + "/SPL/a.hdr"));
    EXPECT_EQ(alerts.countTitled("Files Not Removed"), 0);
    setUpType(3);  // no folder: nothing can be removed
    sr->doDeleteAllFile();
    EXPECT_EQ(alerts.countTitled("Files Not Removed"), 1);
}

TEST_F(SaveRecallTest, DetailsImportAndTheDataFolderOpenTheirScreens) {
    setUpType(7);
    writeFile(D + "/SPL/Rec.hdr", "h");
    writeFile(D + "/SPL/Other.hdr", "h");
    writeFile(D + "/public/SPL/Other.log", "the other note");
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), 2u);
    // A click on each row's Details cell, where it is drawn: the screen shows that row's record.
    sr->resize(1024, 768);
    sr->show();
    QCoreApplication::processEvents();
    for (int row : {0, 1}) {
        const QString record = sr->fileInfoArray[size_t(row)].localName.chopped(4);
        SCOPED_TRACE(record.toStdString());
        // Back from a detail screen the list is read again: its rows come once it is.
        ASSERT_TRUE(waitUntil([&] { return sr->table->model()->rowCount() == 2; }));
        sr->table->doItemsLayout();
        const QRect details = sr->table->visualRect(sr->table->model()->index(row, 1));
        ASSERT_FALSE(details.isEmpty());
        QTest::mouseClick(sr->table->viewport(), Qt::LeftButton, {}, details.center());
        EXPECT_EQ(sr->currentFileName, record);
        auto* detail = qobject_cast<FileDetailVCViewController*>(sr->presentedViewController());
        ASSERT_TRUE(detail);
        detail->loadViewIfNeeded();
        EXPECT_EQ(detail->detailInfo.localName, record + ".hdr");
        EXPECT_EQ(detail->navItem->text(), record);
        if (record == "Other")
            EXPECT_TRUE(waitUntil([&] { return detail->notepadString->text().contains("the other note"); }));
        else
            EXPECT_FALSE(detail->notepadString->text().contains("the other note"));
        sr->dismissViewController(false);
    }

    writeFile(D + "/public/import/In.hdr", "imported");
    sr->importButtonPressed();
    EXPECT_TRUE(qobject_cast<SaveRecallImportVC*>(sr->presentedViewController()));
    sr->importFile(-1);
    EXPECT_FALSE(sr->presentedViewController()) << "the import screen closes first";
    EXPECT_EQ(readFile(D + "/SPL/In.hdr"), "imported");
    EXPECT_EQ(sr->fileInfoArray.size(), 3u) << "the list shows the imported record";

    sr->showSubmenu();
    ASSERT_TRUE(alerts.last());
    ASSERT_FALSE(alerts.last()->actions.empty());
    EXPECT_EQ(alerts.last()->actions[0].title, "Open Data Folder");
    ASSERT_TRUE(alerts.last()->tap("Open Data Folder"));
    EXPECT_TRUE(sr->presentedViewController());
    sr->dismissViewController(false);
}

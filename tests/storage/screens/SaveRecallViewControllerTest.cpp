// The save/recall screen: names, storing and its overwrite question, recalls from the
// container, group deletes, renames and the automatic saves.
#include <QDir>
#include <QFile>

#include "FakeTimerQueue.h"
#include "SaveRecallTestSupport.h"
#include "platform/Localized.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/formats/PropertyList.h"
#include "storage/screens/FileDetailVCViewController.h"
#include "storage/screens/SaveRecallImportVC.h"

namespace {

// Waits for the screen's delayed store step.
bool waitUntil(const std::function<bool()>& f, int ms = 5000) { return QTest::qWaitFor(f, ms); }

QByteArray archived(const QVariantList& array) {
    ArrayFileDoc doc("unused.hdr");
    doc.docArray = array;
    return doc.contentsForType("hdr");
}

QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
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
        EXPECT_EQ(SaveRecallViewController::sanitizeFileNameString(QString::fromUtf8(c.typed)), QString::fromUtf8(c.kept))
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

TEST_F(SaveRecallTest, AStoredRecordIsListedSelectedAndRecalledLocally) {
    module.writeHeader = true;
    setUpType(7);
    platform::ViewController host;
    host.presentViewController(sr, false);
    EXPECT_EQ(alerts.countTitled("iCloud Support Added"), 1);
    sr->currentFileName = "First";
    sr->doStoreGraph(true);
    ASSERT_TRUE(waitUntil([&] { return sr->fileInfoArray.size() == 1; })) << "the write's notice reloads the list";
    EXPECT_EQ(sr->selectedFile, SaveRecallViewController::kNoRow) << "the first record of an empty list is not selected";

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
        if (sr->fileInfoArray[i].localName == "Test.hdr") sr->selectedFile = uint32_t(i);
    sr->deleteStoredFiles();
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

TEST_F(SaveRecallTest, ScheduledNamesAreCleanedDatedAndNeverReplaceAnEarlierSave) {
    FakeWallClock clock(QDateTime(QDate(2024, 3, 5), QTime(9, 0)));
    module.writeHeader = true;
    setUpType(0);
    sr->schedulerAutosave(ScheduledSaveInfo{"Lobby_2", 7, false});
    EXPECT_EQ(module.written.back(), "Lobby_2-20240305-FFT-007");
    EXPECT_EQ(quickSaveRunning.load(), 0);

    sr->schedulerAutosave(ScheduledSaveInfo{"../../x", 8, true});
    EXPECT_EQ(module.written.back(), "x-20240305-FFT-008");
    EXPECT_TRUE(QFile::exists(D + "/FFT/x-20240305-FFT-008.hdr"));
    ASSERT_EQ(module.pictures.size(), 1u);
    EXPECT_EQ(module.pictures[0], D + "/public/FFT/x-20240305-FFT-008.jpg");

    clock.set(QDateTime(QDate(2024, 1, 31), QTime(15, 5)));
    sr->schedulerAutosave(std::nullopt);
    sr->schedulerAutosave(std::nullopt);
    EXPECT_EQ(module.written[2], "20240131-0305PM");
    EXPECT_EQ(module.written[3], "20240131-0305PM-2");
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
    EXPECT_TRUE(alerts.alerts.empty()) << "a quick save asks nothing";
    ASSERT_TRUE(waitUntil([&] { return module.reads == 2; })) << "each is read back";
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

TEST_F(SaveRecallTest, DetailsImportAndTheFilesAppOpenTheirScreens) {
    setUpType(7);
    writeFile(D + "/SPL/Rec.hdr", "h");
    sr->loadList();
    ASSERT_EQ(sr->fileInfoArray.size(), 1u);
    sr->accessoryButtonTappedForRow(0);
    EXPECT_EQ(sr->currentFileName, "Rec");
    EXPECT_TRUE(qobject_cast<FileDetailVCViewController*>(sr->presentedViewController()));
    sr->dismissViewController(false);

    writeFile(D + "/public/import/In.hdr", "imported");
    sr->importButtonPressed();
    EXPECT_TRUE(qobject_cast<SaveRecallImportVC*>(sr->presentedViewController()));
    sr->importFile(-1);
    EXPECT_FALSE(sr->presentedViewController()) << "the import screen closes first";
    EXPECT_EQ(readFile(D + "/SPL/In.hdr"), "imported");
    EXPECT_EQ(sr->fileInfoArray.size(), 2u) << "the list shows the imported record";

    sr->showSubmenu();
    ASSERT_TRUE(alerts.last());
    ASSERT_FALSE(alerts.last()->actions.empty());
    EXPECT_EQ(alerts.last()->actions[0].title, "View in Files App");
    ASSERT_TRUE(alerts.last()->tap("View in Files App"));
    EXPECT_TRUE(sr->presentedViewController());
    sr->dismissViewController(false);
}

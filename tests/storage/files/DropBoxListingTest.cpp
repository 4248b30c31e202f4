/*
 * Checks the folder listings of DropBoxHelper, local and in the container, along with importing,
 * the picker list, the live query and items not yet downloaded. A local listing is complete when
 * the call returns, while one in the container gathers in the background and announces itself by
 * kFileListReloaded with the key of its folder, class and suffix. The tests therefore count
 * notices and then read the loaded array. Those counts add up over a test, so waitFor(2) means the
 * second notice since the observer was made.
 */
#include "../StorageTestSupport.h"
#include "support/WaitFor.h"
#include "platform/Log.h"
#include "platform/files/Document.h"
#include "storage/documents/DataFileDoc.h"

namespace {

using ListingTest = StorageTest;
using Status = platform::UbiquityContainer::DownloadingStatus;

// Keeps the order of the listing, so the comparisons below also check how it is sorted.
QStringList names(const std::vector<FileInformation>& list) {
    QStringList n;
    for (const FileInformation& f : list) n << f.name;
    return n;
}

TEST_F(ListingTest, SuffixListingsLocalAndInTheContainer) {
    currentFileType = 7;
    for (const char* n : {"A.hdr", "a.ddr", "b.bin"}) writeFile(D + "/SPL/" + n, n);
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    // The suffix "dr" matches both .hdr and .ddr, and leaves b.bin out.
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    // Local order ignores case: a.ddr comes before A.hdr because d sorts before h. The container
    // listing below goes by character code, where A (65) precedes a (97), so the same files come
    // the other way round.
    EXPECT_EQ(names(DropBoxHelper::loadedFileInformationArray()), (QStringList{"a.ddr", "A.hdr"}));
    const FileInformation first = DropBoxHelper::loadedFileInformationArray().front();
    EXPECT_EQ(first.path, D + "/SPL/a.ddr");
    EXPECT_TRUE(first.isDownloaded);
    EXPECT_TRUE(first.updated.isValid());
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(reloaded.count, 0) << "the caller processes a local suffix listing itself";

    enterICloud();
    for (const char* n : {"A.hdr", "a.ddr", "b.bin"}) writeFile(C + "/internal/SPL/" + n, n);
    // SPLGraph begins with SPL, so a query comparing only the start of the path would wrongly list
    // c.hdr.
    writeFile(C + "/internal/SPLGraph/c.hdr", "another folder");
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    ASSERT_TRUE(reloaded.waitFor(1));
    // A second notice for the same listing would arrive during this drain, so the count is checked
    // after it.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(reloaded.count, 1);
    EXPECT_EQ(names(DropBoxHelper::loadedFileInformationArray()), (QStringList{"A.hdr", "a.ddr"}));
    EXPECT_EQ(reloaded.userInfo.value(DropBoxHelper::kListKey).toString(),
              DropBoxHelper::listKey("SPL", "internal", "dr"));
}

TEST_F(ListingTest, PlainLocalListingOfAMissingFolderPostsOnce) {
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    DropBoxHelper::LoadDirContentsForFolder("nothing", "public");
    // Without a suffix a local listing does post, even for a missing folder, which gives an empty
    // array and no error.
    EXPECT_EQ(reloaded.count, 1) << "posted before the call returns";
    EXPECT_TRUE(DropBoxHelper::loadedFileInformationArray().empty());
}

TEST_F(ListingTest, RecordsNotOnThisMachineAreDownloadedWithTheirCompanions) {
    enterICloud();
    currentFileType = 17;
    // The header lies under internal and its audio files under public, so the listing has to look
    // for companions in another class folder.
    cloudOnly("internal/Recorder/take.hdr", "header");
    const QStringList audio{"wav", "caf", "m4a", "mp4", "mov"};
    for (const QString& e : audio) cloudOnly("public/Recorder/take." + e, e.toUtf8());
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    DropBoxHelper::LoadDirContentsForFolder("Recorder", "internal", "dr");
    ASSERT_TRUE(reloaded.waitFor(1));
    const auto list = DropBoxHelper::loadedFileInformationArray();
    ASSERT_EQ(names(list), QStringList{"take.hdr"});
    // The flag is a snapshot from before the download: it is false although the header can already
    // be read two lines on. The notice comes after the downloads, so the files need no wait of
    // their own.
    EXPECT_FALSE(list[0].isDownloaded) << "listed as it was found";
    EXPECT_EQ(list[0].path, C + "/internal/Recorder/take.hdr");
    EXPECT_EQ(readFile(C + "/internal/Recorder/take.hdr"), "header");
    for (const QString& e : audio) EXPECT_EQ(readFile(C + "/public/Recorder/take." + e), e.toUtf8()) << e.toStdString();

    // A type with a .dat companion.
    currentFileType = 5;
    cloudOnly("internal/ETC/e.hdr", "h");
    cloudOnly("internal/ETC/e.dat", "d");
    DropBoxHelper::LoadDirContentsForFolder("ETC", "internal", "dr");
    ASSERT_TRUE(reloaded.waitFor(2));
    EXPECT_EQ(readFile(C + "/internal/ETC/e.dat"), "d");
}

TEST_F(ListingTest, EachFolderGetsItsOwnListing) {
    enterICloud();
    writeFile(C + "/internal/SPL/a.hdr", "a");
    writeFile(C + "/internal/RTA/b.hdr", "b");
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");  // answered by the running one
    DropBoxHelper::LoadDirContentsForFolder("RTA", "internal", "dr");  // asked while SPL gathers
    // Three calls, two notices: the repeated SPL request joins the one under way, and RTA gets its
    // own because its key differs.
    ASSERT_TRUE(reloaded.waitFor(2));
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(reloaded.count, 2);
    for (const QVariantMap& info : reloaded.all) {
        const QString key = info.value(DropBoxHelper::kListKey).toString();
        // Both listings may have finished by now, so each is fetched by the key from its notice.
        // The array without a key could hold either of them.
        const QStringList got = names(DropBoxHelper::loadedFileInformationArrayForKey(key));
        EXPECT_EQ(got,
                  key == DropBoxHelper::listKey("SPL", "internal", "dr") ? QStringList{"a.hdr"} : QStringList{"b.hdr"})
            << key.toStdString();
    }
    // A finished listing frees its slot: the next one runs again.
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    ASSERT_TRUE(reloaded.waitFor(3));
    // A listing started after the first three has answered: none of those answered twice.
    ASSERT_TRUE(drainMainQueue());
    EXPECT_EQ(reloaded.count, 3);
}

TEST_F(ListingTest, AQueryThatDoesNotStartFreesItsSlot) {
    enterICloud();
    writeFile(C + "/internal/SPL/a.hdr", "a");
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    // Signed out after the container was found: the folder is made, the query cannot start.
    platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, "");
    // Watches for the log line, since a query that fails to start posts no notice to wait for.
    platform::LogCapture log;
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    ASSERT_TRUE(waitFor([&] { return log.contains("Query didn't start"); }, 5000));
    EXPECT_EQ(reloaded.count, 0);
    // With the setting removed the container can be reached again. If the failed query had kept
    // its slot, the next request would wait for a listing that never ends.
    platform::Defaults::standard().removeObjectForKey(platform::UbiquityContainer::kFolderKey);
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", "dr");
    ASSERT_TRUE(reloaded.waitFor(1)) << "a later listing of the folder runs";
    EXPECT_EQ(names(DropBoxHelper::loadedFileInformationArray()), QStringList{"a.hdr"});
}

TEST_F(ListingTest, ImportNeverReplacesAFile) {
    currentFileType = 7;
    writeFile(D + "/public/import/x.hdr", "imported");
    writeFile(D + "/public/import/y.hdr", "new");
    // Same name as one import file, so x.hdr has to be refused and y.hdr accepted.
    writeFile(D + "/SPL/x.hdr", "already here");
    DropBoxHelper::loadDbImportFiles();
    ASSERT_EQ(DropBoxHelper::numImportFiles(), 2);
    for (int i = 0; i < 2; ++i) {
        const QString name = DropBoxHelper::importDirAt(i);
        // The order of the import list is not assumed: the expected result follows from the name
        // found at each index.
        EXPECT_EQ(DropBoxHelper::importFileAtIndex(i), name == "y.hdr") << name.toStdString();
    }
    EXPECT_EQ(readFile(D + "/SPL/x.hdr"), "already here");
    EXPECT_EQ(readFile(D + "/public/import/x.hdr"), "imported");
    EXPECT_EQ(readFile(D + "/SPL/y.hdr"), "new");
    // An index beyond the two entries gives false.
    EXPECT_FALSE(DropBoxHelper::importFileAtIndex(5));
}

TEST_F(ListingTest, PickerListHoldsTheBinFiles) {
    currentFileType = 8;
    for (const char* n : {"a.bin", "b.BIN", "c.hdr", "d.bin"}) writeFile(D + "/Scope/" + n, "x");
    DropBoxHelper::initDirContents();
    QStringList got = DropBoxHelper::retrieveDirContents();
    got.sort();
    // The suffix is matched by case, so b.BIN is left out. The list was sorted above because its
    // order is not part of the check.
    EXPECT_EQ(got, (QStringList{"a.bin", "d.bin"}));
    EXPECT_EQ(DropBoxHelper::numDirFiles(), 2);
    EXPECT_EQ(DropBoxHelper::indexOfDir("nothing.bin"), -1);
    // The position of d.bin is not fixed, so the index is looked up and turned back into the name.
    EXPECT_EQ(DropBoxHelper::dirAt(DropBoxHelper::indexOfDir("d.bin")), "d.bin");
}

TEST_F(ListingTest, LiveQueryReportsChanges) {
    enterICloud();
    auto query = DropBoxHelper::makeQuery(nullptr);
    ASSERT_TRUE(query->isStarted());
    Notices updates(platform::MetadataQuery::kDidUpdate);
    // The new file has to appear after the first gathering has ended. Written earlier, it could be
    // part of the initial results and no update would follow.
    ASSERT_TRUE(waitFor([&] { return !query->isGathering(); }, 5000));
    writeFile(C + "/public/test/new.wav", "x");
    ASSERT_TRUE(updates.waitFor(1));
    bool found = false;
    for (const auto& item : query->results()) found = found || item.fileSystemName == "new.wav";
    EXPECT_TRUE(found);
    DropBoxHelper::cancelQuery(query);
    EXPECT_TRUE(query->isStopped());
}

TEST_F(ListingTest, PlaceholdersAndDelayedOrFailingDownloads) {
    enterICloud();
    using Behaviour = platform::UbiquityContainer::DownloadBehaviour;
    const QString item = C + "/internal/SPL/p.dat";
    cloudOnly("internal/SPL/p.dat", "payload");

    Notices reloaded(DropBoxHelper::kFileListReloaded);
    // Keeps the listing from fetching the item, so the entry remains a placeholder: it exists and
    // is listed, but is not downloaded.
    platform::UbiquityContainer::setDownloadBehaviour(Behaviour::Never);
    DropBoxHelper::LoadDirContentsForFolder("SPL", "internal", ".dat");
    ASSERT_TRUE(reloaded.waitFor(1));
    ASSERT_EQ(DropBoxHelper::loadedFileInformationArray().size(), 1u);
    EXPECT_FALSE(DropBoxHelper::loadedFileInformationArray()[0].isDownloaded);
    EXPECT_TRUE(platform::UbiquityContainer::itemExists(item));
    auto doc = std::make_shared<DataFileDoc>(item);
    // opened starts true, so the false checked below has to come from the completion.
    bool done = false, opened = true;
    doc->openWithCompletion([&](bool ok) {
        opened = ok;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }, 5000));
    EXPECT_FALSE(opened) << "a placeholder does not open";

    platform::UbiquityContainer::setDownloadBehaviour(Behaviour::Refused);
    // A refusal shows at once in the return value. With Delayed the call returns true while the
    // status is still NotDownloaded, so true means only that the download has started.
    EXPECT_FALSE(platform::UbiquityContainer::startDownloadingUbiquitousItem(item));
    platform::UbiquityContainer::setDownloadBehaviour(Behaviour::Delayed, 0.2);
    EXPECT_TRUE(platform::UbiquityContainer::startDownloadingUbiquitousItem(item));
    EXPECT_EQ(platform::UbiquityContainer::downloadingStatus(item), Status::NotDownloaded);
    // Only after this wait may the content be read: the status then becomes Current and the
    // placeholder has turned into the payload.
    ASSERT_TRUE(platform::UbiquityContainer::waitForDownloads(5000));
    EXPECT_EQ(platform::UbiquityContainer::downloadingStatus(item), Status::Current);
    EXPECT_EQ(readFile(item), "payload");
}

}  // namespace

// The audio-file selector: which recordings it lists, what Select announces, and the type it
// makes current while it shows.
#include <QTableWidget>

#include "../StorageTestSupport.h"
#include "storage/screens/AudioFileSelectorVC.h"
#include "support/WaitFor.h"

namespace {

// Presents the selector on a host screen over files written to the test's own folders, then checks
// its list, the notice that Select posts and the global currentFileType. A test writes its
// recordings first and then calls show(), which loads the view and with it the list. Under iCloud
// the listing arrives later and has to be waited for. Row choice and Select are driven by calling
// the screen's methods directly.
class AudioFileSelectorTest : public StorageTest {
protected:
    void TearDown() override {
        // The host goes first, so no screen is left presented while the storage under it is torn
        // down.
        host.reset();
        StorageTest::TearDown();
    }
    // Replaces the host of an earlier call, so a test that shows the selector twice must go on
    // with the pointer returned last.
    AudioFileSelectorVC* show() {
        host = std::make_unique<platform::ViewController>();
        auto* s = new AudioFileSelectorVC(host.get());
        host->presentViewController(s, false);
        s->loadViewIfNeeded();
        return s;
    }
    QStringList listed(AudioFileSelectorVC* s) {
        QStringList names;
        for (const FileInformation& f : s->fileList) names << QFileInfo(f.path).fileName();
        return names;
    }
    std::unique_ptr<platform::ViewController> host;
};

TEST_F(AudioFileSelectorTest, ListsOnlyLowerCaseWavFilesThatAreHere) {
    writeFile(D + "/public/SPLGraph/take1.wav", "RIFF");
    writeFile(D + "/public/SPLGraph/take2.WAV", "RIFF");
    writeFile(D + "/public/SPLGraph/n.txt", "x");
    // A start value other than 41 makes the switch to the selector's own type visible below.
    currentFileType = 7;
    auto* s = show();
    EXPECT_EQ(listed(s), QStringList({"take1.wav"}));
    EXPECT_EQ(s->table->rowCount(), 1);
    // The test type is current while it shows, with its folders made.
    EXPECT_EQ(currentFileType.load(), 41);
    EXPECT_TRUE(QFileInfo(D + "/test").isDir());
    EXPECT_TRUE(QFileInfo(D + "/public/test").isDir());
}

TEST_F(AudioFileSelectorTest, InICloudAFileNotDownloadedIsLeftOut) {
    enterICloud();
    platform::UbiquityContainer::setDownloadBehaviour(platform::UbiquityContainer::DownloadBehaviour::Never);
    writeFile(C + "/public/SPLGraph/take1.wav", "RIFF");
    writeFile(C + "/public/SPLGraph/take2.WAV", "RIFF");
    cloudOnly("public/SPLGraph/take3.wav", "RIFF");
    writeFile(C + "/public/SPLGraph/n.txt", "x");
    auto* s = show();
    // The list is empty until the iCloud listing reports, so checking it straight after show()
    // would fail.
    ASSERT_TRUE(waitFor([&] { return !s->fileInfoArray.empty(); }, 5000));
    EXPECT_EQ(listed(s), QStringList({"take1.wav"}));
}

// Another screen's listing that reports while the selector shows never fills its list.
TEST_F(AudioFileSelectorTest, InICloudAnotherScreensListingLeavesItsList) {
    enterICloud();
    writeFile(C + "/public/SPLGraph/take1.wav", "RIFF");
    writeFile(C + "/public/calibration/factory.wav", "RIFF");
    auto* s = show();
    ASSERT_TRUE(waitFor([&] { return !s->fileInfoArray.empty(); }, 5000));
    EXPECT_EQ(listed(s), QStringList({"take1.wav"}));
    // Starts listening before the load is requested, so the notice cannot be missed.
    Notices reloaded(DropBoxHelper::kFileListReloaded);
    DropBoxHelper::LoadDirContentsForFolder("calibration", "public");
    ASSERT_TRUE(reloaded.waitFor(1));
    // Runs handlers still queued behind the notice; without this the list could be checked before
    // a wrong update reached it.
    QCoreApplication::processEvents();
    // factory.wav would pass the extension filter too, so its absence shows that the listing's
    // folder is what counts.
    EXPECT_EQ(listed(s), QStringList({"take1.wav"}));
}

TEST_F(AudioFileSelectorTest, SelectAnnouncesThePathAndDoneRestoresTheType) {
    writeFile(D + "/public/SPLGraph/take1.wav", "RIFF");
    currentFileType = 7;
    Notices selected(AudioFileSelectorVC::kAudioFileSelectedNotification);

    // Select without a row: no path, and nothing counts as chosen.
    auto* s = show();
    // The notice is posted even with no row chosen; a listener tells the two cases apart by
    // whether the FilePath key is there.
    s->selectFilePressed();
    ASSERT_EQ(selected.count, 1);
    EXPECT_FALSE(selected.userInfo.contains("FilePath"));
    EXPECT_EQ(s->audioFileSelected, 0);
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(currentFileType.load(), 7);

    s = show();
    s->didSelectRow(0);
    s->selectFilePressed();
    ASSERT_EQ(selected.count, 2);
    EXPECT_EQ(selected.userInfo.value("FilePath").toString(), D + "/public/SPLGraph/take1.wav");
    EXPECT_EQ(s->audioFileSelected, 1);
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(currentFileType.load(), 7);
}

// A reload that puts a new recording before the chosen one: the highlight and Select follow the
// chosen file to its new row.
TEST_F(AudioFileSelectorTest, TheChosenFileStaysChosenAcrossAReload) {
    writeFile(D + "/public/SPLGraph/take2.wav", "RIFF");
    Notices selected(AudioFileSelectorVC::kAudioFileSelectedNotification);
    auto* s = show();
    ASSERT_EQ(listed(s), QStringList{"take2.wav"});
    s->didSelectRow(0);
    writeFile(D + "/public/SPLGraph/take1.wav", "RIFF");
    s->reloadFilesFromDropbox();
    ASSERT_EQ(listed(s), (QStringList{"take1.wav", "take2.wav"}));
    EXPECT_EQ(s->selectedFile, 1);
    // Captures s by reference, so after the second show() below it looks at the new screen's
    // table.
    const auto yellow = [&](int row) {
        return s->table->cellWidget(row, 0)->palette().color(QPalette::Window) == QColor(Qt::yellow);
    };
    EXPECT_FALSE(yellow(0));
    EXPECT_TRUE(yellow(1));
    s->selectFilePressed();
    ASSERT_EQ(selected.count, 1);
    EXPECT_EQ(selected.userInfo.value("FilePath").toString(), D + "/public/SPLGraph/take2.wav");

    // The chosen file gone: nothing is chosen.
    s = show();
    // Row 1 is take2.wav. Once that is deleted take1.wav remains at row 0, and the choice must not
    // slide over to it.
    s->didSelectRow(1);
    QFile::remove(D + "/public/SPLGraph/take2.wav");
    s->reloadFilesFromDropbox();
    EXPECT_EQ(s->selectedFile, -1);
    EXPECT_FALSE(yellow(0));
}

}  // namespace

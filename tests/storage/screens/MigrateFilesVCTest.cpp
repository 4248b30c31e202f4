// The migration into the container: which files each kind of step takes, what it counts,
// that Stop lets the file in flight end its chain first, and that it never waits without a
// container.
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>

#include "../StorageTestSupport.h"
#include "platform/files/FileDates.h"
#include "storage/formats/PropertyList.h"
#include "storage/screens/MigrateFilesVC.h"
#include "support/WaitFor.h"

namespace {

// Runs the migration screen end to end on real files. A test seeds the local tree under D, presses
// Begin, waits until the screen's chain has ended, and then compares D with the container tree
// under C, along with the status label and the screen's counters. The copying outlives the button
// press, so outcomes are read only after waitIdle. The iCloud mode and currentFileType are globals
// the screen shares with the tests, so they are set before a run starts.
class MigrateTest : public StorageTest {
protected:
    // The refresh index is static and outlives any one screen. It is reset before the screen is
    // built so that the refresh count of the whole-list test does not depend on earlier tests.
    void SetUp() override {
        StorageTest::SetUp();
        MigrateFilesVC::resetRefreshIndexForTesting();
        screen = std::make_unique<MigrateFilesVC>();
        screen->loadViewIfNeeded();
    }
    void TearDown() override {
        // A chain still running would go on using the screen and the folders, so it is waited out
        // before the screen is deleted and the base class tears down. The pointer is null if
        // set-up failed early.
        if (screen) waitIdle();
        screen.reset();
        StorageTest::TearDown();
    }
    // A failed ASSERT returns from this helper only; the calling test carries on.
    void arrayFile(const QString& path, const QVariantList& a = {QString("h"), 1}) {
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(PropertyList::writeXmlFile(a, path));
    }
    void runStep(int step) {
        screen->stepNumberField->setText(QString::number(step));
        // Return is what commits the typed number to selectedTask. Without it Begin would work
        // from the earlier selection.
        screen->textFieldShouldReturn();
        screen->beginMigrationPressed();
        ASSERT_TRUE(waitIdle());
    }
    bool waitIdle() {
        return waitFor([&] { return !screen->chainActive(); }, 10000);
    }

    std::unique_ptr<MigrateFilesVC> screen;
};

TEST_F(MigrateTest, DataStepCopiesOnlyDataFilesAndCountsThem) {
    enterICloud();
    writeFile(D + "/FFT/a.hdr", "h");
    writeFile(D + "/FFT/a.dat", "A");
    writeFile(D + "/FFT/b.dat", "B");
    runStep(14);
    EXPECT_EQ(readFile(C + "/internal/FFT/a.dat"), "A");
    EXPECT_EQ(readFile(C + "/internal/FFT/b.dat"), "B");
    EXPECT_FALSE(QFileInfo::exists(C + "/internal/FFT/a.hdr"));
    EXPECT_TRUE(QFileInfo::exists(D + "/FFT/a.dat"));  // copies: the local files stay
    EXPECT_EQ(screen->statusLabel->text(), "Migrate Complete: 2 total files transferred");
    // nthTask ends one past the step that ran: 14 gives 15.
    EXPECT_EQ(screen->nthTask, 15);
    EXPECT_EQ(currentFileType.load(), 0);
}

TEST_F(MigrateTest, ScopeHeadersAndArraysGoInTheirOwnStepsCaseSensitively) {
    enterICloud();
    // A non-zero type, so the last check can tell a restored type from one left at 0.
    currentFileType = 7;
    arrayFile(D + "/Scope/x.hdr");
    arrayFile(D + "/Scope/x.bin", {1.5, 2.5});
    arrayFile(D + "/Scope/y.HDR");
    const QDateTime created(QDate(2023, 4, 1), QTime(9, 30));
    // Only the source gets this date. A copy made now would carry today's, so the equality below
    // shows that the step passes the creation date on.
    ASSERT_TRUE(platform::setCreationDate(D + "/Scope/x.hdr", created));
    runStep(31);
    EXPECT_TRUE(QFileInfo::exists(C + "/internal/Scope/x.hdr"));
    EXPECT_FALSE(QFileInfo::exists(C + "/internal/Scope/x.bin"));
    EXPECT_FALSE(QFileInfo::exists(C + "/internal/Scope/y.HDR"));
    // Both spellings are checked: the upper-case file is neither taken as it is nor stored under a
    // lower-case name.
    EXPECT_FALSE(QFileInfo::exists(C + "/internal/Scope/y.hdr"));
    EXPECT_EQ(platform::creationDate(C + "/internal/Scope/x.hdr"), created);
    EXPECT_EQ(screen->num, 1);
    runStep(32);
    EXPECT_TRUE(QFileInfo::exists(C + "/internal/Scope/x.bin"));
    // The count starts over with each run: one header before, one array now, not 2 in all.
    EXPECT_EQ(screen->num, 1);
    // The module's type comes back once the run ends.
    EXPECT_EQ(currentFileType.load(), 7);
}

TEST_F(MigrateTest, WholeListMovesPublicFilesButLeavesTheCalibrationStore) {
    enterICloud();
    // Sixty files, r00 to r59, are enough to pass the 25-file refresh mark twice.
    for (int i = 0; i < 60; ++i) writeFile(D + QString("/public/RTA/r%1.txt").arg(i, 2, 10, QChar('0')), "r");
    writeFile(D + "/public/calibration/calibrations.txt", "profiles");
    writeFile(D + "/public/calibration/comp.txt", "curve");
    writeFile(D + "/public/reference/ref.txt", "ref");
    // Listens from before Begin, so the refresh of the very first step is counted too.
    Notices refreshes("showUIUpdate");
    // No step was typed, so the run goes through the whole list.
    screen->beginMigrationPressed();
    EXPECT_EQ(screen->migrateButton->text(), "Stop File Migration");
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(QDir(C + "/public/RTA").entryList(QDir::Files).size(), 60);
    EXPECT_TRUE(QDir(D + "/public/RTA").entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(C + "/public/calibration/comp.txt"));
    EXPECT_TRUE(QFileInfo::exists(C + "/public/reference/ref.txt"));
    EXPECT_EQ(readFile(D + "/public/calibration/calibrations.txt"), "profiles");
    EXPECT_FALSE(QFileInfo::exists(C + "/public/calibration/calibrations.txt"));
    // 60 RTA files, comp.txt and ref.txt make 62; the calibrations.txt left behind is not counted.
    EXPECT_EQ(screen->statusLabel->text(), "Migrate Complete: 62 total files transferred");
    EXPECT_EQ(screen->migrateButton->text(), "Begin File Migration");
    // One refresh per step, and per 25 files: 0, 25, 50 of RTA, then index 0 again in a later step.
    EXPECT_EQ(refreshes.count, MigrateFilesVC::kStepCount + 4);
}

TEST_F(MigrateTest, StopLetsTheFileInFlightEndItsChainBeforeANewBegin) {
    enterICloud();
    arrayFile(D + "/IR/a.hdr");
    arrayFile(D + "/IR/b.hdr");
    arrayFile(D + "/IR/c.hdr");
    screen->stepNumberField->setText("5");
    screen->textFieldShouldReturn();
    screen->beginMigrationPressed();  // the first header is handed over at once
    screen->beginMigrationPressed();  // Stop
    EXPECT_EQ(screen->migrationRunning, 0);
    // Stop clears migrationRunning at once, but the chain stays active until its file is done. The
    // button is disabled for that time, so two chains cannot overlap.
    EXPECT_TRUE(screen->chainActive());
    EXPECT_FALSE(screen->migrateButton->isEnabled());
    screen->beginMigrationPressed();  // ignored while the old chain ends
    EXPECT_EQ(screen->migrationRunning, 0);
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->nthTask, 6);
    // Just the header already handed over arrives; the other two of the three are never started.
    EXPECT_EQ(QDir(C + "/internal/IR").entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(screen->migrateButton->isEnabled());
}

TEST_F(MigrateTest, WithoutAContainerTheRunEndsWithAMessage) {
    platform::Defaults::standard().setString(platform::UbiquityContainer::kFolderKey, "");
    // The mode alone is on, so Begin does start, and the run has to find out for itself that there
    // is no container.
    iCloudStorageMode = 1;
    writeFile(D + "/public/RTA/r.txt", "r");
    screen->beginMigrationPressed();
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(screen->migrationRunning, 0);
    EXPECT_TRUE(screen->statusLabel->text().startsWith("No iCloud container"));
    EXPECT_TRUE(QFileInfo::exists(D + "/public/RTA/r.txt"));
    EXPECT_TRUE(screen->migrateButton->isEnabled());
}

TEST_F(MigrateTest, TheStepFieldKeepsAtMostTheLastStep) {
    struct Case {
        const char* typed;
        int stored;
        const char* shown;
    } cases[] = {{"99", 35, "35"}, {"14", 14, "14"}, {"", 0, ""}, {"0", 0, ""}};
    // 99 is cut to the last step, 35, and the field shows the cut value. Zero and a blank field
    // both store 0 and show nothing, which stands for no single step.
    for (const Case& c : cases) {
        screen->stepNumberField->setText(c.typed);
        screen->textFieldShouldReturn();
        EXPECT_EQ(screen->selectedTask, c.stored) << c.typed;
        EXPECT_EQ(screen->stepNumberField->text(), c.shown) << c.typed;
    }
    // With iCloud off Begin does nothing.
    screen->beginMigrationPressed();
    EXPECT_EQ(screen->migrationRunning, 0);
    EXPECT_FALSE(screen->chainActive());
}

}  // namespace

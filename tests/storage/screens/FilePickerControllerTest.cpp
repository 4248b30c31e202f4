// The file picker wheel: which row it opens on, what its owner hears, and that a showing
// wheel hides even after its files went.
#include <QListWidget>
#include <QWidget>

#include "../StorageTestSupport.h"
#include "platform/Alert.h"
#include "storage/screens/FilePickerController.h"
#include "support/WaitFor.h"

namespace {

// Drives the picker wheel over files in the FFT folder and records what its owner is told. Owner
// supplies the name the wheel should open on and logs each callback as a short string, so tests
// can compare order as well as content. The picker takes its names from the list held by
// DropBoxHelper, and the same call, showOrHideFilePicker, shows or hides the wheel depending on
// whether it is showing. Tests create their files before the first toggle.
struct Owner : FilePickerDelegate {
    QString current = "nothere";
    QStringList events;
    QString getTheCurrentFileName() override { return current; }
    void setTheCurrentFileName(const QString& n) override { events << "set:" + n; }
    void selectedFileChanged(const QString& n) override { events << (n.isNull() ? "changed:none" : "changed:" + n); }
    void filePickerAppeared() override { events << "appeared"; }
    void filePickerDismissed() override { events << "dismissed"; }
};

class FilePickerTest : public StorageTest {
protected:
    // Gives the view and the picker the same size, as the wheel's resting place is checked against
    // the right and bottom edges.
    void SetUp() override {
        StorageTest::SetUp();
        view.resize(1024, 768);
        picker.theView = &view;
        picker.localScreenWid = 1024;
        picker.localScreenHt = 768;
        picker.delegate = &owner;
    }
    void record(const char* name) { writeFile(D + "/FFT/" + name, "x"); }

    // Declared before the picker and so destroyed after it; a later test covers the opposite
    // order.
    QWidget view;
    Owner owner;
    FilePickerController picker;
    platform::RecordingAlertSink alerts;
};

TEST_F(FilePickerTest, FirstToggleWithAnUnlistedNameOpensOnRowZero) {
    record("alpha.bin");
    record("beta.bin");
    record("beta.hdr");  // not a picker name
    // The owner's name "nothere" is not in the list, so the wheel falls back to row 0 and takes
    // its title as the current file.
    picker.showOrHideFilePicker();
    ASSERT_NE(picker.filePickerView, nullptr);
    EXPECT_TRUE(picker.filePickerIsShowing);
    EXPECT_EQ(picker.numberOfRows(), 2);
    EXPECT_EQ(picker.filePickerView->currentRow(), 0);
    EXPECT_EQ(picker.curFile, picker.titleForRow(0));
    EXPECT_EQ(picker.pickerWidth, 375.0f);
    ASSERT_FALSE(owner.events.isEmpty());
    EXPECT_EQ(owner.events.last(), "appeared");
    EXPECT_TRUE(owner.events.contains("changed:none"));
    EXPECT_TRUE(alerts.alerts.empty());
    // Its place once the slide ends: against the right and bottom edges.
    const auto placed = [&] {
        // QRect's right() and bottom() are one less than the edge, hence the +1: a wheel ending at
        // 1024 has a right() of 1023.
        const QRect g = picker.filePickerView->geometry();
        return g.right() + 1 == 1024 && g.bottom() + 1 == 768;
    };
    // The wheel slides in, so its geometry is right only at the end; the extra ten seconds allow
    // for a slow machine.
    EXPECT_TRUE(waitFor(placed, FilePickerController::kSlideMilliseconds + 10000))
        << picker.filePickerView->geometry().right() << "," << picker.filePickerView->geometry().bottom();
}

TEST_F(FilePickerTest, OpensOnTheOwnersNameAndTellsTheOwnerATurn) {
    record("alpha.bin");
    record("beta.bin");
    owner.current = "beta";
    picker.showOrHideFilePicker();
    // Looked up rather than assumed, so the test does not depend on the order of the list.
    const int row = DropBoxHelper::indexOfDir("beta.bin");
    EXPECT_EQ(picker.filePickerView->currentRow(), row);
    EXPECT_EQ(picker.curFile, "beta");
    owner.events.clear();
    // With two rows, 1 - row is the other one. The owner is given the new name first and then told
    // of the change.
    picker.didSelectRow(1 - row);
    EXPECT_EQ(owner.events, QStringList({"set:alpha", "changed:alpha"}));
    // Titles drop the extension; a row past the list has none.
    EXPECT_EQ(picker.titleForRow(2), "");
    // Empty but not null, because the owner's callback takes a null name to mean that no file is
    // selected.
    EXPECT_FALSE(picker.titleForRow(2).isNull());
}

TEST_F(FilePickerTest, ATogglewhileShownHidesEvenWhenTheListEmptied) {
    record("alpha.bin");
    picker.showOrHideFilePicker();
    QFile::remove(D + "/FFT/alpha.bin");
    // Refreshes the shared list so that it is empty before the second toggle.
    DropBoxHelper::loadDirContents(0);
    owner.events.clear();
    // Hiding must be decided before the list is looked at; otherwise the "No Stored Files" alert
    // would come up and the wheel would stay.
    picker.showOrHideFilePicker();
    EXPECT_FALSE(picker.filePickerIsShowing);
    EXPECT_EQ(owner.events, QStringList({"dismissed"}));
    EXPECT_TRUE(alerts.alerts.empty());
    // closeOpenPickers on a hidden wheel does nothing; on a shown one it hides it.
    picker.closeOpenPickers();
    EXPECT_EQ(owner.events.size(), 1);
}

TEST_F(FilePickerTest, NoNamesGivesTheAlertAndNoWheel) {
    picker.showOrHideFilePicker();
    EXPECT_EQ(picker.filePickerView, nullptr);
    EXPECT_FALSE(picker.filePickerIsShowing);
    ASSERT_EQ(alerts.countTitled("No Stored Files"), 1);
    EXPECT_EQ(alerts.last()->message, "");
    ASSERT_EQ(alerts.last()->actions.size(), 1u);
    EXPECT_EQ(alerts.last()->actions[0].title, "Dismiss");
    // With no wheel shown, the owner hears neither "appeared" nor a change of file.
    EXPECT_TRUE(owner.events.isEmpty());
}

TEST_F(FilePickerTest, WithoutLocalStorageTheFirstToggleOnlyReloads) {
    record("alpha.bin");
    // In this mode the local file does not bring up a wheel, and the missing names do not raise
    // the alert either.
    dropboxModeBits = DropboxNoLocalStorage;
    picker.showOrHideFilePicker();
    EXPECT_EQ(picker.filePickerView, nullptr);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_TRUE(owner.events.isEmpty());
}

TEST_F(FilePickerTest, TheExtensionToggleLooksUpThatExtension) {
    record("alpha.bin");
    record("beta.bin");
    DropBoxHelper::loadDirContents(0);
    owner.current = "beta.";  // "beta." + "bin" names the second file
    // The extension is joined straight onto the owner's name, so the dot has to come from the
    // name.
    picker.showOrHideFilePicker(nullptr, "bin");
    EXPECT_EQ(picker.filePickerView->currentRow(), DropBoxHelper::indexOfDir("beta.bin"));
    EXPECT_TRUE(picker.filePickerIsShowing);
}

}  // namespace

namespace {

TEST_F(FilePickerTest, TheWheelMayGoWithItsViewFirst) {
    record("alpha.bin");
    auto owned = std::make_unique<QWidget>();
    FilePickerController early;
    early.theView = owned.get();
    early.delegate = &owner;
    early.showOrHideFilePicker();
    ASSERT_TRUE(early.filePickerView);
    owned.reset();  // the owner's view goes, taking the wheel with it
    // The pointer has to clear itself when the view deletes the wheel, or the picker would later
    // use a destroyed widget.
    EXPECT_FALSE(early.filePickerView);
}

}  // namespace

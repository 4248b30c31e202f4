// The document browser over a temporary document folder.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTableWidget>
#include <gtest/gtest.h>

#include "FileBytes.h"
#include "TempDataDir.h"
#include "link/documents/DocumentsViewController.h"
#include "platform/ui/Alert.h"

namespace {

TEST(DocumentsViewControllerTest, SizeTexts) {
    const std::vector<std::pair<int64_t, const char*>> rows = {
        {5, "   5 bytes"},       {10240, "10240 bytes"},  {10241, "10.0 kb"},
        {10000000, "9765.6 kb"}, {10000001, " 9.8 mb"},   {3000000000LL, "2929.7 mb"},
    };
    for (const auto& [bytes, text] : rows) EXPECT_EQ(DocumentsViewController::sizeText(bytes), text) << bytes;
}

class BrowserTest : public ::testing::Test {
protected:
    TempDataDir data;
    platform::RecordingAlertSink alerts;
    QString docs;
    void SetUp() override {
        docs = data.documents();
        QDir().mkpath(docs);
    }
};

TEST_F(BrowserTest, AnEmptyFolderAloneEnablesEditButNotArchive) {
    QDir().mkpath(docs + "/empty");
    DocumentsViewController page;
    page.viewWillAppear(false);
    EXPECT_EQ(page.directoryPath(), docs);
    EXPECT_EQ(page.documents(), QStringList{"empty"});
    EXPECT_TRUE(page.editEnabled());
    EXPECT_FALSE(page.archiveEnabled());
    writeFile(docs + "/a.txt", "abc");
    page.doRefreshAction();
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
    // Sorted as the file server lists them, hidden entries included.
    EXPECT_EQ(page.documents(), (QStringList{".hidden", "a.txt", "B.txt", "empty", "full"}));
    EXPECT_FALSE(page.isEditable("full"));
    // A folder with contents cannot go: the failure is logged, not shown.
    EXPECT_FALSE(page.deleteFile("full"));
    page.commitDeletion(4);
    EXPECT_TRUE(QFile::exists(docs + "/full/keep.wav"));
    EXPECT_TRUE(alerts.alerts.empty());

    page.doEditAction();
    ASSERT_TRUE(page.isEditing());
    page.doDeleteAllAction();
    ASSERT_EQ(alerts.alerts.size(), 1u);
    EXPECT_EQ(alerts.last()->title, "Do you want to delete all files in this directory?");
    ASSERT_TRUE(alerts.last()->tap("Delete All"));
    EXPECT_FALSE(page.isEditing());
    EXPECT_EQ(page.documents(), QStringList{"full"});
    EXPECT_FALSE(page.editEnabled());
    EXPECT_FALSE(page.archiveEnabled());
}

TEST_F(BrowserTest, OneRowDeletesOnlyItsEntry) {
    writeFile(docs + "/a.txt", "a");
    writeFile(docs + "/b.txt", "b");
    DocumentsViewController page;
    page.viewWillAppear(false);
    page.doEditAction();
    page.commitDeletion(0);
    EXPECT_EQ(page.documents(), QStringList{"b.txt"});
    EXPECT_EQ(page.table()->rowCount(), 1);
}

TEST_F(BrowserTest, AnArchiveMadeFromTheBrowserShowsInItsList) {
    writeFile(docs + "/a.txt", "abc");
    DocumentsViewController page;
    page.resize(400, 400);
    page.show();
    page.viewWillAppear(false);
    page.doCreateArchiveAction();
    auto* archive = page.presentedViewController();
    ASSERT_TRUE(archive);
    QElapsedTimer t;
    t.start();
    while (page.presentedViewController() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(page.presentedViewController(), nullptr);
    EXPECT_TRUE(alerts.alerts.empty());
    EXPECT_EQ(page.documents(), (QStringList{"a.txt", "archive.zip"}));
}

}  // namespace

// The import screen: Import takes the checked row, Import All every waiting file after the
// screen has closed, a stored name is never replaced, and in iCloud mode the chosen file's
// bytes arrive unchanged in the current type's folder of the container.
#include <QPushButton>
#include <QTableWidget>

#include "../StorageTestSupport.h"
#include "platform/Alert.h"
#include <QRegularExpression>

#include "link/documents/DocumentsViewController.h"
#include "storage/screens/SaveRecallImportVC.h"
#include "storage/screens/SaveRecallViewController.h"
#include "support/WaitFor.h"

namespace {

class ImportTest : public StorageTest {
protected:
    void SetUp() override {
        StorageTest::SetUp();
        host = std::make_unique<platform::ViewController>();
    }
    void TearDown() override {
        host.reset();
        StorageTest::TearDown();
    }
    SaveRecallImportVC* show() {
        auto* s = SaveRecallImportVC::openFrom(host.get());
        s->loadViewIfNeeded();
        return s;
    }
    QStringList stored() { return QDir(D + "/FFT").entryList(QDir::Files, QDir::Name); }
    std::unique_ptr<platform::ViewController> host;
    platform::RecordingAlertSink alerts;
};

TEST_F(ImportTest, ImportAllMovesEveryWaitingFileAfterClosing) {
    for (const char* n : {"a.bin", "a.hdr", "b.bin"}) writeFile(D + "/public/import/" + n, n);
    auto* s = show();
    EXPECT_EQ(s->table->rowCount(), 3);
    s->importAllPressed();
    EXPECT_EQ(host->presentedViewController(), nullptr);
    EXPECT_EQ(stored(), QStringList({"a.bin", "a.hdr", "b.bin"}));
    EXPECT_TRUE(QDir(D + "/public/import").entryList(QDir::Files).isEmpty());
    EXPECT_EQ(readFile(D + "/FFT/a.hdr"), "a.hdr");
    EXPECT_TRUE(alerts.alerts.empty());
}

TEST_F(ImportTest, ImportTakesTheCheckedRowAndNeverReplacesAStoredName) {
    writeFile(D + "/public/import/new.bin", "new");
    writeFile(D + "/public/import/old.bin", "incoming");
    writeFile(D + "/FFT/old.bin", "kept");
    auto* s = show();
    ASSERT_EQ(s->table->rowCount(), 2);
    const int oldRow = s->rowName(0) == "old.bin" ? 0 : 1;
    // Without a tap the first row counts as chosen.
    EXPECT_EQ(s->selectedFile, 0);
    EXPECT_EQ(s->table->item(0, 0)->data(Qt::CheckStateRole).toInt(), Qt::Checked);
    s->didSelectRow(oldRow);
    EXPECT_EQ(s->table->item(oldRow, 0)->data(Qt::CheckStateRole).toInt(), Qt::Checked);
    s->importButtonPressed();
    EXPECT_EQ(readFile(D + "/FFT/old.bin"), "kept");
    EXPECT_EQ(readFile(D + "/public/import/old.bin"), "incoming");
    EXPECT_FALSE(QFileInfo::exists(D + "/FFT/new.bin"));
    ASSERT_EQ(alerts.countTitled("Not Imported"), 1);
    EXPECT_TRUE(alerts.last()->message.contains("old.bin"));
    // Out of range and empty lists import nothing.
    EXPECT_TRUE(SaveRecallImportVC::importFile(7).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(D + "/FFT/new.bin"));
}

TEST_F(ImportTest, InICloudTheChosenFileArrivesByteIdentical) {
    enterICloud();
    QByteArray bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    writeFile(C + "/public/import/a.txt", "other");
    writeFile(C + "/public/import/x.bin", bytes);
    writeFile(C + "/internal/FFT/a.txt", "kept");
    auto* s = show();
    ASSERT_TRUE(waitFor([&] { return s->table->rowCount() == 2; }, 5000));
    ASSERT_EQ(s->dirFileNames.size(), 2);
    EXPECT_EQ(s->dirURLs.size(), 2u);
    EXPECT_TRUE(s->dropBoxButton->isHidden());
    s->didSelectRow(int(s->dirFileNames.indexOf("x.bin")));
    s->importButtonPressed();
    EXPECT_EQ(readFile(C + "/internal/FFT/x.bin"), bytes);
    EXPECT_FALSE(QFileInfo::exists(C + "/public/import/x.bin"));
    EXPECT_EQ(readFile(C + "/public/import/a.txt"), "other");
    EXPECT_FALSE(QFileInfo::exists(D + "/FFT/x.bin"));
    // A name the container holds already stays waiting.
    EXPECT_TRUE(SaveRecallImportVC::importFile(-1).contains("a.txt"));
    EXPECT_EQ(readFile(C + "/internal/FFT/a.txt"), "kept");
}

}  // namespace

namespace {

QStringList buttonTexts(QWidget* w) {
    QStringList texts;
    for (auto* b : w->findChildren<QPushButton*>()) texts << b->text();
    return texts;
}

}  // namespace

// The help leads through controls the screens have (it once sent the user to "Export" and
// "Browse", which no screen has).
TEST_F(ImportTest, HelpNamesOnlyControlsThereAre) {
    auto* import = show();
    auto* sr = SaveRecallViewController::shared();
    sr->loadViewIfNeeded();
    DocumentsViewController documents({}, true);
    documents.loadViewIfNeeded();
    const QStringList controls = buttonTexts(import) + buttonTexts(sr) + buttonTexts(&documents);
    const QString help = SaveRecallImportVC::helpText();
    QStringList named;
    for (const auto& m : QRegularExpression("\"([^\"]+)\"").globalMatch(help)) named << m.captured(1);
    for (const char* n : {"Share over Network", "Import", "Import All", "Recall"}) EXPECT_TRUE(named.contains(n)) << n;
    for (const QString& n : named) {
        if (n.startsWith('.') || n == "import") continue;  // file extensions and the folder
        EXPECT_TRUE(controls.contains(n)) << n.toStdString();
    }
}

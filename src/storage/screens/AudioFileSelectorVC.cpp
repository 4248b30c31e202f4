/*
 * Shows the downloaded WAV recordings of one folder and announces the one the user picks.
 * loadTestFiles starts a listing, processLoadedTestFiles filters its result into fileList, and
 * updateTableWithNewFiles builds one table row per entry, so a row number is also an index into
 * fileList. Notifications about copied files, finished listings and query updates feed the same
 * path again. While open, the screen replaces the shared currentFileType, and close() must run to
 * put the earlier value back.
 */
#include "storage/screens/AudioFileSelectorVC.h"

#include <thread>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/SharedState.h"
#include "core/ui/XfrInfoVC.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/SaveRecallViewController.h"
#include "storage/screens/FileScreenParts.h"
#include "core/ui/ScreenParts.h"

using platform::logf;

namespace {
// Used both to start a listing and to build its key; the two must agree or ownListing() would not
// match the reports.
constexpr const char* kFolder = "SPLGraph";

// The listing the selector starts: another screen's listing may report after it.
QString ownListing() {
    // Tests the storage mode just as loadTestFiles does, so a change to one belongs in the other.
    return DropBoxHelper::listKey(kFolder, "public", iCloudStorageMode != 0 ? QString() : QString(""));
}
}  // namespace

AudioFileSelectorVC::AudioFileSelectorVC(QWidget* parent) : platform::ViewController(parent) {}

// Covers a screen destroyed without close(). After close() queryObserver_ is 0, so the observer is
// not removed a second time.
AudioFileSelectorVC::~AudioFileSelectorVC() {
    if (queryObserver_) platform::NotificationCenter::defaultCenter().removeObserver(queryObserver_);
    DropBoxHelper::cancelQuery(myQuery);
}

int AudioFileSelectorVC::rowHeight() const { return isIPad ? 75 : 64; }

void AudioFileSelectorVC::viewDidLoad() {
    setTitle(QStringLiteral("Select Audio File"));
    auto* outer = new QVBoxLayout(this);
    const auto bar = filescreens::makeTitleBar(this, QStringLiteral("Select Audio File"));
    doneButton = bar.left;
    infoButton = bar.right;
    selectButton = new QPushButton(QStringLiteral("Select"), this);
    bar.layout->addWidget(selectButton);
    outer->addLayout(bar.layout);
    table = filescreens::makeListTable(this, 2);
    outer->addWidget(table, 1);
    activityIndicator = screenparts::makeBusyIndicator(this);
    outer->addWidget(activityIndicator);

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoPressed(); });
    connect(selectButton, &QPushButton::clicked, this, [this] { selectFilePressed(); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });

    // The recordings' folders follow the test type, as the save/recall set-up makes it.
    previousType_ = currentFileType.load();
    // The old value has to be read before this store, as close() restores it. The store itself
    // comes before the first listing.
    currentFileType.store(kFolderType);
    SaveRecallViewController::createFoldersIfNeeded(kFolderType);

    // -1 stands for no chosen row.
    selectedFile = -1;
    loadTestFiles();
    updateTableWithNewFiles();
    observers_.add(DropBoxHelper::kFilesCopiedToFolder,
                   [this](const platform::Notification&) { reloadFilesFromDropbox(); });
    observers_.add(DropBoxHelper::kFileListReloaded, [this](const platform::Notification& n) {
        if (n.userInfo.value(DropBoxHelper::kListKey).toString() == ownListing()) processLoadedTestFiles();
    });
    myQuery = DropBoxHelper::makeQuery(myQuery);
    // Without a query there is nothing to observe, and the screen relies on the two notifications
    // above.
    if (myQuery)
        queryObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
            platform::MetadataQuery::kDidUpdate, [this](const platform::Notification&) { queryHit(); }, myQuery.get());
    // Cleared on opening and set to 1 only by selectFilePressed with a chosen file, so leaving
    // with the done button keeps it 0.
    audioFileSelected = 0;
    if (dropboxModeBits != 0) {
        activityIndicator->show();
        // The thread captures nothing of the screen, so it may go on after the screen is gone. The
        // busy indicator is hidden by processLoadedTestFiles.
        std::thread([] { DropBoxHelper::filesInFolder(QString::fromLatin1(kFolder)); }).detach();
    }
}

void AudioFileSelectorVC::queryHit() {
    logf("queryHit");
    loadTestFiles();
}

void AudioFileSelectorVC::reloadFilesFromDropbox() { loadTestFiles(); }

void AudioFileSelectorVC::loadTestFiles() {
    // A request that comes in during a running call is dropped, not queued. The flag covers the
    // call itself, not the wait for a listing that reports later.
    if (loadRunning) return;
    loadRunning = 1;
    logf(" loadTestFiles: reloading files from audioFileSelector...");
    // In iCloud mode the result is picked up when kFileListReloaded arrives with this screen's
    // key; in local mode it is processed right after the call.
    if (iCloudStorageMode != 0) {
        DropBoxHelper::LoadDirContentsForFolder(kFolder, "public");
    } else {
        DropBoxHelper::LoadDirContentsForFolder(kFolder, "public", QString(""));
        processLoadedTestFiles();
    }
    loadRunning = 0;
}

void AudioFileSelectorVC::processLoadedTestFiles() {
    // A listing may still report after close(), when the table should no longer change.
    if (closed_) return;
    fileInfoArray = DropBoxHelper::loadedFileInformationArrayForKey(ownListing());
    logf("Processing %d loaded test dirfiles", int(fileInfoArray.size()));
    fileList.clear();
    for (const FileInformation& info : fileInfoArray) {
        const QString ext = QFileInfo(info.path).suffix();
        // suffix() is the part after the last dot, so take.2.wav counts as wav.
        if (ext.isEmpty() || ext != "wav") continue;
        if (info.isDownloaded)
            fileList.push_back(info);
        else
            logf(" not downloaded: %s", qPrintable(info.name));
    }
    // The chosen file stays chosen where the new list has it (the highlight follows it to its
    // new row); a file that went away is no longer chosen.
    if (selectedFile >= 0) {
        selectedFile = -1;
        // The path identifies the file, since rows shift: if the chosen file was in row 2 and a
        // new one now comes before it, selectedFile becomes 3.
        for (int row = 0; row < int(fileList.size()); ++row)
            if (fileList[size_t(row)].path == selectedFileInfo.path) selectedFile = row;
        if (selectedFile < 0) selectedFileInfo = FileInformation();
    }
    // Has to follow the search above, because the highlight is drawn from selectedFile.
    updateTableWithNewFiles();
    activityIndicator->hide();
}

// Rebuilds every row, also when only the highlight moves. The table owns its cell widgets, and
// setting a new one replaces the old.
void AudioFileSelectorVC::updateTableWithNewFiles() {
    if (!table) return;
    table->setRowCount(int(fileList.size()));
    for (int row = 0; row < int(fileList.size()); ++row) {
        const FileInformation& info = fileList[size_t(row)];
        auto* cell = new QWidget;
        auto* v = new QVBoxLayout(cell);
        v->setContentsMargins(8, 4, 8, 4);
        auto* name = new QLabel(QFileInfo(info.path).fileName(), cell);
        QFont nf = name->font();
        nf.setBold(true);
        name->setFont(nf);
        auto* detail = new QLabel(info.name, cell);
        v->addWidget(name);
        v->addWidget(detail);
        cell->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click selects the row
        // Without this the cell would not paint its Window colour, and the yellow of the chosen
        // row would not show.
        cell->setAutoFillBackground(true);
        QPalette pal = cell->palette();
        pal.setColor(QPalette::Window, row == selectedFile ? QColor(Qt::yellow) : QColor(Qt::white));
        pal.setColor(QPalette::WindowText, Qt::black);
        cell->setPalette(pal);
        name->setPalette(pal);
        detail->setPalette(pal);
        table->setCellWidget(row, 0, cell);
        auto* accessory = new QPushButton(QStringLiteral("i"), table);
        accessory->setFixedWidth(32);
        // The row is captured by value; it stays right because each rebuild makes new buttons
        // along with the new rows.
        connect(accessory, &QPushButton::clicked, this, [this, row] { accessoryButtonTapped(row); });
        table->setCellWidget(row, 1, accessory);
        table->setRowHeight(row, rowHeight());
    }
}

void AudioFileSelectorVC::didSelectRow(int row) {
    if (row < 0 || row >= int(fileList.size())) return;
    logf(" selecting row%d, %s", row, qPrintable(fileList[size_t(row)].localName));
    selectedFile = row;
    // A copy, not a reference into fileList, so the choice can be looked up again after a new
    // listing has replaced the list.
    selectedFileInfo = fileList[size_t(row)];
    updateTableWithNewFiles();
}

void AudioFileSelectorVC::accessoryButtonTapped(int) { logf(" Accessory button tapped"); }

// Posts the notification even when no file is chosen, then with an empty map, so a receiver has to
// check for kFilePathKey.
void AudioFileSelectorVC::selectFilePressed() {
    QVariantMap info;
    if (selectedFile >= 0 && !selectedFileInfo.path.isEmpty()) {
        logf(" notifying path %s", qPrintable(selectedFileInfo.path));
        audioFileSelected = 1;
        logf("--Setting audio file selected to %s", qPrintable(selectedFileInfo.path));
        info.insert(kFilePathKey, selectedFileInfo.path);
    }
    platform::NotificationCenter::defaultCenter().post(kAudioFileSelectedNotification, this, info);
    donePressed();
}

// May be called more than once. The guard keeps a later call from writing previousType_ over a
// type that another module has set since.
void AudioFileSelectorVC::close() {
    if (closed_) return;
    closed_ = true;
    observers_.clear();
    if (queryObserver_) platform::NotificationCenter::defaultCenter().removeObserver(queryObserver_);
    queryObserver_ = 0;
    DropBoxHelper::cancelQuery(myQuery);
    // The module that opened the selector keeps its own type.
    currentFileType.store(previousType_);
}

void AudioFileSelectorVC::donePressed() {
    close();
    dismissViewController(true);
}

void AudioFileSelectorVC::infoPressed() {
    // Each press makes a new page with this screen as parent, so an earlier page no longer
    // presented is deleted here instead of piling up. One that is still presented is left alone.
    if (helpPage && !helpPage->presentingViewController()) helpPage->deleteLater();
    auto* page = new XfrInfoVC(QStringLiteral("AudioFileInfo"), this);
    page->hide();
    helpPage = page;
    presentViewController(page, true);
}

/*
 * Lists the files waiting in the import folder and has one or all of them imported through
 * DropBoxHelper. While the screen is visible, notices about new lists or copied files rebuild the
 * table; with iCloud storage on, a metadata query also prompts reloading. A row number is also the
 * index importFile takes, so both must come from the same list. runImport first stops listening,
 * then leaves the import to the delegate or, without one, closes the screen and does it itself.
 */
#include "storage/screens/SaveRecallImportVC.h"

#include <thread>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/FileScreenParts.h"
#include "core/ui/ScreenParts.h"

using platform::logf;

// Loads the import list before the screen exists, so its first table is already filled. With a
// null from, the screen is created but not presented, and showing it is up to the caller.
SaveRecallImportVC* SaveRecallImportVC::openFrom(platform::ViewController* from, SaveRecallImportDelegate* delegate) {
    DropBoxHelper::loadDbImportFiles();
    auto* screen = new SaveRecallImportVC(from);
    screen->hide();
    screen->delegate = delegate;
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    if (from) from->presentViewController(screen, true);
    return screen;
}

// Imports one file, or all of them for index -1, and returns the names that were refused. Any
// other index outside the list does nothing: with 3 files, index 3 returns an empty list, just as
// a success does.
QStringList SaveRecallImportVC::importFile(int index) {
    const int count = DropBoxHelper::numImportFiles();
    QStringList refused;
    if (count == 0) return refused;
    auto one = [&refused](int i) {
        // The name is read before the import, so a refusal is reported under the right name even
        // if the import alters the list.
        const QString name = DropBoxHelper::importDirAt(i);
        if (!DropBoxHelper::importFileAtIndex(i)) refused << name;
    };
    if (index == -1) {
        for (int i = 0; i < count; ++i) one(i);
    } else if (index >= 0 && index < count) {
        logf("call Dropbox to import %d", index);
        one(index);
    }
    return refused;
}

SaveRecallImportVC::SaveRecallImportVC(QWidget* parent) : platform::ViewController(parent) {}

SaveRecallImportVC::~SaveRecallImportVC() { removeObservers(); }

QString SaveRecallImportVC::helpText() {
    return QStringLiteral(
        "Importing Files\n\n"
        "Measurement files made with this application on another device can be brought here and recalled:\n\n"
        "1. On the other device, take the module's folder with its \".bin\" files out of the application, "
        "through the computer's file sharing or the file manager.\n\n"
        "2. Move the \".bin\" file and the \".hdr\" file (if there is one) to this computer: copy them into "
        "the \"import\" folder of the application's data folder (Documents/public/import) with the file "
        "manager, or turn on Settings → Documents → \"Share over Network\", enter the address it shows in a "
        "web browser on the other machine and upload the files into the \"import\" folder.\n\n"
        "3. Back on the save/recall screen, click \"Import\", choose a file and click \"Import\" (or \"Import "
        "All\"), and the files move into the module's folder. They are then listed on the save/recall screen: "
        "select one and click \"Recall\". A file whose name is already stored stays in the import folder.");
}

void SaveRecallImportVC::viewDidLoad() {
    setTitle(QStringLiteral("Import Files"));
    GeneratorPanel::hideStatusBarFor(this);
    auto* outer = new QVBoxLayout(this);
    const auto bar = filescreens::makeTitleBar(this, QStringLiteral("Import Files"));
    dismissButton = bar.left;
    infoButton = bar.right;
    dropBoxButton = new QPushButton(QStringLiteral("Refresh"), this);
    // Places Refresh directly before the info button by looking up that button's position in the
    // bar.
    bar.layout->insertWidget(bar.layout->indexOf(bar.right), dropBoxButton);
    outer->addLayout(bar.layout);
    table = filescreens::makeListTable(this, 1);
    outer->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    importButton = new QPushButton(QStringLiteral("Import"), this);
    importAllButton = new QPushButton(QStringLiteral("Import All"), this);
    buttons->addWidget(importButton);
    buttons->addWidget(importAllButton);
    outer->addLayout(buttons);
    activityIndicator = screenparts::makeBusyIndicator(this);
    QPalette pal = activityIndicator->palette();
    pal.setColor(QPalette::Highlight, highContrastMode != 0 ? QColor(Qt::darkGray) : QColor(Qt::white));
    activityIndicator->setPalette(pal);
    outer->addWidget(activityIndicator);

    connect(dismissButton, &QPushButton::clicked, this, [this] { dismissButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(dropBoxButton, &QPushButton::clicked, this, [this] { dropboxPressed(); });
    connect(importButton, &QPushButton::clicked, this, [this] { importButtonPressed(); });
    connect(importAllButton, &QPushButton::clicked, this, [this] { importAllPressed(); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });

    dropBoxButton->setVisible(dropboxModeBits != 0);
    reloadTable();
}

void SaveRecallImportVC::viewDidAppear(bool) {
    // Appearing again while still subscribed must not register a second set of observers, or each
    // notice would be handled twice.
    if (!observers_.empty()) return;
    observers_.add(kImportFileListReloaded, [this](const platform::Notification&) { reloadImportFiles(); });
    observers_.add(DropBoxHelper::kFileListReloaded, [this](const platform::Notification&) { reloadImportFiles(); });
    observers_.add(DropBoxHelper::kFilesCopiedToFolder,
                   [this](const platform::Notification&) { reloadFilesFromDropbox(); });
    observers_.add(kOneFileCopiedToFolder, [this](const platform::Notification&) { reloadFilesFromDropbox(); });
    // With iCloud storage on, the query takes the place of the Refresh button. Its observer is
    // bound to this one query object, so updates of other queries aren't heard, and queryHit is
    // called once directly to request the first list without waiting for an update.
    if (iCloudStorageMode != 0) {
        dropBoxButton->hide();
        myQuery = DropBoxHelper::makeQuery(myQuery);
        if (myQuery)
            queryObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
                platform::MetadataQuery::kDidUpdate, [this](const platform::Notification&) { queryHit(); },
                myQuery.get());
        queryHit();
    }
}

void SaveRecallImportVC::viewDidDisappear(bool) { removeObservers(); }

// Called on disappearing, importing, closing and destruction, so it often runs more than once; the
// token is reset to 0 to keep it from being removed twice. The query is cancelled only after its
// observer is gone.
void SaveRecallImportVC::removeObservers() {
    observers_.clear();
    if (queryObserver_) platform::NotificationCenter::defaultCenter().removeObserver(queryObserver_);
    queryObserver_ = 0;
    DropBoxHelper::cancelQuery(myQuery);
}

void SaveRecallImportVC::queryHit() {
    logf("queryHit");
    loadTxtFiles();
}

// Only requests the folder's contents; the table is rebuilt later by the handlers of the list
// notices.
void SaveRecallImportVC::loadTxtFiles() {
    if (iCloudStorageMode == 0) return;
    logf("loadTxtFiles: reloading files from SavrRecallImportVC...");
    DropBoxHelper::LoadDirContentsForFolder("import", "public");
}

void SaveRecallImportVC::reloadImportFiles() {
    DropBoxHelper::clearDbDirContents();
    reloadTable();
    activityIndicator->hide();
}

// Files have been added to the folder, so the import list is read anew before the table is built
// from it.
void SaveRecallImportVC::reloadFilesFromDropbox() {
    DropBoxHelper::loadDbImportFiles();
    reloadTable();
    activityIndicator->hide();
}

// The thread captures nothing of the screen and may therefore outlive it. The busy indicator stays
// until one of the two reload handlers hides it.
void SaveRecallImportVC::dropboxPressed() {
    if (dropboxModeBits == 0) return;
    activityIndicator->show();
    std::thread([] { DropBoxHelper::filesInFolder("import"); }).detach();
}

// Count and names come from the same calls importFile uses, which is what lets a row number serve
// as the import index.
int SaveRecallImportVC::numberOfRows() const { return DropBoxHelper::numImportFiles(); }

QString SaveRecallImportVC::rowName(int row) const { return DropBoxHelper::importDirAt(row); }

void SaveRecallImportVC::reloadTable() {
    // The rows' files, index for index, as the import takes them.
    dirURLs.clear();
    dirFileNames.clear();
    if (iCloudStorageMode != 0)
        for (const FileInformation& f :
             DropBoxHelper::loadedFileInformationArrayForKey(DropBoxHelper::listKey("import", "public", QString()))) {
            dirURLs.push_back(f.url());
            dirFileNames << f.name;
        }
    // The URL and name lists are refreshed even before viewDidLoad has made the table; only the
    // widgets need it.
    if (!table) return;
    const int rows = numberOfRows();
    table->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        auto* item = new QTableWidgetItem(rowName(row));
        // Without the checkable flag the user can't toggle the mark; it just mirrors selectedFile.
        // The table owns the new item and deletes the one it replaces.
        item->setFlags(Qt::ItemIsEnabled);
        item->setData(Qt::CheckStateRole, row == selectedFile ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, item);
    }
    importButton->setEnabled(rows > 0);
    importAllButton->setEnabled(rows > 0);
}

// Moves the mark by rebuilding the whole table from selectedFile.
void SaveRecallImportVC::didSelectRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    selectedFile = row;
    reloadTable();
}

void SaveRecallImportVC::importButtonPressed() {
    // dirURLs is filled only with iCloud storage on and may be shorter than the table, so the
    // index is checked before the URL is logged.
    if (iCloudStorageMode != 0)
        logf("got importButtonPressed index=%d %s", selectedFile,
             selectedFile >= 0 && size_t(selectedFile) < dirURLs.size()
                 ? qPrintable(dirURLs[size_t(selectedFile)].toString())
                 : "");
    runImport(selectedFile);
}

void SaveRecallImportVC::importAllPressed() { runImport(-1); }

// Stops listening first, so that notices sent during the import don't rebuild the table of a
// screen that is on its way out. With a delegate, this screen neither closes itself nor reports
// refusals.
void SaveRecallImportVC::runImport(int index) {
    removeObservers();
    if (delegate) {
        delegate->importFile(index);
        return;
    }
    // Opened on its own: it closes first, then imports, as the save/recall screen does.
    dismissViewController(true);
    // importFile is static and the alert uses only local values, so nothing after the dismissal
    // depends on the screen's members.
    const QStringList refused = importFile(index);
    if (!refused.isEmpty()) {
        auto alert = platform::Alert::make(
            QStringLiteral("Not Imported"),
            QStringLiteral("These files stay in the import folder: a file of the same name is stored already, "
                           "or the file is not downloaded yet.\n\n%1")
                .arg(refused.join("\n")));
        alert->addAction(platform::localized("OK"));
        platform::Alert::present(alert);
    }
}

void SaveRecallImportVC::infoButtonPressed() {
    // Deletes the previous help page once it is no longer presented, so that repeated visits don't
    // pile up child pages.
    if (helpPage && !helpPage->presentingViewController()) helpPage->deleteLater();
    auto* page = new CalInfo(QString(), QStringLiteral("Importing Files"), this);
    page->hide();
    page->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    helpPage = page;
    presentViewController(page, true);
    page->showText(helpText());
}

void SaveRecallImportVC::dismissButtonPressed() {
    // Updates are cut off before the closing begins, ahead of viewDidDisappear, which calls the
    // same method again.
    removeObservers();
    dismissViewController(true);
}

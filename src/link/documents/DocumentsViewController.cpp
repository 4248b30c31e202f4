/*
 * Shows one folder as a table and runs the work on it. A listing runs through listing_: the
 * background part collects names and what the buttons need, may hand over a first page of rows,
 * and listingArrived() stores the full result in entries_ and documents_. The model reads entries_
 * through a pointer, and a row number indexes both lists, so they are replaced together. Deleting,
 * and closing the archive page, lead back to doRefreshAction(), which lists the folder again.
 * Delete All has a task of its own, deleting_, and ends the listing first. The root page can also
 * own a MiniServer, whose reports it shows in a label.
 */
#include "link/documents/DocumentsViewController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringBuilder>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "link/documents/CreateArchiveViewController.h"
#include "link/documents/DocumentsListModel.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/ListedRowsModel.h"
#include "platform/ui/NavigationController.h"
#include "storage/documents/FileInformation.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/FileScreenParts.h"
#include "core/ui/ScreenParts.h"

namespace {

// The width in the format pads with spaces: 512 through "%4.0f bytes" gives " 512 bytes", and 7
// gives "   7 bytes".
QString format(const char* fmt, float v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, double(v));
    return QString::fromLatin1(buf);
}

// Only kName is tied to the model's enum. The rest count on from it, so both enums must keep the
// same order.
enum Column { kName = DocumentsListModel::kName, kDate, kSize, kDelete };

// Expects the result of lstat, not stat: a symbolic link is then neither a regular file nor a
// directory and gives false. Hidden and system entries count as contents, because rmdir refuses a
// folder that holds them.
bool isEditableEntry(const QString& path, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return true;
    return S_ISDIR(st.st_mode) &&
           QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Deletes a plain file or an empty folder; a failure is logged.
bool deleteEntry(const QString& folder, const QString& name) {
    platform::logf("DocumentsController.deleteFile: %s", qPrintable(name));
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
    struct stat st {};
    // A link to a folder is not a directory to lstat, so the link itself is unlinked and its
    // target stays. When lstat fails, unlink is still tried and its error is the one logged.
    const bool directory = ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
    const int r = directory ? ::rmdir(path.constData()) : ::unlink(path.constData());
    if (r != 0) {
        platform::logf("DocumentsController.deleteFile: %s FAILED  ***\nerror = %s", path.constData(),
                       std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace

void DocumentsViewController::Entry::readDetails(const QString& folder) {
    if (detailsRead) return;
    // Set before the disk is asked. An entry that has vanished keeps its defaults (no folder, not
    // editable, size 0) and is not tried again until a new listing makes new entries.
    detailsRead = true;
    // The path is made here, for the rows shown, not for every entry listed.
    const QString path = folder % QLatin1Char('/') % name;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
    // directory and editable describe the entry itself, while the fields read below describe a
    // link's target. A link to a file of 300 bytes shows 300 bytes but offers no Delete.
    directory = S_ISDIR(st.st_mode);
    editable = isEditableEntry(path, st);
    const QFileInfo info(path);  // follows a link, as the size and date always did
    exists = info.exists();
    if (exists) {
        modified = info.lastModified();
        size = info.size();
    }
}

namespace {

// Fills in names alone, without touching the disk. The remaining fields wait for readDetails().
std::vector<DocumentsViewController::Entry> entriesFor(const QStringList& names) {
    std::vector<DocumentsViewController::Entry> entries;
    entries.reserve(size_t(names.size()));
    for (const QString& name : names) {
        DocumentsViewController::Entry e;
        e.name = name;
        entries.push_back(std::move(e));
    }
    return entries;
}

// More than any window shows.
constexpr qsizetype kFirstShownRows = 200;

// The folder's entries as the list shows them; stops early once cancel is set. A long folder's
// rows in view (the start of the order, without what the actions need) go to early first.
DocumentsViewController::Listing listFolder(const QString& folder, const std::atomic<bool>& cancel,
                                            const std::function<void(DocumentsViewController::Listing)>& early) {
    DocumentsViewController::Listing listing;
    const QStringList names = MiniServer::getDocumentsInDirectory(folder, kFirstShownRows,
                                                                  [&folder, &early](QStringList first) {
                                                                      DocumentsViewController::Listing page;
                                                                      // The entries are made before the next line moves
                                                                      // the names away.
                                                                      page.entries = entriesFor(first);
                                                                      page.names = std::move(first);
                                                                      early(std::move(page));
                                                                  });
    if (cancel.load(std::memory_order_relaxed)) return {};
    std::vector<DocumentsViewController::Entry>& entries = listing.entries;
    entries = entriesFor(names);
    listing.names = names;
    // The actions need to know only whether one entry can go and one is a plain file.
    for (DocumentsViewController::Entry& e : entries) {
        // A plain file sets both flags, so if the first entry is one, the loop ends after reading
        // it. A folder holding just subfolders with contents is read to its end. The details stay
        // in the entries, so the model does not read them a second time.
        if (listing.anyEditable && listing.anyFile) break;
        if (cancel.load(std::memory_order_relaxed)) return {};
        e.readDetails(folder);
        listing.anyEditable = listing.anyEditable || e.editable;
        listing.anyFile = listing.anyFile || (e.editable && !e.directory);
    }
    return listing;
}

}  // namespace

QString DocumentsViewController::sizeText(int64_t s) {
    // Single precision as shown on the phone; the count itself is 64-bit.
    if (s <= 10240) return format("%4.0f bytes", float(s));
    // At the limits: 10,240 gives "10240 bytes" and 10,241 gives "10.0 kb"; 10,000,000 gives
    // "9765.6 kb" and 10,000,001 gives " 9.8 mb".
    if (s <= 10000000) return format("%4.1f kb", float(s) / 1024.0f);
    return format("%4.1f mb", float(s) / 1024000.0f);
}

DocumentsViewController::DocumentsViewController(const QString& directoryPath, bool root, QWidget* parent)
    : platform::ViewController(parent), root_(root) {
    platform::logf("DocumentsController.initWithDirectoryPath: %s", qPrintable(directoryPath));
    // Must be settled before startListing() below, which copies the path into its background job.
    directoryPath_ = directoryPath.isEmpty() ? DropBoxHelper::documentsDirectory() : directoryPath;
    platform::logf("  directoryPath = %s", qPrintable(directoryPath_));
    setTitle(QFileInfo(directoryPath_).fileName());
    // The folder is read while the page is built and laid out: its first appearance takes this
    // listing rather than starting another.
    startListing();
    // The first doRefreshAction() clears this; later ones start a listing of their own.
    firstListing_ = true;
}

DocumentsViewController::~DocumentsViewController() {
    // Both tasks deliver their results into members of this page, so they are ended while those
    // members still exist. The server was given this page to report to and goes next, for the same
    // reason.
    deleting_.end();
    listing_.end();
    server_.reset();
}

QString DocumentsViewController::pathOf(const QString& name) const { return directoryPath_ + QLatin1Char('/') + name; }

// Asks the disk again instead of the listed entry, so a folder removed since the listing gives
// false. So does a link to a folder.
bool DocumentsViewController::isDirectory(const QString& name) const {
    struct stat st {};
    return ::lstat(QFile::encodeName(pathOf(name)).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DocumentsViewController::isEditable(const QString& name) const {
    struct stat st {};
    if (::lstat(QFile::encodeName(pathOf(name)).constData(), &st) != 0) return false;
    return isEditableEntry(pathOf(name), st);
}

bool DocumentsViewController::deleteFile(const QString& name) { return deleteEntry(directoryPath_, name); }

void DocumentsViewController::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 4, 8, 4);
    editButton_ = new QPushButton(platform::localized(QStringLiteral("Edit")), this);
    editButton_->setObjectName(QStringLiteral("editButton"));
    connect(editButton_, &QPushButton::clicked, this, [this] { doEditAction(); });
    top->addStretch(1);  // the navigation bar above shows the folder's name
    top->addWidget(editButton_);
    layout->addLayout(top);

    // Rows at one height, asked for only as they are drawn: a folder of thousands of entries
    // shows and scrolls at once.
    model_ = new DocumentsListModel(&entries_, &directoryPath_, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("documentsTable"));
    table_->setModel(model_);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 12);
    // Settings for a single column need that column to exist, so they come after setModel(). The
    // name takes the width that the date, the size and, in editing, Delete leave over.
    table_->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::Stretch);
    table_->setColumnWidth(kDate, 150);
    table_->setColumnWidth(kSize, 110);
    table_->setColumnWidth(kDelete, 80);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setColumnHidden(kDelete, true);
    connect(table_, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == kDelete && editing_) {
            // An empty Delete cell belongs to an entry that can't be deleted. The click ends here
            // either way, so it does not open the folder of that row.
            if (!index.data().toString().isEmpty()) commitDeletion(index.row());
            return;
        }
        // Clicks on the other columns come here during editing too, so a subfolder can still be
        // opened then.
        selectRow(index.row());
    });
    layout->addWidget(table_, 1);
    busy_ = screenparts::makeBusyIndicator(this);
    busy_->setObjectName(QStringLiteral("listingIndicator"));
    layout->addWidget(busy_);

    // The label here and the share button further down are both made for the root page alone.
    // updateSharing() tests the label and then uses the button, so the two must keep the same
    // condition.
    if (root_) {
        sharingLabel_ = new QLabel(this);
        sharingLabel_->setObjectName(QStringLiteral("sharingLabel"));
        sharingLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        sharingLabel_->setWordWrap(true);
        sharingLabel_->setContentsMargins(8, 4, 8, 4);
        sharingLabel_->setVisible(false);
        layout->addWidget(sharingLabel_);
    }

    toolbar_ = new QWidget(this);
    auto* bar = new QHBoxLayout(toolbar_);
    bar->setContentsMargins(8, 4, 8, 4);
    refreshButton_ = new QPushButton(platform::localized(QStringLiteral("Refresh")), toolbar_);
    refreshButton_->setObjectName(QStringLiteral("refreshButton"));
    connect(refreshButton_, &QPushButton::clicked, this, [this] { doRefreshAction(); });
    createArchiveButton_ = new QPushButton(platform::localized(QStringLiteral("Create Archive")), toolbar_);
    createArchiveButton_->setObjectName(QStringLiteral("createArchiveButton"));
    connect(createArchiveButton_, &QPushButton::clicked, this, [this] { doCreateArchiveAction(); });
    bar->addWidget(refreshButton_);
    bar->addWidget(createArchiveButton_);
    bar->addStretch(1);
    if (root_) {
        shareButton_ = new QPushButton(QStringLiteral("Share over Network"), toolbar_);
        shareButton_->setObjectName(QStringLiteral("shareButton"));
        shareButton_
            ->setToolTip(QStringLiteral("Lets a browser on the local network list, download and upload "
                                        "these documents while sharing is on"));
        connect(shareButton_, &QPushButton::clicked, this, [this] { doShareAction(); });
        bar->addWidget(shareButton_);
    }
    layout->addWidget(toolbar_);

    editingToolbar_ = new QWidget(this);
    auto* ebar = new QHBoxLayout(editingToolbar_);
    ebar->setContentsMargins(8, 4, 8, 4);
    deleteAllButton_ = new QPushButton(platform::localized(QStringLiteral("Delete All")), editingToolbar_);
    deleteAllButton_->setObjectName(QStringLiteral("deleteAllButton"));
    connect(deleteAllButton_, &QPushButton::clicked, this, [this] { doDeleteAllAction(); });
    ebar->addWidget(deleteAllButton_);
    ebar->addStretch(1);
    // Takes turns with toolbar_: startEditing() shows this one and hides the other, and
    // stopEditing() swaps them back.
    editingToolbar_->setVisible(false);
    layout->addWidget(editingToolbar_);

    // Makes the first viewWillAppear() go through doRefreshAction(), which takes over the listing
    // started in the constructor.
    refreshOnViewWillAppear_ = true;
}

void DocumentsViewController::viewWillAppear(bool) {
    // Has to come before the flag is read: viewDidLoad() sets it, and enableActions() uses the
    // buttons made there.
    loadViewIfNeeded();
    if (refreshOnViewWillAppear_) {
        doRefreshAction();
        refreshOnViewWillAppear_ = false;
    } else {
        enableActions();
    }
}

void DocumentsViewController::viewDidAppear(bool) {
    // The page is back from a subfolder: the row that opened it loses its mark.
    if (selectedPath_ >= 0) {
        table_->clearSelection();
        selectedPath_ = -1;
    }
}

// The folder may change while the page is out of sight. A subfolder emptied on its own page, for
// example, can now be deleted, so the next appearance lists again.
void DocumentsViewController::viewWillDisappear(bool) { refreshOnViewWillAppear_ = true; }

void DocumentsViewController::doRefreshAction() {
    loadViewIfNeeded();
    busy_->show();
    // The flags from the last listing may no longer hold, so both buttons stay off until
    // listingArrived() calls enableActions().
    editButton_->setEnabled(false);
    createArchiveButton_->setEnabled(false);
    // If that listing is still running, its own callback finishes the refresh. If it is done, its
    // result is already in entries_, and the call without a listing just brings the page's
    // controls up to date.
    if (std::exchange(firstListing_, false)) {
        // The page's own first listing, started as the page was made: under way or in.
        if (!listing_.running()) listingArrived(std::nullopt);
        return;
    }
    startListing();
}

void DocumentsViewController::startListing() {
    // A newer listing replaces one under way; a closed page drops its result. Rows that come in
    // before the page is built wait in entries_ for its model.
    showsFirstRows_ = false;
    // The job works on its own copy of the path and touches no member of the page. The two
    // callbacks after it change members and widgets, so they depend on running on the UI thread.
    listing_.start(
        "documentList",
        [folder = directoryPath_](const std::atomic<bool>& cancel, const std::function<void(Listing)>& early) {
            return listFolder(folder, cancel, early);
        },
        [this](Listing first) {
            // Shown while the rest are ordered; the actions wait for the whole list.
            if (model_ && !platform::rowsInViewWithin(*table_, int(first.entries.size()))) return;
            entries_ = std::move(first.entries);
            documents_ = std::move(first.names);
            // Tells listingArrived() that the view already shows the start of this list, so the
            // model can grow instead of being reset, which would lose the scroll position.
            showsFirstRows_ = true;
            if (!model_) return;
            table_->setColumnHidden(kDelete, !editing_);
            model_->reset();
        },
        [this](Listing listing) { listingArrived(std::move(listing)); });
}

void DocumentsViewController::listingArrived(std::optional<Listing> listing) {
    // The whole list continues the rows in view: they stay where they are, as does the view.
    const bool continuesShown = showsFirstRows_;
    // Without a listing the members already hold the result, flags included, and must not be
    // overwritten.
    if (listing) {
        showsFirstRows_ = false;
        entries_ = std::move(listing->entries);
        documents_ = std::move(listing->names);
        anyEditable_ = listing->anyEditable;
        anyFile_ = listing->anyFile;
    }
    // Before the page is built the result is just stored. doRefreshAction() calls again, without a
    // listing, once there is a table to update.
    if (!model_) return;
    table_->setColumnHidden(kDelete, !editing_);
    // Without one, the model was made over the list as it came.
    if (listing && continuesShown)
        model_->grow();
    else if (listing)
        model_->reset();
    // A listing can come in while Delete All is still at work; the indicator then stays on.
    busy_->setVisible(deleting_.running());
    enableActions();
}

// This and archiveEnabled() give false before the page is built, when the buttons do not exist
// yet.
bool DocumentsViewController::editEnabled() const { return editButton_ && editButton_->isEnabled(); }
bool DocumentsViewController::archiveEnabled() const {
    return createArchiveButton_ && createArchiveButton_->isEnabled();
}

void DocumentsViewController::enableActions() {
    // Stays on during editing even when nothing is left to delete, because the same button then
    // reads Done and ends the editing.
    editButton_->setEnabled(anyEditable_ || editing_);
    // A folder holding nothing but subfolders has no plain file to pack, so the button stays off.
    createArchiveButton_->setEnabled(anyFile_);
}

void DocumentsViewController::doEditAction() {
    if (editing_)
        stopEditing();
    else
        startEditing();
}

void DocumentsViewController::startEditing() {
    platform::logf("startEditing");
    editing_ = true;
    table_->setColumnHidden(kDelete, false);
    editButton_->setText(platform::localized(QStringLiteral("Done")));
    toolbar_->setVisible(false);
    editingToolbar_->setVisible(true);
    enableActions();
}

void DocumentsViewController::stopEditing() {
    platform::logf("stopEditing");
    editingToolbar_->setVisible(false);
    toolbar_->setVisible(true);
    editButton_->setText(platform::localized(QStringLiteral("Edit")));
    // Cleared before the refresh below, because listingArrived() and enableActions() set the
    // Delete column and the Edit button by this flag.
    editing_ = false;
    table_->setColumnHidden(kDelete, true);
    doRefreshAction();
}

void DocumentsViewController::commitDeletion(int row) {
    // The bounds come first, as documents_ is indexed right after. isEditable() asks the disk, so
    // a folder that was empty when listed but has been filled since is left alone.
    if (row < 0 || row >= documents_.size() || !isEditable(documents_[row])) return;
    platform::logf("Deleting %s", qPrintable(documents_[row]));
    // A failure is logged in deleteEntry(), and the refresh below then lists the entry again.
    deleteFile(documents_[row]);
    selectedPath_ = -1;
    doRefreshAction();
    platform::logf("did end editing");
}

void DocumentsViewController::doDeleteAllAction() {
    auto sheet =
        platform::Alert::make(platform::localized(QStringLiteral("Do you want to delete all files in this directory?")),
                              QString(), platform::Alert::Style::ActionSheet);
    sheet->addAction(platform::localized(QStringLiteral("Cancel")), platform::AlertAction::Style::Cancel);
    // The sheet may still be open when the page is destroyed. The guarded pointer is null by then,
    // and the action does nothing.
    QPointer<DocumentsViewController> self(this);
    sheet->addAction(platform::localized(QStringLiteral("Delete All")), platform::AlertAction::Style::Destructive,
                     [self](platform::Alert&) {
                         if (!self) return;
                         platform::logf("DocumentsController: DELETE ALL");
                         self->deleteAllInBackground();
                     });
    platform::Alert::present(sheet);
}

void DocumentsViewController::deleteAllInBackground() {
    // A listing under way would bring back rows that are about to go, and its arrival would turn
    // the buttons on again through enableActions().
    listing_.end();
    busy_->show();
    for (QPushButton* b : {editButton_, createArchiveButton_, deleteAllButton_}) b->setEnabled(false);
    deleting_.start(
        "documentDelete",
        [folder = directoryPath_](const std::atomic<bool>& cancel) {
            // The folder is listed afresh here, so entries added since the table was filled are
            // deleted as well.
            for (const QString& name : MiniServer::getDocumentsInDirectory(folder)) {
                // Tested between entries: a run that is stopped leaves the entries it has not
                // reached, but what it has deleted stays deleted.
                if (cancel.load(std::memory_order_relaxed)) return false;
                const QString path = folder + QLatin1Char('/') + name;
                struct stat st {};
                // Entries that can't be edited are passed over. With a.txt, an empty folder and a
                // link in the folder, the first two go and the link stays.
                if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && isEditableEntry(path, st))
                    deleteEntry(folder, name);
            }
            return true;
        },
        [this](bool) {
            // Delete All is turned on here because enableActions() does not cover it. The other
            // two buttons follow when the listing started by stopEditing() arrives.
            deleteAllButton_->setEnabled(true);
            stopEditing();
        });
}

void DocumentsViewController::selectRow(int row) {
    // Guards the lookup below against a row number that no longer fits the present list.
    if (row < 0 || row >= documents_.size()) return;
    const QString name = documents_[row];
    // Decided by the disk as it is now, so a folder deleted since the listing is not opened and
    // its row loses the selection.
    if (!isDirectory(name)) {
        table_->clearSelection();
        return;
    }
    platform::NavigationController* nav = navigationController();
    if (!nav) return;
    // Noted once it is certain that a page will be pushed; viewDidAppear() uses it to clear the
    // selection on the way back.
    selectedPath_ = row;
    // Subfolder pages are made with root false, so they carry no sharing controls.
    nav->pushViewController(new DocumentsViewController(pathOf(name), false), true);
}

void DocumentsViewController::doCreateArchiveAction() {
    CreateArchiveViewController* page = CreateArchiveViewController::create(directoryPath_);
    if (!page) return;
    page->hide();
    page->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    QPointer<CreateArchiveViewController> guard(page);
    QPointer<DocumentsViewController> self(this);
    // The page was made without a parent, so this callback arranges its deletion. deleteLater()
    // waits for the event loop, because the callback is run by the page itself and deleting it at
    // once would pull the object away under its own code. Either page may be gone by then, hence
    // the two guards.
    page->setOnClosed([guard, self] {
        if (guard) guard->deleteLater();
        if (self) self->doRefreshAction();
    });
    refreshOnViewWillAppear_ = true;
    presentViewController(page, true);
}

// --- sharing over the network ---

void DocumentsViewController::doShareAction() {
    // The button is a switch: it stops a running server and otherwise starts one. A server that
    // exists but is not running does not count, so pressing again replaces it with a new one.
    if (server_ && server_->isRunning()) {
        server_->stop();
        server_.reset();
        // Cleared after stop(), since a "server stopped" report would be kept here by
        // miniServerStatusUpdated(). With no server and no text, updateSharing() hides the label.
        lastStatus_.clear();
        updateSharing();
        return;
    }
    server_ = std::make_unique<MiniServer>(this);
    // What is shared is the document folder, whatever folder this page lists.
    server_->setDocRoot(DropBoxHelper::documentsDirectory());
    // Set before start(), so that an error reported during the start replaces this text and not
    // the other way round.
    lastStatus_ = QStringLiteral("server starting...");
    server_->start();
    updateSharing();
}

QString DocumentsViewController::sharingText() const { return sharingLabel_ ? sharingLabel_->text() : QString(); }

void DocumentsViewController::updateSharing() {
    if (!sharingLabel_) return;
    // Either sign of running turns the button to Stop Sharing, but the address below needs the
    // state itself. In between, the label shows lastStatus_, such as "server starting...".
    const bool on = server_ && (server_->isRunning() || server_->state() == MiniServer::kStateRunning);
    shareButton_->setText(on ? QStringLiteral("Stop Sharing") : QStringLiteral("Share over Network"));
    if (server_ && server_->state() == MiniServer::kStateRunning) {
        // The three values go in through a single arg() call, so a percent sign followed by a
        // digit inside one of them is not taken as a place for the next.
        sharingLabel_->setText(QStringLiteral("Sharing the documents at %1\n(also %2/?token=%3). Stop ends it.")
                                   .arg(server_->shareURL(), server_->getHostnameURL(), server_->accessToken()));
    } else {
        sharingLabel_->setText(lastStatus_);
    }
    sharingLabel_->setVisible(!sharingLabel_->text().isEmpty());
}

// updateSharing() asks the server for its state, so the argument is not needed.
void DocumentsViewController::miniServerStateChanged(int) { updateSharing(); }

void DocumentsViewController::miniServerStatusUpdated(const QString& status) {
    // Start-up and its failure stay on show; per-request lines only in the log.
    if (status.startsWith(QLatin1String("Error: ")) || status == QLatin1String("server stopped") ||
        status == QLatin1String("server starting..."))
        lastStatus_ = status;
    updateSharing();
}

void DocumentsViewController::viewDidDisappear(bool) {
    // Leaving the browser (not opening a subfolder or the archive page) ends the sharing.
    platform::NavigationController* nav = navigationController();
    bool stacked = false;
    if (nav)
        for (const auto& vc : nav->viewControllers()) stacked = stacked || vc.data() == this;
    // A subfolder on top leaves this page in the stack with the navigation still on screen, and
    // the archive page counts as presented: sharing goes on in both cases. It ends when this page
    // is popped or the whole navigation disappears. Without a navigation controller stacked stays
    // false, so nav is not dereferenced.
    if (server_ && (!stacked || !nav->isAppeared()) && !presentedViewController()) {
        server_->stop();
        server_.reset();
        // Emptied after stop() for the same reason as in doShareAction(), so that no old status
        // shows if the page appears again.
        lastStatus_.clear();
        updateSharing();
    }
}

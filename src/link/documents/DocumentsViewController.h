#pragma once
// The document browser: lists one folder of the documents (the document folder by default)
// with each entry's name, date and size, opens subfolders as further pages, deletes plain
// files and empty folders one by one or all at once, and starts a zip archive of the folder.
// The first page also shares the document folder over HTTP while the user keeps it on and
// the browser open. The folder is listed, and Delete All deletes, on a thread of its own (a folder
// may hold thousands of entries); the list shows when the work is back, with a busy indicator
// meanwhile, through a model whose view asks only for the rows it draws.
#include <cstdint>
#include <memory>
#include <vector>

#include <QDateTime>

#include <QPointer>
#include <QStringList>

#include "link/servers/MiniServer.h"
#include "platform/BackgroundTask.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class DocumentsListModel;
class QWidget;

class DocumentsViewController : public platform::ViewController, public MiniServerObserver {
    Q_OBJECT
public:
    // An empty path shows the document folder. root: the first page of the browser, which
    // carries Close and the sharing controls.
    explicit DocumentsViewController(const QString& directoryPath = {}, bool root = false, QWidget* parent = nullptr);
    ~DocumentsViewController() override;

    // "%4.0f bytes" up to 10,240, "%4.1f kb" of s / 1024 up to 10,000,000, "%4.1f mb" of
    // s / 1,024,000 above.
    static QString sizeText(int64_t bytes);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    QString directoryPath() const { return directoryPath_; }
    QStringList documents() const { return documents_; }
    // Whether a listing (or Delete All) is under way.
    bool isListing() const { return listing_.running() || deleting_.running(); }
    // The list shows the first rows of its order while the listing orders the rest.
    bool showsFirstRows() const { return showsFirstRows_; }
    bool isDirectory(const QString& name) const;
    // Exists and is a plain file or an empty folder.
    bool isEditable(const QString& name) const;
    bool deleteFile(const QString& name);

    void doEditAction();
    void doRefreshAction();
    void doCreateArchiveAction();
    void doDeleteAllAction();
    void doShareAction();
    void selectRow(int row);
    // Deletes the row's entry when it is editable (the row's delete control).
    void commitDeletion(int row);

    bool isEditing() const { return editing_; }
    bool editEnabled() const;
    bool archiveEnabled() const;
    QTableView* table() const { return table_; }
    MiniServer* fileServer() const { return server_.get(); }
    QString sharingText() const;

    void miniServerStateChanged(int state) override;
    void miniServerStatusUpdated(const QString& status) override;

    // What the list shows of one entry: its name from the listing, the rest read when its row is
    // first shown (or when the listing needs it).
    struct Entry {
        QString name;
        bool detailsRead = false;
        void readDetails(const QString& folder);  // the entry's own folder
        bool directory = false;
        bool editable = false;  // a plain file or an empty folder
        bool exists = false;
        QDateTime modified;
        qint64 size = 0;
    };
    // A folder's listing, with what the actions need to know of it.
    struct Listing {
        std::vector<Entry> entries;
        QStringList names;
        bool anyEditable = false;
        bool anyFile = false;  // an editable plain file
    };

private:
    void startListing();
    // The whole list; none: the one that came in before the page was built.
    void listingArrived(std::optional<Listing> listing);
    // Delete All runs on a thread of its own; a closed page ends it.
    void deleteAllInBackground();
    void enableActions();
    void startEditing();
    void stopEditing();
    void updateSharing();
    QString pathOf(const QString& name) const;

    QString directoryPath_;
    bool root_;
    QStringList documents_;
    std::vector<Entry> entries_;
    bool anyEditable_ = false;
    bool anyFile_ = false;
    platform::BackgroundTask<Listing> listing_;
    bool showsFirstRows_ = false;
    bool firstListing_ = false;  // the listing started with the page, not yet taken by its appearance
    platform::BackgroundTask<bool> deleting_;
    QProgressBar* busy_ = nullptr;
    bool refreshOnViewWillAppear_ = false;
    bool editing_ = false;
    int selectedPath_ = -1;

    QTableView* table_ = nullptr;
    DocumentsListModel* model_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QWidget* editingToolbar_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* createArchiveButton_ = nullptr;
    QPushButton* deleteAllButton_ = nullptr;
    QPushButton* shareButton_ = nullptr;
    QLabel* sharingLabel_ = nullptr;
    QString lastStatus_;
    std::unique_ptr<MiniServer> server_;  // last: stops before the page's widgets go
};

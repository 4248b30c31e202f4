#pragma once
// The files waiting in the import folder (Documents/public/import, or the container's
// public/import in iCloud mode), imported one or all at once into the current type's private
// folder of the active storage place. Files reach the folder by the HTTP file server or the
// desktop's file manager.
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"
#include "storage/documents/FileInformation.h"

class QProgressBar;
class QPushButton;
class QTableWidget;
namespace platform {
class MetadataQuery;
}

// The screen that opens the import screen runs the import (it closes the import screen first).
class SaveRecallImportDelegate {
public:
    virtual ~SaveRecallImportDelegate() = default;
    virtual void importFile(int index) = 0;
};

class SaveRecallImportVC : public platform::ViewController {
    Q_OBJECT
public:
    static constexpr const char* kImportFileListReloaded = "importFileListReloaded";
    static constexpr const char* kOneFileCopiedToFolder = "oneFileCopiedToFolder";

    // Reads the import folder and presents a new import screen over from, full screen.
    static SaveRecallImportVC* openFrom(platform::ViewController* from, SaveRecallImportDelegate* delegate = nullptr);

    // The import itself (the save/recall screen's importFile:): -1 imports every waiting file in
    // list order, an index in the list that one; anything else nothing. Answers the names that
    // were not imported (a file of that name is stored already, or it could not be read).
    static QStringList importFile(int index);

    explicit SaveRecallImportVC(QWidget* parent = nullptr);
    ~SaveRecallImportVC() override;

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    void importButtonPressed();
    void importAllPressed();
    void dropboxPressed();
    void infoButtonPressed();
    void dismissButtonPressed();
    void reloadImportFiles();
    void reloadFilesFromDropbox();
    void queryHit();
    void loadTxtFiles();
    void didSelectRow(int row);
    int numberOfRows() const;
    QString rowName(int row) const;
    static QString helpText();

    // --- fields ---
    QTableWidget* table = nullptr;
    QProgressBar* activityIndicator = nullptr;
    QPushButton* dropBoxButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* importAllButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* dismissButton = nullptr;
    int selectedFile = 0;
    std::shared_ptr<platform::MetadataQuery> myQuery;
    std::vector<QUrl> dirURLs;
    QStringList dirFileNames;
    SaveRecallImportDelegate* delegate = nullptr;  // not owned
    QPointer<platform::ViewController> helpPage;

private:
    void reloadTable();
    void removeObservers();
    void runImport(int index);
    platform::ObserverSet observers_;
    platform::NotificationCenter::Token queryObserver_ = 0;
};

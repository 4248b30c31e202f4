#pragma once
// The one save/recall screen of the measurement modules, which also carries the data-file type
// service (folders, tokens and names of the types). A module sets it up with its type and
// itself as delegate; the screen settles the name, lists the records of the type, asks the
// module to write or read its files, and handles a record's companions: note, photo, position,
// renames, deletes and the open-in menu.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QString>

#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/desktop/LocationManager.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PopoverController.h"
#include "platform/ui/ViewController.h"
#include "storage/documents/FileInformation.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/screens/SaveRecallListing.h"
#include "storage/screens/MyCLController.h"
#include "storage/screens/NotePadVCViewController.h"

class FileDetailHost;
class NotepadDocument;
class SaveRecallImportDelegate;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class SaveRecallListModel;
class QVBoxLayout;
namespace platform {
class MetadataQuery;
}

// 1 while a quick save or a scheduled automatic save is under way.
inline std::atomic<int32_t> quickSaveRunning{0};

class SaveRecallViewController;
// The one screen; made by the first caller that needs it and never released.
inline SaveRecallViewController* sharedSaveRecallController = nullptr;
// The type whose records the list showed last.
inline int32_t lastListedFileType = -1;

// What a module behind the screen does with its files.
class SaveRecallDelegate {
public:
    virtual ~SaveRecallDelegate() = default;
    // Writes the record under the shared screen's currentFileName (fileName is always empty).
    virtual void writeGraphToFileWithLocation(const std::optional<platform::Location>& location,
                                              const QString& fileName) = 0;
    // Reads the record of currentFileName back and shows it.
    virtual void readGraphFromFile(const QString& file) = 0;
    // The stored position of currentFileName's header; 0 for none.
    virtual void readGraphHeaderFromFileGotLocation(double* latitude, double* longitude) = 0;
    virtual void setFilename(const QString& name) = 0;
    virtual void saveGraphToPhotoRollWithName2(const QString& path) = 0;
    // Optional operations: answered by returning true from the responds… check.
    virtual bool respondsToClearSavedGraph() const { return false; }
    virtual void clearSavedGraph() {}
    virtual bool respondsToDeleteOtherFiles() const { return false; }
    virtual void deleteOtherFiles() {}
};

// The test schedule behind a scheduled automatic save: the schedule's name (none when it has
// none), its sequence number and whether a picture is saved with each record.
struct ScheduledSaveInfo {
    QString filename;
    int32_t sequenceNumber = 0;
    bool shouldSavePNGFiles = false;
};

class SaveRecallViewController : public platform::ViewController,
                                 public NotePadVCViewControllerDelegate,
                                 public MyCLControllerDelegate,
                                 public platform::PopoverDelegate {
    Q_OBJECT
public:
    // --- the data-file type service ----------------------------------------------------------
    static QString folderForType(SaveRecallFileType type) { return SaveRecallFileTypeTable::folderForType(type); }
    static QString tokenForType(SaveRecallFileType type) { return SaveRecallFileTypeTable::tokenForType(type); }
    static QString fileTypeNameForFileType(SaveRecallFileType type) {
        return SaveRecallFileTypeTable::fileTypeNameForFileType(type);
    }
    static QString oldFileNameForType(SaveRecallFileType type) {
        return SaveRecallFileTypeTable::oldFileNameForType(type);
    }
    static QString oldFileHeaderNameForType(SaveRecallFileType type) {
        return SaveRecallFileTypeTable::oldFileHeaderNameForType(type);
    }
    static QString docFolderForCurrentType() { return SaveRecallFileTypeTable::docFolderForCurrentType(); }
    static QString compressionModeString(int mode) { return SaveRecallFileTypeTable::compressionModeString(mode); }
    // Documents/public/<folder of type>; also kept as localDocRoot. Main thread.
    static QString pathForType(SaveRecallFileType type);
    static QString localDocRoot();
    // The private folder <folder> and then the public folder public/<folder>; nothing for a
    // type without a folder.
    static void createFoldersIfNeeded(SaveRecallFileType type);
    static void createDocFoldersIfNeeded();
    // Stores n as the naming counter of every type 0..31; currentFileType is put back.
    static void setAllSequenceNumbers(int32_t n);

    // The shared screen, made on first use.
    static SaveRecallViewController* shared();
    // The shared screen set up for a module, about to be shown. When it is made here, its local
    // listing starts before its widgets are built, so that the folder is read while they are;
    // the screen's appearance then takes that listing.
    static SaveRecallViewController* sharedToShow(SaveRecallFileType type, SaveRecallDelegate* delegate);

    explicit SaveRecallViewController(QWidget* parent = nullptr);
    ~SaveRecallViewController() override;

private:
    struct WithoutViews {};
    SaveRecallViewController(WithoutViews, QWidget* parent);

public:
    // --- set-up by a module ----------------------------------------------------------------
    void setupSaveRecall(SaveRecallFileType type, SaveRecallDelegate* delegate);
    void setupSaveRecallFileOpenDisabled(SaveRecallFileType type, SaveRecallDelegate* delegate);
    void setupSaveRecallCommon(SaveRecallFileType type, SaveRecallDelegate* delegate);
    void setImportButtonHidden(bool hidden);
    void setCalculating(bool on);
    const FileInformation* getFileInfoForIndex(int index) const;
    void refreshDirContents();
    int loadPickerFiles();
    int loadPickerFilesForExt(const QString& ext);

    // --- life cycle ---------------------------------------------------------------------------
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // --- actions ------------------------------------------------------------------------------
    void saveGraphDoneButtonPressed();
    void doSaveImage() { saveGraphDoneButtonPressed(); }
    // sender: a control (true) asks before overwriting; a store again after a question has none.
    void doStoreGraph(bool sender);
    void doRecallGraph();
    void clearGraphButtonPressed();
    void recallToLivePlot();
    void showSubmenu();
    void loadInfoView();
    void importButtonPressed();
    // Runs the import the import screen asks for (the import screen closes first).
    void importFile(int index);
    void showFilesApp();
    void tableDidSelectRow(int row);
    void accessoryButtonTappedForRow(int row);

    // --- the list -------------------------------------------------------------------------------
    // Lists the records now. The screen's own opening, the store's notices and a new order list
    // on the listing worker instead (a folder may hold tens of thousands of records), the list
    // indicator shown meanwhile; a closed screen or a newer listing ends one under way.
    void loadList();
    void loadListInBackground();
    bool isListing() const { return listing_.running(); }
    // The list shows the first rows of its order while the listing orders the rest.
    bool showsFirstRows() const { return firstRowsStamp_ != 0 && firstRowsStamp_ == listStamp_; }
    void processLoadedList();
    // Shows rows in the list's order, the selection kept on its record.
    void showList(std::vector<FileInformation> rows);
    void queryHit();
    // Shows fileInfoArray and the selection: the model is told of a new list, or of the two
    // rows a moved selection touches.
    void reloadTable();
    void reselectStoredFile();
    // The base name of the selected record; empty when none is selected.
    QString selectedRecordName() const;
    // Selects the listed record of that base name, or none when it is not listed.
    void selectRecordNamed(const QString& name);
    void sortList();
    QString sectionTitle() const;

    // --- names -----------------------------------------------------------------------------------
    void setTheCurrentFileName(const QString& name) { currentFileName = name; }
    QString getTheCurrentFileName() const { return currentFileName; }
    QString baseFilename() const { return currentFileName; }
    void selectedFileChanged(const QString& name);
    bool currentFilenameOK() const { return !currentFileName.isEmpty(); }
    void suggestedCurrentFilename(const QString& name);
    void newFile();
    void copyFileName();
    static QString sanitizeFileNameString(const QString& name);
    void handleNewFileName(const QString& name, bool showAlert);
    void loadAutoSaveName();
    void autoFile() { createAutoSaveNameWithAlert(true); }
    void createAutoSaveNameWithAlert(bool showAlert);
    void autoFileSave();
    void schedulerAutosave();
    void schedulerAutosave(const std::optional<ScheduledSaveInfo>& schedule);
    void showeAutofileSettingsVC();
    // The schedule a scheduled save reads (none until test schedules exist).
    using ScheduleSource = std::function<std::optional<ScheduledSaveInfo>()>;
    static void setScheduleSource(ScheduleSource source);

    // --- paths of a record's members ------------------------------------------------------------
    QString getGraphFilePathFromFile(const QString& name, bool mayBeNew) const;
    QString getGraphNSDataFilePathFromFile(const QString& name, bool mayBeNew) const;
    QString getGraphHeaderFilePathFromFile(const QString& name, bool mayBeNew) const;
    QString getImageIconFilePathFromFile(const QString& name, bool mayBeNew) const;
    QString getCsvFilePathWithName(const QString& name, bool mayBeNew) const;
    QString getImageFilePathWithName(const QString& name, bool mayBeNew) const;
    QString getNotepadFilePathWithName(const QString& name, bool mayBeNew) const;
    QString getVideoFilePathFromFile(const QString& name, bool mayBeNew) const;
    QString getAudioFilePathFromFile(const QString& name, bool mayBeNew, const QString& ext);
    QString audioFileNameForType(AudioFileFormat format, const QString& name, bool mayBeNew);
    void audioFileURLForType(AudioFileFormat format, const QString& name, bool mayBeNew);
    QString getCSVFileNameUniversalWithName(const QString& name) const;
    // Whether a record of that base name is stored in the active place (header or graph file).
    bool recordExists(const QString& name) const;
    // base, or the first of base-2, base-3, … that names no stored record: a derived name never
    // replaces an earlier save.
    QString freeRecordName(const QString& base) const;

    // --- group operations -------------------------------------------------------------------------
    void doDeleteGraph();
    void deleteStoredFiles();
    void deleteAllFiles();
    void doDeleteAllFile();
    void setRenameModeOn(bool on);
    void promptForFilename();
    void renameFileToNewName(const QString& name);

    // --- note, photo, position, open-in ------------------------------------------------------------
    void showNote();
    void completNotepadEdit();
    void notePadViewControllerDidFinishWithText(const QString& text) override;
    void startCameraPickerFromViewController();
    void doCompleteImagePicker(const QImage& image);
    // The upright picture as the photo (public N.png) and its 64 × 64 icon (private N.png).
    static bool writePhotoAndIcon(const QImage& upright, const QString& photoPath, const QString& iconPath,
                                  QString* error = nullptr);
    void showImage();
    void gpsButtonPressed() { beginLocationController(); }
    void beginLocationController();
    void stopLocationUpdates();
    void clearLocationFields();
    void setLocationFieldsFromLocation(double latitude, double longitude);
    void newError(const platform::LocationError& error) override;
    bool respondsToNewCLLocationUpdate() const override { return true; }
    void newCLLocationUpdate(const platform::Location& location) override;
    void clickOpen();
    // The file the open-in menu offers for currentFileName; none when there is none.
    QString fileToOpen();

    // A list chooser in a popover for a module (none asks for it yet): content titled, in a
    // navigation container, 280 points wide and rows × cellHt + 48 high, pointing at button.
    // buildPopoverWithButton:rows:cellHt:popover:title:
    void buildPopoverWithButton(QWidget* button, int rows, float cellHt, platform::ViewController* content,
                                const QString& title);
    // Closes the popover, animated; also on "DismissThePopover" (a chooser's row was chosen)
    // while it is open.
    void dismissThePopover();
    bool popoverControllerShouldDismissPopover(platform::PopoverController*) override { return true; }
    void popoverControllerDidDismissPopover(platform::PopoverController* popover) override;
    platform::PopoverController* popoverController() const { return listPopover_; }

    // Forgets the module context (tests: each test starts as a fresh program would).
    void resetForTesting();

    // --- state ----------------------------------------------------------------------------------------
    SaveRecallDelegate* delegate = nullptr;  // not owned
    QString currentFileName;
    QString suggestedFilename;
    QString defFileName;
    int32_t autofileType = 0;
    int32_t sortType = 0;
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;
    uint32_t selectedFile = kNoRow;
    std::vector<FileInformation> fileInfoArray;
    int32_t beforeStoreFiles = 0;
    int32_t loadRunning = 0;
    bool clearGraphOption = false;
    bool recallToLiveOption = false;
    bool recallToLiveActive = false;
    bool renameMode = false;
    bool timedAutoSaveSupported = false;
    bool timedAutoSaveEnabled = false;
    int32_t timedAutoSaveInterval = 0;
    int32_t disableFileOpen = 0;
    bool isEditingText = false;
    std::shared_ptr<platform::MetadataQuery> myQuery;
    QString detailText;
    // What a store will hold, as the module tells it (shown above the list; none when empty).
    QString storeText;
    void setStoreText(const QString& text);
    QString calculatingText;
    QString schedFilename;
    QString audioFilePath;
    QString audioFileURL;
    QString notepadText;  // null: absent
    std::shared_ptr<NotepadDocument> notepadDocument;
    std::optional<platform::Location> currentLocation;
    std::unique_ptr<MyCLController> locationController;
    QString openInPath;  // the file the open-in menu was last shown for

    // --- views ------------------------------------------------------------------------------------------
    QLabel* navTitle = nullptr;
    QPushButton* doneButton = nullptr;
    QLineEdit* descriptionField = nullptr;
    QLabel* sectionLabel = nullptr;
    QTableView* table = nullptr;
    SaveRecallListModel* listModel = nullptr;  // the rows of fileInfoArray for the table
    QPushButton* recallBarButton = nullptr;
    QPushButton* recallGraphOneButton = nullptr;
    QPushButton* newFileButton = nullptr;
    QPushButton* autoFileButton = nullptr;
    QPushButton* storeButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QPushButton* deleteAllButton = nullptr;
    QPushButton* importButton = nullptr;
    QPushButton* noteButton = nullptr;
    QPushButton* cameraButton = nullptr;
    QPushButton* locationButton = nullptr;
    QPushButton* infoButton = nullptr;
    QPushButton* submenuButton = nullptr;
    QPushButton* savePhotoGraphButton = nullptr;
    QPushButton* documentPreviewItem = nullptr;
    QWidget* toolbar = nullptr;
    QWidget* nameRow = nullptr;
    QLabel* storeTextLabel = nullptr;
    QLabel* imageView = nullptr;
    QLabel* latitudeLabel = nullptr;
    QLabel* longitudeLabel = nullptr;
    QLabel* linkedToDropBox = nullptr;
    QWidget* busyView = nullptr;
    QLabel* savingFilesLabel = nullptr;
    QLabel* calculatingLabel = nullptr;
    QProgressBar* listIndicator = nullptr;
    QProgressBar* saveIndicator = nullptr;
    QProgressBar* imageIndicator = nullptr;
    QProgressBar* locationIndicator = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void setKeyboardShown(bool shown);

private:
    QPointer<platform::PopoverController> listPopover_;
    platform::ObserverSet listPopoverObservers_;  // "DismissThePopover" while it is open
    void buildViews();
    void buildTopBar(QVBoxLayout* v);
    void buildNameRow(QVBoxLayout* v);
    QVBoxLayout* buildListColumn(QWidget* middle);
    QVBoxLayout* buildSideColumn(QWidget* middle);
    void buildToolbar(QVBoxLayout* v);
    void buildBusyView();
    void connectControls();
    void showBusy(bool calculating);
    void hideBusy();
    void applyOpenMode();
    void finishRecall();
    void openICloudRecall(const FileInformation& entry);
    void openNoteDocument(const QString& url);
    void deleteMember(const QString& path);
    // Presents a screen made for one showing; the one shown before goes once it is closed.
    void presentChild(platform::ViewController* vc);
    QPointer<platform::ViewController> lastChild_;
    QString listKey() const;
    platform::ObserverSet observers_;
    platform::RepeatingTimer calculatingTimer_;
    std::shared_ptr<platform::Alert> lastAlert_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    void endListing();
    // Starts the local listing on the worker; the list's indicator is the caller's.
    void startListing();
    bool appearanceListing_ = false;  // a listing started for the coming appearance, under way or in
    void listingArrived(const QString& key, SaveRecallListing::Result listed);
    void firstRowsArrived(std::vector<FileInformation> rows);
    int firstRowsStamp_ = 0;  // listStamp_ of the rows in view of the listing under way
    SaveRecallListing listing_;
    // What the model was last told: a list of another length, another date format or a list
    // replaced since (listStamp_) is a new list for it.
    size_t shownSize_ = 0;
    bool shownIsoDates_ = false;
    int listStamp_ = 0, shownStamp_ = 0;
    QString wantedSelection_;  // a record selected while the listing was under way
    std::unique_ptr<FileDetailHost> detailHost_;
    std::unique_ptr<SaveRecallImportDelegate> importDelegate_;
};

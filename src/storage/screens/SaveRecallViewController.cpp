/*
 * Runs the save/recall screen: it lists the stored records of the current file type, keeps one of
 * them or a typed name as the current file, and stores, recalls, renames, deletes, annotates or
 * hands on that record. The screen settles names and paths, while its delegate writes and reads
 * the graph itself. Local rows come from a worker through startListing and listingArrived,
 * container rows through loadList and processLoadedList. Both ways end in reloadTable, which
 * brings the model, the Recall buttons and currentFileName into line with selectedFile. Timers and
 * document completions check a QPointer to the screen first.
 */
#include "storage/screens/SaveRecallViewController.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QAbstractItemDelegate>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "core/ui/Colors.h"
#include "platform/ui/Appearance.h"
#include "core/ui/NavController.h"
#include "platform/files/DataFolder.h"
#include "platform/files/FileNotice.h"
#include "platform/files/ImageFile.h"
#include "platform/Defaults.h"
#include "platform/ui/ImagePicker.h"
#include "platform/ui/ListedRowsModel.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/files/MetadataQuery.h"
#include "platform/ui/ShareSheet.h"
#include "platform/files/UbiquityContainer.h"
#include "platform/WallClock.h"
#include "storage/documents/ArrayFileDoc.h"
#include "storage/documents/DataFileDoc.h"
#include "storage/documents/NotepadDocument.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/AutofileSetup.h"
#include "storage/screens/FileDetailVCViewController.h"
#include "storage/screens/FileViewController.h"
#include "storage/screens/SaveRecallListModel.h"
#include "storage/screens/SaveRecallImportVC.h"
#include "storage/StorageSettingKeys.h"
#include "core/ui/ScreenParts.h"
#include "platform/FileNames.h"

using platform::localized;
using platform::logf;

namespace {

// Holds the public folder that pathForType worked out last, for localDocRoot to give back. It is
// null until pathForType has been called once.
QString& docRoot() {
    static QString root;
    return root;
}

// Built on first use, so a source can be set during start-up whatever the order of static objects.
// It stays empty until setScheduleSource is called, and schedulerAutosave allows for that.
SaveRecallViewController::ScheduleSource& scheduleSource() {
    static SaveRecallViewController::ScheduleSource source;
    return source;
}

// The mode is read afresh at each call, so a step put off by a timer or an alert goes by the mode
// in force when it runs, not by the one in force when it was asked for.
bool iCloudMode() { return iCloudStorageMode.load() != 0; }

using FileNames::baseNameView;  // without a copy: what a search over the list compares
using FileNames::extensionOf;
using FileNames::withoutExtension;

// <path less its extension>.<ext>
QString siblingURL(const QString& path, const QString& ext) {
    // The extension comes without its dot: /a/run.hdr with dat gives /a/run.dat. Only the text of
    // the path is worked on, so the file need not exist.
    const QFileInfo info(path);
    return info.path() + "/" + withoutExtension(info.fileName()) + "." + ext;
}

void okAlert(const QString& title, const QString& message) {
    auto alert = platform::Alert::make(title, message);
    alert->addAction(localized("OK"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

// A note, a photo or a file handed on belongs to the current file: without one the user is told.
bool haveCurrentFileFor(bool ok, const QString& what) {
    // The answer is ok itself, so a caller can test and tell the user in one condition. The text
    // in what ends the sentence, as in "before adding a note."
    if (!ok)
        okAlert("No File Chosen",
                QStringLiteral("Select a stored file in the list or enter a file name before %1.").arg(what));
    return ok;
}

QProgressBar* makeIndicator(QWidget* parent) {
    auto* bar = screenparts::makeBusyIndicator(parent);
    // A hidden bar takes no room in its layout, so this height limits how far the widgets below it
    // shift when it is shown.
    bar->setMaximumHeight(6);
    return bar;
}

// Starting and stopping are plain show and hide with no count kept. The list's bar is shared by
// listing, recall, rename, delete and calculation, and one stop ends it however many starts came
// before.
void startIndicator(QProgressBar* bar) { bar->show(); }
void stopIndicator(QProgressBar* bar) { bar->hide(); }

}  // namespace

// What the detail and import screens ask of this screen.
namespace {

// Lets the detail screen ask for paths, the detail text and the position without knowing the whole
// save/recall screen. The bare pointer holds because the screen itself owns this object in
// detailHost_.
class DetailHost : public FileDetailHost {
public:
    explicit DetailHost(SaveRecallViewController* sr) : sr_(sr) {}
    QString detailText() const override { return sr_->detailText; }
    QString getNotepadFilePathWithName(const QString& name, bool mayBeNew) override {
        return sr_->getNotepadFilePathWithName(name, mayBeNew);
    }
    QString getImageFilePathWithName(const QString& name, bool mayBeNew) override {
        return sr_->getImageFilePathWithName(name, mayBeNew);
    }
    // Both outputs are zeroed first, so without a delegate the caller reads 0 and 0, which
    // setLocationFieldsFromLocation treats as no position.
    void readGraphHeaderFromFileGotLocation(double* latitude, double* longitude) override {
        *latitude = *longitude = 0.0;
        // In the container the detail screen asks once it has opened the record's header,
        // which the module then reads from the recall cache.
        if (sr_->delegate) {
            // The delegate fills doubles, which are then rounded to float precision, about seven
            // significant digits. That is the width accessoryButtonTappedForRow gives the detail
            // screen's own fields, so both ways of asking show the same position.
            double lat = 0.0, lon = 0.0;
            sr_->delegate->readGraphHeaderFromFileGotLocation(&lat, &lon);
            *latitude = double(float(lat));
            *longitude = double(float(lon));
        }
    }

private:
    SaveRecallViewController* sr_;
};

// Passes the index chosen on the import screen to importFile, which closes that screen, imports
// and lists again. The save/recall screen owns it in importDelegate_, so the pointer back stays
// good while it is used.
class ImportHost : public SaveRecallImportDelegate {
public:
    explicit ImportHost(SaveRecallViewController* sr) : sr_(sr) {}
    void importFile(int index) override { sr_->importFile(index); }

private:
    SaveRecallViewController* sr_;
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The data-file type service

QString SaveRecallViewController::pathForType(SaveRecallFileType type) {
    // Stores the path as well as returning it, so localDocRoot gives the folder of the type asked
    // about last, whoever asked; a local rename asks too. The folder is not created here.
    docRoot() = platform::documentsDir() + "/public/" + folderForType(type);
    return docRoot();
}

QString SaveRecallViewController::localDocRoot() { return docRoot(); }

void SaveRecallViewController::createFoldersIfNeeded(SaveRecallFileType type) {
    const QString folder = folderForType(type);
    if (folder.isEmpty()) return;  // would name the document folder itself
    // Each type has two folders: one straight under the document folder for the record's own
    // files, and one under public/ for its text, pictures, sound and notes. A rename has to cover
    // both.
    GeneratorPanel::createDocumentsDir(folder);
    GeneratorPanel::createDocumentsDir("public/" + folder);
}

void SaveRecallViewController::createDocFoldersIfNeeded() { createFoldersIfNeeded(currentFileType.load()); }

// currentFileType is set to each type from 0 to 31 in turn, so that whatever saveSequenceNumber
// calls sees the type its token belongs to. Nothing may leave the method between the first store
// and the last, or the current type would stay at a passing value.
void SaveRecallViewController::setAllSequenceNumbers(int32_t n) {
    const SaveRecallFileType saved = currentFileType.load();
    for (SaveRecallFileType type = 0; type <= 31; ++type) {
        currentFileType.store(type);
        AutofileSetup::saveSequenceNumber(n, tokenForType(type));
    }
    currentFileType.store(saved);
}

// ---------------------------------------------------------------------------------------
// The instance

SaveRecallViewController* SaveRecallViewController::shared() {
    // Made on first use without a parent. The destructor sets the pointer back to null, so a call
    // after the screen has been deleted makes a new one.
    if (!sharedSaveRecallController) {
        auto* vc = new SaveRecallViewController;
        vc->hide();
        sharedSaveRecallController = vc;
    }
    return sharedSaveRecallController;
}

SaveRecallViewController* SaveRecallViewController::sharedToShow(SaveRecallFileType type, SaveRecallDelegate* d) {
    if (sharedSaveRecallController) {
        // A screen that exists already is only given its type and delegate here; its listing
        // starts in viewWillAppear.
        sharedSaveRecallController->setupSaveRecall(type, d);
        return sharedSaveRecallController;
    }
    // The first opening is done in steps to save time: the type is set, the worker starts reading
    // that type's folder, and the widgets are built meanwhile. The type has to come before the
    // listing, which takes its folder from it. The listing's callbacks touch widgets, but they run
    // on the main thread and so cannot come in before buildViews has returned to the event loop.
    auto* vc = new SaveRecallViewController(WithoutViews{}, nullptr);
    sharedSaveRecallController = vc;
    vc->setupSaveRecall(type, d);
    if (!iCloudMode()) {
        vc->sortType = int32_t(platform::Defaults::standard().integerForKey("fileSortType"));
        vc->startListing();
        // Tells viewWillAppear that this listing already serves the coming appearance, so that it
        // does not drop it and read the folder a second time.
        vc->appearanceListing_ = true;
    }
    vc->buildViews();
    vc->hide();
    return vc;
}

SaveRecallViewController::SaveRecallViewController(QWidget* parent) : SaveRecallViewController(WithoutViews{}, parent) {
    buildViews();
}

// Makes no widgets. Until buildViews has run, only set-up and startListing may be called, since
// most other methods use the widgets without testing for them.
SaveRecallViewController::SaveRecallViewController(WithoutViews, QWidget* parent) : platform::ViewController(parent) {
    if (sharedSaveRecallController) logf("saverecallvc not nil");
    auto& d = platform::Defaults::standard();
    autofileType = int32_t(d.integerForKey(storagekeys::kAutofileType));
    sortType = int32_t(d.integerForKey("fileSortType"));
    loadAutoSaveName();
}

SaveRecallViewController::~SaveRecallViewController() {
    // The listing goes first, because its callbacks hold a plain pointer to this screen and must
    // not run once it is gone.
    endListing();
    // Only the shared screen clears the shared pointer; another instance being deleted leaves it
    // alone.
    if (sharedSaveRecallController == this) sharedSaveRecallController = nullptr;
    // The controller is a member and is destroyed only after this body, so it is cut off here from
    // reporting to a screen that is half gone.
    if (locationController) locationController->delegate = nullptr;
}

void SaveRecallViewController::resetForTesting() {
    endListing();
    delegate = nullptr;
    setStoreText(QString());
    // Null and empty differ for this name. doRecallGraph and getters such as
    // getGraphFilePathFromFile refuse a null one, while an empty one counts as set and passes
    // their test.
    currentFileName = QString();
    suggestedFilename = QString();
    selectedFile = kNoRow;
    // listStamp_ need not move here: the changed size alone makes reloadTable reset the model, and
    // a list that was empty already needs no reset.
    fileInfoArray.clear();
    beforeStoreFiles = 0;
    loadRunning = 0;
    recallToLiveOption = recallToLiveActive = renameMode = false;
    timedAutoSaveSupported = timedAutoSaveEnabled = false;
    timedAutoSaveInterval = 0;
    disableFileOpen = 0;
    notepadText = QString();
    notepadDocument.reset();
    currentLocation.reset();
    openInPath.clear();
    quickSaveRunning = 0;
    // Types count from 0, so -1 makes the next viewWillAppear treat the current type as a new one
    // and start from an empty list.
    lastListedFileType = -1;
    auto& d = platform::Defaults::standard();
    autofileType = int32_t(d.integerForKey(storagekeys::kAutofileType));
    sortType = int32_t(d.integerForKey("fileSortType"));
    loadAutoSaveName();
    reloadTable();
}

// connectControls comes last because it connects widgets that the builders before it have made.
// The busy cover is kept out of the layout, so that it can lie over the other widgets instead of
// taking a place among them.
void SaveRecallViewController::buildViews() {
    setTitle(localized("SaveRecall"));
    auto* v = new QVBoxLayout(this);
    buildTopBar(v);
    buildNameRow(v);
    auto* middle = new QWidget(this);
    auto* m = new QHBoxLayout(middle);
    m->addLayout(buildListColumn(middle), 1);
    m->addLayout(buildSideColumn(middle));
    v->addWidget(middle, 1);
    buildToolbar(v);
    buildBusyView();
    connectControls();
}

// Info and Menu, the title, Done.
void SaveRecallViewController::buildTopBar(QVBoxLayout* v) {
    auto* bar = new QWidget(this);
    navTitle = new QLabel(bar);
    navTitle->setAlignment(Qt::AlignCenter);
    navTitle->setObjectName("navTitle");
    const auto top = screenparts::makeTopBar(bar, localized("Info"), navTitle, localized("Done"));
    bar->setLayout(top.layout);
    infoButton = top.left;
    doneButton = top.right;
    doneButton->setObjectName("doneButton");
    submenuButton = new QPushButton(localized("Menu"), bar);
    submenuButton->setObjectName("submenuButton");
    top.layout->insertWidget(1, submenuButton);
    // Menu is made after Done, and the Tab key follows the order of creation. Without this line it
    // would be reached after Done, against its place in the bar.
    QWidget::setTabOrder(submenuButton, doneButton);
    v->addWidget(bar);
}

// The name to store under, New and Auto Name, and the line saying what Store will keep.
void SaveRecallViewController::buildNameRow(QVBoxLayout* v) {
    nameRow = new QWidget(this);
    auto* n = new QHBoxLayout(nameRow);
    auto* nameLabel = new QLabel(localized("File Name:"), nameRow);
    descriptionField = new QLineEdit(nameRow);
    descriptionField->setObjectName("descriptionField");
    descriptionField->setClearButtonEnabled(true);
    descriptionField->setPlaceholderText(localized("type a name and press Return"));
    // The filter is how the screen learns of the field's focus. eventFilter sets isEditingText
    // there, and without that flag editingFinished would hand over no name.
    descriptionField->installEventFilter(this);
    newFileButton = new QPushButton(localized("New"), nameRow);
    autoFileButton = new QPushButton(localized("Auto Name"), nameRow);
    autoFileButton->setObjectName("autoFileButton");
    n->addWidget(nameLabel);
    n->addWidget(descriptionField, 1);
    n->addWidget(newFileButton);
    n->addWidget(autoFileButton);
    v->addWidget(nameRow);
    storeTextLabel = new QLabel(this);
    storeTextLabel->setObjectName("storeTextLabel");
    // Left to itself a label guesses from the text whether it is rich text; this shows any markup
    // characters in it as they are.
    storeTextLabel->setTextFormat(Qt::PlainText);
    v->addWidget(storeTextLabel);
    // A text set before the label existed was only kept. Setting it again puts it on the label, or
    // hides the label if the text is empty.
    setStoreText(storeText);
}

// The section's heading, its busy bar and the stored records, two lines a row.
QVBoxLayout* SaveRecallViewController::buildListColumn(QWidget* middle) {
    auto* listColumn = new QVBoxLayout;
    sectionLabel = new QLabel(middle);
    listIndicator = makeIndicator(middle);
    // The model reads fileInfoArray in place and keeps no rows of its own. The array may be
    // refilled freely, but the model must be told of each change by reset() or grow() before the
    // view can be relied on.
    listModel = new SaveRecallListModel(&fileInfoArray, this);
    table = new QTableView(middle);
    table->setObjectName("table");
    table->setModel(listModel);
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Every Details cell holds the same word: its column is sized from that word, not measured
    // over the rows of a long list.
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    table->verticalHeader()->hide();
    // Every row holds two lines (name, date): one fixed height, so that a long list is laid out
    // without asking for each row.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Two lines of text and 10 pixels of space: with a line spacing of 16 a row is 42 pixels high.
    table->verticalHeader()->setDefaultSectionSize(2 * table->fontMetrics().lineSpacing() + 10);
    // The view's own selection is off because selectedFile is the selection, and the model paints
    // that row yellow. Two selections could drift apart.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    listColumn->addWidget(sectionLabel);
    listColumn->addWidget(listIndicator);
    listColumn->addWidget(table, 1);
    return listColumn;
}

// Store and Recall, the picture and position of the chosen record with their busy bars.
QVBoxLayout* SaveRecallViewController::buildSideColumn(QWidget* middle) {
    auto* side = new QVBoxLayout;
    // There are two Recall buttons with the same action. applyOpenMode shows recallGraphOneButton
    // when the screen is only a chooser, and recallBarButton otherwise.
    recallBarButton = new QPushButton(localized("Recall"), middle);
    recallBarButton->setObjectName("recallBarButton");
    recallGraphOneButton = new QPushButton(localized("Recall"), middle);
    recallGraphOneButton->setObjectName("recallGraphOneButton");
    storeButton = new QPushButton(localized("Store"), middle);
    storeButton->setObjectName("storeButton");
    saveIndicator = makeIndicator(middle);
    imageView = new QLabel(middle);
    // The same 64 by 64 as the icons writePhotoAndIcon makes, which showImage sets without
    // scaling.
    imageView->setFixedSize(64, 64);
    imageView->setFrameShape(QFrame::Box);
    imageView->setAlignment(Qt::AlignCenter);
    imageIndicator = makeIndicator(middle);
    latitudeLabel = new QLabel(middle);
    latitudeLabel->setObjectName("latitudeLabel");
    longitudeLabel = new QLabel(middle);
    longitudeLabel->setObjectName("longitudeLabel");
    locationIndicator = makeIndicator(middle);
    linkedToDropBox = new QLabel(middle);
    linkedToDropBox->hide();
    side->addWidget(storeButton);
    side->addWidget(saveIndicator);
    side->addWidget(recallBarButton);
    side->addWidget(recallGraphOneButton);
    side->addSpacing(12);
    side->addWidget(imageView, 0, Qt::AlignHCenter);
    side->addWidget(imageIndicator);
    side->addWidget(latitudeLabel);
    side->addWidget(longitudeLabel);
    side->addWidget(locationIndicator);
    side->addWidget(linkedToDropBox);
    side->addStretch(1);
    return side;
}

// The record actions along the bottom.
void SaveRecallViewController::buildToolbar(QVBoxLayout* v) {
    toolbar = new QWidget(this);
    auto* t = new QHBoxLayout(toolbar);
    deleteButton = new QPushButton(localized("Delete"), toolbar);
    deleteAllButton = new QPushButton(localized("Delete All"), toolbar);
    importButton = new QPushButton(localized("Import"), toolbar);
    importButton->setObjectName("importButton");
    noteButton = new QPushButton(localized("Note"), toolbar);
    noteButton->setObjectName("noteButton");
    cameraButton = new QPushButton(localized("Photo"), toolbar);
    cameraButton->setObjectName("cameraButton");
    locationButton = new QPushButton(localized("Location"), toolbar);
    locationButton->setToolTip(localized("The position comes from the fixedLocation setting (latitude,longitude)"));
    documentPreviewItem = new QPushButton(localized("Open In..."), toolbar);
    documentPreviewItem->setObjectName("documentPreviewItem");
    savePhotoGraphButton = new QPushButton(localized("Save Image"), toolbar);
    for (QPushButton* b : {deleteButton, deleteAllButton, importButton, noteButton, cameraButton, locationButton,
                           documentPreviewItem, savePhotoGraphButton})
        t->addWidget(b);
    v->addWidget(toolbar);
}

// The dimmed cover with its message while files are saved or a record is calculated.
void SaveRecallViewController::buildBusyView() {
    busyView = new QWidget(this);
    busyView->setObjectName("busyView");
    busyView->setAttribute(Qt::WA_StyledBackground, true);
    // Selecting by object name keeps the dimming off the labels inside the cover. An alpha of 115
    // out of 255 lets a little over half of the screen beneath show through.
    busyView->setStyleSheet("#busyView { background-color: rgba(0, 0, 0, 115); }");
    auto* b = new QVBoxLayout(busyView);
    savingFilesLabel = new QLabel(localized("Saving Files..."), busyView);
    savingFilesLabel->setStyleSheet("color: white; background: transparent; font-size: 20px;");
    savingFilesLabel->setAlignment(Qt::AlignCenter);
    calculatingLabel = new QLabel(busyView);
    calculatingLabel->setStyleSheet("color: white; background: transparent; font-size: 20px;");
    calculatingLabel->setAlignment(Qt::AlignCenter);
    calculatingLabel->hide();
    b->addStretch(1);
    b->addWidget(savingFilesLabel);
    b->addWidget(calculatingLabel);
    b->addStretch(1);
    busyView->hide();
}

void SaveRecallViewController::connectControls() {
    connect(doneButton, &QPushButton::clicked, this, [this] { saveGraphDoneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { loadInfoView(); });
    connect(submenuButton, &QPushButton::clicked, this, [this] { showSubmenu(); });
    connect(newFileButton, &QPushButton::clicked, this, [this] { newFile(); });
    connect(autoFileButton, &QPushButton::clicked, this, [this] { autoFile(); });
    connect(storeButton, &QPushButton::clicked, this, [this] { doStoreGraph(true); });
    connect(recallBarButton, &QPushButton::clicked, this, [this] { doRecallGraph(); });
    connect(recallGraphOneButton, &QPushButton::clicked, this, [this] { doRecallGraph(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { doDeleteGraph(); });
    connect(deleteAllButton, &QPushButton::clicked, this, [this] { deleteAllFiles(); });
    connect(importButton, &QPushButton::clicked, this, [this] { importButtonPressed(); });
    connect(noteButton, &QPushButton::clicked, this, [this] { showNote(); });
    connect(cameraButton, &QPushButton::clicked, this, [this] { startCameraPickerFromViewController(); });
    connect(locationButton, &QPushButton::clicked, this, [this] {
        gpsButtonPressed();
        // Asked for by the user and there is none to be had: say so rather than only log it.
        if (!platform::LocationManager::isAvailable())
            okAlert("Location Unavailable",
                    "This computer has no location service. To stamp a position on the files you save, set "
                    "fixedLocation (\"latitude,longitude\") in the settings file.");
    });
    connect(documentPreviewItem, &QPushButton::clicked, this, [this] { clickOpen(); });
    connect(savePhotoGraphButton, &QPushButton::clicked, this, [this] { doSaveImage(); });
    // The column decides what a click means: the record cell selects the record, and the Details
    // cell opens its detail screen.
    connect(table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() == SaveRecallListModel::kRecord) tableDidSelectRow(index.row());
        if (index.column() == SaveRecallListModel::kDetails) accessoryButtonTappedForRow(index.row());
    });
    // Activation, such as Return on the current cell, opens the details only. Selecting a record
    // is left to clicked.
    connect(table, &QTableView::activated, this, [this](const QModelIndex& index) {
        if (index.column() == SaveRecallListModel::kDetails) accessoryButtonTappedForRow(index.row());
    });
    connect(descriptionField, &QLineEdit::returnPressed, this, [this] {
        descriptionField->clearFocus();
        setKeyboardShown(false);
    });
    connect(descriptionField, &QLineEdit::editingFinished, this, [this] {
        // Ending an edit (Return or leaving the field) hands the typed name over once.
        if (!isEditingText) return;
        // Return can report the end of an edit twice, once through the focus dropped by the
        // returnPressed handler and once through the key itself. The flag falls before the name is
        // handed over, so a second report, or one caused by the alert taking the focus, finds
        // nothing to do.
        isEditingText = false;
        // The edit is over whatever focus events the window's scene hands on (inside it a
        // cleared focus sends the field no focus-out).
        setKeyboardShown(false);
        // With true the user is asked whether the typed name is for storing or for the screen's
        // title. The name is sanitized on the way.
        handleNewFileName(descriptionField->text(), true);
    });
    // textEdited is sent for the user's edits and not for setText or clear(), so the program's own
    // clearing of the field does not end up in newFile.
    connect(descriptionField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty() && !descriptionField->hasFocus()) newFile();  // the clear button
    });
}

bool SaveRecallViewController::eventFilter(QObject* watched, QEvent* e) {
    if (watched == descriptionField) {
        if (e->type() == QEvent::FocusIn) {
            // The flag is raised when the focus comes and is not lowered when it goes:
            // editingFinished needs to find it still set, and lowers it itself.
            isEditingText = true;
            setKeyboardShown(true);
        } else if (e->type() == QEvent::FocusOut) {
            setKeyboardShown(false);
        }
    }
    // The filter only watches. The event goes on to the base class, so the field still handles its
    // own focus.
    return platform::ViewController::eventFilter(watched, e);
}

void SaveRecallViewController::setKeyboardShown(bool shown) {
    // While the name is typed, Done and the camera wait.
    doneButton->setEnabled(!shown);
    cameraButton->setEnabled(!shown);
}

void SaveRecallViewController::resizeEvent(QResizeEvent* e) {
    platform::ViewController::resizeEvent(e);
    // The cover is in no layout, so it has to be fitted to the screen by hand at each change of
    // size.
    busyView->setGeometry(rect());
}

// ---------------------------------------------------------------------------------------
// Set-up

void SaveRecallViewController::setupSaveRecall(SaveRecallFileType type, SaveRecallDelegate* d) {
    // The screen is shared, so a chooser mode left by the module before has to be undone here.
    disableFileOpen = 0;
    setupSaveRecallCommon(type, d);
}

void SaveRecallViewController::setupSaveRecallFileOpenDisabled(SaveRecallFileType type, SaveRecallDelegate* d) {
    // The value 1 makes applyOpenMode hide naming, storing and the toolbar. It also makes
    // doRecallGraph go straight to the delegate in container mode, without opening the record's
    // documents first.
    disableFileOpen = 1;
    setupSaveRecallCommon(type, d);
}

void SaveRecallViewController::setStoreText(const QString& text) {
    storeText = text;
    // sharedToShow sets the screen up before its views are built, so the label may not exist yet.
    // buildNameRow then shows the text kept here.
    if (!storeTextLabel) return;
    storeTextLabel->setText(text);
    storeTextLabel->setVisible(!text.isEmpty());
}

void SaveRecallViewController::setupSaveRecallCommon(SaveRecallFileType type, SaveRecallDelegate* d) {
    delegate = d;
    // A new module tells its own, if any.
    setStoreText(QString());
    // For the same type the name, the selection and the options stay, so the screen opens again as
    // it was left. Only the delegate and the store text are new.
    if (type == currentFileType.load()) return;
    currentFileType = type;
    loadAutoSaveName();
    currentFileName = QString("");
    suggestedFilename = QString();
    // A change of type turns the module's options off. A module that supports them therefore has
    // to set them after its call of setupSaveRecall, not before.
    recallToLiveOption = false;
    timedAutoSaveSupported = false;
    timedAutoSaveEnabled = false;
    timedAutoSaveInterval = 0;
    createFoldersIfNeeded(type);
    // The new type's picker list is rebuilt by the screen's listing, off the main thread (a
    // folder can hold thousands of records); each reader of the list lists it again itself.
    DropBoxHelper::clearDbDirContents();
}

void SaveRecallViewController::setImportButtonHidden(bool hidden) { importButton->setVisible(!hidden); }

void SaveRecallViewController::setCalculating(bool on) {
    QPointer<SaveRecallViewController> self(this);
    // Widgets may be touched only on the main thread, so the change is handed over to it and a
    // calculation may call this from a thread of its own. The screen can be gone by the time it
    // runs, hence the QPointer.
    platform::runOnMain([self, on] {
        if (!self) return;
        if (on) {
            self->showBusy(true);
            self->calculatingText = localized("Calculating...");
            startIndicator(self->listIndicator);
            // A timer left by an earlier call is stopped first, so that only one is ever waiting
            // to set the text.
            self->calculatingTimer_.stop();
            // The text is read from calculatingText when the timer fires, so a change made to it
            // within the 0.3 s is the one shown. A calculation that ends sooner stops the timer
            // and its text is not set.
            self->calculatingTimer_.start(0.3, [self] {
                if (self) self->calculatingLabel->setText(self->calculatingText);
            });
        } else {
            self->hideBusy();
            self->calculatingLabel->hide();
            stopIndicator(self->listIndicator);
            self->calculatingTimer_.stop();
        }
    });
}

// The pointer leads into fileInfoArray and holds only until the rows next change, so a caller must
// not keep it. An index outside the list gives null.
const FileInformation* SaveRecallViewController::getFileInfoForIndex(int index) const {
    if (index < 0 || size_t(index) >= fileInfoArray.size()) return nullptr;
    return &fileInfoArray[size_t(index)];
}

void SaveRecallViewController::refreshDirContents() { DropBoxHelper::loadDirContents(2); }

int SaveRecallViewController::loadPickerFiles() {
    DropBoxHelper::loadDirContents(0);
    return DropBoxHelper::numDirFiles();
}

// The ending is ignored: the picker list is that of the current type whatever is asked for.
int SaveRecallViewController::loadPickerFilesForExt(const QString&) { return loadPickerFiles(); }

// ---------------------------------------------------------------------------------------
// Life cycle

void SaveRecallViewController::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    GeneratorPanel::fixSetupScreenAppearanceForiOS7(this);
    // This title stands until viewWillAppear, where applyOpenMode replaces it with one that fits
    // the mode.
    setTitle(QStringLiteral("%1 %2").arg(localized("SaveRecall"), fileTypeNameForFileType(currentFileType.load())));
    recallBarButton->setText(localized("Recall"));
    auto& d = platform::Defaults::standard();
    autofileType = int32_t(d.integerForKey(storagekeys::kAutofileType));
    sortType = int32_t(d.integerForKey("fileSortType"));
}

void SaveRecallViewController::applyOpenMode() {
    const QString typeName = fileTypeNameForFileType(currentFileType.load());
    // A chooser can only recall. What names, stores or changes records is hidden as a whole row or
    // toolbar, and one of the two Recall buttons stays.
    const bool chooser = disableFileOpen != 0;
    autoFileButton->setVisible(!chooser);
    nameRow->setVisible(!chooser);
    toolbar->setVisible(!chooser);
    recallGraphOneButton->setVisible(chooser);
    recallBarButton->setVisible(!chooser);
    storeButton->setVisible(!chooser);
    navTitle->setText(chooser ? QStringLiteral("Recall %1").arg(typeName)
                              : QStringLiteral("Save / Recall %1").arg(typeName));
    setTitle(navTitle->text());
}

void SaveRecallViewController::viewWillAppear(bool) {
    stopIndicator(imageIndicator);
    notepadText = QString();
    // Rows of another type must not be seen or picked while the new folder is being read, so they
    // are cleared first. For the same type the old rows and the selection stay up until the new
    // list replaces them.
    if (lastListedFileType != currentFileType.load()) {
        lastListedFileType = currentFileType.load();
        fileInfoArray.clear();
        selectedFile = kNoRow;
        reloadTable();
    }
    // A local folder's listing starts before the screen's image is read, before the screen is
    // laid out and drawn and before the screen it covers goes: the worker reads the folder
    // meanwhile.
    if (!iCloudMode()) {
        // Read before the listing starts, because the request carries the order and the worker
        // sorts by it.
        sortType = int32_t(platform::Defaults::standard().integerForKey("fileSortType"));
        // A listing started as the screen was made for this appearance is taken as it is.
        if (std::exchange(appearanceListing_, false)) {
            // The bar could not be started along with this listing, since sharedToShow starts the
            // worker before the widgets exist.
            if (listing_.running()) startIndicator(listIndicator);
        } else {
            loadListInBackground();
        }
    }
    doneButton->setEnabled(true);
    cameraButton->setEnabled(true);
    // kNoRow is no valid index, so this one comparison covers both an empty selection and a row
    // past the end of the list.
    recallBarButton->setEnabled(selectedFile < fileInfoArray.size());
    recallGraphOneButton->setEnabled(recallBarButton->isEnabled());
    applyOpenMode();
    showImage();
}

void SaveRecallViewController::viewDidAppear(bool) {
    // The appearance work: folders, the menu's options, the status label, the picker list.
    QPointer<SaveRecallViewController> self(this);
    platform::runOnMain([self] {
        if (!self) return;
        const SaveRecallFileType type = currentFileType.load();
        createFoldersIfNeeded(type);
        // These types get the Clear Recalled Graphs entry in the menu. The entry is only offered
        // by type; clearGraphButtonPressed still asks the delegate whether it can clear.
        static const SaveRecallFileType kClearable[] = {0, 1, 4, 5, 10, 13, 19, 25, 32};
        self->clearGraphOption = std::find(std::begin(kClearable), std::end(kClearable), type) != std::end(kClearable);
        if (DropBoxHelper::isLinked()) {
            self->linkedToDropBox->setText(DropBoxHelper::isOnline() ? "Dropbox Online" : "Dropbox Offline");
            self->linkedToDropBox->show();
        } else {
            self->linkedToDropBox->hide();
        }
        // Locally the picker list comes with the listing, off the main thread.
        if (iCloudMode()) DropBoxHelper::loadDirContents(2);
        const QColor bkg = (highContrastMode.load() ? Colors::lightBkgColor() : Colors::darkBkgColor()).toQColor();
        QPalette pal = self->palette();
        pal.setColor(QPalette::Window, bkg);
        self->setPalette(pal);
        // A child widget leaves the Window colour of its palette unpainted unless filling is
        // switched on.
        self->setAutoFillBackground(true);
        GeneratorPanel::fixSetupScreenAppearanceForiOS7(self);
    });

    beginLocationController();
    descriptionField->clear();
    // The date format may have been switched on another screen. reloadTable compares it with the
    // one last shown and renews the rows if it differs, even when the list is the same.
    reloadTable();
    if (iCloudMode()) loadListInBackground();  // a local listing started as the screen appeared

    if (iCloudMode()) {
        myQuery = DropBoxHelper::makeQuery(myQuery);
        if (myQuery) {
            observers_.add(
                platform::MetadataQuery::kDidUpdate, [this](const platform::Notification&) { queryHit(); },
                myQuery.get());
        }
    }
    // Lists are announced by key, and those of other folders are passed over. The key is worked
    // out when the notice arrives, so an answer for a type that has been left since is dropped
    // too.
    observers_.add(DropBoxHelper::kFileListReloaded, [this](const platform::Notification& n) {
        if (n.userInfo.value(DropBoxHelper::kListKey).toString() == listKey()) processLoadedList();
    });
    observers_.add(DropBoxHelper::kFileStoreModified,
                   [this](const platform::Notification&) { loadListInBackground(); });

    auto& d = platform::Defaults::standard();
    const long long shown = d.integerForKey("SaveRecallUpdatesShown");
    sortType = int32_t(d.integerForKey("fileSortType"));
    // Told once: on this desktop the container is a plain folder that nothing syncs by itself.
    if (shown < 1 && !iCloudMode()) {
        okAlert("Files in the iCloud Folder",
                "Data files can be kept in the iCloud folder in place of this computer's document folder. It is a "
                "plain folder: nothing copies it to other devices unless a sync program of your own keeps it. "
                "See Settings → General.");
        // The count moves only in local mode, so someone who begins with the container is still
        // told at the first local appearance.
        d.setInteger("SaveRecallUpdatesShown", shown + 1);
    }
    loadAutoSaveName();
    autofileType = int32_t(d.integerForKey(storagekeys::kAutofileType));
}

void SaveRecallViewController::viewWillDisappear(bool) {
    // Rows that have not arrived are given up with the listing. Those already shown stay in
    // fileInfoArray, and the next appearance reads the folder again.
    endListing();
    stopIndicator(listIndicator);
    descriptionField->clear();
    stopLocationUpdates();
    // The observers belong to one appearance. viewDidAppear adds them anew each time, so any left
    // here would answer every notice twice.
    observers_.clear();
}

// ---------------------------------------------------------------------------------------
// The list

QString SaveRecallViewController::listKey() const {
    // The folder, place and ending must be the same as in loadList's call of
    // LoadDirContentsForFolder, because the finished list is announced and fetched under this key.
    return DropBoxHelper::listKey(docFolderForCurrentType(), "internal", "dr");
}

void SaveRecallViewController::loadList() {
    endListing();  // this listing is the newer one
    startIndicator(listIndicator);
    DropBoxHelper::LoadDirContentsForFolder(docFolderForCurrentType(), "internal", "dr");
    // Locally the folder has been read when the call above returns, so its rows are taken at once.
    // The container's list is announced later and comes in through the kFileListReloaded observer.
    if (!iCloudMode()) processLoadedList();
    // Falls as soon as the load has been asked for, not when its rows arrive, so that the next
    // query hit can start another load.
    loadRunning = 0;
}

void SaveRecallViewController::loadListInBackground() {
    if (iCloudMode()) {
        loadList();  // the container's query answers on its own
        return;
    }
    endListing();
    startIndicator(listIndicator);
    startListing();
    loadRunning = 0;
}

void SaveRecallViewController::startListing() {
    // The worker gets all it needs by value in the request and does not read the screen's fields,
    // which may change while it runs.
    SaveRecallListing::Request request;
    request.folder = DropBoxHelper::localListingFolder(docFolderForCurrentType(), "internal");
    request.suffix = "dr";
    request.pickerFolder = DropBoxHelper::pickerFolder();
    request.sortType = sortType;
    const QString key = listKey();
    // Zero says that no rows of this listing are on screen yet. A mark left from the listing
    // before could make its rows pass for the beginning of the new list.
    firstRowsStamp_ = 0;
    listing_.start(
        request, [this](SaveRecallListing::Result first) { firstRowsArrived(std::move(first.rows)); },
        [this, key](SaveRecallListing::Result listed) { listingArrived(key, std::move(listed)); });
}

void SaveRecallViewController::endListing() {
    listing_.end();
    appearanceListing_ = false;
    // The name was being kept for the rows of the listing just dropped. The next one starts from
    // the record that is selected then.
    wantedSelection_.clear();
}

void SaveRecallViewController::listingArrived(const QString& key, SaveRecallListing::Result listed) {
    // Taken only by an appearance that follows the screen's making at once.
    appearanceListing_ = false;
    // The menu's picker list of the same folder comes along.
    if (listed.hasPicker) DropBoxHelper::keepPickerList(listed.picker);
    // The rows are the screen's own: moved in, not kept a second time as the helper's last listing.
    const bool continuesShown = showsFirstRows();
    firstRowsStamp_ = 0;
    // With no first rows of this listing on screen, the list replaces the old one as a whole, and
    // showList finds the selected record again by name.
    if (!continuesShown) return showList(std::move(listed.rows));
    // The whole list continues the rows in view: they keep their places, the user's pick among
    // them and the view's position; a record wanted but not among them is looked for in all.
    stopIndicator(listIndicator);
    // A row selected among the first rows keeps its number, because the whole list begins with the
    // same rows. Only when nothing is selected is there a wanted name to look for.
    const QString wanted = selectedFile < fileInfoArray.size() ? QString() : wantedSelection_;
    wantedSelection_.clear();
    fileInfoArray = std::move(listed.rows);
    if (!wanted.isEmpty()) selectRecordNamed(wanted);
    listModel->grow();
    // With the size noted here and listStamp_ left alone, reloadTable sees no new list and only
    // moves the selection. Otherwise it would reset the model that grow() has just extended.
    shownSize_ = fileInfoArray.size();
    reloadTable();
    if (beforeStoreFiles != 0 && size_t(beforeStoreFiles) < fileInfoArray.size()) {
        reselectStoredFile();
        beforeStoreFiles = 0;
    }
}

void SaveRecallViewController::firstRowsArrived(std::vector<FileInformation> rows) {
    // First rows that do not cover what the view shows are passed over, and the old list stays
    // until the whole new one is there. firstRowsStamp_ is then still 0, so listingArrived
    // replaces the list instead of growing it.
    if (!platform::rowsInViewWithin(*table, int(rows.size()))) return;
    // Shown while the rest are ordered; the selection is looked for among them and, while the
    // listing runs, kept wanted for the whole list.
    const QString selected = wantedSelection_.isEmpty() ? selectedRecordName() : wantedSelection_;
    fileInfoArray = std::move(rows);
    // The stamp tells reloadTable that the rows are new even when there are exactly as many as
    // before. Comparing sizes alone would miss a list with one record gone and another added.
    ++listStamp_;
    selectRecordNamed(selected);
    reloadTable();
    // Marks the rows on screen as the beginning of this listing. If the rows change before the
    // rest arrives, as when a record is deleted, listStamp_ moves on and the two marks no longer
    // agree.
    firstRowsStamp_ = listStamp_;
}

void SaveRecallViewController::queryHit() {
    // Query updates can come close together. One that arrives while a load is being asked for is
    // dropped, since that load reads the newer state anyway.
    if (loadRunning) return;
    loadRunning = 1;
    // The call returns only after loadList has run, so the lambda may hold the screen by a plain
    // pointer, and loadRunning has fallen again by then.
    platform::runOnMainAndWait([this] { loadList(); });
}

void SaveRecallViewController::sortList() {
    // The rows move but selectedFile is only a row number, so a caller has to take the selected
    // name before sorting and look it up again afterwards.
    SaveRecallListing::sortRecords(fileInfoArray, sortType);
    ++listStamp_;
}

QString SaveRecallViewController::selectedRecordName() const {
    return selectedFile < fileInfoArray.size() ? withoutExtension(fileInfoArray[selectedFile].localName) : QString();
}

void SaveRecallViewController::selectRecordNamed(const QString& name) {
    if (isListing()) wantedSelection_ = name;  // the rows on their way keep it
    // The first row of that base name is taken, with upper and lower case told apart. A name that
    // is not listed leaves nothing selected, and reloadTable then keeps currentFileName as it was.
    selectedFile = kNoRow;
    if (name.isEmpty()) return;
    for (size_t i = 0; i < fileInfoArray.size(); ++i)
        if (baseNameView(fileInfoArray[i].localName) == name) {
            selectedFile = uint32_t(i);
            return;
        }
}

void SaveRecallViewController::processLoadedList() {
    showList(iCloudMode() ? DropBoxHelper::loadedFileInformationArrayForKey(listKey())
                          : DropBoxHelper::loadedFileInformationArray());
}

void SaveRecallViewController::showList(std::vector<FileInformation> rows) {
    stopIndicator(listIndicator);
    // The selection follows its record, not its row: an import or a delete moves the rows.
    const QString selected = wantedSelection_.isEmpty() ? selectedRecordName() : wantedSelection_;
    // A name still wanted from the first rows goes before the row selected now. Once taken it is
    // cleared, or a later list would come back to it.
    wantedSelection_.clear();
    fileInfoArray = std::move(rows);
    // A local listing comes in its order from the worker (or loadList); the container's is put
    // in order here.
    if (iCloudMode()) sortList();
    ++listStamp_;
    selectRecordNamed(selected);
    reloadTable();
    // beforeStoreFiles is the row count noted before a store, and 0 means that none is awaited.
    // With 12 noted and 13 rows now a record has been added, so it is selected and the mark
    // cleared. With 12 rows still, as after an overwrite, the mark stays for a later list.
    if (beforeStoreFiles != 0 && size_t(beforeStoreFiles) < fileInfoArray.size()) {
        reselectStoredFile();
        beforeStoreFiles = 0;
    }
}

void SaveRecallViewController::reselectStoredFile() {
    int match = -1;
    // The loop runs to the end, so of several rows with the same base name the last is selected,
    // where selectRecordNamed takes the first.
    for (size_t i = 0; i < fileInfoArray.size(); ++i)
        if (baseNameView(fileInfoArray[i].localName) == currentFileName) {
            selectedFile = uint32_t(i);
            match = int(i);
        }
    reloadTable();
    // Scrolling follows reloadTable, because the row can be found in the view only after the model
    // has been told of the new list.
    if (match >= 0) table->scrollTo(listModel->index(match, 0), QAbstractItemView::PositionAtCenter);
}

QString SaveRecallViewController::sectionTitle() const {
    return iCloudMode() ? QStringLiteral("Files Stored in the iCloud Folder")
                        : QStringLiteral("Files Stored on This Device");
}

void SaveRecallViewController::reloadTable() {
    sectionLabel->setText(sectionTitle());
    // The model is told of a new list (or a new date format) as a whole and of a moved selection
    // by its two rows; the view asks only for the rows it draws.
    const bool isoDates = isoDatesEnabled.load();
    if (shownStamp_ != listStamp_ || shownSize_ != fileInfoArray.size() || shownIsoDates_ != isoDates) {
        shownStamp_ = listStamp_;
        shownSize_ = fileInfoArray.size();
        shownIsoDates_ = isoDates;
        // Two backgrounds, so two Details colours: worked out once, not for each row.
        const QColor link = Colors::iOS7ButtonColor().toQColor();
        listModel->setDetailColors(platform::readableColor(link, QColor(Qt::white), 10.0),
                                   platform::readableColor(link, QColor(Qt::yellow), 10.0));
        // The selection is given to the model before the reset, so the renewed rows are drawn with
        // the right one yellow from the start.
        listModel->setSelectedRow(selectedFile);
        listModel->reset();
        // Every Details cell holds the same word: the column is sized from one of them (as a
        // column sized to its contents would be), not measured over the rows.
        if (!fileInfoArray.empty()) {
            QStyleOptionViewItem option;
            option.initFrom(table);
            option.font = table->font();
            option.textElideMode = table->textElideMode();
            option.widget = table;
            const int width =
                table->itemDelegate()->sizeHint(option, listModel->index(0, SaveRecallListModel::kDetails)).width();
            // The grid line takes one pixel of the column, which the cell's own size hint leaves
            // out.
            table->setColumnWidth(SaveRecallListModel::kDetails, width + (table->showGrid() ? 1 : 0));
        }
    } else {
        listModel->setSelectedRow(selectedFile);
    }
    // A selected row gives its name to currentFileName. Without a selection the name stays, which
    // is how a name typed for a new record lives through a reload.
    currentFileName = selectedFile < fileInfoArray.size() ? withoutExtension(fileInfoArray[selectedFile].localName)
                                                          : currentFileName;
    recallBarButton->setEnabled(selectedFile < fileInfoArray.size());
    recallGraphOneButton->setEnabled(recallBarButton->isEnabled());
}

void SaveRecallViewController::tableDidSelectRow(int row) {
    if (row < 0 || size_t(row) >= fileInfoArray.size()) return;
    selectedFile = uint32_t(row);
    currentFileName = withoutExtension(fileInfoArray[size_t(row)].localName);
    reloadTable();
    recallBarButton->setEnabled(true);
    recallGraphOneButton->setEnabled(true);
    // The picture is found through currentFileName, so it can be fetched only after the name has
    // been set.
    showImage();
}

void SaveRecallViewController::accessoryButtonTappedForRow(int row) {
    if (row < 0 || size_t(row) >= fileInfoArray.size()) return;
    // The record becomes the current one, because the detail screen's host builds paths from
    // currentFileName when it is asked without a name.
    selectedFile = uint32_t(row);
    currentFileName = withoutExtension(fileInfoArray[size_t(row)].localName);
    // Made once and kept. It holds nothing but the pointer to this screen, and the detail screen
    // goes on using it while it is open.
    if (!detailHost_) detailHost_ = std::make_unique<DetailHost>(this);
    auto* detail = new FileDetailVCViewController;
    detail->setDetailInfo(fileInfoArray[size_t(row)]);
    detail->setSaveRecallVC(detailHost_.get());
    // Locally the position is read before the screen opens; in the container the screen asks
    // for it once the header's document has opened.
    if (!iCloudMode()) {
        double lat = 0.0, lon = 0.0;
        detailHost_->readGraphHeaderFromFileGotLocation(&lat, &lon);
        detail->latitude = float(lat);
        detail->longitude = float(lon);
    }
    detail->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentChild(detail);
}

void SaveRecallViewController::importButtonPressed() {
    if (!importDelegate_) importDelegate_ = std::make_unique<ImportHost>(this);
    SaveRecallImportVC::openFrom(this, importDelegate_.get());
}

void SaveRecallViewController::importFile(int index) {
    if (presentedViewController()) dismissViewController(true);
    const QStringList refused = SaveRecallImportVC::importFile(index);
    // The list is read again even if some files were refused, as others may have come in. In local
    // mode the new rows are there before the alert below is made.
    loadList();
    if (!refused.isEmpty())
        okAlert("Not Imported", QStringLiteral("These files stay in the import folder: a file of the same name is "
                                               "stored already, or the file is not downloaded yet.\n\n%1")
                                    .arg(refused.join("\n")));
}

void SaveRecallViewController::showFilesApp() {
    auto* files = new FileViewController;
    auto* nav = new NavController(files);
    nav->setTitle("Application Files");
    files->setTitle("Application Files");
    nav->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                          : platform::ModalPresentationStyle::FullScreen);
    presentChild(nav);
}

// ---------------------------------------------------------------------------------------
// Store and recall

void SaveRecallViewController::showBusy(bool calculating) {
    busyView->setGeometry(rect());
    busyView->show();
    busyView->raise();
    savingFilesLabel->setVisible(!calculating);
    calculatingLabel->setVisible(calculating);
    // Disabling a direct child turns off everything inside it without changing the state each
    // inner button has of its own. A Recall button that was off for want of a selection is
    // therefore still off after hideBusy.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != busyView) w->setEnabled(false);
    startIndicator(saveIndicator);
}

void SaveRecallViewController::hideBusy() {
    busyView->hide();
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->setEnabled(true);
    stopIndicator(saveIndicator);
}

bool SaveRecallViewController::recordExists(const QString& name) const {
    // One of these files is enough for the record to exist, so a header without data, or data
    // without a header, still keeps its name from being reused.
    static const char* kMembers[] = {".hdr", ".ddr", ".bin", ".dat"};
    if (name.isEmpty()) return false;
    if (iCloudMode()) {
        for (const char* ext : kMembers) {
            // A null path means that there is no container folder to look in, which counts as not
            // stored.
            const QString url = DropBoxHelper::URLforiCloudSubpath(docFolderForCurrentType(), "internal", name + ext);
            if (!url.isNull() && platform::UbiquityContainer::itemExists(url)) return true;
        }
        return false;
    }
    // With mayBeNew false a file that is not there gives a null path, so the path is itself the
    // test.
    for (const char* ext : kMembers)
        if (!DropBoxHelper::pathForFile(name, ext, false).isNull()) return true;
    return false;
}

QString SaveRecallViewController::freeRecordName(const QString& base) const {
    QString name = base;
    // Counting starts at 2: with "run" and "run-2" stored the answer is "run-3". An empty base
    // comes back at once, since recordExists says no to an empty name.
    for (int k = 2; recordExists(name); ++k) name = QStringLiteral("%1-%2").arg(base).arg(k);
    return name;
}

void SaveRecallViewController::doStoreGraph(bool sender) {
    if (currentFileName.isEmpty()) {
        okAlert("File Name Not Set", "Please enter a file name.");
        return;
    }
    showBusy(false);
    QPointer<SaveRecallViewController> self(this);
    // The delegate writes on this same thread, so the cover needs time in the event loop to be
    // drawn before the write begins.
    platform::afterDelay(0.3, [self, sender] {
        if (!self) return;
        self->stopLocationUpdates();
        // Noted before anything is written, so that a longer list afterwards tells showList that a
        // record was added and should be selected.
        self->beforeStoreFiles = int32_t(self->fileInfoArray.size());
        // With sender true a stored record of that name brings up the question first. The
        // Overwrite answer calls the method again with false, which skips this test and goes on to
        // the write.
        if (sender && self->recordExists(self->currentFileName)) {
            // The question names the record, and the answer stores under that name whatever
            // a reload selects meanwhile.
            const QString name = self->currentFileName;
            auto alert = platform::Alert::make("File Exists",
                                               QStringLiteral("Overwrite existing file \"%1\"?").arg(name));
            alert->addAction("Overwrite", platform::AlertAction::Style::Default, [self, name](platform::Alert&) {
                if (!self) return;
                self->currentFileName = name;
                self->doStoreGraph(false);
            });
            // The cover stays up while the question is open. Overwrite runs through the method
            // again and ends in hideBusy, but Cancel has to take the cover down itself, or the
            // screen would stay disabled.
            alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel, [self](platform::Alert&) {
                if (self) self->hideBusy();
            });
            platform::Alert::present(alert);
            return;
        }
        // No name is passed. Getters such as getGraphFilePathFromFile put currentFileName in place
        // of a null name, so it must be right before this call.
        if (self->delegate) self->delegate->writeGraphToFileWithLocation(self->currentLocation, QString());
        self->hideBusy();
    });
}

void SaveRecallViewController::doRecallGraph() {
    if (currentFileName.isNull()) {
        logf("doRecallGraph: currentFileName is nil");
        return;
    }
    stopLocationUpdates();
    if (selectedFile >= fileInfoArray.size()) {
        logf("  Error: doRecallGraph url index out of bounds in array");
        return;
    }
    startIndicator(listIndicator);
    // A copy, because the rows may be replaced by a new list while the record's documents are
    // still opening.
    const FileInformation entry = fileInfoArray[selectedFile];
    beforeStoreFiles = int32_t(fileInfoArray.size());
    currentFileName = withoutExtension(entry.localName);
    // Nothing of an earlier recall may be read for this one.
    DropBoxHelper::clearRecallCaches();
    // In local mode the delegate reads the files itself, and for a chooser this holds in either
    // mode. Only the full screen in container mode opens the documents first and leaves their
    // contents in the recall cache.
    if (!iCloudMode() || disableFileOpen) {
        stopIndicator(listIndicator);
        finishRecall();
        return;
    }
    openICloudRecall(entry);
}

void SaveRecallViewController::openICloudRecall(const FileInformation& entry) {
    const QString url = entry.path;
    const QString ext = extensionOf(entry.name.isEmpty() ? entry.localName : entry.name);
    QPointer<SaveRecallViewController> self(this);
    // A header that does not open ends the recall: the bar stops, the screen stays up and the
    // delegate is not called.
    auto failed = [self] {
        logf("  applyCalibration: existing document failed to open from iCloud");
        if (self) stopIndicator(self->listIndicator);
    };
    // The graph data beside the header: .dat, else .bin, else .drv.
    auto fetchGraph = [self, url] {
        auto dat = std::make_shared<DataFileDoc>(siblingURL(url, "dat"));
        // The completion's own copy of dat keeps the document alive until the open has answered,
        // since nothing else holds it once fetchGraph returns. The same goes for bin and drv
        // below.
        dat->openWithCompletion([self, url, dat](bool ok) {
            if (ok) {
                DropBoxHelper::storeData(dat->docData, ".dat");
                dat->closeWithCompletion({});
                if (self) stopIndicator(self->listIndicator), self->finishRecall();
                return;
            }
            auto bin = std::make_shared<ArrayFileDoc>(siblingURL(url, "bin"));
            bin->openWithCompletion([self, url, bin](bool ok) {
                if (ok) {
                    // Arrays are cached under an ending without a dot and raw data under one with
                    // it, here and for the header below.
                    DropBoxHelper::storeArray(bin->docArray.toList(), "bin");
                    bin->closeWithCompletion({});
                    if (self) stopIndicator(self->listIndicator), self->finishRecall();
                    return;
                }
                auto drv = std::make_shared<DataFileDoc>(siblingURL(url, "drv"));
                drv->openWithCompletion([self, drv](bool ok) {
                    if (ok) {
                        DropBoxHelper::storeData(drv->docData, ".drv");
                        drv->closeWithCompletion({});
                    }
                    // This is the last of the three tries, and the recall goes on whether or not
                    // it opened. The delegate may then find the header alone in the cache.
                    if (self) stopIndicator(self->listIndicator), self->finishRecall();
                });
            });
        });
    };
    // The ending picks the document class: a ddr header is raw data, any other an array. The graph
    // is fetched only from the header's completion, so none is cached for a header that failed to
    // open.
    if (ext == "ddr") {
        auto doc = std::make_shared<DataFileDoc>(url);
        doc->openWithCompletion([doc, failed, fetchGraph](bool ok) {
            if (!ok) return failed();
            DropBoxHelper::storeData(doc->docData, ".ddr");
            doc->closeWithCompletion({});
            fetchGraph();
        });
    } else {
        auto doc = std::make_shared<ArrayFileDoc>(url);
        doc->openWithCompletion([doc, ext, failed, fetchGraph](bool ok) {
            if (!ok) return failed();
            DropBoxHelper::storeArray(doc->docArray.toList(), ext);
            doc->closeWithCompletion({});
            fetchGraph();
        });
    }
}

void SaveRecallViewController::finishRecall() {
    if (isViewLoaded() && presentingViewController()) {
        QPointer<SaveRecallViewController> self(this);
        // With the screen up, the delegate reads only after the dismissal has finished. Without
        // it, as when an auto-save runs with the screen closed, the delegate is called at once.
        dismissViewController(true, [self] {
            if (self && self->delegate) self->delegate->readGraphFromFile(QString());
        });
    } else if (delegate) {
        delegate->readGraphFromFile(QString());
    }
}

void SaveRecallViewController::saveGraphDoneButtonPressed() {
    stopLocationUpdates();
    if (presentingViewController()) dismissViewController(true);
}

void SaveRecallViewController::clearGraphButtonPressed() {
    stopLocationUpdates();
    if (delegate) {
        // Every delegate gets the empty name, but the graph is cleared only where the delegate
        // says it can do so.
        delegate->setFilename(QString(""));
        if (delegate->respondsToClearSavedGraph()) delegate->clearSavedGraph();
    }
    if (presentingViewController()) dismissViewController(true);
}

void SaveRecallViewController::recallToLivePlot() {
    // Set before the recall, because doRecallGraph may call the delegate before it returns.
    recallToLiveActive = true;
    doRecallGraph();
}

void SaveRecallViewController::showSubmenu() {
    auto sheet = platform::Alert::make(QString(), QString(), platform::Alert::Style::ActionSheet);
    QPointer<SaveRecallViewController> self(this);
    sheet->addAction("Open Data Folder", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->showFilesApp();
    });
    // The entry names the order that a press switches to, not the one in use.
    sheet->addAction(sortType == 1 ? "Sort Files By Name" : "Sort Files By Date", platform::AlertAction::Style::Default,
                     [self](platform::Alert&) {
                         if (!self) return;
                         self->sortType = self->sortType == 0 ? 1 : 0;
                         // Written to the settings at once, since viewWillAppear and viewDidAppear
                         // read the order from there and would otherwise go back to the old one.
                         platform::Defaults::standard().setInteger("fileSortType", self->sortType);
                         if (!iCloudMode()) {
                             // The worker lists the folder again in the new order; the
                             // selection follows its record.
                             self->loadListInBackground();
                             return;
                         }
                         // Container rows are put in order on the spot. The name has to be taken
                         // before the sort, because afterwards selectedFile points at whatever
                         // record has moved into that row.
                         const QString selected = self->selectedRecordName();
                         self->sortList();
                         self->selectRecordNamed(selected);
                         self->reloadTable();
                     });
    sheet->addAction("Auto-Save Options", platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->showeAutofileSettingsVC();
    });
    if (clearGraphOption)
        sheet->addAction("Clear Recalled Graphs", platform::AlertAction::Style::Default, [self](platform::Alert&) {
            if (self) self->clearGraphButtonPressed();
        });
    if (renameMode)
        sheet->addAction("Rename File", platform::AlertAction::Style::Default, [self](platform::Alert&) {
            if (self) self->promptForFilename();
        });
    if (recallToLiveOption)
        sheet->addAction("Recall to Live Plot", platform::AlertAction::Style::Default, [self](platform::Alert&) {
            if (self) self->recallToLivePlot();
        });
    sheet->addAction("Delete All Files in Folder", platform::AlertAction::Style::Destructive, [self](platform::Alert&) {
        if (self) self->deleteAllFiles();
    });
    sheet->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(sheet);
}

void SaveRecallViewController::presentChild(platform::ViewController* vc) {
    // A child that has closed is not deleted at that moment but when the next one is presented, so
    // at most one closed child is kept by this screen. One that is still on screen is spared.
    if (lastChild_ && !lastChild_->presentingViewController()) lastChild_->deleteLater();
    lastChild_ = vc;
    vc->hide();
    presentViewController(vc, true);
}

void SaveRecallViewController::loadInfoView() {
    auto* info = new CalInfo("saveRecall", "Save/Recall Info");
    info->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
    presentChild(info);
}

// ---------------------------------------------------------------------------------------
// Names

QString SaveRecallViewController::sanitizeFileNameString(const QString& name) {
    // These characters are dropped, not replaced: "run 1.5/a" becomes "run 15a". Without the dot a
    // typed name cannot carry an extension of its own, and without the slashes it cannot name
    // another folder. The result may be empty, which callers have to expect.
    static const QString kRemoved = QStringLiteral("./\\?%*|\"<>");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (!kRemoved.contains(c)) out += c;
    return out;
}

// A null name leaves the current one alone, while an empty one replaces it.
void SaveRecallViewController::selectedFileChanged(const QString& name) {
    if (!name.isNull()) currentFileName = withoutExtension(name);
}

void SaveRecallViewController::suggestedCurrentFilename(const QString& name) {
    suggestedFilename = name;
    currentFileName = name;
    descriptionField->setText(name);
}

void SaveRecallViewController::newFile() {
    descriptionField->clear();
    // With a suggestion from the module, New goes back to that name; otherwise the name becomes
    // empty, and Store asks for one.
    if (!suggestedFilename.isEmpty()) {
        currentFileName = suggestedFilename;
        descriptionField->setText(currentFileName);
    } else {
        currentFileName = QString("");
    }
}

void SaveRecallViewController::copyFileName() {
    if (currentFilenameOK() && selectedFile < fileInfoArray.size())
        descriptionField->setText(withoutExtension(fileInfoArray[selectedFile].localName));
}

void SaveRecallViewController::handleNewFileName(const QString& name, bool showAlert) {
    currentFileName = sanitizeFileNameString(name);
    // A new name belongs to no stored row. If the selection stayed, the reloadTable at the end
    // would put the selected record's name back over it.
    selectedFile = kNoRow;
    // Nothing is asked during a quick save, which has to finish by itself, nor for a name that
    // sanitizing has emptied. The field then just shows the cleaned name.
    if (showAlert && quickSaveRunning.load() == 0 && !currentFileName.isEmpty()) {
        auto alert = platform::Alert::make(QString(), QString());
        alert->addTextField("file name", currentFileName);
        QPointer<SaveRecallViewController> self(this);
        alert->addAction("Store File", platform::AlertAction::Style::Default, [self](platform::Alert& a) {
            if (!self) return;
            // The alert's field can be edited, so the name is read from it again and sanitized a
            // second time instead of being taken from the one first typed.
            self->currentFileName = sanitizeFileNameString(a.textFields.empty() ? QString() : a.textFields[0].text);
            // Asks before replacing a stored record like the store button does.
            self->doStoreGraph(true);
        });
        alert->addAction("Use as Screen Title", platform::AlertAction::Style::Default, [self](platform::Alert& a) {
            if (!self) return;
            self->currentFileName = sanitizeFileNameString(a.textFields.empty() ? QString() : a.textFields[0].text);
            if (self->delegate) self->delegate->setFilename(self->currentFileName);
            if (self->presentingViewController()) self->dismissViewController(true);
        });
        alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel, [self](platform::Alert&) {
            if (self) self->descriptionField->clear();
        });
        lastAlert_ = alert;
        platform::Alert::present(alert);
        // The typed text has moved into the alert's field. currentFileName keeps the name as well,
        // also after Cancel, which clears only this field.
        descriptionField->clear();
    } else {
        descriptionField->setText(currentFileName);
    }
    reloadTable();
}

void SaveRecallViewController::loadAutoSaveName() {
    const QString name = platform::Defaults::standard().stringForKey(storagekeys::kDefaultNewFileName);
    defFileName = name.isEmpty() ? QStringLiteral("New Data File") : name;
}

void SaveRecallViewController::createAutoSaveNameWithAlert(bool showAlert) {
    createDocFoldersIfNeeded();
    const QString token = tokenForType(currentFileType.load());
    const int32_t width = AutofileSetup::sequenceLengthForFileToken(token);
    const int32_t n = AutofileSetup::sequenceNumberForType(token);
    const QDateTime now = platform::currentDateTime();
    const QLocale c = QLocale::c();
    // The number is padded with zeros to the set width and not cut when it is longer: with width
    // 3, 7 gives "-007" and 1234 gives "-1234".
    const QString number = QStringLiteral("-%1").arg(n, width, 10, QChar('0'));
    QString name;
    // Types 0 and 1 use up a sequence number, with the default name or with the day and the type's
    // token. Type 2 relies on the time to the second and has no number. Any other value falls back
    // to one fixed name, which freeRecordName keeps apart by suffixes.
    switch (autofileType) {
    case 0:
        if (currentFileName.isNull()) currentFileName = QString("");
        loadAutoSaveName();
        name = defFileName + number;
        // The counter moves on when the name is made, not when a record is written, so a save that
        // is cancelled leaves a gap in the numbers.
        AutofileSetup::storeSettingsForFileToken(token, n + 1, width);
        break;
    case 1:
        name = c.toString(now, "yyyyMMdd") + "-" + token + number;
        AutofileSetup::saveSequenceNumber(n + 1, token);
        break;
    case 2:
        name = c.toString(now, "yyyyMMdd-HHmmss") + "-" + token;
        break;
    default:
        name = QStringLiteral("tempNew");
        break;
    }
    // A counter set back, or two saves in one second, must not replace a stored record.
    name = freeRecordName(name);
    descriptionField->setText(name);
    handleNewFileName(name, showAlert);
}

void SaveRecallViewController::autoFileSave() {
    if (quickSaveRunning.load()) {
        logf("-quicksave already running...");
        return;
    }
    // Raised before the name is made: handleNewFileName then asks nothing although it is passed
    // true, and a second quick save is turned away meanwhile.
    quickSaveRunning = 1;
    createAutoSaveNameWithAlert(true);
    beforeStoreFiles = int32_t(fileInfoArray.size());
    if (delegate) delegate->writeGraphToFileWithLocation(currentLocation, QString());
    // The write is handed over: the next quick save and the name question may come again.
    quickSaveRunning = 0;
    if (!iCloudMode()) {
        QPointer<SaveRecallViewController> self(this);
        // finishRecall closes the screen if it is up and has the delegate read back the record
        // just written. This is done for local files only.
        platform::afterDelay(0.1, [self] {
            if (self) self->finishRecall();
        });
    }
    stopLocationUpdates();
}

void SaveRecallViewController::setScheduleSource(ScheduleSource source) { scheduleSource() = std::move(source); }

void SaveRecallViewController::schedulerAutosave() {
    // With no source set, or a source that has no schedule to give, the save still happens, under
    // a name made from the date and time.
    schedulerAutosave(scheduleSource() ? scheduleSource()() : std::nullopt);
}

// Saves without asking. A named schedule gives its name, the day, the type's token and its number
// padded to three digits, so 7 ends in "-007". A schedule whose name is blank after sanitizing
// counts as unnamed, and the name is then the day and the time to the minute.
void SaveRecallViewController::schedulerAutosave(const std::optional<ScheduledSaveInfo>& schedule) {
    quickSaveRunning = 1;
    const QDateTime now = platform::currentDateTime();
    const QLocale c = QLocale::c();
    // The schedule's name comes from an archive that may have arrived from outside.
    const QString scheduled = schedule ? sanitizeFileNameString(schedule->filename).trimmed() : QString();
    // A repeated schedule number, or a second save in the same minute, gets the next free suffix.
    const QString name = freeRecordName(scheduled.isEmpty() ? c.toString(now, "yyyyMMdd-hhmmAP")
                                                            : QStringLiteral("%1-%2-%3-%4")
                                                                  .arg(scheduled, c.toString(now, "yyyyMMdd"),
                                                                       tokenForType(currentFileType.load()))
                                                                  .arg(schedule->sequenceNumber, 3, 10, QChar('0')));
    schedFilename = name;
    logf("schedFilename: %s", qPrintable(name));
    if (schedule && schedule->shouldSavePNGFiles) {
        const QString jpg = DropBoxHelper::pathForPublicFile(withoutExtension(name), ".jpg", true);
        logf("-saving JPG file %s", qPrintable(jpg));
        if (delegate) delegate->saveGraphToPhotoRollWithName2(jpg);
    }
    // Has to be set before the write, which is given no name and finds its paths through
    // currentFileName. The picture above is handed a full path and does not depend on it.
    currentFileName = name;
    if (delegate) delegate->writeGraphToFileWithLocation(currentLocation, QString());
    stopLocationUpdates();
    quickSaveRunning = 0;
}

void SaveRecallViewController::showeAutofileSettingsVC() {
    auto* setup = new AutofileSetup(tokenForType(currentFileType.load()));
    setup->hide();
    setup->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                            : platform::ModalPresentationStyle::FullScreen);
    setup->timedAutoSaveSupported = timedAutoSaveSupported;
    setup->timedAutoSaveInterval = timedAutoSaveInterval;
    setup->timedAutoSaveEnabled = timedAutoSaveEnabled;
    // This screen goes away by itself when dismissed, so it is presented directly and not through
    // presentChild, which would look after its deletion as well.
    setup->deleteOnDismiss = true;
    QPointer<SaveRecallViewController> self(this);
    QPointer<AutofileSetup> s(setup);
    // Either screen may be gone by the time this runs, so both pointers are checked.
    platform::runOnMain([self, s] {
        if (self && s) self->presentViewController(s, true);
    });
}

// ---------------------------------------------------------------------------------------
// Paths

namespace {
// Only null asks for the current file. An empty name counts as given and is passed on as it is.
QString nameOr(const QString& given, const QString& current) { return given.isNull() ? current : given; }
}  // namespace

// The getters from here on differ in folder and ending: pathForFile serves the record's own files,
// pathForPublicFile those under public/. With mayBeNew true they give the path to write to even if
// nothing is there, and with false they give null for a missing file.
QString SaveRecallViewController::getGraphFilePathFromFile(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForFile(n, ".bin", mayBeNew);
}
QString SaveRecallViewController::getGraphNSDataFilePathFromFile(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForFile(n, ".dat", mayBeNew);
}
QString SaveRecallViewController::getGraphHeaderFilePathFromFile(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForFile(n, ".hdr", mayBeNew);
}
// The icon and the photo have the same base name and ending. Only the folder tells them apart, so
// this must not be mixed up with getImageFilePathWithName.
QString SaveRecallViewController::getImageIconFilePathFromFile(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForFile(n, ".png", mayBeNew);
}
QString SaveRecallViewController::getCsvFilePathWithName(const QString& name, bool mayBeNew) const {
    return DropBoxHelper::pathForPublicFile(nameOr(name, currentFileName), ".txt", mayBeNew);
}
QString SaveRecallViewController::getImageFilePathWithName(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForPublicFile(n, ".png", mayBeNew);
}
QString SaveRecallViewController::getNotepadFilePathWithName(const QString& name, bool mayBeNew) const {
    return DropBoxHelper::pathForPublicFile(nameOr(name, currentFileName), ".log", mayBeNew);
}
QString SaveRecallViewController::getVideoFilePathFromFile(const QString& name, bool mayBeNew) const {
    const QString n = nameOr(name, currentFileName);
    return n.isNull() ? QString() : DropBoxHelper::pathForPublicFile(n, ".mov", mayBeNew);
}
QString SaveRecallViewController::getAudioFilePathFromFile(const QString& name, bool mayBeNew, const QString& ext) {
    const QString n = nameOr(name, currentFileName);
    if (n.isNull()) return {};
    // The path is kept in a field as well as returned, which is why this getter, unlike its
    // neighbours, is not const.
    audioFilePath = DropBoxHelper::pathForPublicFile(n, "." + ext, mayBeNew);
    return audioFilePath;
}
QString SaveRecallViewController::audioFileNameForType(AudioFileFormat format, const QString& name, bool mayBeNew) {
    return getAudioFilePathFromFile(name, mayBeNew, format == 2 ? "m4a" : format == 1 ? "caf" : "wav");
}

// The answer comes as the AudioPlayFilePathSet notification, with audioFileURL set beforehand. In
// local mode it is posted before this call returns, so a listener has to be registered first; in
// container mode it follows later.
void SaveRecallViewController::audioFileURLForType(AudioFileFormat format, const QString& name, bool mayBeNew) {
    const QString ext = format == 2 ? "m4a" : format == 1 ? "caf" : "wav";
    if (!iCloudMode()) {
        audioFilePath = DropBoxHelper::pathForPublicFile(nameOr(name, currentFileName), "." + ext, mayBeNew);
        audioFileURL = audioFilePath.isNull() ? QString() : QUrl::fromLocalFile(audioFilePath).toString();
        logf("-audioFileURLForType self.audioFileURL=%s", qPrintable(audioFileURL));
        platform::NotificationCenter::defaultCenter().post("AudioPlayFilePathSet");
        return;
    }
    // Any folder in the given name is dropped, because the container's public folder for the type
    // is put in front below.
    const QString base = QFileInfo(nameOr(name, currentFileName)).fileName();
    QPointer<SaveRecallViewController> self(this);
    DropBoxHelper::rootDirectoryForICloudSubpath(docFolderForCurrentType(), "public",
                                                 [self, base, ext](const QString& dir) {
                                                     if (!self) return;
                                                     if (dir.isNull()) {
                                                         logf("  Could not retrieve a ubiquityURL");
                                                         return;
                                                     }
                                                     const QString path = dir + "/" + base + "." + ext;
                                                     self->audioFileURL = QUrl::fromLocalFile(path).toString();
                                                     logf("  Got audio ubiq url %s", qPrintable(self->audioFileURL));
                                                     // Materialise the file before anyone plays it.
                                                     platform::UbiquityContainer::startDownloadingUbiquitousItem(path);
                                                     QThreadPool::globalInstance()->start([self, path] {
                                                         // The wait blocks, so it runs on a pool thread and
                                                         // the main thread stays free. Its outcome is not
                                                         // looked at: the notification is posted afterwards
                                                         // whether or not the file has arrived.
                                                         platform::UbiquityContainer::waitForDownloads(30000);
                                                         platform::runOnMain([self, path] {
                                                             logf("--->Complete download %s", qPrintable(path));
                                                             platform::NotificationCenter::defaultCenter()
                                                                 .post("AudioPlayFilePathSet");
                                                         });
                                                     });
                                                 });
}

QString SaveRecallViewController::getCSVFileNameUniversalWithName(const QString& name) const {
    if (iCloudMode()) return {};
    // No extension added: an empty type, which the path builder takes (a null type it refuses).
    return DropBoxHelper::pathForPublicFile(name, QString(), QStringLiteral(""), true);
}

// ---------------------------------------------------------------------------------------
// Group operations

void SaveRecallViewController::doDeleteGraph() {
    // The question names the record it deletes, and only that record is deleted.
    const QString name = currentFilenameOK() ? selectedRecordName() : QString();
    if (name.isEmpty()) {
        logf("No stored file is selected.");
        okAlert("No File Chosen", "Select the stored file to delete in the list.");
        return;
    }
    stopLocationUpdates();
    auto alert = platform::Alert::make(
        "Delete Files",
        QStringLiteral("Delete all graph, image and audio files (if present) for the current file \"%1\"?").arg(name));
    QPointer<SaveRecallViewController> self(this);
    alert->addAction(localized("DeleteAllKey"), platform::AlertAction::Style::Destructive,
                     [self, name](platform::Alert&) {
                         if (!self) return;
                         // The list may have been reloaded while the question was open.
                         // deleteStoredFiles goes by selectedFile, not by name, so it may run only
                         // while that row still holds the record the user agreed to delete.
                         if (self->selectedRecordName() != name) {
                             logf("%s is no longer listed; nothing deleted", qPrintable(name));
                             return;
                         }
                         self->deleteStoredFiles();
                         self->newFile();
                     });
    alert->addAction(localized("Cancel"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void SaveRecallViewController::deleteMember(const QString& path) {
    // A null path stands for a file that this record does not have, so there is nothing to delete.
    if (!path.isNull()) DropBoxHelper::deleteFileAtPath(path);
}

void SaveRecallViewController::deleteStoredFiles() {
    if (fileInfoArray.empty() || selectedFile >= fileInfoArray.size()) return;
    // The bar runs on after the files are gone, until the delayed reload brings its list.
    startIndicator(listIndicator);
    currentFileName = withoutExtension(fileInfoArray[selectedFile].localName);
    // A copy, so that the paths and the rows removed below go by the same name even if the
    // delegate or a reload changes currentFileName in between.
    const QString n = currentFileName;
    // In the container a file may be a placeholder that has not been fetched yet. Its path is
    // therefore asked for as if it might be new, so that the file need not be present to be
    // deleted.
    const bool mayBeNew = iCloudMode();
    for (const char* ext : {".bin", ".dat", ".drv", ".ddr", ".dtf", ".hdr"})
        deleteMember(DropBoxHelper::pathForFile(n, ext, mayBeNew));
    for (const char* ext : {".txt", ".png", ".jpg"}) deleteMember(DropBoxHelper::pathForPublicFile(n, ext, mayBeNew));
    // The icon stays on this device in either mode.
    const QString icon = DropBoxHelper::pathForFile(n, ".png", false);
    if (!icon.isNull()) QFile::remove(icon);
    for (const char* ext : {".wav", ".m4a", ".caf", ".mov", ".mp4", ".log"})
        deleteMember(DropBoxHelper::pathForPublicFile(n, ext, mayBeNew));
    // deleteOtherFiles takes no argument, so it has to run while currentFileName still names the
    // record being deleted.
    if (delegate && delegate->respondsToDeleteOtherFiles()) {
        logf("calling deleteOtherFiles");
        delegate->deleteOtherFiles();
    }
    selectedFile = kNoRow;
    imageView->clear();
    // The record's rows go at once, and Recall with them; the reload below confirms the folder.
    std::erase_if(fileInfoArray, [&n](const FileInformation& f) { return withoutExtension(f.localName) == n; });
    ++listStamp_;
    reloadTable();
    QPointer<SaveRecallViewController> self(this);
    platform::afterDelay(5.5, [self] {
        if (self) self->loadListInBackground();
    });
}

void SaveRecallViewController::deleteAllFiles() {
    const QString folder = docFolderForCurrentType();
    // The translated texts mark the folder's place with %@ and not with Qt's %1, so it is filled
    // in with replace instead of arg.
    auto alert = platform::Alert::make(localized("DeleteAllTitleKey").replace("%@", folder),
                                       localized("DeleteAllTextKey").replace("%@", folder));
    QPointer<SaveRecallViewController> self(this);
    alert->addAction(localized("DeleteAllKey"), platform::AlertAction::Style::Destructive, [self](platform::Alert&) {
        if (self) self->doDeleteAllFile();
    });
    alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void SaveRecallViewController::doDeleteAllFile() {
    if (!DropBoxHelper::deleteAllFilesForCurrentType())
        okAlert("Files Not Removed", "There was an error deleting the files.");
    selectedFile = kNoRow;
    // Container rows are not read again here; a query update does that later through queryHit.
    if (!iCloudMode()) loadList();
    reloadTable();
}

// Renaming is offered for local files only: in container mode the request is turned down whatever
// value is passed.
void SaveRecallViewController::setRenameModeOn(bool on) { renameMode = iCloudMode() ? false : on; }

void SaveRecallViewController::promptForFilename() {
    // Only a stored record can be renamed: without one chosen, no name is asked for.
    const QString record = selectedRecordName();
    if (record.isEmpty()) {
        okAlert("File Not Renamed", "No stored file is chosen: select the file to rename in the list first.");
        return;
    }
    auto alert = platform::Alert::make("Rename File", "Enter the new file name");
    alert->addTextField("New file name");
    QPointer<SaveRecallViewController> self(this);
    alert->addAction("Confirm", platform::AlertAction::Style::Default, [self, record](platform::Alert& a) {
        const QString text = a.textFields.empty() ? QString() : a.textFields[0].text;
        if (text.isEmpty()) {
            logf("Filename cannot be empty.");
            return;
        }
        if (!self) return;
        // As with a delete, the record may have left the list while the prompt was open. The
        // rename goes on only if the selected row still holds it.
        if (self->selectedRecordName() != record) {
            okAlert("File Not Renamed", QStringLiteral("%1 is no longer listed.").arg(record));
            return;
        }
        // renameFileToNewName takes the old name from currentFileName, which may have been changed
        // while the prompt was open.
        self->currentFileName = record;
        self->renameFileToNewName(sanitizeFileNameString(text));
    });
    alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

void SaveRecallViewController::renameFileToNewName(const QString& name) {
    if (name.trimmed().isEmpty()) {
        logf("Filename cannot be empty.");
        return;
    }
    startIndicator(listIndicator);
    // Kept by value, because the reload in finished may change currentFileName before the messages
    // name the old record.
    const QString oldBase = currentFileName;
    const SaveRecallFileType type = currentFileType.load();
    QPointer<SaveRecallViewController> self(this);
    // One ending serves both modes. Locally it is called before this method returns, and in the
    // container it is handed to the helper, by which time the screen may be gone.
    auto finished = [self, oldBase, name](const DropBoxHelper::RenameResult& r) {
        if (!self) return;
        stopIndicator(self->listIndicator);
        if (r.ok) self->currentFileName = name;
        // The reload looks for the record under its old name, which is no longer there, and so
        // drops the selection. That is why the new name is selected again below.
        self->loadList();
        if (r.ok) {
            self->selectRecordNamed(name);  // the renamed record stays selected
            self->reloadTable();
            GeneratorPanel::showAlertWithTitle("Rename Complete", QString());
        } else if (r.notRestored.isEmpty()) {
            GeneratorPanel::showAlertWithTitle("File Not Renamed",
                                               oldBase.isEmpty()
                                                   ? QStringLiteral("Nothing was renamed: %1.").arg(r.error)
                                                   : QStringLiteral("%1 keeps its name: %2.").arg(oldBase, r.error));
        } else {
            // The rename failed and could not be fully undone, so the record's files now have two
            // names. The user is told which ones, without their folders, to be able to put them
            // right by hand.
            QStringList files;
            for (const QString& f : r.notRestored) files << QFileInfo(f).fileName();
            GeneratorPanel::showAlertWithTitle(
                "File Not Renamed",
                QStringLiteral("%1 could not be renamed to %2 (%3), and these files could not be given their old "
                               "name back:\n%4")
                    .arg(oldBase, name, r.error, files.join("\n")));
        }
    };
    const QString folder = folderForType(type);
    const QString cloudPublic = iCloudMode() ? DropBoxHelper::URLforiCloudSubpath(folder, "public", QString())
                                             : QString();
    // Without a type folder the paths below would name the document folder itself, and without a
    // container there is nothing to rename. Both cases still go through finished, which stops the
    // bar and tells the user.
    if (folder.isEmpty() || (iCloudMode() && cloudPublic.isNull())) {
        DropBoxHelper::RenameResult none;
        none.error = QStringLiteral("this kind of file has no folder to rename in");
        finished(none);
        return;
    }
    if (!iCloudMode()) {
        // Both folders as one rename: a failure in either leaves the record as it was.
        finished(DropBoxHelper::renameRecordInLocalFolders({pathForType(type),
                                                            DropBoxHelper::documentsDirectory() + "/" + folder},
                                                           oldBase, name));
        return;
    }
    DropBoxHelper::renameRecordInICloudFolders({cloudPublic,
                                                DropBoxHelper::URLforiCloudSubpath(folder, "internal", QString())},
                                               oldBase, name, finished);
}

// ---------------------------------------------------------------------------------------
// Note

void SaveRecallViewController::showNote() {
    if (!haveCurrentFileFor(currentFilenameOK(), "adding a note")) return;
    const QString path = getNotepadFilePathWithName(QString(), true);
    if (!iCloudMode()) {
        // A record without a note gives a null text, and the editor then opens empty. The file
        // itself is written only when the editor hands its text back.
        notepadText = (!path.isNull() && QFileInfo::exists(path)) ? DropBoxHelper::readTextFileFrom(path) : QString();
        completNotepadEdit();
        return;
    }
    // The note of this record is exactly C/internal/<type folder>/N.dtf.
    const QString name = currentFileName + ".dtf";
    QPointer<SaveRecallViewController> self(this);
    DropBoxHelper::rootDirectoryForICloudSubpath(
        docFolderForCurrentType(), "internal", [self, name](const QString& dir) {
            if (!self || dir.isNull()) {
                logf("  Could not retrieve a ubiquityURL");
                return;
            }
            const QString url = dir + "/" + name;
            logf("loadDocument: setScope:%s", qPrintable(dir));
            if (platform::UbiquityContainer::itemExists(url)) {
                self->openNoteDocument(url);
                return;
            }
            logf("loadData: ocument not found in iCloud.");
            // A new note is stored empty and then opened before the editor is shown, so that the
            // edited text can later be saved over a document that exists.
            auto doc = std::make_shared<NotepadDocument>(url);
            doc->delegate = self.data();
            // Kept in the screen until the editor is done, because
            // notePadViewControllerDidFinishWithText saves the text through this document.
            self->notepadDocument = doc;
            doc->saveToURL(url, platform::Document::SaveOperation::ForCreating, [self, doc](bool ok) {
                if (!self) return;
                logf(" loadData: new document save to iCloud");
                if (!ok) return;
                doc->openWithCompletion([self](bool) {
                    if (!self) return;
                    self->notepadText = QString("");
                    logf(" loadData: new document opened from iCloud");
                    self->completNotepadEdit();
                });
            });
        });
}

void SaveRecallViewController::openNoteDocument(const QString& url) {
    // A placeholder is fetched first.
    platform::UbiquityContainer::startDownloadingUbiquitousItem(url);
    auto doc = std::make_shared<NotepadDocument>(url);
    doc->delegate = this;
    notepadDocument = doc;
    QPointer<SaveRecallViewController> self(this);
    // Looks for the file every 0.1 s. The function captures the shared pointer that holds it, and
    // this loop of ownership keeps it alive between tries. Emptying *attempt once the open has
    // answered breaks the loop, so that function and document can be freed.
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [self, doc, url, attempt](int left) {
        if (!self) return;
        // When no tries are left the document is opened even if the file is still missing, and the
        // failed open is then what ends the wait.
        if (!QFileInfo::exists(url) && left > 0) {
            platform::afterDelay(0.1, [attempt, left] { (*attempt)(left - 1); });
            return;
        }
        doc->openWithCompletion([self, doc, attempt](bool ok) {
            *attempt = {};
            if (!self) return;
            if (!ok) {
                logf("loadData: existing document failed to open from iCloud");
                return;
            }
            self->notepadText = doc->documentText;
            logf("loadData: existing document opened from iCloud");
            self->completNotepadEdit();
        });
    };
    (*attempt)(100);  // up to 10 s for the download
}

void SaveRecallViewController::completNotepadEdit() {
    // A null text would make the note count as changed when the editor returns, even if the user
    // typed nothing.
    if (notepadText.isNull()) notepadText = QString("");
    auto* editor = new NotePadVCViewController;
    editor->hide();
    editor->setTheText(notepadText);
    editor->delegate = this;
    editor->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                             : platform::ModalPresentationStyle::FullScreen);
    // The editor deletes itself when dismissed, so it is not handed to presentChild.
    editor->deleteOnDismiss = true;
    presentViewController(editor, true);
}

void SaveRecallViewController::notePadViewControllerDidFinishWithText(const QString& text) {
    logf("notepad text:%s", qPrintable(text));
    // Compared before notepadText takes the new text. Locally an unchanged note is passed over
    // only if its file exists, so a new note left empty is still written once.
    const bool unchanged = !notepadText.isNull() && text == notepadText;
    notepadText = text;
    const QString path = getNotepadFilePathWithName(QString(), true);
    const bool icloud = iCloudMode();
    // A note only viewed is not written again (in iCloud mode that would move it once more).
    if (unchanged && (icloud || (!path.isNull() && QFileInfo::exists(path)))) return;
    if (icloud) logf(" writing to %s: %s", qPrintable(path), qPrintable(text));
    QString error;
    // In container mode a failure of this write is not told here, because the document saved below
    // carries the same text and reports its own failure.
    if (DropBoxHelper::writeStringToPath(text, path, &error))
        DropBoxHelper::copyLocalFileToDropboxFromLocalpath(path, QString());
    else if (!icloud)
        platform::FileNotice::saveFailed("Note Not Saved", path.isEmpty() ? currentFileName : path, error);
    if (icloud && notepadDocument) {
        notepadDocument->documentText = text;
        logf(" saveing notepad:%s", qPrintable(text));
        auto doc = notepadDocument;
        // The completion's copy keeps the document alive until the save is over, even if the
        // screen goes or opens another note. The document is closed only then, whether or not the
        // save succeeded.
        doc->saveToURL(doc->fileURL(), platform::Document::SaveOperation::ForOverwriting, [doc](bool saved) {
            if (!saved) platform::FileNotice::saveFailed("Note Not Saved", doc->fileURL(), doc->saveError());
            doc->closeWithCompletion({});
        });
    }
}

// ---------------------------------------------------------------------------------------
// Photo

void SaveRecallViewController::startCameraPickerFromViewController() {
    // Without a current file the user is told what to do first. The camera is asked about only
    // after that.
    if (!haveCurrentFileFor(currentFilenameOK(), "taking a photo") || !platform::ImagePicker::isCameraAvailable())
        return;
    startIndicator(imageIndicator);
    QPointer<SaveRecallViewController> self(this);
    // The bar ends by either way out: a cancelled pick stops it directly, and a picture goes on to
    // doCompleteImagePicker, which stops it after saving.
    platform::ImagePicker::pick(
        this,
        [self](const QImage& image) {
            if (self) self->doCompleteImagePicker(image);
        },
        [self] {
            if (self) stopIndicator(self->imageIndicator);
        });
}

bool SaveRecallViewController::writePhotoAndIcon(const QImage& upright, const QString& photoPath,
                                                 const QString& iconPath, QString* error) {
    logf("Saving image %s, icon %s", qPrintable(photoPath), qPrintable(iconPath));
    QString why;
    // The photo goes first, and the icon is made only once it is stored, so no icon is written for
    // a photo that failed. This runs on a pool thread and must not touch the widgets.
    if (!photoPath.isEmpty() && platform::saveImage(upright, photoPath, "PNG", &why)) {
        logf("sucess writing to %s", qPrintable(photoPath));
    } else {
        logf("image file save failed:%s %s", qPrintable(photoPath), qPrintable(why));
        if (error) *error = photoPath.isEmpty() ? QStringLiteral("no file name") : why;
        return false;
    }
    // The picture is squeezed to a square and not cropped: a 640 by 480 photo shrinks ten times in
    // width and seven and a half times in height.
    const QImage icon = upright.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                            .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!iconPath.isEmpty() && platform::saveImage(icon, iconPath, "PNG", &why)) {
        logf("mini sucess writing to %s", qPrintable(iconPath));
        return true;
    }
    // A failed icon makes the whole answer false although the photo is already stored. The caller
    // therefore looks for the photo file itself before copying it on.
    logf("mini image file save failed:%s %s", qPrintable(iconPath), qPrintable(why));
    if (error) *error = iconPath.isEmpty() ? QStringLiteral("no file name") : why;
    return false;
}

void SaveRecallViewController::doCompleteImagePicker(const QImage& image) {
    startIndicator(imageIndicator);
    // Both paths are worked out now, on the main thread, because another record may be the current
    // one by the time the worker writes.
    const QString photo = getImageFilePathWithName(QString(), true);
    const QString icon = getImageIconFilePathFromFile(QString(), true);
    QPointer<SaveRecallViewController> self(this);
    // Scaling and encoding a photo takes time, so it is done on a pool thread. The image is
    // captured by value, which costs little as Qt shares its pixels.
    QThreadPool::globalInstance()->start([image, photo, icon, self] {
        QString error;
        const bool saved = writePhotoAndIcon(image, photo, icon, &error);
        platform::runOnMain([self, photo, saved, error] {
            // The storage facade's cloud copy runs on the main thread.
            if (QFileInfo::exists(photo)) DropBoxHelper::copyLocalFileToDropboxFromLocalpath(photo, QString());
            if (!saved) platform::FileNotice::saveFailed("Image Not Saved", photo, error);
            // The copy and the failure notice above do not need the screen and happen even if it
            // has gone. Only the picture and the bar depend on it.
            if (!self) return;
            self->showImage();
            stopIndicator(self->imageIndicator);
        });
    });
}

void SaveRecallViewController::showImage() {
    // Without a current file or a stored icon the frame is emptied, so that the picture of the
    // record shown before does not stay beside the wrong one.
    const QString icon = currentFilenameOK() ? getImageIconFilePathFromFile(QString(), false) : QString();
    if (icon.isNull())
        imageView->clear();
    else
        imageView->setPixmap(QPixmap(icon));
}

// ---------------------------------------------------------------------------------------
// Position

void SaveRecallViewController::beginLocationController() {
    if (!locationController) {
        locationController = std::make_unique<MyCLController>();
        locationController->delegate = this;
    }
    // Only while the screen is in use; without any source of positions nothing spins.
    if (platform::LocationManager::isAvailable()) startIndicator(locationIndicator);
    locationController->locationManager->startUpdatingLocation();
}

void SaveRecallViewController::stopLocationUpdates() {
    stopIndicator(locationIndicator);
    // currentLocation is kept when the updates stop. doStoreGraph relies on that: it stops them
    // first and then stamps the last known position on the record.
    if (locationController) locationController->locationManager->stopUpdatingLocation();
}

void SaveRecallViewController::clearLocationFields() {
    latitudeLabel->clear();
    longitudeLabel->clear();
    stopIndicator(locationIndicator);
}

void SaveRecallViewController::setLocationFieldsFromLocation(double latitude, double longitude) {
    // A coordinate of exactly 0 is taken as no position, which matches the zeros a header without
    // one gives.
    if (latitude == 0.0 || longitude == 0.0) {
        clearLocationFields();
        return;
    }
    // The format shows six significant digits, so 47.376887 appears as 47.3769.
    latitudeLabel->setText(QString::asprintf("%g latitude", latitude));
    longitudeLabel->setText(QString::asprintf("%g longitude", longitude));
    stopIndicator(locationIndicator);
}

void SaveRecallViewController::newError(const platform::LocationError&) { stopIndicator(locationIndicator); }

void SaveRecallViewController::newCLLocationUpdate(const platform::Location& location) {
    latitudeLabel->setText(QString::asprintf("%g latitude", location.latitude));
    longitudeLabel->setText(QString::asprintf("%g longitude", location.longitude));
    // The latest fix replaces the one before, and the next store or auto-save hands it to the
    // delegate.
    currentLocation = location;
    stopIndicator(locationIndicator);
}

// ---------------------------------------------------------------------------------------
// Open-in

QString SaveRecallViewController::fileToOpen() {
    // Type 17 hands on a sound file and other types their text file. The endings are tried in the
    // order given and the first file found is taken, so a wav goes before a caf of the same name.
    const QStringList candidates = currentFileType.load() == 17 ? QStringList{".wav", ".caf", ".m4a"}
                                                                : QStringList{".txt"};
    for (const QString& ext : candidates) {
        if (!iCloudMode()) {
            const QString path = DropBoxHelper::pathForPublicFile(currentFileName, ext, false);
            if (!path.isNull()) return path;
            continue;
        }
        // In the container a placeholder counts: the file is fetched before it is handed on.
        const QString url = DropBoxHelper::URLforiCloudSubpath(docFolderForCurrentType(), "public",
                                                               currentFileName + ext);
        if (!url.isNull() && platform::UbiquityContainer::itemExists(url)) return url;
    }
    return {};
}

void SaveRecallViewController::clickOpen() {
    if (iCloudMode() && selectedFile < fileInfoArray.size())
        currentFileName = withoutExtension(fileInfoArray[selectedFile].localName);
    if (!haveCurrentFileFor(currentFilenameOK(), "opening it in another program")) return;
    const QString path = fileToOpen();
    // The record is stored but has no file of the kind that is handed on, so no menu is opened.
    if (path.isNull()) {
        logf("No document to open.");
        return;
    }
    if (iCloudMode()) platform::UbiquityContainer::startDownloadingUbiquitousItem(path);
    // Set before the menu is presented, because the callback that runs when the menu closes clears
    // it again.
    openInPath = path;
    QPointer<SaveRecallViewController> self(this);
    if (!platform::ShareSheet::presentOptionsMenu(path, this, [self] {
            if (self) self->openInPath.clear();
        }))
        logf("couldnt open URL %s", qPrintable(path));
}

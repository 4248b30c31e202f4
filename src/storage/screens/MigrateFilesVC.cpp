/*
 * Walks a fixed table of steps, each a folder and a kind of file, handing DropBoxHelper one file
 * at a time. A run goes from beginMigrationPressed through startRun and doNextTask to startStep,
 * then to copyNextFile for the entries. The chain moves on when fileEnded hears the notice for the
 * file in flight or fileTimedOut gives it up. migrationRunning is what the user wants and
 * chainActive_ what is really going on: Stop clears only the first, and the chain ends itself at
 * its next check. The shared currentFileType changes along the way and is put back by endChain or
 * donePressed.
 */
#include "storage/screens/MigrateFilesVC.h"

#include <atomic>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/FileNames.h"
#include "core/hub/SharedState.h"
#include "core/ui/CalInfo.h"
#include "platform/ui/Appearance.h"
#include "platform/Log.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/files/SaveRecallFileType.h"
#include "storage/formats/PropertyList.h"
#include "storage/screens/FileScreenParts.h"
#include "core/ui/ScreenParts.h"

using platform::logf;

namespace {

constexpr const char* kDoNextMigrateTask = "doNextMigrateTask";
constexpr const char* kShowUIUpdate = "showUIUpdate";

// The file index for which a status refresh was last posted, for the whole process.
std::atomic<int> lastRefreshedIndex{-1};

using Action = MigrateFilesVC::Action;

// A row's position in kRows is its step number, so moving a row changes what a typed number runs.
struct Row {
    const char* folder;  // nullptr: the folder of the type
    int type;
    Action action;
};
// Counted from 0: entry 14 is the FFT data step, and 18 to 20 take their folder from type 13. The
// size is fixed by kStepCount, so a row removed without lowering it would still compile and leave
// a zeroed row at the end.
constexpr Row kRows[MigrateFilesVC::kStepCount] = {
    {"RTA", 1, Action::Public},
    {"RTA", 1, Action::Headers},
    {"SPL", 7, Action::Public},
    {"SPL", 7, Action::Headers},
    {"IR", 4, Action::Public},
    {"IR", 4, Action::Headers},
    {"SPLGraph", 2, Action::Public},
    {"SPLGraph", 2, Action::Headers},
    {"Recorder", 17, Action::Public},
    {"Recorder", 17, Action::Headers},
    {"STI-PA", 18, Action::Public},
    {"STI-PA", 18, Action::Headers},
    {"FFT", 0, Action::Public},
    {"FFT", 0, Action::Headers},
    {"FFT", 0, Action::Data},
    {"ETC", 5, Action::Public},
    {"ETC", 5, Action::Headers},
    {"ETC", 5, Action::Data},
    {nullptr, 13, Action::Public},
    {nullptr, 13, Action::Headers},
    {nullptr, 13, Action::Data},
    {"TF", 32, Action::Public},
    {"TF", 32, Action::Headers},
    {"TF", 32, Action::Data},
    {"AmplitudeSweep", 25, Action::Public},
    {"AmplitudeSweep", 25, Action::Headers},
    {"AmplitudeSweep", 25, Action::Data},
    {"ImpSweep", 10, Action::Public},
    {"ImpSweep", 10, Action::Headers},
    {"ImpSweep", 10, Action::Data},
    {"Scope", 8, Action::Public},
    {"Scope", 8, Action::Headers},
    {"Scope", 8, Action::ScopeArrays},
    {"test", 41, Action::Public},
    {"calibration", -1, Action::Public},
    {"reference", -1, Action::Public},
};

void post(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }

}  // namespace

// Resolves a null folder through the type table. A number outside 0 to 35 gives an empty folder,
// type 0 and Action::Public, which can't be told from a real action, so doNextTask checks the
// range before it asks.
MigrateFilesVC::Step MigrateFilesVC::stepAt(int n) {
    if (n < 0 || n >= kStepCount) return {};
    const Row& r = kRows[n];
    return {r.folder ? QString::fromLatin1(r.folder) : SaveRecallFileTypeTable::folderForType(r.type), r.type,
            r.action};
}

void MigrateFilesVC::resetRefreshIndexForTesting() { lastRefreshedIndex.store(-1); }

MigrateFilesVC::MigrateFilesVC(QWidget* parent) : platform::ViewController(parent) {}

// The step observer's callback holds a bare this, so it must be gone before the object is.
MigrateFilesVC::~MigrateFilesVC() {
    if (stepObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stepObserver_);
}

void MigrateFilesVC::viewDidLoad() {
    setTitle(QStringLiteral("Migrate Files to iCloud"));
    auto* outer = new QVBoxLayout(this);
    const auto bar = filescreens::makeTitleBar(this, QStringLiteral("Migrate Files to iCloud"));
    doneButton = bar.left;
    infoButton = bar.right;
    outer->addLayout(bar.layout);

    auto* explain =
        new QLabel(QStringLiteral("Copies the data files kept on this computer into iCloud storage, one folder after "
                                  "another. Measurement headers and data are copied and stay here as well; the files "
                                  "of the public folders are moved. Type a step number (1 to 35) to run only that "
                                  "step, or leave the field empty to run them all."),
                   this);
    explain->setWordWrap(true);
    outer->addWidget(explain);

    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(new QLabel(QStringLiteral("Step:"), this));
    stepNumberField = new QLineEdit(this);
    // The validator lets through more than there are steps; processFields narrows the number
    // afterwards, so 50 becomes 35.
    stepNumberField->setValidator(new QIntValidator(0, 999, stepNumberField));
    stepNumberField->setMaximumWidth(120);
    stepRow->addWidget(stepNumberField);
    stepRow->addStretch();
    outer->addLayout(stepRow);

    migrateButton = new QPushButton(QStringLiteral("Begin File Migration"), this);
    outer->addWidget(migrateButton);
    statusLabel = new QLabel(this);
    statusLabel->setWordWrap(true);
    outer->addWidget(statusLabel);
    actInd = screenparts::makeBusyIndicator(this);
    outer->addWidget(actInd);
    outer->addStretch();

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoPressed(); });
    connect(migrateButton, &QPushButton::clicked, this, [this] { beginMigrationPressed(); });
    connect(stepNumberField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(); });
    // Return triggers this handler as well as textFieldShouldReturn. The second pass reads the
    // text the first one wrote back and arrives at the same number.
    connect(stepNumberField, &QLineEdit::editingFinished, this, [this] {
        processFields();
        updateAllFields();
    });
    if (iCloudStorageMode == 0)
        statusLabel->setText(QStringLiteral("iCloud storage is off: switch it on in the general settings first."));
}

void MigrateFilesVC::viewDidDisappear(bool) {}

bool MigrateFilesVC::textFieldShouldReturn() {
    stepNumberField->clearFocus();
    processFields();
    updateAllFields();
    return true;
}

// Text that is empty or no number reads as 0, which stands for the whole list. Does nothing before
// viewDidLoad has made the field.
void MigrateFilesVC::processFields() {
    if (!stepNumberField) return;
    selectedTask = std::clamp(stepNumberField->text().toInt(), 0, kStepCount - 1);
}

// Shows 0 as an empty field, so a typed 0 disappears. Step 0 therefore runs only as the start of
// the whole list, never alone.
void MigrateFilesVC::updateAllFields() {
    if (!stepNumberField) return;
    stepNumberField->setText(selectedTask < 1 ? QString() : QString::asprintf("%d", selectedTask));
}

void MigrateFilesVC::infoPressed() {
    // An earlier info page is deleted only once it is off the screen; one still presented is left
    // alone.
    if (infoPage && !infoPage->presentingViewController()) infoPage->deleteLater();
    auto* info = new CalInfo(QStringLiteral("dropbox"), QStringLiteral("Cloud Storage Info"), this);
    // The page is a child widget of this screen; hiding it keeps it from being shown along with
    // its parent before it is presented.
    info->hide();
    info->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                           : platform::ModalPresentationStyle::FullScreen);
    infoPage = info;
    presentViewController(info, true);
}

// Drops the chain at once, where Stop lets it run to its next check. Calls already queued for
// doNextTask, copyNextFile or fileRead find chainActive_ false and return.
void MigrateFilesVC::donePressed() {
    // A file under way still finishes in the facade; nothing here waits for it.
    if (stepObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stepObserver_);
    stepObserver_ = 0;
    uiObservers_.clear();
    timeout_.cancel();
    migrationRunning = 0;
    // savedType_ belongs to the current run only; without the test, closing an idle screen would
    // overwrite the type with an old value or 0.
    if (chainActive_) currentFileType.store(savedType_);
    chainActive_ = false;
    dismissViewController(true);
}

// One button both starts and stops. After Stop it stays disabled while chainActive_ is set, and
// endChain enables it again.
void MigrateFilesVC::beginMigrationPressed() {
    if (iCloudStorageMode == 0) {
        logf("icloudmode not on");
        return;
    }
    // After Stop the file in flight ends its chain first: only one chain at a time.
    if (!migrationRunning && chainActive_) return;
    migrationRunning = migrationRunning ? 0 : 1;
    if (migrationRunning) {
        actInd->show();
        // The observer outlives a run, so a second run must not add another, or each refresh would
        // update the label twice.
        if (uiObservers_.empty())
            uiObservers_.add(kShowUIUpdate, [this](const platform::Notification&) { updateUI(); });
        migrateButton->setText(QStringLiteral("Stop File Migration"));
        startRun();
    } else {
        migrateButton->setText(QStringLiteral("Begin File Migration"));
        migrateButton->setEnabled(!chainActive_);
        actInd->hide();
    }
}

// Can run twice for one press: without a container it asks for one and starts over from the
// completion. Reading savedType_ again is harmless there, since no step has changed the type yet.
void MigrateFilesVC::startRun() {
    chainActive_ = true;
    savedType_ = currentFileType.load();
    if (DropBoxHelper::iCloudDocumentsURL().isNull()) {
        // The container must be there before anything is handed over, or nothing would end.
        QPointer<MigrateFilesVC> self(this);
        // The completion may come after the screen has been deleted, hence the QPointer.
        DropBoxHelper::initializeiCloudAccessWithCompletion([self](bool) {
            if (!self) return;
            if (DropBoxHelper::iCloudDocumentsURL().isNull()) {
                logf("migration: no iCloud container");
                // endChain writes the ordinary status text through updateUI, so the message has to
                // be set after it or it would be overwritten.
                self->endChain(false);
                self->statusLabel->setText(
                    QStringLiteral("No iCloud container is available: nothing was migrated. Check the iCloud storage "
                                   "setting and try again."));
                return;
            }
            // Stop or Done may have been pressed while the container was being prepared.
            if (!self->migrationRunning) {
                self->endChain(false);
                return;
            }
            self->startRun();
        });
        return;
    }
    num = 0;
    // A single step starts at its own number, the whole list at 0.
    nthTask = selectedTask;
    doNextTask();
}

// Picks the next step or ends the chain: after Stop, after the one chosen step, or past the end of
// the table. It is entered once from startRun and then after each step from copyNextFile.
void MigrateFilesVC::doNextTask() {
    if (!chainActive_) return;
    if (!migrationRunning) {
        endChain(false);
        return;
    }
    // With step 5 chosen, nthTask is 6 after that step and the chain ends. With 0 chosen this test
    // never applies and the range check below ends the run at 36.
    if (selectedTask != 0 && nthTask != selectedTask) {
        endChain(true);
        return;
    }
    if (nthTask < 0 || nthTask >= kStepCount) {
        endChain(true);
        return;
    }
    const Step step = stepAt(nthTask);
    // Steps 34 and 35 have type -1, so in a whole run they keep type 41 from step 33.
    if (step.type >= 0) currentFileType.store(step.type);
    startStep(step);
}

// The single way out of a chain other than Done. chainActive_ must be false before updateUI, which
// shows the busy indicator by it, and clearing expectedName_ makes late notices count for nothing.
void MigrateFilesVC::endChain(bool) {
    if (stepObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stepObserver_);
    stepObserver_ = 0;
    timeout_.cancel();
    expectedName_.clear();
    chainActive_ = false;
    migrationRunning = 0;
    currentFileType.store(savedType_);
    migrateButton->setText(QStringLiteral("Begin File Migration"));
    migrateButton->setEnabled(true);
    actInd->hide();
    updateUI();
}

QString MigrateFilesVC::documentsFolder() const { return DropBoxHelper::documentsDirectory(); }

// Turns a step into a source folder, an extension filter and the notice that reports a finished
// file, then lists the folder and starts on its first entry.
void MigrateFilesVC::startStep(const Step& step) {
    taskName = step.folder;
    currentFolder = step.folder;
    action_ = step.action;
    const char* ended = nullptr;
    switch (step.action) {
    case Action::Public:
        docRoot = documentsFolder() + "/public/" + step.folder;
        currentExt = QString();
        currentClass = QStringLiteral("public");
        ended = DropBoxHelper::kLocalFileCopiedToICloud;
        break;
    case Action::Headers:
    case Action::ScopeArrays:
        docRoot = documentsFolder() + "/" + step.folder;
        // currentExt has no dot because it is compared with a file's suffix; currentToExt has one
        // because it is appended to the name. Step 1 looks for "hdr" in RTA, step 32 for "bin" in
        // Scope.
        currentExt = step.action == Action::Headers ? "hdr" : "bin";
        currentToExt = "." + currentExt;
        ended = DropBoxHelper::kArrayFileCopiedToICloud;
        break;
    case Action::Data:
        docRoot = documentsFolder() + "/" + step.folder;
        currentExt = "dat";
        currentToExt = ".dat";
        ended = DropBoxHelper::kDataFileCopiedToICloud;
        break;
    }
    post(kShowUIUpdate);
    const QDir dir(docRoot);
    // A missing folder is no error: copyNextFile sees hasFileArray false and goes straight to the
    // next step.
    hasFileArray = dir.exists();
    // The listing is taken once per step, so nthFile keeps its meaning while public files are
    // being moved out of the folder.
    fileArray = hasFileArray ? dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted) : QStringList();
    if (stepObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stepObserver_);
    // Each kind of copy reports its end under a different name, so the observer is replaced at
    // each step, before the first file is handed over.
    stepObserver_ = platform::NotificationCenter::defaultCenter().addObserver(ended,
                                                                              [this](const platform::Notification& n) {
                                                                                  fileEnded(n);
                                                                              });
    nthFile = 0;
    copyNextFile();
}

// Passes over an entry without handing it over; nothing will report on it, so the next turn has to
// be requested here.
void MigrateFilesVC::skipFile() {
    ++nthFile;
    QPointer<MigrateFilesVC> self(this);
    platform::runOnMain([self] {
        if (self) self->copyNextFile();
    });
}

// Takes the entry at nthFile, or closes the step when the list is used up, the folder is missing
// or Stop was pressed. Public entries are handed over by path; the others are first read in the
// background and go on in fileRead.
void MigrateFilesVC::copyNextFile() {
    if (!chainActive_) return;
    if (!migrationRunning || !hasFileArray || nthFile >= fileArray.size()) {
        logf(action_ == Action::Public ? " copyNextLocalFile done"
             : action_ == Action::Data ? " copyNextNSDataFile done files"
                                       : " copyNextNSArrayFile done");
        if (stepObserver_) platform::NotificationCenter::defaultCenter().removeObserver(stepObserver_);
        stepObserver_ = 0;
        // A stopped run passes here too: the step number goes up, then doNextTask finds
        // migrationRunning 0 and ends the chain.
        ++nthTask;
        post(kDoNextMigrateTask);
        QPointer<MigrateFilesVC> self(this);
        platform::runOnMain([self] {
            if (self) self->doNextTask();
        });
        return;
    }
    updateFileStatus();
    const QString entry = fileArray[nthFile];
    const QString path = docRoot + "/" + entry;

    if (action_ == Action::Public) {
        // The calibration store reads its own files only here: they stay.
        if (currentFolder == "calibration" && FileNames::isReservedCalibrationName(entry)) {
            skipFile();
            return;
        }
        sourcePath_ = path;
        // The expected name is set before the copy begins, so that a notice posted during the call
        // is already recognised.
        handOver(entry);
        DropBoxHelper::copyLocalFileToiCloud(path, currentFolder, currentClass);
        return;
    }
    if (QFileInfo(entry).suffix() != currentExt) {  // case-sensitive, as the names are stored
        skipFile();
        return;
    }
    // Only the last extension is cut off: "a.b.hdr" gives "a.b", and adding currentToExt later
    // restores the full name that fileEnded compares.
    const QString name = QFileInfo(entry).completeBaseName();
    // The file is read whole (a data file may be hundreds of megabytes) beside the window.
    const bool data = action_ == Action::Data;
    // The reading function works on copies of path and data and touches no member of the screen.
    // The second function uses this, which relies on reading_ ending before the other members are
    // destroyed.
    reading_.start(
        "migrationRead",
        [path, data](const std::atomic<bool>&) {
            FileRead read;
            if (data) {
                QFile f(path);
                read.ok = f.open(QIODevice::ReadOnly);
                if (read.ok) read.bytes = f.readAll();
                return read;
            }
            const QVariant array = PropertyList::readFile(path);
            // Headers and Scope arrays must hold a list at the top level; anything else leaves ok
            // false and the file is skipped.
            read.ok = array.typeId() == QMetaType::QVariantList;
            if (read.ok) {
                read.array = array.toList();
                read.date = DropBoxHelper::getFileDate(path);
            }
            return read;
        },
        [this, path, name](FileRead read) { fileRead(path, name, std::move(read)); });
}

// Marks one file as in flight and starts its time limit. The limit covers only the writing, so a
// slow read doesn't use it up. nthFile moves on here, ready for whichever of notice or timeout
// comes first.
void MigrateFilesVC::handOver(const QString& expected) {
    expectedName_ = expected;
    const int ticket = ++ticket_;
    QPointer<MigrateFilesVC> self(this);
    timeout_.cancel();
    timeout_ = platform::afterDelay(kFileTimeoutSeconds, [self, ticket] {
        if (self) self->fileTimedOut(ticket);
    });
    ++nthFile;
}

// Continues copyNextFile after the reading. nthFile still points to this file until handOver
// advances it.
void MigrateFilesVC::fileRead(const QString& path, const QString& name, FileRead read) {
    // A file read when Stop came is in flight all the same: it ends the chain once it is over.
    if (!chainActive_) return;
    if (!read.ok) {
        skipFile();
        return;
    }
    handOver(name + currentToExt);
    bool handed = false;
    if (action_ == Action::Data) {
        handed = DropBoxHelper::writeNSData(read.bytes, path, name, currentToExt);
        if (!handed) logf("write NSData to icloud failed");
    } else {
        oldFileDate = read.date;
        handed = DropBoxHelper::writeArray(read.array, path, name, currentToExt, oldFileDate);
        if (!handed) logf(" write array to icloud failed");
    }
    // No notice is awaited for a refused write, so the hand-over is taken back. From index 4,
    // handOver made it 5, this line's block returns it to 4 and skipFile makes it 5 again, so no
    // entry is missed.
    if (!handed) {
        timeout_.cancel();
        expectedName_.clear();
        --nthFile;
        skipFile();
    }
}

// Counts the file if it arrived and goes on either way. A notice without a destination is taken as
// being about the file in flight.
void MigrateFilesVC::fileEnded(const platform::Notification& n) {
    if (expectedName_.isEmpty()) return;  // nothing of ours in flight
    const QString destination = n.userInfo.value(DropBoxHelper::kDestinationPathKey).toString();
    // Another writer's notice, or one of a file already given up.
    if (!destination.isEmpty() && QFileInfo(destination).fileName() != expectedName_) return;
    timeout_.cancel();
    bool arrived = false;
    // A public file is moved, so it counts only if it exists at the destination and is gone from
    // the source. The written kinds rely on the saved flag in the notice.
    if (action_ == Action::Public)
        arrived = !destination.isEmpty() && QFileInfo::exists(destination) && !QFileInfo::exists(sourcePath_);
    else
        arrived = n.userInfo.value(DropBoxHelper::kSavedKey).toBool();
    if (arrived) ++num;
    expectedName_.clear();
    copyNextFile();
}

// The ticket ties a timer to its file: if the timer of ticket 7 fires when ticket 8 is in flight,
// it must not give up the newer file.
void MigrateFilesVC::fileTimedOut(int ticket) {
    if (ticket != ticket_ || expectedName_.isEmpty()) return;
    logf("migration: %s did not finish in %.0f s; going on", qPrintable(expectedName_), kFileTimeoutSeconds);
    expectedName_.clear();
    copyNextFile();
}

void MigrateFilesVC::updateFileStatus() {
    // Asks for a refresh at indexes 0, 25, 50 and so on, and not twice running for the same index.
    if (nthFile != lastRefreshedIndex.load() && nthFile % kRefreshEvery == 0) {
        lastRefreshedIndex.store(nthFile);
        post(kShowUIUpdate);
    }
}

// Past the last step, or past the only chosen one, the total is shown: with step 5 chosen, that is
// once nthTask is 6. Otherwise the text gives the step under way.
QString MigrateFilesVC::statusText() const {
    if (nthTask > kStepCount - 1 || (selectedTask != 0 && nthTask != selectedTask))
        return QString::asprintf("Migrate Complete: %d total files transferred", num);
    return QString::asprintf("Step %d/%d %s: %d files transferred", nthTask, kStepCount, qPrintable(taskName), num);
}

void MigrateFilesVC::updateUI() {
    if (!statusLabel) return;
    actInd->setVisible(chainActive_);
    const QString text = statusText();
    statusLabel->setText(text);
    logf("%s", qPrintable(text));
}

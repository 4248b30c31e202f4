/*
 * Loads the list of base names from iCloud or the local folder, lets the user edit it in memory
 * and writes it back on leaving. Loading may end after the screen is up, so loadState_ records
 * whether the real list is known, and donePressed() stores changes only in the Loaded state. The
 * table is a picture of namesArray, rebuilt by reloadTable(), and cell text is never read back.
 * Select passes the checked name to the set-up screen and then leaves by the same path as Done.
 */
#include "storage/screens/AutosaveNamesVC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/SharedState.h"
#include "platform/Alert.h"
#include "platform/Dispatch.h"
#include "platform/files/AtomicFile.h"
#include "platform/files/FileNotice.h"
#include "platform/Log.h"
#include "platform/files/UbiquityContainer.h"
#include "storage/documents/TextFileDoc.h"
#include "storage/files/DropBoxHelper.h"
#include "storage/screens/AutofileSetup.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

using platform::logf;

AutosaveNamesVC::AutosaveNamesVC(QWidget* parent) : platform::ViewController(parent) {
    setTitle(platform::localized("Base File Names"));
    names.namesArray.reserve(10);
    auto* v = new QVBoxLayout(this);
    auto* heading = new QLabel(platform::localized("Base File Names"), this);
    heading->setAlignment(Qt::AlignCenter);
    const auto bar = screenparts::makeTopBar(this, platform::localized("Done"), heading, platform::localized("Select"));
    doneButton = bar.left;
    doneButton->setObjectName("doneButton");
    selectButton = bar.right;
    selectButton->setObjectName("selectButton");
    v->addLayout(bar.layout);
    activityIndicator = screenparts::makeBusyIndicator(this);
    activityIndicator->setMaximumHeight(6);
    v->addWidget(activityIndicator);
    table = new QTableWidget(0, 1, this);
    table->setObjectName("table");
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(table, 1);
    auto* tools = new QHBoxLayout;
    addButton = new QPushButton(platform::localized("Add"), this);
    addButton->setObjectName("addButton");
    deleteButton = new QPushButton(platform::localized("Delete"), this);
    tools->addWidget(addButton);
    tools->addWidget(deleteButton);
    tools->addStretch(1);
    v->addLayout(tools);

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(selectButton, &QPushButton::clicked, this, [this] { selectPressed(); });
    connect(addButton, &QPushButton::clicked, this, [this] { addPressed(); });
    // The desktop's form of a swipe: delete the checked row.
    connect(deleteButton, &QPushButton::clicked, this, [this] { deleteRow(selectedRow); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
}

void AutosaveNamesVC::viewDidLoad() {
    // loadNameArrayWith() appends, so the list must start empty or a second load would show the
    // names twice.
    names = AutosaveNames();
    modified = 0;
    activityIndicator->show();
    loadTextFileDoc();
}

void AutosaveNamesVC::viewDidDisappear(bool) {
    if (deleteOnDismiss) deleteLater();
}

void AutosaveNamesVC::loadTextFileDoc() {
    // Until this changes, loaded() is false, so pressing Done while the cloud document is still
    // opening closes the screen without writing.
    loadState_ = LoadState::Loading;
    if (iCloudStorageMode.load()) {
        const QString url = DropBoxHelper::URLforiCloudSubpath("calibration", "public", "autosaveNames.dat");
        if (url.isNull()) {
            // No container: the list stays empty and nothing is stored.
            loadState_ = LoadState::Failed;
            activityIndicator->hide();
            return;
        }
        // The document is made before the existence test because donePressed() saves through it;
        // on first use this object is what creates the file.
        doc = std::make_shared<TextFileDoc>(url);
        if (!platform::UbiquityContainer::itemExists(url)) {
            loadState_ = LoadState::Loaded;  // first use: Done creates it
            activityIndicator->hide();
            return;
        }
        platform::UbiquityContainer::startDownloadingUbiquitousItem(url);
        // The screen can be gone before the open completes, so the callback tests a guarded
        // pointer, while its own shared pointer keeps the document alive.
        QPointer<AutosaveNamesVC> self(this);
        auto d = doc;
        d->openWithCompletion([self, d](bool ok) {
            if (!self) return;
            // Null text counts as a failed read, unlike an empty text. Treating it as loaded would
            // let Done overwrite the stored names.
            if (!ok || d->docText.isNull()) {
                logf("loadTextFileDoc: existing document failed to open from iCloud");
                self->loadState_ = LoadState::Failed;
                self->activityIndicator->hide();
                return;
            }
            self->loadState_ = LoadState::Loaded;
            self->loadNameArrayWith(d->docText);
        });
        return;
    }
    const QString path = AutosaveNames::pathForNamesFile();
    // A missing file is a valid empty list, so the state becomes Loaded and Done may create the
    // file.
    if (!QFileInfo::exists(path)) {
        loadState_ = LoadState::Loaded;
        activityIndicator->hide();
        return;
    }
    QFile f(path);
    // Stateless makes a character cut off at the end of the file an error instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = f.open(QIODevice::ReadOnly) ? decoder.decode(f.readAll()) : QString();
    // A failed open and an empty file both give empty text; isOpen() tells them apart. Bad UTF-8
    // is refused too, since saving the decoded text would write replacement characters over the
    // original bytes.
    if (!f.isOpen() || decoder.hasError()) {
        logf("the base-name list %s could not be read", qPrintable(path));
        loadState_ = LoadState::Failed;
        activityIndicator->hide();
        return;
    }
    loadState_ = LoadState::Loaded;
    // Splitting an empty text yields one empty piece, which would appear as a blank row.
    if (text.isEmpty()) {
        activityIndicator->hide();
        return;
    }
    loadNameArrayWith(text);
}

void AutosaveNamesVC::loadNameArrayWith(const QString& text) {
    // Names added while a cloud load was pending are kept, ahead of those in the file: "X"
    // followed by a file with "A" and "B" gives X, A, B.
    names.namesArray += AutosaveNames::splitNames(text);
    reloadTable();
    activityIndicator->hide();
}

void AutosaveNamesVC::reloadTable() {
    table->setRowCount(int(names.namesArray.size()));
    for (int row = 0; row < int(names.namesArray.size()); ++row) {
        const bool checked = row == selectedRow;
        auto* item = new QTableWidgetItem((checked ? QStringLiteral("\u2713 ") : QStringLiteral("    ")) +
                                          names.namesArray[row]);
        item->setBackground(checked ? QColor(Qt::yellow) : QColor(Qt::transparent));
        if (checked) item->setForeground(QColor(Qt::black));
        // The table owns the item from here on and deletes the one it replaces, so rebuilding does
        // not leak.
        table->setItem(row, 0, item);
    }
}

// selectedRow starts at 0, so the first name is checked, and Select would take it, before a row
// has been clicked.
void AutosaveNamesVC::didSelectRow(int row) {
    selectedRow = row;
    reloadTable();
}

void AutosaveNamesVC::deleteRow(int row) {
    // The Delete button passes selectedRow without a check, and that can lie past the end, for
    // instance in an empty list.
    if (row < 0 || row >= names.namesArray.size()) return;
    names.namesArray.removeAt(row);
    table->removeRow(row);
    QPointer<AutosaveNamesVC> self(this);
    // The row goes at once, and the later rebuild moves the check mark. selectedRow keeps its
    // number: deleting row 1 of A, B, C leaves row 1 checked, now C.
    platform::afterDelay(0.25, [self] {
        if (self) self->reloadTable();
    });
    modified = 1;
}

void AutosaveNamesVC::addPressed() {
    auto alert = platform::Alert::make("Enter Base File Name", "Enter a new base file name to add to the list");
    alert->addTextField();
    QPointer<AutosaveNamesVC> self(this);
    alert->addAction("Cancel", platform::AlertAction::Style::Cancel);
    alert->addAction("Add", platform::AlertAction::Style::Default, [self](platform::Alert& a) {
        if (self) self->addName(a.textFields.empty() ? QString() : a.textFields[0].text);
    });
    platform::Alert::present(alert);
}

void AutosaveNamesVC::addName(const QString& name) {
    names.namesArray.append(name);
    reloadTable();
    modified = 1;
}

void AutosaveNamesVC::selectPressed() {
    if (selectedRow < 0 || selectedRow >= names.namesArray.size()) return;
    // The name is handed over before donePressed(), which may dismiss this screen. afSetup becomes
    // null by itself if the set-up screen has been destroyed.
    if (afSetup) afSetup->loadAutosaveName(names.namesArray[selectedRow]);
    donePressed();
}

void AutosaveNamesVC::donePressed() {
    // A list that did not load would replace the real one with only the new names.
    if (modified && loaded()) {
        const QString text = AutosaveNames::joinNames(names.namesArray);
        if (iCloudStorageMode.load()) {
            if (doc) {
                doc->docText = text;
                // The save may finish after this screen has been deleted, so the callback holds
                // the document itself and does not refer to the screen.
                auto d = doc;
                d->saveToURL(d->fileURL(), platform::Document::SaveOperation::ForCreating, [d](bool saved) {
                    if (!saved) platform::FileNotice::saveFailed("File Not Saved", d->fileURL(), d->saveError());
                });
            }
        } else {
            const QString path = AutosaveNames::pathForNamesFile();
            // On first use the calibration folder may not exist yet, and the write needs it.
            QDir().mkpath(QFileInfo(path).path());
            QString error;
            if (!platform::AtomicFile::writeWhole(path, text.toUtf8(), &error)) {
                logf("the base-name list %s could not be written: %s", qPrintable(path), qPrintable(error));
                platform::FileNotice::saveFailed("File Not Saved", path, error);
            }
        }
    } else if (modified) {
        logf("the base-name list was not read; the changes are not stored");
    }
    modified = 0;
    if (presentingViewController()) dismissViewController(true);
}

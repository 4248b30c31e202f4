/*
 * Slides a list of stored file names in and out at the right edge of the owner's view and reports
 * the chosen name to the delegate. Both public toggles end in toggle, which builds the widgets on
 * first use, picks a row from the owner's current name, flips filePickerIsShowing and lets
 * placePickers do the moving. Titles are read from the DropBoxHelper list on demand, so that list
 * must be loaded before names can show. The owner has to set theView and the local screen sizes
 * before the first toggle.
 */
#include "storage/screens/FilePickerController.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QScreen>

#include "core/hub/GeneratorPanel.h"
#include "core/hub/SharedState.h"
#include "core/ui/Colors.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "storage/files/DropBoxHelper.h"
#include "platform/FileNames.h"

namespace {

using FileNames::withoutExtension;

}  // namespace

FilePickerController::FilePickerController(QObject* parent) : QObject(parent) {}

// Both pointers are QPointers: if the owner's view was destroyed first and took the widgets with
// it, they are null and the deletes do nothing.
FilePickerController::~FilePickerController() {
    // The wheel lives in the owner's view; it goes with this controller.
    delete filePickerView.data();
    delete pickerBkgView.data();
}

// Bottom-aligned on the primary screen, with a height of 0 when there is none. makePicker uses
// only the size of this rectangle and works out the position from the owner's area.
QRect FilePickerController::pickerFrameWithSize(QSize size) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenHeight = screen ? screen->geometry().height() : 0;
    return QRect(0, screenHeight - size.height(), size.width(), size.height());
}

int FilePickerController::numberOfRows() const { return DropBoxHelper::numDirFiles(); }

QString FilePickerController::titleForRow(int row) const {
    if (row < 0 || row >= DropBoxHelper::numDirFiles()) return QString("");
    return withoutExtension(DropBoxHelper::dirAt(row));
}

// The owner's name is set before selectedFileChanged, so a handler that asks for the current name
// already gets the new one. A row outside the list passes on an empty name.
void FilePickerController::didSelectRow(int row) {
    const QString name = titleForRow(row);
    curFile = name;
    if (delegate) {
        delegate->setTheCurrentFileName(name);
        delegate->selectedFileChanged(name);
    }
}

void FilePickerController::showOrHideFilePicker(QObject*) {
    if (dropboxModeBits & DropboxNoLocalStorage) {
        if (!filePickerView) {
            DropBoxHelper::loadDirContents(0);
            return;
        }
        // An existing wheel is toggled here without loading the list again.
        toggle(".bin");
        return;
    }
    // Hiding needs no names: a wheel left on screen after its files went must still go.
    if (!filePickerIsShowing) {
        // Load before counting, because numDirFiles reports on the list as last loaded.
        DropBoxHelper::loadDirContents(0);
        if (DropBoxHelper::numDirFiles() == 0) {
            noFilesAlert = platform::Alert::make("No Stored Files", QString(""));
            noFilesAlert->addAction(platform::localized("DismissKey"), platform::AlertAction::Style::Cancel);
            platform::Alert::present(noFilesAlert);
            return;
        }
    }
    toggle(".bin");
}

void FilePickerController::showOrHideFilePicker(QObject*, const QString& ext) { toggle(ext); }

// The underlying call is a toggle, so without this check a hidden wheel would slide in.
void FilePickerController::closeOpenPickers() {
    if (filePickerIsShowing) showOrHideFilePicker(nullptr);
}

void FilePickerController::toggle(const QString& ext) {
    if (!filePickerView) makePicker();
    if (!filePickerIsShowing && DropBoxHelper::numDirFiles() > 0) {
        const QString current = delegate ? delegate->getTheCurrentFileName() : QString();
        // The list holds names with their extension while the owner's name has none: "room1" is
        // looked up as "room1.bin". A name that is not found falls back to the first row.
        int row = DropBoxHelper::indexOfDir(current + ext);
        if (row < 0) row = 0;
        reloadRows();
        filePickerView->setCurrentRow(row);
        curFile = titleForRow(row);
        if (delegate) {
            delegate->setTheCurrentFileName(curFile);
            // The null name says that nothing is chosen yet; placePickers reports the real one
            // once the rows are reloaded.
            delegate->selectedFileChanged(QString());
        }
    }
    // Flip first: placePickers reads the flag to decide which way to slide.
    filePickerIsShowing = !filePickerIsShowing;
    placePickers(true);
}

void FilePickerController::makePicker() {
    // Must be set before reloadRows, which uses it as the width of the row size hints.
    pickerWidth = kPickerWidth;
    const QRect frame = pickerFrameWithSize(QSize(int(pickerWidth), kWheelHeight));
    // The parked position is just past the right edge: in a 1024 by 768 area, x is 1024 and y is
    // 768 - 216 = 552.
    const QRect offRight(int(localScreenWid), int(localScreenHt) - frame.height(), frame.width(), frame.height());

    pickerBkgView = new QWidget(theView);
    pickerBkgView->setAutoFillBackground(true);
    QPalette bp = pickerBkgView->palette();
    QColor tint = Colors::iOS7ButtonColor().toQColor();
    tint.setAlphaF(0.8);
    bp.setColor(QPalette::Window, tint);
    pickerBkgView->setPalette(bp);
    pickerBkgView->setGeometry(offRight);

    filePickerView = new QListWidget(theView);
    filePickerView->setObjectName("filePickerView");
    filePickerView->setSelectionMode(QAbstractItemView::SingleSelection);
    filePickerView->setStyleSheet("QListWidget { background: white; }");
    filePickerView->setGeometry(offRight);
    // itemClicked comes from user clicks only, not from setCurrentRow, so code that selects a row
    // itself has to tell the delegate as well.
    connect(filePickerView, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { didSelectRow(filePickerView->row(item)); });
    reloadRows();
    if (numberOfRows() > 0) filePickerView->setCurrentRow(0);

    if (numberOfRows() > 0 && delegate) {
        const QString first = titleForRow(0);
        delegate->setTheCurrentFileName(first);
        delegate->selectedFileChanged(first);
    }
    // Children added to a view that is already visible stay hidden until shown. They are still
    // outside its right edge, hence the false flag below.
    pickerBkgView->show();
    filePickerView->show();
    filePickerView->raise();
    filePickerIsShowing = false;
}

void FilePickerController::reloadRows() {
    if (!filePickerView) return;
    // clear() loses the current row, so it is remembered and set again if it still exists: row 5
    // is not restored when only 4 names remain.
    const int keep = filePickerView->currentRow();
    filePickerView->clear();
    const GeneratorPanel::PickerTitleSource source = [this](QWidget*, int64_t row, int64_t) {
        return titleForRow(int(row));
    };
    for (int row = 0; row < numberOfRows(); ++row) {
        auto* item = new QListWidgetItem(filePickerView);
        item->setSizeHint(QSize(int(pickerWidth), kRowHeight));
        QLabel* label = GeneratorPanel::pickerViewForRow(filePickerView, row, 0, source);
        filePickerView->setItemWidget(item, label);
    }
    if (keep >= 0 && keep < numberOfRows()) filePickerView->setCurrentRow(keep);
}

int FilePickerController::selectedRow() const { return filePickerView ? filePickerView->currentRow() : -1; }

void FilePickerController::moveTo(QWidget* w, const QRect& r, bool animated) {
    if (!w) return;
    if (!animated) {
        w->setGeometry(r);
        return;
    }
    // With no start value the slide begins at the widget's present geometry, so a toggle in
    // mid-slide turns back from there. The animation deletes itself when it ends, or goes with its
    // parent widget.
    auto* a = new QPropertyAnimation(w, "geometry", w);
    a->setDuration(kSlideMilliseconds);
    a->setEndValue(r);
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void FilePickerController::placePickers(bool animated) {
    if (!filePickerView) return;
    const int w = filePickerView->width();
    const int h = filePickerView->height();
    const int y = int(localScreenHt) - h;
    if (filePickerIsShowing) {
        reloadRows();
        const QRect r(int(localScreenWid) - w, y, w, h);
        moveTo(pickerBkgView, r, animated);
        moveTo(filePickerView, r, animated);
        if (numberOfRows() > 0) {
            // With no current row, selectedRow gives -1 and the first name is taken.
            curFile = titleForRow(std::max(0, selectedRow()));
            if (delegate) {
                delegate->setTheCurrentFileName(curFile);
                delegate->selectedFileChanged(curFile);
            }
        }
        // Sent as the slide starts, not when it ends kSlideMilliseconds later.
        if (delegate) delegate->filePickerAppeared();
    } else {
        // Hiding only moves the widgets out past the right edge; they are kept for the next
        // toggle.
        const QRect r(int(localScreenWid), y, w, h);
        moveTo(pickerBkgView, r, animated);
        moveTo(filePickerView, r, animated);
        if (delegate) delegate->filePickerDismissed();
    }
}

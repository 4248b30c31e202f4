/*
 * Lists the settings pages in a one-column table and opens the one whose row is clicked. The row
 * number ties everything together: it picks the texts and icon, decides whether the row can be
 * used, and selects the screen in didSelectRow. Cells are never patched in place; an interface
 * notice, a change of look or a closed room-type chooser leads to reloadRows, which builds them
 * anew from the current state. Opened screens are kept in guarded pointers and cleaned up when the
 * next one opens.
 */
#include "settings/SPLGraphCalibrationSettings.h"

#include <memory>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "audio/screens/accessory/ConfigVC.h"
#include "audio/accessory/AccessoryState.h"
#include "core/hub/SharedState.h"
#include "audio/screens/calibration/CalInputViewController.h"
#include "audio/screens/calibration/CalOutputViewController.h"
#include "audio/screens/calibration/MicSelectorVC.h"
#include "core/ui/NavController.h"
#include "meters/reference/ReferenceCurve.h"
#include "meters/reference/ReferenceFileVC.h"
#include "meters/reference/RoomType.h"
#include "platform/accessory/AccessoryManager.h"
#include "core/ui/Colors.h"
#include "core/ui/QvlCell.h"
#include "core/hub/GeneratorPanel.h"
#include "link/documents/DocumentsViewController.h"
#include "platform/Localized.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/ui/NavigationController.h"
#include "settings/GeneralViewController.h"

namespace {

// Holds plain pointers to literals so that the list below can be constexpr; the accessors turn
// them into QString on request.
struct Row {
    const char* title;
    const char* description;
    const char* icon;
};
// The position here is the row number. The switches in rowEnabled, rowToolTip and didSelectRow use
// 0 to 5 as literals, so inserting or moving an entry means renumbering those and the constants
// below.
constexpr Row kRows[] = {
    {"General", "Global settings", "GeneralIcon.png"},
    {"Support", "Get technical support", "emailSupportIcon.png"},
    {"Microphone Setup", "Calibration and setup", "MicCalIcon.png"},
    {"Line Input Setup", "Calibration and setup", "LineInputIcon.png"},
    {"Line Output Setup", "Calibration and setup", "LineOutputIcon.png"},
    {"Ploverbox Configuration", "Non-Quorvex settings", "PbxFiconLarge.png"},
    {"Reference Curves", "Upper and lower limit curves", "ReferenceCurveIcon.png"},
    {"Room Types", "Target reverberation times", "RoomTypeIcon.png"},
    {"Documents", "Browse, archive and share files", "DocumentsIcon.png"},
};
constexpr int kReferenceRow = 6;
constexpr int kRoomTypeRow = 7;
constexpr int kDocumentsRow = 8;
// Comes to 9 with the entries above. A new entry gets a row by itself, but a click on it does
// nothing until didSelectRow has a case for it.
constexpr int kKnownRows = int(sizeof(kRows) / sizeof(kRows[0]));

QColor backgroundColor() {
    return (highContrastMode != 0 ? Colors::lightBkgColor() : Colors::darkBkgColor()).toQColor();
}

}  // namespace

SPLGraphCalibrationSettings::SPLGraphCalibrationSettings(QWidget* parent) : platform::ViewController(parent) {}

int SPLGraphCalibrationSettings::numberOfRows() const { return kKnownRows; }

// Row 5 depends on the interface being present at the moment of the call; the other rows only have
// to exist. Numbers such as -1 or 9 give false, which is how didSelectRow turns them away.
bool SPLGraphCalibrationSettings::rowEnabled(int row) {
    switch (row) {
    case 5:
        return interfaceAccessoryPresent.load() != 0;
    default:
        return row >= 0 && row < kKnownRows;
    }
}

// Empty for a usable row, so a tooltip appears only where a click would be refused.
QString SPLGraphCalibrationSettings::rowToolTip(int row) {
    switch (row) {
    case 5:
        return rowEnabled(5)
                   ? QString()
                   : QStringLiteral("Connect a Ploverbox audio interface to change its stand-alone settings.");
    default:
        return QString();
    }
}

// This accessor and the two after it return a null string for a row outside the list, so callers
// need no range check of their own.
QString SPLGraphCalibrationSettings::rowTitle(int row) {
    return row >= 0 && row < kKnownRows ? QString::fromUtf8(kRows[row].title) : QString();
}
QString SPLGraphCalibrationSettings::rowDescription(int row) {
    return row >= 0 && row < kKnownRows ? QString::fromUtf8(kRows[row].description) : QString();
}
QString SPLGraphCalibrationSettings::rowIcon(int row) {
    return row >= 0 && row < kKnownRows ? QString::fromUtf8(kRows[row].icon) : QString();
}

void SPLGraphCalibrationSettings::viewDidLoad() {
    setTitle(platform::localized("Settings"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    // Kept in a local as well because the doneButton member is a plain QWidget pointer, which has
    // no clicked signal to connect to.
    auto* doneB = new QPushButton(platform::localized("Done"), this);
    doneButton = doneB;
    bar->addWidget(doneB);
    bar->addStretch();
    outer->addLayout(bar);
    table = new QTableWidget(this);
    table->setColumnCount(1);
    table->horizontalHeader()->setStretchLastSection(true);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    outer->addWidget(table, 1);
    connect(doneB, &QPushButton::clicked, this, [this] { done(); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
    // The configuration row follows the interface as it comes and goes.
    // The driver marks the interface present while it handles the same notice: read it after.
    for (const QString& name :
         {platform::kAccessoryDidConnectNotification, platform::kAccessoryDidDisconnectNotification})
        observers_.add(name, [this](const platform::Notification&) {
            // The block may run after the menu has been destroyed, so it holds a guarded pointer
            // and tests it instead of relying on this.
            QPointer<SPLGraphCalibrationSettings> self(this);
            platform::runOnMain([self] {
                if (self) self->reloadRows();
            });
        });
    // A change of look made on a page opened from here reaches this list at once.
    observers_.add(kLookDidChangeNotification, [this](const platform::Notification&) { applyLook(); });
    reloadRows();
}

// Catches up with whatever changed while the menu was covered, since applyLook also rebuilds the
// rows.
void SPLGraphCalibrationSettings::viewWillAppear(bool) { applyLook(); }

void SPLGraphCalibrationSettings::applyLook() {
    // A child widget does not paint its palette's Window colour unless it fills its background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backgroundColor());
    setPalette(pal);
    reloadRows();
}

void SPLGraphCalibrationSettings::reloadRows() {
    // Before viewDidLoad has made the table there is nothing to fill.
    if (!table) return;
    table->setRowCount(numberOfRows());
    for (int row = 0; row < numberOfRows(); ++row) {
        QWidget* c = cellForRow(row);
        willDisplayCell(c, row);
        // The table takes ownership of the new cell and disposes of the one it replaces, so a cell
        // pointer must not be kept across a reload; the cell member is a QPointer for that reason.
        table->setCellWidget(row, 0, c);
        table->setRowHeight(row, heightForRow(row));
    }
}

void SPLGraphCalibrationSettings::done() {
    // The menu is the root of its navigation container: the container goes.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

int SPLGraphCalibrationSettings::heightForRow(int) const { return isIPad ? 75 : 64; }

// Makes a new cell without a parent on each call, so the caller has to hand it to an owner, as
// reloadRows does. A row outside the list yields a formatted but blank cell.
QWidget* SPLGraphCalibrationSettings::cellForRow(int row) {
    auto* c = new QvlCell(QString::fromLatin1(QvlCell::kReuseIdentifier));
    if (row >= 0 && row < kKnownRows) {
        c->setQvlLabel(rowTitle(row));
        c->setQvlDetailLabel(rowDescription(row));
        if (row == kRoomTypeRow) {
            // With a room type chosen, its formula replaces the standard description: kappa 0.3
            // and delta -0.1 read "RT60 = 0.300 log10(V) -0.100 s". The plus flag prints the sign
            // of a positive delta too, so it reads as a sum. When the lookup finds no type, the
            // description set above stays.
            if (const auto type = RoomType::roomTypeAtIndex(roomTypeChoice))
                c->setQvlDetailLabel(QString::asprintf("%s: RT60 = %.3f log10(V) %+.3f s", qPrintable(type->descript),
                                                       double(type->kappa), double(type->delta)));
        }
        c->setQvlImage(QImage(":/images/" + rowIcon(row)));
        c->setEnabled(rowEnabled(row));
        c->setToolTip(rowToolTip(row));
    }
    c->formatText(highContrastMode);
    cell = c;
    return c;
}

void SPLGraphCalibrationSettings::willDisplayCell(QWidget* c, int) {
    if (!c) return;
    c->setAutoFillBackground(true);
    QPalette pal = c->palette();
    pal.setColor(QPalette::Window, backgroundColor());
    c->setPalette(pal);
}

// Gives -1 both before the table exists and when nothing is selected.
int SPLGraphCalibrationSettings::selectedRow() const {
    if (!table) return -1;
    const auto rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SPLGraphCalibrationSettings::didSelectRow(int row) {
    if (!rowEnabled(row)) {
        // A disabled row: nothing opens (its tooltip says why).
        if (table) table->clearSelection();
        return;
    }
    // Drops the highlight before opening, so the row does not still look selected on return.
    table->clearSelection();
    switch (row) {
    case 0: {
        // The page shown before has closed by now.
        if (child && !child->presentingViewController()) child->deleteLater();
        auto* page = new GeneralViewController(this);
        child = page;
        // A child widget that was not explicitly hidden would be shown together with its parent;
        // hiding it leaves the showing to the presentation.
        page->hide();
        page->setModalPresentationStyle(isIPad ? platform::ModalPresentationStyle::FormSheet
                                               : platform::ModalPresentationStyle::FullScreen);
        presentViewController(page, true);
        break;
    }
    // The list has its own pointer, apart from child, so opening it does not dispose of the screen
    // held there.
    case 2: {
        // The list shown before has closed by now (it covers the menu while shown).
        if (micSelector && !micSelector->presentingViewController()) micSelector->deleteLater();
        auto* list = new MicSelectorVC(true, this);
        list->hide();
        micSelector = list;
        list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        presentViewController(list, true);
        break;
    }
    case 1: {
        auto* screen = new emailSupportVC(this);
        // The delegate is set before presenting, so the screen can already ask this menu to close
        // it through dismissSupportChildModalVC.
        screen->delegate = this;
        presentChild(screen);
        break;
    }
    case 3: {
        auto* screen = new CalInputViewController(this);
        screen->delegate = this;
        presentChild(screen);
        break;
    }
    case 4: {
        auto* screen = new CalOutputViewController(this);
        screen->delegate = this;
        presentChild(screen);
        break;
    }
    case 5: {
        auto* screen = new ConfigVC(this);
        screen->delegate = this;
        presentChild(screen);
        break;
    }
    case kReferenceRow: {
        // Shared ownership lets the curve live as long as the screen holds it, after this function
        // has returned.
        auto curve = std::make_shared<ReferenceCurve>();
        curve->initForFileType(QString::fromLatin1(kReferenceCurveType));
        auto* screen = new ReferenceFileVC(this);
        screen->referenceCurve = curve;
        presentChild(screen);
        break;
    }
    case kRoomTypeRow:
        showRoomTypes();
        break;
    case kDocumentsRow:
        // The browser is pushed rather than presented, so without a navigation container this row
        // opens nothing.
        if (auto* nav = navigationController()) nav->pushViewController(new DocumentsViewController({}, true), true);
        break;
    default:
        break;
    }
}

// Disposes of the previous screen only if it is no longer presented, then remembers and shows the
// new one. T must derive from platform::ViewController. The definition can stay in this source
// file because the template is private and used only here.
template <class T>
void SPLGraphCalibrationSettings::presentChild(T* screen) {
    // The screen shown before has closed by now.
    if (child && !child->presentingViewController()) child->deleteLater();
    child = screen;
    screen->hide();
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(screen, true);
}

// The test matters because dismissing with nothing presented would be aimed at the menu itself,
// the same call done() uses to close it. The settings variant below follows the same rule.
void SPLGraphCalibrationSettings::dismissSupportChildModalVC(bool animated) {
    if (presentedViewController()) dismissViewController(animated);
}

void SPLGraphCalibrationSettings::dismissSettingsChildModalVC(bool animated) {
    if (presentedViewController()) dismissViewController(animated);
}

// An open chooser is closed while this screen is still whole: it dismisses itself from here.
SPLGraphCalibrationSettings::~SPLGraphCalibrationSettings() { delete popoverController_.data(); }

// popoverController_ doubles as the "chooser is open" mark, so a second click does not stack
// another one. The types are created before roomTypeArray is read. The callback only records the
// chosen row; the menu's text changes when the popover has closed and the rows are rebuilt.
void SPLGraphCalibrationSettings::showRoomTypes() {
    if (popoverController_) return;
    RoomType::createRoomTypes();
    QPointer<SPLGraphCalibrationSettings> self(this);
    auto* chooser = new RoomTypePopover(RoomType::roomTypeArray(), [self](int32_t row) {
        if (self) self->roomTypeChoice = row;
    });
    chooser->setTitle(rowTitle(kRoomTypeRow));
    chooser->setDelegate(this);
    roomTypePopover = chooser;
    auto* nav = new NavController(chooser);
    auto* pc = new platform::PopoverController(nav, this);
    pc->setDelegate(this, this);
    pc->setPopoverContentSize(QSize(320, 10 * 32 + 48));
    popoverController_ = pc;
    // Points the popover at the room-type cell, or at the whole menu when there is no such cell.
    QWidget* anchor = table ? table->cellWidget(kRoomTypeRow, 0) : nullptr;
    if (!anchor) anchor = this;
    pc->presentPopoverFromRect(anchor->rect(), anchor, true);
}

void SPLGraphCalibrationSettings::dismissThePopover() {
    // This menu owns the close; the chooser only reports the row.
    if (popoverController_) popoverController_->dismissPopoverAnimated(true);
}

// Ignores a different popover, while null counts as this menu's own. Deletion is deferred so the
// controller can finish the call it may be making; clearing the pointer lets the chooser open
// again, and the reload shows the new choice.
void SPLGraphCalibrationSettings::popoverControllerDidDismissPopover(platform::PopoverController* popover) {
    if (popover && popover != popoverController_) return;
    if (popoverController_) popoverController_->deleteLater();
    popoverController_.clear();
    reloadRows();
}

/*
 * Offers a list of choices in a table and reports the index of the row clicked. The list comes
 * from the caller or from builtInList, which expands Row descriptions into strings for a numeric
 * type. viewDidLoad makes the table and refreshTable fills it, again at each appearance, so
 * changed entries or running states show up then. A click writes the index through theResultPtr
 * and posts DismissThePopover; closing the popover is left to whoever observes that.
 */
#include "core/ui/XfrGraphTypeVC.h"

#include <algorithm>
#include <vector>

#include <QFont>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "core/ui/NavController.h"
#include "core/ui/XfrPopoverCell.h"
#include "platform/Localized.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/PopoverController.h"

namespace {

using platform::localized;

// "KEY" localised; "KEY{a,b}" one row per number with the localised text as its format;
// "[...]" a row that remote analysers leave out; "=text" shown as written.
struct Row {
    // Only the pointer is kept, so the text must outlive the row, as string literals do.
    const char* key;
    std::vector<double> numbers = {};
    // Must agree with the localized format: an integer conversion when true, a floating-point one
    // when false. The format is known only at run time, so the compiler cannot catch a mismatch,
    // which is undefined behaviour.
    bool integers = true;
    bool localOnly = false;
    bool literal = false;
};

void add(QStringList& out, const Row& r, bool remote) {
    // The row is left out and not blanked, so those after it move up: in type 0, SpectrographKey
    // is row 3 locally and row 2 when remote.
    if (r.localOnly && remote) return;
    if (r.literal) {
        out << r.key;
        return;
    }
    if (r.numbers.empty()) {
        out << localized(r.key);
        return;
    }
    // asprintf takes its format as UTF-8; the converted bytes are held here so that they last
    // through the loop.
    const QByteArray format = localized(r.key).toUtf8();
    for (double n : r.numbers)
        out << (r.integers ? QString::asprintf(format.constData(), int(n)) : QString::asprintf(format.constData(), n));
}

QStringList build(std::initializer_list<Row> rows, bool remote) {
    QStringList out;
    for (const Row& r : rows) add(out, r, remote);
    return out;
}

// For text that must bypass localization, such as "2" or "25 ms". The values are matched by
// position, so a new field in Row must not be put between the existing ones without changing this.
Row lit(const char* text) { return Row{text, {}, true, false, true}; }

}  // namespace

platform::PopoverController* XfrGraphTypeVC::presentInPopover(QWidget* button, int rows, float cellHeight,
                                                              platform::ViewController* content, const QString& title,
                                                              platform::PopoverDelegate* delegate, QObject* owner) {
    content->setTitle(title);
    auto* nav = new NavController(content);
    auto* pc = new platform::PopoverController(nav, owner);
    pc->setDelegate(delegate, owner);
    // Five rows of 44 give 5 * 44 + 48 = 268 in height; the 48 is added once, whatever the number
    // of rows, and a fraction is cut off.
    pc->setPopoverContentSize(QSize(280, int(float(rows) * cellHeight + 48.0f)));
    // The rectangle is in the button's own coordinates and reaches 10 beyond it on each side.
    pc->presentPopoverFromRect(button->rect().adjusted(-10, -10, 10, 10), button, true);
    return pc;
}

// A string's position in the list is what a click reports, so moving or inserting a row changes
// the meaning of the results callers receive. A type without a case gives an empty list.
QStringList XfrGraphTypeVC::builtInList(int32_t type, bool remote) {
    switch (type) {
    case 0:
    case 4:
        return build({{"RtaBarsKey"}, {"RtaLinesKey"}, {"RtaAndFftKey", {}, true, true}, {"SpectrographKey"}}, remote);
    case 1:
        return build({{"Magnitude"}, {"Phase"}, {"MagnitudePhase"}}, remote);
    case 2:
        return build({{"SpectrumKey"}, {"TransferFunctionKey"}}, remote);
    case 5:
        // Expands to 18 rows: the nine NSecondKey rows take 6 to 14, which puts InfiniteKey at 15,
        // FastKey at 16 and SlowKey at 17.
        return build({{"None"},
                      lit("2"),
                      lit("4"),
                      lit("8"),
                      lit("16"),
                      {"1SecondKey"},
                      {"NSecondKey", {2, 3, 4, 5, 6, 7, 8, 9, 10}},
                      {"InfiniteKey"},
                      {"FastKey"},
                      {"SlowKey"}},
                     remote);
    case 6:
    case 9:
        return build({{"None"}, lit("2"), lit("4"), lit("8"), lit("16"), {"FastKey"}, {"SlowKey"}, {"AverageKey"}},
                     remote);
    case 7:
        return build({{"Log"}, {"LinKey"}, {"OctaveKey"}, {"NthOctaveKey", {3, 6, 12, 24, 48}}}, remote);
    case 8:
        return build({{"None"}, {"NthOctaveKey", {3, 6, 12, 24, 48}}}, remote);
    case 10:
        return build({{"RtaBarsKey"},
                      {"RtaLinesKey"},
                      {"RtaAndFftKey", {}, true, true},
                      {"SpectrographKey"},
                      {"Spectro + Lines"}},
                     remote);
    case 11:
    case 12:
    case 13:
        // The numbers fall here, so 48 is row 0 and OctaveKey row 5; type 7 lists the same entries
        // in rising order after its first two rows.
        return build({{"NthOctaveKey", {48, 24, 12, 6, 3}}, {"OctaveKey"}}, remote);
    case 20:
        return build({{"No Smoothing"}, {"NthOctaveKey", {24, 12, 6, 3}}, {"OctaveKey"}}, remote);
    case 21:
        // The false passes the numbers as doubles; as an int, 0.5 would become 0. PeakHoldKey is
        // row 6 here but row 8 in type 23, which has two more decay rows.
        return build({{"FastKey"}, {"DecayKey", {0.5, 1, 2, 4, 8}, false}, {"PeakHoldKey"}, {"AverageKey"}}, remote);
    case 22:
        return build({{"OctaveKey"}, {"NthOctaveKey", {3}}}, remote);
    case 23:
        return build({{"FastKey"}, {"DecayKey", {0.5, 1, 3, 6, 10, 30, 60}, false}, {"PeakHoldKey"}, {"AverageKey"}},
                     remote);
    case 24:
        return build({{"UnweightedKey"},
                      {"AWeightedKey"},
                      {"CWeightedKey"},
                      {"Octave32Key"},
                      {"Octave63Key"},
                      {"Octave125Key"},
                      {"Octave250Key"},
                      {"Octave500Key"},
                      {"Octave1kKey"},
                      {"Octave2kKey"},
                      {"Octave4kKey"},
                      {"Octave8kKey"},
                      {"Octave16kKey"}},
                     remote);
    case 25:
        return build({lit("25 ms"), lit("50 ms"), lit("100 ms"), lit("200 ms"), lit("400 ms"), lit("800 ms"),
                      lit("1.6 s"), lit("3.2 s")},
                     remote);
    case 27:
        return build({{"UnweightedKey"}, {"AWeightedKey"}, {"CWeightedKey"}}, remote);
    case 260:
        return build({{"RtaBarsKey"}, {"RtaLinesKey"}, {"SpectrographKey"}}, remote);
    case 266:
        return build({{"RtaBarsKey"}, {"RtaLinesKey"}, {"SpectrographKey"}, {"Spectro + Lines"}}, remote);
    case 512:
        // Without the bars row, RtaLinesKey is row 0. didSelectRow does not shift this type, so
        // the receiver must count by this list.
        return build({{"RtaLinesKey"}, {"SpectrographKey"}}, remote);
    case 513:
        return build({{"RtaLinesKey"}, {"SpectrographKey"}, {"Spectro + Lines"}}, remote);
    default:
        return {};
    }
}

// A caller's own list gets a font of half the cell height, 22 points for 44, where the built-in
// lists get a third.
XfrGraphTypeVC::XfrGraphTypeVC(const QStringList& array, float cellHeight, QWidget* parent)
    : platform::ViewController(parent), graphTypeList(array), cellHt(cellHeight), fontSize(cellHeight / 2.0f) {}

// remote counts twice: it picks the rows now and is kept for the index shift in didSelectRow.
XfrGraphTypeVC::XfrGraphTypeVC(int32_t type, float cellHeight, bool remote, QWidget* parent)
    : platform::ViewController(parent),
      graphTypeList(builtInList(type, remote)),
      savedType(type),
      cellHt(cellHeight),
      fontSize(cellHeight / 3.0f),
      remoteEnabled(remote) {}

void XfrGraphTypeVC::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(this);
    table_->setColumnCount(1);
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
    refreshTable();
}

void XfrGraphTypeVC::viewWillAppear(bool) {
    // The table does not exist until viewDidLoad has run.
    if (!table_) return;
    table_->clearSelection();
    refreshTable();
}

void XfrGraphTypeVC::refreshTable() {
    if (!table_) return;
    table_->clearContents();
    table_->setRowCount(int(graphTypeList.size()));
    QFont font;
    // Qt accepts only point sizes above zero, so a very small cell height still gives 1 point.
    font.setPointSizeF(std::max(1.0f, fontSize));
    for (int row = 0; row < graphTypeList.size(); ++row) {
        table_->setRowHeight(row, int(cellHt));
        table_->setItem(row, 0, new QTableWidgetItem);
        auto* cell = new XfrPopoverCell;
        cell->measureNameLabel()->setFont(font);
        cell->setCellLabel(graphTypeList[row]);
        // The states may be fewer than the rows: with 3 states and 5 rows, rows 0 to 2 get an
        // on/off button and rows 3 and 4 get none.
        if (row < runningStateArray.size()) {
            // The click handler below passes no row, so the number travels with the button.
            cell->measureOnOffButton()->setProperty("tag", row);
            cell->setOnOffButton(runningStateArray[row]);
        } else {
            cell->setNoOnOffButton();
        }
        connect(cell->measureOnOffButton(), &QPushButton::clicked, this, [this] { measureOnOff(); });
        // The table takes ownership of the cell and discards the one that was in its place, so
        // refilling does not pile up cells.
        table_->setCellWidget(row, 0, cell);
    }
}

XfrPopoverCell* XfrGraphTypeVC::cellForRow(int row) const {
    // Gives null before the table is made and for a row that has no cell.
    return table_ ? qobject_cast<XfrPopoverCell*>(table_->cellWidget(row, 0)) : nullptr;
}

void XfrGraphTypeVC::didSelectRow(int row) {
    // The pointer is not owned here: its target must live as long as rows can be clicked. When it
    // is null nothing is written, but the notification below still goes out.
    if (theResultPtr) {
        // In type 260, SpectrographKey is row 2 and is written as 3, its place in the local list
        // of type 0. In type 266, "Spectro + Lines" goes from 3 to 4, as in type 10. Rows 0 and 1
        // agree in both lists and stay.
        int32_t written = row;
        // Remote analysers lack the combined row: count as in the list of code 0 or 10.
        if (remoteEnabled && (savedType == 260 || savedType == 266) && written >= 2) ++written;
        *theResultPtr = written;
    }
    // Posted after the result is stored, so an observer that reads it finds the new choice.
    platform::NotificationCenter::defaultCenter().post("DismissThePopover");
}

/*
 * Shows a list of entries as a one-column table and passes the index of the clicked row to a
 * callback. viewDidLoad builds the table and fills it through reload, viewWillAppear clears the
 * selection and fills it again, and a click runs didSelectRow. The list is a public member, so a
 * change to it reaches the table at the next reload.
 */
#include "meters/reference/RoomTypePopover.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/GeneratorPanel.h"
#include "platform/Log.h"

RoomTypePopover::RoomTypePopover(std::vector<std::shared_ptr<RoomType>> list, Result result, QWidget* parent)
    : platform::ViewController(parent), graphTypeList(std::move(list)), result_(std::move(result)) {}

void RoomTypePopover::viewDidLoad() {
    GeneratorPanel::hideStatusBarFor(this);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    table_ = new QTableWidget(0, 1, this);
    table_->setObjectName("table");
    table_->horizontalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->verticalHeader()->hide();
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(table_);
    connect(table_, &QTableWidget::cellClicked, this, [this](int row, int) { didSelectRow(row); });
    reload();
}

void RoomTypePopover::viewWillAppear(bool) {
    // The table exists only once viewDidLoad has run; before that there is nothing to refresh.
    if (!table_) return;
    table_->clearSelection();
    reload();
}

QString RoomTypePopover::titleForRow(int row) const {
    if (row < 0 || row >= numberOfRows() || !graphTypeList[size_t(row)]) return QStringLiteral("out of bounds");
    return graphTypeList[size_t(row)]->descript;
}

void RoomTypePopover::reload() {
    // Shrinking the row count drops surplus rows, and setItem takes ownership of the new item and
    // deletes the one it replaces, so old items need no cleanup here.
    table_->setRowCount(numberOfRows());
    for (int r = 0; r < numberOfRows(); ++r) {
        auto* item = new QTableWidgetItem(titleForRow(r));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        table_->setItem(r, 0, item);
    }
}

void RoomTypePopover::didSelectRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    // The choice is the caller's before the delegate closes the chooser (the one that closes it).
    if (result_) result_(int32_t(row));
    platform::logf("didSelect %d", row);
    if (delegate_) delegate_->dismissThePopover();
}

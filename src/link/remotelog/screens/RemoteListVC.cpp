/*
 * Shows records as a table with a details and a delete button per row, leaving the record type to
 * subclasses. reloadData copies the subclass's currentRows into rows_ and rebuilds the table, and
 * the row handlers work from that copy until the next reload. Deletes go from the alert to
 * confirmDelete and then to the client's worker, whose end is posted back to the main thread for
 * another reload. Once closed_ is set, late results and notifications no longer touch the table.
 */
#include "link/remotelog/screens/RemoteListVC.h"

#include <QColor>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "link/remotelog/RemoteLog.h"
#include "link/remotelog/screens/RemoteScreenParts.h"
#include "platform/Alert.h"
#include "platform/ui/Appearance.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "core/ui/ScreenParts.h"

RemoteListVC::RemoteListVC(std::shared_ptr<RemoteLog> remLog, QWidget* parent)
    : platform::ViewController(parent), remLog_(std::move(remLog)) {}

// Subclass observers capture a plain this, so they are dropped before the members are destroyed.
RemoteListVC::~RemoteListVC() { observers_.clear(); }

void RemoteListVC::buildViews() {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    const auto bar = remotescreen::makeTopBar(this, screenTitle(), "Add");
    doneButton = bar.left;
    addButton = bar.right;
    outer->addLayout(bar.layout);
    activityIndicator = screenparts::makeBusyIndicator(this);
    outer->addWidget(activityIndicator);
    tableView = new QTableWidget(this);
    tableView->setColumnCount(3);
    tableView->horizontalHeader()->hide();
    tableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    tableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    tableView->verticalHeader()->hide();
    tableView->verticalHeader()->setDefaultSectionSize(kRowHeight);
    tableView->setSelectionMode(QAbstractItemView::NoSelection);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(tableView, 1);
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(addButton, &QPushButton::clicked, this, [this] { addPressed(); });
    connect(tableView, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // Columns 1 and 2 hold the buttons, so only a click on the text counts as choosing the
        // row.
        if (column == 0) didSelectRow(row);
    });
}

void RemoteListVC::viewDidLoad() {
    // The table must exist first, because reloadData returns at once without it.
    buildViews();
    reloadData();
}

void RemoteListVC::viewWillAppear(bool) {
    reloadData();
    activityIndicator->hide();
}

void RemoteListVC::reloadData() {
    if (!tableView) return;
    rows_ = currentRows();
    tableView->setRowCount(int(rows_.size()));
    int currentRow = -1;
    for (int r = 0; r < int(rows_.size()); ++r) {
        const Row& row = rows_[size_t(r)];
        auto* item = new QTableWidgetItem(row.title + "\n" + row.subtitle);
        item->setForeground(QColor(Qt::blue));
        item->setBackground(row.current ? QColor(Qt::yellow) : QColor(Qt::white));
        tableView->setItem(r, 0, item);
        // Keeps the first current row as the scroll target; -1 means there is none and the table
        // is not scrolled.
        if (row.current && currentRow < 0) currentRow = r;
        auto* edit = new QPushButton("Details", tableView);
        auto* remove = new QPushButton("Delete", tableView);
        // The buttons remember the id, not the row number, and look the row up when clicked. If
        // ids 7 and 9 are listed and 7 goes, 9 moves from row 1 to row 0 and is still found; an id
        // that has gone does nothing.
        const int32_t id = row.id;
        connect(edit, &QPushButton::clicked, this, [this, id] {
            for (int i = 0; i < numberOfRows(); ++i)
                if (rowAt(i).id == id) accessoryButtonTapped(i);
        });
        connect(remove, &QPushButton::clicked, this, [this, id] {
            for (int i = 0; i < numberOfRows(); ++i)
                if (rowAt(i).id == id) return commitDelete(i);
        });
        tableView->setCellWidget(r, 1, edit);
        tableView->setCellWidget(r, 2, remove);
    }
    if (currentRow >= 0) tableView->scrollToItem(tableView->item(currentRow, 0), QAbstractItemView::PositionAtCenter);
}

void RemoteListVC::didSelectRow(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    tapRow(rowAt(row));
}

void RemoteListVC::presentChild(platform::ViewController* vc) { remotescreen::presentSheet(this, vc); }

void RemoteListVC::accessoryButtonTapped(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    presentChild(makeAddVC(rowAt(row).id));
}

// 0 stands for no record, so makeAddVC gives an empty form.
void RemoteListVC::addPressed() { presentChild(makeAddVC(0)); }

void RemoteListVC::commitDelete(int row) {
    if (row < 0 || row >= numberOfRows()) return;
    deleteId_ = rowAt(row).id;
    // The alert's handler gets its own copy, so it deletes the row that was asked about even if
    // deleteId_ has changed by then.
    const int32_t id = deleteId_;
    QPointer<RemoteListVC> self(this);
    auto alert = platform::Alert::make(deleteTitle(), deleteMessage());
    alert->addAction(platform::localized("Cancel"), platform::AlertAction::Style::Cancel);
    alert->addAction("Delete", platform::AlertAction::Style::Destructive, [self, id](platform::Alert&) {
        if (self) self->confirmDelete(id);
    });
    platform::Alert::present(alert);
    // This redraw happens whatever the user answers; the delete itself starts only from the
    // alert's button.
    platform::afterDelay(0.25, [self] {
        if (self) self->reloadData();
    });
}

void RemoteListVC::confirmDelete(int32_t id) { runInBackground(deleteTask(id)); }

// Call on the main thread: fn runs on the client's worker, while the indicator and the table are
// touched only before and after it.
void RemoteListVC::runInBackground(std::function<void()> fn) {
    activityIndicator->show();
    QPointer<RemoteListVC> self(this);
    auto client = remLog_;
    client->perform([self, fn = std::move(fn)] {
        fn();
        platform::runOnMain([self] {
            // The object lives on until the dismissal has finished, so a live pointer is not
            // enough and closed_ is tested too.
            if (self && !self->closed_) {
                self->reloadData();
                self->activityIndicator->hide();
            }
        });
    });
}

void RemoteListVC::newData(const char* logName) {
    platform::logf("%s", logName);
    // A notification can arrive before the views are built or while the screen is closing.
    if (!isViewLoaded() || closed_) return;
    reloadData();
    activityIndicator->hide();
}

void RemoteListVC::donePressed() {
    if (closed_) return;
    closed_ = true;
    // Dropped at once and not left to the destructor, since deletion waits for the dismissal to
    // end.
    observers_.clear();
    QPointer<RemoteListVC> self(this);
    dismissViewController(true, [self] {
        if (self) self->deleteLater();
    });
}

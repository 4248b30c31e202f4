/*
 * Builds the common screen of the file lists and leaves the content to subclasses through virtual
 * methods. Clicks and Escape are routed to those methods. A reload first lets the subclass read
 * its folder, then rebuilds the rows from rowNames and selectedFile. File picking runs without
 * blocking and answers through callbacks.
 */
#include "core/ui/FileListVC.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/hub/SharedState.h"
#include "platform/ui/Appearance.h"
#include "platform/ui/Window.h"
#include "platform/Localized.h"
#include "core/ui/ScreenParts.h"

FileListVC::FileListVC(const QString& title, const QString& doneText, QWidget* parent)
    : platform::ViewController(parent) {
    setTitle(title);
    auto* bar = new QWidget(this);
    doneButton = new QPushButton(doneText, bar);
    infoButton = new QPushButton(platform::localized("Info"), bar);
    applyButton = new QPushButton(platform::localized("Apply"), bar);
    auto* h = new QHBoxLayout(bar);
    h->addWidget(doneButton);
    h->addStretch(1);
    h->addWidget(infoButton);
    h->addWidget(applyButton);

    activityIndicator = screenparts::makeBusyIndicator(this);

    // Starts with no rows: loadTxtFiles and rowNames are pure virtual and cannot be called from
    // this constructor, so the list is filled by a later reloadFiles.
    table = new QTableWidget(0, 1, this);
    table->setObjectName("table");
    table->horizontalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto* tools = new QWidget(this);
    tools_ = new QHBoxLayout(tools);

    auto* v = new QVBoxLayout(this);
    v->addWidget(bar);
    v->addWidget(activityIndicator);
    v->addWidget(table, 1);
    v->addWidget(tools);

    // The lambdas call the virtual methods at click time, when the subclass is complete, so its
    // overrides run.
    connect(doneButton, &QPushButton::clicked, this, [this] { calDoneButtonPressed(); });
    connect(infoButton, &QPushButton::clicked, this, [this] { infoButtonPressed(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { applyCalibration(); });
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) { tableViewDidSelectRow(row); });
}

QPushButton* FileListVC::addTool(const QString& text) {
    auto* button = new QPushButton(text, tools_->parentWidget());
    tools_->addWidget(button);
    return button;
}

void FileListVC::addToolStretch() { tools_->addStretch(1); }

void FileListVC::reloadFiles() {
    // The folder is read before the table is rebuilt, since rowNames describes the list just read.
    // selectedFile is a row number, so it must fit the new order by the time reloadTable runs.
    loadTxtFiles();
    reloadTable();
}

void FileListVC::reloadFilesFromDropbox() {
    reloadFiles();
    activityIndicator->hide();
}

void FileListVC::reloadTable() {
    const QStringList names = rowNames();
    // Rows beyond the new count are deleted by the table, which also owns the items and frees an
    // old one when setItem replaces it.
    table->setRowCount(int(names.size()));
    for (int row = 0; row < int(names.size()); ++row) {
        auto* item = new QTableWidgetItem(names[row]);
        // Without ItemIsUserCheckable a click cannot toggle the check mark; it changes only
        // through selectedFile and another reloadTable. With selectedFile at -1 no row matches and
        // none is checked.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(Qt::CheckStateRole, row == selectedFile ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, 0, item);
    }
}

void FileListVC::pickFile(const QString& title, const QString& folder, const QString& filter,
                          std::function<void(const QList<QUrl>&)> picked, std::function<void()> cancelled) {
    auto* picker = new QFileDialog(platform::Window::dialogParent(this), title, folder, filter);
    picker->setFileMode(QFileDialog::ExistingFile);
    // The dialog frees itself on closing, because open() below returns at once and nobody here
    // keeps the pointer.
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // Both Qt's own dialog and the desktop's native one report the pick with filesSelected.
    connect(picker, &QFileDialog::filesSelected, this, [picked = std::move(picked)](const QStringList& files) {
        QList<QUrl> urls;
        for (const QString& f : files) urls.push_back(QUrl::fromLocalFile(f));
        picked(urls);
    });
    // An empty std::function would throw when called, so the signal is connected only if a handler
    // was given. Having this screen as context drops the connection when the screen is destroyed.
    if (cancelled) connect(picker, &QFileDialog::rejected, this, std::move(cancelled));
    picker->open();
}

void FileListVC::tintActivityIndicator() {
    QPalette pal = activityIndicator->palette();
    pal.setColor(QPalette::Highlight, highContrastMode ? Qt::darkGray : Qt::white);
    activityIndicator->setPalette(pal);
}

void FileListVC::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        // Escape is consumed here and does not reach the base class; other keys do.
        calDoneButtonPressed();
        return;
    }
    platform::ViewController::keyPressEvent(e);
}

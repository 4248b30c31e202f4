#include "settings/SPLGraphCalibrationSettings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "audio/calibration/MicSelectorVC.h"
#include "core/ui/Colors.h"
#include "core/ui/QvlCell.h"
#include "core/hub/SharedState.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/NavigationController.h"

namespace {

struct Row {
    const char* title;
    const char* description;
    const char* icon;
};
// Rows 3 to 5 are known to the builder and the selection but never shown (three rows).
constexpr Row kRows[] = {
    {"General", "Global settings", "GeneralIcon.png"},
    {"Support", "Get technical support", "emailSupportIcon.png"},
    {"Microphone Setup", "Calibration and setup", "MicCalIcon.png"},
    {"Line Input Setup", "Calibration and setup", "LineInputIcon.png"},
    {"Line Output Setup", "Calibration and setup", "LineOutputIcon.png"},
    {"iOS Configuration", "Non-Quorvex settings", "PbxFiconLarge.png"},
};
constexpr int kKnownRows = int(sizeof(kRows) / sizeof(kRows[0]));

QColor backgroundColor() {
    return (highContrastMode != 0 ? Colors::lightBkgColor() : Colors::darkBkgColor()).toQColor();
}

}  // namespace

SPLGraphCalibrationSettings::SPLGraphCalibrationSettings(QWidget* parent) : platform::ViewController(parent) {}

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
    reloadRows();
}

void SPLGraphCalibrationSettings::viewWillAppear(bool) {
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, backgroundColor());
    setPalette(pal);
    reloadRows();
}

void SPLGraphCalibrationSettings::reloadRows() {
    if (!table) return;
    table->setRowCount(numberOfRows());
    for (int row = 0; row < numberOfRows(); ++row) {
        QWidget* c = cellForRow(row);
        willDisplayCell(c, row);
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

QWidget* SPLGraphCalibrationSettings::cellForRow(int row) {
    auto* c = new QvlCell(QString::fromLatin1(QvlCell::kReuseIdentifier));
    if (row >= 0 && row < kKnownRows) {
        c->setQvlLabel(rowTitle(row));
        c->setQvlDetailLabel(rowDescription(row));
        c->setQvlImage(QImage(":/images/" + rowIcon(row)));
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

int SPLGraphCalibrationSettings::selectedRow() const {
    if (!table) return -1;
    const auto rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SPLGraphCalibrationSettings::didSelectRow(int row) {
    switch (row) {
    case 0:
        // The general settings screen is not part of this build.
        platform::logf("general settings are not available");
        table->clearSelection();
        break;
    case 1:
        // The support mail screen is not part of this build; the row stays selected.
        platform::logf("support screen is not available");
        table->selectRow(1);
        break;
    case 2: {
        table->clearSelection();
        // The list shown before has closed by now (it covers the menu while shown).
        if (micSelector && !micSelector->presentingViewController()) micSelector->deleteLater();
        auto* list = new MicSelectorVC(true, this);
        list->hide();
        micSelector = list;
        list->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
        presentViewController(list, true);
        break;
    }
    case 3:
    case 4:
    case 5:
        table->clearSelection();
        platform::logf("row %d is not shown", row);
        break;
    default:
        break;
    }
}

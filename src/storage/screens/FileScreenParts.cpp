/*
 * Builds the common title bar and the plain read-only list table, both parented to the widget
 * passed in.
 */
#include "storage/screens/FileScreenParts.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

#include "platform/Localized.h"

namespace filescreens {

screenparts::TopBar makeTitleBar(QWidget* parent, const QString& title) {
    auto* label = new QLabel(title, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setBold(true);
    // Scales the default font, so a 10 point font gives a 13 point title.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label->setFont(f);
    return screenparts::makeTopBar(parent, platform::localized("Done"), label, QStringLiteral("Info"));
}

QTableWidget* makeListTable(QWidget* parent, int columns) {
    auto* table = new QTableWidget(parent);
    table->setColumnCount(columns);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Starts at 1 because column 0 takes the leftover width; a one-column table skips the loop.
    for (int c = 1; c < columns; ++c) table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

}  // namespace filescreens

#include "storage/screens/FileScreenParts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

#include "platform/Localized.h"

namespace filescreens {

TitleBar makeTitleBar(QWidget* parent, const QString& title) {
    TitleBar bar;
    bar.layout = new QHBoxLayout;
    bar.done = new QPushButton(platform::localized("Done"), parent);
    auto* label = new QLabel(title, parent);
    label->setAlignment(Qt::AlignCenter);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.3);
    label->setFont(f);
    bar.info = new QPushButton(QStringLiteral("Info"), parent);
    bar.layout->addWidget(bar.done);
    bar.layout->addWidget(label, 1);
    bar.layout->addWidget(bar.info);
    return bar;
}

QTableWidget* makeListTable(QWidget* parent, int columns) {
    auto* table = new QTableWidget(parent);
    table->setColumnCount(columns);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < columns; ++c) table->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return table;
}

}  // namespace filescreens

#pragma once
// Pieces the file screens share: the bar with Done, a bold title and Info, and a list table
// without headers or editing.
#include <QString>

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QWidget;

namespace filescreens {

struct TitleBar {
    QHBoxLayout* layout = nullptr;
    QPushButton* done = nullptr;
    QPushButton* info = nullptr;
};
// Done on the left, the title in the middle, Info on the right (extra buttons go after it).
TitleBar makeTitleBar(QWidget* parent, const QString& title);
// A table of rows: the first column stretches, later ones fit their contents.
QTableWidget* makeListTable(QWidget* parent, int columns);

}  // namespace filescreens

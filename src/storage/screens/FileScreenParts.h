#pragma once
// Pieces the file screens share: the bar with Done, a bold title and Info, and a list table
// without headers or editing.
#include <QString>

#include "core/ui/ScreenParts.h"

class QTableWidget;
class QWidget;

namespace filescreens {

// Done as the bar's left button, the bold title in the middle, Info as its right one (extra
// buttons go after it).
screenparts::TopBar makeTitleBar(QWidget* parent, const QString& title);
// A table of rows: the first column stretches, later ones fit their contents.
QTableWidget* makeListTable(QWidget* parent, int columns);

}  // namespace filescreens

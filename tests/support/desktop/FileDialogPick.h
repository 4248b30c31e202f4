#pragma once
// Picks a file in Qt's own file dialog through its widgets, as a user does: the dialog that
// `owner` opened (or the one shown over the program's window), its file-name field and its
// accept button.
#include <QString>

class QWidget;

// Fails the current test when no dialog shows or it does not close. With replace, the save
// dialog's question about an existing file is answered Yes (as a user choosing that file does).
void pickInDialog(QWidget* owner, const QString& path, bool replace = false);

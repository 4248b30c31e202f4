// The facade's share sheet: a file's copy goes where the user says in the export dialog; a
// missing file shows nothing.
#include <QApplication>
#include <QFileDialog>

#include "../StorageTestSupport.h"
#include "support/desktop/FileDialogPick.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"

namespace {

// Looks through the widgets of the whole application, so a dialog is found whatever its parent.
// Hidden ones do not count, as a closed dialog may still exist for a while.
bool anExportDialogIsShown() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return true;
    return false;
}

class DropBoxShareTest : public StorageTest {};

TEST_F(DropBoxShareTest, AFileIsExportedWhereTheUserSaysAndAMissingOneShowsNothing) {
    platform::ViewController from;
    from.resize(600, 400);
    from.show();
    const QString file = D + "/public/calibration/7001234.txt";
    writeFile(file, "100 1.5\n1000 0\n");

    const QString target = data.file("exports/7001234 copy.txt");
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Returns while the dialog is still open, since the next line has to pick the target in it.
    DropBoxHelper::shareFileAtPath(file, &from);
    pickInDialog(&from, target);
    EXPECT_EQ(readFile(target), "100 1.5\n1000 0\n");
    // The export is a copy, so the source must be unchanged.
    EXPECT_EQ(readFile(file), "100 1.5\n1000 0\n");

    platform::LogCapture log;
    DropBoxHelper::shareFileAtPath(D + "/public/calibration/gone.txt", &from);
    // Gives a dialog that was only queued for showing the chance to appear before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.contains("File does not exist at path: " + (D + "/public/calibration/gone.txt").toStdString()));
    EXPECT_FALSE(anExportDialogIsShown());
}

}  // namespace

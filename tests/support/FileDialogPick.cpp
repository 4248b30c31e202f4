/*
 * Drives an open Qt file dialog as a user would: finds it, enters the path, clicks the accept
 * button and waits for it to close. A failed ASSERT leaves only this function, so the caller must
 * check for failure itself.
 */
#include "FileDialogPick.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

void pickInDialog(QWidget* owner, const QString& path) {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* d : owner->findChildren<QFileDialog*>())
            if (d->isVisible()) dialog = d;
        // Under the program's window the dialog is the window's child, not the screen's.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && !dialog) dialog = d;
        return dialog != nullptr;
    }, 2000));
    // These are object names inside Qt's own widget dialog; a native platform dialog has no such
    // children and fails here.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(name && buttons);
    // The folder goes first, since the name field gets only the bare file name.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    name->setText(QFileInfo(path).fileName());
    QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                          : QDialogButtonBox::Save);
    ASSERT_TRUE(accept);
    ASSERT_TRUE(accept->isEnabled());
    QTest::mouseClick(accept, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000));
}

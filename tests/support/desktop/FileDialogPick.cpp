/*
 * Drives a file dialog from finding it to seeing it close: the event loop runs until one is
 * visible, folder and name are filled in, and the accept button gets a mouse click. A failed
 * ASSERT only returns from this function, so the caller carries on unless it checks for the
 * failure itself.
 */
#include "support/desktop/FileDialogPick.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include "support/WaitFor.h"

void pickInDialog(QWidget* owner, const QString& path, bool replace) {
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            // A visible child of owner wins; the top-level windows below count only while no child
            // has matched.
            for (auto* d : owner->findChildren<QFileDialog*>())
                if (d->isVisible()) dialog = d;
            // Under the program's window the dialog is the window's child, not the screen's.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible() && !dialog) dialog = d;
            return dialog != nullptr;
        },
        2000));
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    ASSERT_TRUE(name && buttons);
    // The folder goes to the dialog and only the last component into the field: /a/b.wav becomes
    // /a and b.wav.
    dialog->setDirectory(QFileInfo(path).absolutePath());
    name->setText(QFileInfo(path).fileName());
    QPushButton* accept = buttons->button(dialog->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                                          : QDialogButtonBox::Save);
    ASSERT_TRUE(accept);
    ASSERT_TRUE(accept->isEnabled());
    // The replace question runs its own event loop inside the click: answered from a timer.
    QTimer answer;
    bool asked = false;
    if (replace) {
        // Repeats every 20 ms because the box appears at some moment within the click; earlier
        // ticks find nothing and do nothing.
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
                        asked = true;
                        yes->click();
                    }
        });
        answer.start(20);
    }
    QTest::mouseClick(accept, Qt::LeftButton);
    answer.stop();
    // EXPECT rather than ASSERT, so a missing question is reported and the wait for closing still
    // runs.
    if (replace) { EXPECT_TRUE(asked) << "no question about replacing " << path.toStdString(); }
    ASSERT_TRUE(waitFor([&] { return !dialog->isVisible(); }, 2000));
}

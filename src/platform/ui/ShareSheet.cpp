/*
 * Offers a file's actions in a sheet: open it, show its folder, mail it or save a copy. Opening
 * and mailing go through a replacement function when one is set, and otherwise to the desktop.
 * Failures are shown as alerts, and every choice ends in a shared step that runs the caller's
 * callback at most once.
 */
#include "platform/ui/ShareSheet.h"

#include <memory>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include "platform/files/AtomicFile.h"
#include "platform/Alert.h"
#include "platform/Log.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "platform/Localized.h"

namespace platform {

namespace {

// Built on first use, so it can be set at any point of start-up. The reference lets setOpener()
// assign to it, and an empty function means that no replacement is set.
ShareSheet::Opener& opener() {
    static ShareSheet::Opener o;
    return o;
}
ShareSheet::Mailer& mailer() {
    static ShareSheet::Mailer m;
    return m;
}

void failed(const QString& title, const QString& message) {
    auto alert = Alert::make(title, message);
    alert->addAction(QStringLiteral("OK"), AlertAction::Style::Cancel);
    Alert::present(alert);
}

}  // namespace

// Setting an empty function brings the desktop's own handling back.
void ShareSheet::setOpener(Opener o) { opener() = std::move(o); }
void ShareSheet::setMailer(Mailer m) { mailer() = std::move(m); }

bool ShareSheet::open(const QUrl& url) {
    if (opener()) return opener()(url);
    return QDesktopServices::openUrl(url);
}

// Without a replacement, true means that the mail program started, not that a message was sent.
bool ShareSheet::mail(const QString& attachment) {
    if (mailer()) return mailer()(attachment);
    // Arguments go to the program as they are; no shell sees them.
    return QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), attachment});
}

void ShareSheet::exportCopy(const QString& path, ViewController* from) {
    // The dialog suggests the file's own name in the home folder: "/tmp/a.wav" is offered as
    // "a.wav" there.
    auto* dialog = new QFileDialog(Window::dialogParent(from), localized("Export"),
                                   QDir::homePath() + "/" + QFileInfo(path).fileName());
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The path is captured by value, since the dialog stays open after this method returns.
    QObject::connect(dialog, &QFileDialog::fileSelected, [path](const QString& target) {
        // A file already at the target stays whole until the copy is; the file itself is refused.
        QString error;
        if (!AtomicFile::copyFile(path, target, &error, AtomicFile::Confinement::None)) {
            logf(" error exporting %s to %s: %s", qPrintable(path), qPrintable(target), qPrintable(error));
            failed(QStringLiteral("Export Failed"),
                   QStringLiteral("The file could not be written to %1: %2").arg(target, error));
        }
    });
    dialog->open();
}

bool ShareSheet::presentOptionsMenu(const QString& path, ViewController* from, std::function<void()> dismissed) {
    // Each action holds its own copy of finish, and the shared pointer makes them all use the same
    // callback.
    auto once = std::make_shared<std::function<void()>>(std::move(dismissed));
    auto finish = [once] {
        if (*once) {
            // The callback is taken out and the shared one emptied before the call, so a finish
            // reached from inside it finds nothing to run. An empty dismissed is skipped by the
            // test above.
            auto f = std::move(*once);
            *once = {};
            f();
        }
    };
    auto sheet = Alert::make(QFileInfo(path).fileName(), QString(), Alert::Style::ActionSheet);
    sheet->addAction(QStringLiteral("Open With Default Application"), AlertAction::Style::Default,
                     [path, finish](Alert&) {
                         if (!open(QUrl::fromLocalFile(path)))
                             failed(QStringLiteral("Could Not Open"),
                                    QStringLiteral("No application opened %1.").arg(QFileInfo(path).fileName()));
                         finish();
                     });
    sheet->addAction(QStringLiteral("Show in Folder"), AlertAction::Style::Default, [path, finish](Alert&) {
        // absolutePath() leaves the file name out: "/a/b/c.wav" opens "/a/b".
        if (!open(QUrl::fromLocalFile(QFileInfo(path).absolutePath())))
            failed(QStringLiteral("Could Not Open"), QStringLiteral("The file manager did not open the folder."));
        finish();
    });
    sheet->addAction(QStringLiteral("Send by Mail"), AlertAction::Style::Default, [path, finish](Alert&) {
        if (!mail(path)) failed(QStringLiteral("Mail Not Available"), QStringLiteral("No mail program took the file."));
        finish();
    });
    // The sheet may outlast the screen that asked for it; the weak pointer then reads null instead
    // of dangling.
    QPointer<ViewController> owner(from);
    sheet->addAction(QStringLiteral("Export..."), AlertAction::Style::Default, [path, owner, finish](Alert&) {
        // exportCopy() returns once its dialog is open, so the callback runs before the user has
        // picked a target, and its call does not mean that a copy exists.
        exportCopy(path, owner);
        finish();
    });
    // Cancelling counts as a dismissal too, so the caller hears of it in the same way.
    sheet->addAction(QStringLiteral("Cancel"), AlertAction::Style::Cancel, [finish](Alert&) { finish(); });
    return Alert::present(sheet);
}

}  // namespace platform

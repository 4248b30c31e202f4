/*
 * Asks the user whether to show the application's data folder, opens it in the desktop's file
 * manager and then closes the screen. The first appearance presents the alert; OK leads to
 * openLocalFolder and Cancel straight to fileDoneButtonPressed, where both paths end. The folder
 * depends on the storage mode, and opening goes through a replaceable process-wide hook or,
 * without one, the desktop. Failure is reported in a second alert that does not depend on this
 * screen.
 */
#include "storage/screens/FileViewController.h"

#include <mutex>

#include <QDir>
#include <QUrl>

#include "core/hub/SharedState.h"
#include "platform/ui/Application.h"
#include "platform/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/NavigationController.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

namespace {

// Guards openerHook; hold it whenever the hook is read or replaced. Both are function-local
// statics, so they are created on first use whatever the static initialisation order.
std::mutex& openerLock() {
    static std::mutex m;
    return m;
}
FileViewController::Opener& openerHook() {
    static FileViewController::Opener o;
    return o;
}

// The desktop's opener for the folder; done(false) when it cannot be started or reports that
// nothing could show the folder.
void openWithDesktop(const QUrl& url, std::function<void(bool)> done) {
    // Full encoding keeps the text a valid URL: a space in a folder name travels as %20.
    platform::Application::shared().openURL(url.toString(QUrl::FullyEncoded), std::move(done));
}

// An invalid URL means no folder could be named, so the message then gives no path.
void tellNotOpened(const QUrl& url) {
    auto alert = platform::Alert::make(
        QStringLiteral("Folder Not Opened"),
        url.isValid()
            ? QStringLiteral("No file manager opened the data folder. Its files are in %1.").arg(url.toLocalFile())
            : QStringLiteral("There is no data folder to show yet."));
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Cancel);
    platform::Alert::present(alert);
}

}  // namespace

void FileViewController::setOpener(Opener opener) {
    std::lock_guard<std::mutex> g(openerLock());
    openerHook() = std::move(opener);
}

QString FileViewController::alertMessage() {
    return QStringLiteral(
        "Select to view the data files for this application using the file manager. \n\n"
        "Look for files by folder name. Use the \"import\" folder to add files, the \"reference\" folder for "
        "adding reference curve files, or the \"calibration\" folder for adding frequency compensation files.\n\n"
        "The .txt files are tab-delimited data files that a spreadsheet program can import. Other files may "
        "include audio files and image files.\n\n"
        "If you are using iCloud storage, this will open the local copies of these files.");
}

// An empty path gives an invalid QUrl, which openLocalFolder takes as having no folder to open.
QUrl FileViewController::folderURL() {
    // The container's own folder, named directly: its path need not look like a phone's.
    const QString folder = iCloudStorageMode == 0 ? DropBoxHelper::documentsDirectory() + "/public"
                                                  : DropBoxHelper::URLforiCloudSubpath(QString(), "public", QString());
    if (folder.isEmpty()) return QUrl();
    return QUrl::fromLocalFile(folder);
}

FileViewController::FileViewController(QWidget* parent) : platform::ViewController(parent) {}

void FileViewController::viewDidLoad() { setTitle(QStringLiteral("Application Files")); }

void FileViewController::viewDidAppear(bool) {
    // The screen can appear more than once, for example after something covering it closes; the
    // question is asked only the first time.
    if (alertShown_) return;
    alertShown_ = true;
    alert = platform::Alert::make(QStringLiteral("View Application Data Files"), alertMessage());
    // The buttons hold a guarded pointer, so a press after the screen has been destroyed does
    // nothing.
    QPointer<FileViewController> self(this);
    alert->addAction(platform::localized("OK"), platform::AlertAction::Style::Default, [self](platform::Alert&) {
        if (self) self->openLocalFolder();
    });
    alert->addAction(platform::localized("Cancel"), platform::AlertAction::Style::Cancel, [self](platform::Alert&) {
        if (self) self->fileDoneButtonPressed();
    });
    platform::Alert::present(alert);
}

void FileViewController::openLocalFolder() {
    const QUrl url = folderURL();
    logf("openLocalFolder iCloud=%d path = %s", int(iCloudStorageMode), qPrintable(url.toLocalFile()));
    logf(" URL=%s", qPrintable(url.toString()));
    // Captures the URL by value and not the screen, since the desktop may answer after this method
    // has returned and the screen is gone.
    const auto report = [url](bool opened) {
        logf("Open %s: %d", qPrintable(url.toString()), int(opened));
        if (!opened) tellNotOpened(url);
    };
    if (!url.isValid()) {
        report(false);
    } else {
        QDir().mkpath(url.toLocalFile());  // a container without public files yet still opens
        Opener opener;
        {
            // Copy under the lock, call outside it: the mutex is not recursive, so an opener that
            // called setOpener would otherwise deadlock.
            std::lock_guard<std::mutex> g(openerLock());
            opener = openerHook();
        }
        if (opener)
            report(opener(url));
        else
            openWithDesktop(url, report);
    }
    // Closes without waiting for the desktop's answer, whether or not the folder opened.
    fileDoneButtonPressed();
}

void FileViewController::fileDoneButtonPressed() {
    // Shown inside its navigation container, which goes with it.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

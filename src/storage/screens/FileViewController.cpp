#include "storage/screens/FileViewController.h"

#include <mutex>

#include <QDesktopServices>
#include <QDir>

#include "core/hub/SharedState.h"
#include "platform/ui/Alert.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/ui/NavigationController.h"
#include "storage/files/DropBoxHelper.h"

using platform::logf;

namespace {

std::mutex& openerLock() {
    static std::mutex m;
    return m;
}
FileViewController::Opener& openerHook() {
    static FileViewController::Opener o;
    return o;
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
    if (alertShown_) return;
    alertShown_ = true;
    alert = platform::Alert::make(QStringLiteral("View Application Data Files"), alertMessage());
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
    bool opened = false;
    if (url.isValid()) {
        QDir().mkpath(url.toLocalFile());  // a container without public files yet still opens
        Opener opener;
        {
            std::lock_guard<std::mutex> g(openerLock());
            opener = openerHook();
        }
        opened = opener ? opener(url) : QDesktopServices::openUrl(url);
    }
    logf("Open %s: %d", qPrintable(url.toString()), int(opened));
    fileDoneButtonPressed();
}

void FileViewController::fileDoneButtonPressed() {
    // Shown inside its navigation container, which goes with it.
    if (auto* nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}

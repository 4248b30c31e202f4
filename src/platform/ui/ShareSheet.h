#pragma once
// The document-interaction (open-in) menu of the desktop for one file: open it with the
// desktop's application for its kind (xdg-open), show its folder, attach it to a new mail
// (xdg-email), or export a copy through a save dialog. Tests replace the opener and the mailer.
#include <functional>

#include <QString>
#include <QUrl>

namespace platform {

class ViewController;

class ShareSheet {
public:
    // Presents the menu over `from`; dismissed runs once when it closes by any action.
    static bool presentOptionsMenu(const QString& path, ViewController* from, std::function<void()> dismissed = {});

    using Opener = std::function<bool(const QUrl&)>;
    using Mailer = std::function<bool(const QString& attachment)>;
    static void setOpener(Opener opener);  // empty restores QDesktopServices (xdg-open)
    static void setMailer(Mailer mailer);  // empty restores xdg-email
    static bool open(const QUrl& url);
    static bool mail(const QString& attachment);
    // A save dialog that copies the file where the user says.
    static void exportCopy(const QString& path, ViewController* from);

    ShareSheet() = delete;
};

}  // namespace platform

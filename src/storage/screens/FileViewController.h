#pragma once
// Hands the application's public data folder to the desktop's file manager after a
// confirmation: the "public" folder of the document folder, or of the iCloud container when
// iCloud storage is on. The screen shows nothing of its own behind its alert.
#include <functional>
#include <memory>

#include <QString>
#include <QUrl>

#include "platform/ui/ViewController.h"

namespace platform {
class Alert;
}

class FileViewController : public platform::ViewController {
    Q_OBJECT
public:
    // Opens a URL in the desktop's program for it; answers whether that worked.
    using Opener = std::function<bool(const QUrl& url)>;
    static void setOpener(Opener opener);  // empty restores xdg-open

    static QString alertMessage();
    // The folder the file manager is asked to show (an invalid URL when there is none).
    static QUrl folderURL();

    explicit FileViewController(QWidget* parent = nullptr);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void openLocalFolder();
    void fileDoneButtonPressed();
    int supportedInterfaceOrientations() const { return 30; }

    std::shared_ptr<platform::Alert> alert;

private:
    bool alertShown_ = false;
};

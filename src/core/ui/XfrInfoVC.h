#pragma once
// A plain help page with a Top/Back button: Back while a followed link can be gone back from,
// else Top, which shows the page from its start again.
#include <QString>

#include "platform/ui/ViewController.h"

class HelpBrowser;
class QProgressBar;
class QPushButton;

class XfrInfoVC : public platform::ViewController {
    Q_OBJECT
public:
    // initWithNibName:bundle:filename:
    explicit XfrInfoVC(const QString& filename, QWidget* parent = nullptr);

    void viewDidLoad() override;
    void loadTextWebViewContent();
    void webViewDidFinishNavigation();
    void topButtonPressed();
    void doneButtonPressed();
    unsigned supportedInterfaceOrientations() const;

    // --- fields ---
    QString helpFilename;
    HelpBrowser* webview = nullptr;
    QPushButton* topBackButton = nullptr;
    QProgressBar* atcInd = nullptr;
    QPushButton* doneButton = nullptr;
    bool deleteOnDismiss = false;
};

#pragma once
// The web-page viewer: the maker's modules overview, FAQ and release notes, or an address and
// title a caller gives. Web pages are shown by the system browser; this screen hands the
// address over each time it appears and shows what it opened.
#include <cstdint>

#include <QPointer>
#include <QString>

#include "platform/ui/ViewController.h"

class QLabel;
class QProgressBar;
class QPushButton;

class Merrowind : public platform::ViewController {
    Q_OBJECT
public:
    // WebPageType
    enum WebPageType : int32_t { ModulesPage = 0, FaqPage = 1, ReleaseNotesPage = 2, CustomPage = 3 };

    // Addresses of the maker's pages (configuration of the build).
    static constexpr const char* modulesPageUrl = "https://www.merrowind.com/modules";
    static constexpr const char* faqPageUrl = "https://www.merrowind.com/faq";
    static constexpr const char* releaseNotesPageUrl = "https://www.merrowind.com/release-notes";
    // The title of the screen for the maker's pages.
    static constexpr const char* kDefaultTitle = "Web";

    // initWithNibName:bundle:type: (0..2)
    explicit Merrowind(int32_t type, QWidget* parent = nullptr);
    // initWithNibName:bundle:withUrl:title: and ...withUrl: (title "Merrowind")
    Merrowind(const QString& url, const QString& title, QWidget* parent = nullptr);
    explicit Merrowind(const QString& url, QWidget* parent = nullptr);

    // The modules page full screen over `from`, held in `kept`; a page kept from before that is
    // no longer shown goes.
    static void presentModulesPage(platform::ViewController* from, QPointer<platform::ViewController>& kept);

    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void webViewDidFinishNavigation();
    void MerrowindDoneButtonPressed();

    // The address this screen opens (by type).
    QString address() const;
    unsigned supportedInterfaceOrientations() const;

    // --- fields ---
    int32_t urlType = ModulesPage;
    QString urlCustom;
    QString theTitle;
    QLabel* navItem = nullptr;  // the title
    QLabel* webview = nullptr;  // what was handed to the browser
    QProgressBar* activityIndicator = nullptr;
    QPushButton* doneButton = nullptr;
    // The screen deletes itself once dismissed (for presenters that do not keep it).
    bool deleteOnDismiss = false;
    // Whether the last hand-off to the browser was accepted.
    bool opened = false;

private:
    void build();
};

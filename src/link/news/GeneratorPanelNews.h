#pragma once
// The link library's part of the hub: the sign-on messages, the review request and the news
// notices (they present the account page and download from the object store).
#include <functional>

#include <QPointer>
#include <QString>
#include <QUrl>

#include "core/hub/GeneratorPanel.h"

class GeneratorPanelNews : public GeneratorPanel {
public:
    // The shared instance as this part; null when there is none or it was made without this part.
    static GeneratorPanelNews* shared();

    // A mailing-list invitation on the first three sign-ons, then a what's-new notice once
    // per build; vc presents the follow-up screen.
    void showSignOnMessage(platform::ViewController* vc);
    // Presents the account page full screen from the sign-on screen.
    void registerUser();
    // mailComposeController:didFinishWithResult:error: closes what the sign-on screen presented.
    void mailComposeController();
    // The desktop has no store-review facility, so this does nothing.
    static void askToRateApp();
    void checkForNewsNotifications() {}
    // Downloads the news file from the news bucket, then processes it on the main thread.
    void getNewsFile();
    // Reads the news file and shows its notice while its limit allows. Main thread.
    void processNewsNotification();
    QString newsFileName() const;
    QString newsFilePath() const;
    void showFileNotFoundAlert();
    // The download reports through its completion, so there is nothing to stop observing.
    void clearNewsFileNotifications() {}

    // Test hooks.
    struct NewsHooks {
        // The region of the news notices ("US"); default: the system locale's territory.
        std::function<QString()> countryCode;
        // Opens a news notice's details page; default: the system browser.
        std::function<void(const QUrl&)> openUrl;
    };
    static NewsHooks& newsHooks();

    int32_t newInstall = 0;
    QPointer<platform::ViewController> signOnVC;
    QString ver;
};

#pragma once
#include <functional>
// The shared information page: one of our help pages under a title, with a report of the
// device's audio inputs that can be laid over it.
#include <QPointer>
#include <QString>

#include "platform/NotificationCenter.h"
#include "platform/ui/ViewController.h"

class HelpBrowser;
class QLabel;
class QPushButton;
class QTextEdit;

class CalInfo : public platform::ViewController {
    Q_OBJECT
public:
    // The title of the screen when the caller gives none.
    static constexpr const char* kDefaultTitle = "Info";

    // initWithNibName:bundle:withFile: and ...withFile:title: (a null title keeps the default).
    explicit CalInfo(const QString& file, const QString& title = QString(), QWidget* parent = nullptr);

    void viewDidLoad() override;
    void loadTextWebViewContent();
    void webViewDidFinishNavigation();
    // Shows the text in place of the page; a null text hides the text view.
    void showText(const QString& text);
    void showDeviceInfo();
    void reloadDeviceInfo();
    // The device-information text (the audio engine's input-selection report, which lies above
    // the core): the start-up hands it over (connectSubsystems); empty without it.
    static std::function<QString()>& deviceInfoSource();
    void audioSessionRouteChanged(const platform::Notification& n);
    void launchSafariMerrowind();
    void doneButtonPressed();

    bool prefersStatusBarHidden() const { return true; }
    unsigned supportedInterfaceOrientations() const;

    // --- fields ---
    QString webFileName;
    QString pageTitle;
    QString textStr;  // no caller sets it
    HelpBrowser* webview = nullptr;
    QWidget* navBar = nullptr;
    QLabel* navTitle = nullptr;
    QTextEdit* deviceInfoTextView = nullptr;
    bool deviceInfoShowing = false;
    QPushButton* rtButton = nullptr;
    QPointer<QPushButton> doneButton;
    QPushButton* makerButton = nullptr;
    // The screen deletes itself once dismissed (for presenters that do not keep it).
    bool deleteOnDismiss = false;

private:
    void styleTextView();
    QString defaultTitle() const;
    platform::ObserverSet observers_;
};

#pragma once
// The support screen (from the settings menu's "Support" row): support requests, bug reports
// and feature requests handed to the user's mail program, each with a block of device and
// set-up information; the FAQ and calibration-report pages; the account sign-up; the device
// information on the clipboard; a report of the audio inputs; the consulting offer.
#include <QString>

#include "link/accounts/SupportInfo.h"
#include "platform/ui/ViewController.h"
#include "audio/AudioSettingKeys.h"

class QLabel;
class QPushButton;
class QTextEdit;

// The one operation by which the support screen could ask its opener to close it.
class ModalSupportChildViewControllerDelegate {
public:
    virtual ~ModalSupportChildViewControllerDelegate() = default;
    virtual void dismissSupportChildModalVC(bool animated) = 0;
};

class emailSupportVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit emailSupportVC(QWidget* parent = nullptr);

    static constexpr const char* kSupportMailKey = audiokeys::kSupportMailAddress;
    static constexpr const char* kSupportFaqKey = "supportFaqPage";
    // Shown when the computer has no mail program to hand a mail to: with the support address
    // to write to from elsewhere when one is configured.
    static QString noMailText();
    // The support mailbox; empty when not configured.
    static QString supportAddress();
    static QString supportFaqPage();

    // The whole plain-text body for a mail with the prefix (logged as "info string: ...").
    static QString infoString(const QString& prefix);
    static QString infoString(const QString& prefix, const SupportInfo& info);
    // Hands a mail to the support mailbox to the mail program; an alert says when it cannot start
    // or the computer turns out to have no mail program.
    static void mailSupport(const QString& subject, const QString& body);

    void viewDidLoad() override;
    void requestSupport();
    void reportBug();
    void requestFeature();
    void copyInfoToClipboard();
    void showAudioInfo();
    void faqPressed();
    void sendCalibrationReport();
    void addMe();
    void consultingPressed();
    void donePressed();
    int supportedInterfaceOrientations() const { return 30; }
    // The desktop's answer whether it has a mail program, shown on the buttons and the message.
    void showMailAnswer(bool can);

    bool canMail = false;
    bool deviceInfoShowing = false;
    ModalSupportChildViewControllerDelegate* delegate = nullptr;  // kept, never called

    QPushButton* supportButton = nullptr;
    QPushButton* reportButton = nullptr;
    QPushButton* featureButton = nullptr;
    QPushButton* faqButton = nullptr;
    QPushButton* calibrationReportButton = nullptr;
    QPushButton* addMeButton = nullptr;
    QPushButton* copyButton = nullptr;
    QPushButton* audioInfoButton = nullptr;
    QPushButton* consultingButton = nullptr;
    QPushButton* doneButton = nullptr;
    QLabel* msgView = nullptr;
    QTextEdit* deviceInfoTextView = nullptr;

private:
    void mail(const char* subject, const char* prefix);
    void present(platform::ViewController* screen);
};

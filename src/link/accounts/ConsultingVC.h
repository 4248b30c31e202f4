#pragma once
// The consulting offer, with a button that hands a consulting inquiry (a shorter block of device
// information than the support mails carry) to the user's mail program.
#include <QString>

#include "link/accounts/SupportInfo.h"
#include "platform/ui/ViewController.h"

class QLabel;
class QPushButton;
class ModalSupportChildViewControllerDelegate;

class ConsultingVC : public platform::ViewController {
    Q_OBJECT
public:
    explicit ConsultingVC(QWidget* parent = nullptr);

    static constexpr const char* kOfferText =
        "Merrowind offers consulting on acoustics and audio-engineering problems by the designers of Quorvex "
        "and its measurement hardware. Our engineers are available for consulting on measurement set-ups, room "
        "acoustics, noise surveys and audio-product design, starting at a fixed price per incident. We are glad to "
        "quote for specific needs: send us a mail with the link below.";

    // The inquiry's body: the device block, the mailing-list line, then text.
    QString infoString(const QString& text) const;
    static QString infoString(const QString& text, const SupportInfo& info);

    void viewDidLoad() override;
    void requestSupport();
    void donePressed();
    int supportedInterfaceOrientations() const { return 30; }

    QLabel* infoLabel = nullptr;
    QPushButton* inquiryButton = nullptr;
    bool canMail = false;           // the desktop's answer, once it has come
    QLabel* noMailLabel = nullptr;  // shown without a mail program
    QPushButton* doneButton = nullptr;
    ModalSupportChildViewControllerDelegate* delegate = nullptr;  // kept, never called
};

#include "link/accounts/ConsultingVC.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/accounts/AccountScreenParts.h"
#include "link/accounts/emailSupportVC.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/desktop/MailComposer.h"

using platform::localized;

ConsultingVC::ConsultingVC(QWidget* parent) : platform::ViewController(parent) { setTitle("Consulting"); }

QString ConsultingVC::infoString(const QString& text) const { return infoString(text, SupportInfo::current()); }

QString ConsultingVC::infoString(const QString& text, const SupportInfo& i) {
    QString s;
    s += i.displayName + QStringLiteral(" Version %1 \n\n").arg(i.appVersion);
    s += QStringLiteral("%1 %2 %3\n").arg(i.osName, i.osVersion, i.country);
    s += QStringLiteral("Device type: %1%2 stereo=%3\n")
             .arg(i.platformType)
             .arg(QChar(i.metric ? 'm' : 'e'))
             .arg(i.stereoOutputRoute);
    s += QStringLiteral("route: %1 (%2)\n").arg(i.routeName, i.inputSourceText);
    s += QStringLiteral(
        "\nAlso please add me to the mailing list so that I get the most current Quorvex information.\n");
    s += QStringLiteral("\n%1").arg(text);
    platform::logf("info string: %s", qPrintable(s));
    return s;
}

void ConsultingVC::viewDidLoad() {
    QVBoxLayout* outer = nullptr;
    accountscreens::makeTop(this, outer, doneButton);
    infoLabel = new QLabel(localized(kOfferText), this);
    infoLabel->setWordWrap(true);
    infoLabel->setTextFormat(Qt::PlainText);
    outer->addWidget(infoLabel);
    inquiryButton = new QPushButton(localized("Send a Consulting Inquiry"), this);
    inquiryButton->setMinimumHeight(44);
    outer->addWidget(inquiryButton);
    outer->addStretch(1);
    if (!platform::MailComposer::canSendMail()) {
        inquiryButton->setEnabled(false);
        inquiryButton->setToolTip(localized("No mail program is installed."));
        noMailLabel = new QLabel(localized(emailSupportVC::kNoMailText), this);
        noMailLabel->setWordWrap(true);
        outer->insertWidget(outer->indexOf(inquiryButton) + 1, noMailLabel);
    }
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(inquiryButton, &QPushButton::clicked, this, [this] { requestSupport(); });
}

void ConsultingVC::requestSupport() {
    // Without a mail program the button does nothing.
    if (!platform::MailComposer::canSendMail()) return;
    emailSupportVC::mailSupport(
        localized("Consulting Inquiry"),
        infoString(
            QStringLiteral("Please send me more information about your consulting services. My request involves:")));
}

void ConsultingVC::donePressed() { dismissViewController(true); }

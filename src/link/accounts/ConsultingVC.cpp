/*
 * Shows the consulting offer and opens a prepared mail when the user asks for more information.
 * viewDidLoad builds the screen with the inquiry button disabled and then asks whether a mail
 * program exists; the answer sets canMail, which requestSupport checks again before composing. The
 * mail body comes from infoString, which puts facts about the program and device ahead of the
 * request.
 */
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

// Builds the body from the values passed in alone, so the same input gives the same text; the
// overload above supplies the current ones.
QString ConsultingVC::infoString(const QString& text, const SupportInfo& i) {
    QString s;
    s += i.displayName + QStringLiteral(" Version %1 \n\n").arg(i.appVersion);
    s += QStringLiteral("%1 %2 %3\n").arg(i.osName, i.osVersion, i.country);
    // The letter after the device type tells the units: type "X" gives "Xm" when metric is set and
    // "Xe" otherwise.
    s += QStringLiteral("Device type: %1%2 stereo=%3\n")
             .arg(i.platformType)
             .arg(QChar(i.metric ? 'm' : 'e'))
             .arg(i.stereoOutputRoute);
    s += QStringLiteral("route: %1 (%2)\n").arg(i.routeName, i.inputSourceText);
    s += QStringLiteral(
        "\nAlso please add me to the mailing list so that I get the most current Quorvex information.\n");
    // The request goes last, so the user can type on directly after its closing colon.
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
    noMailLabel = new QLabel(this);
    noMailLabel->setWordWrap(true);
    noMailLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    noMailLabel->setVisible(false);
    // The bar, offer text, button and stretch hold positions 0 to 3. The button is at 2, so the
    // label goes in at 3, right below it, and the stretch moves to 4.
    outer->insertWidget(outer->indexOf(inquiryButton) + 1, noMailLabel);
    // Dimmed until the desktop has answered whether it has a mail program.
    inquiryButton->setEnabled(false);
    // The answer comes through a callback and settles everything that depends on it together: the
    // flag, the button, its tooltip and the label shown in place of a working button.
    platform::MailComposer::whenKnown(this, [this](bool can) {
        canMail = can;
        inquiryButton->setEnabled(can);
        inquiryButton->setToolTip(can ? QString() : localized("No mail program is installed."));
        noMailLabel->setText(emailSupportVC::noMailText());
        noMailLabel->setVisible(!can);
    });
    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(inquiryButton, &QPushButton::clicked, this, [this] { requestSupport(); });
}

void ConsultingVC::requestSupport() {
    // Without a mail program the button does nothing.
    if (!canMail) return;
    emailSupportVC::mailSupport(
        localized("Consulting Inquiry"),
        infoString(
            QStringLiteral("Please send me more information about your consulting services. My request involves:")));
}

void ConsultingVC::donePressed() { dismissViewController(true); }

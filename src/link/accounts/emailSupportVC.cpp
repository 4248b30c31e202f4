/*
 * Builds a grid of support actions and turns each press into a mail, a pushed page, a clipboard
 * copy or an inline report. The mail actions go through mail(), which pairs a localized subject
 * with the text from infoString(), and on to mailSupport(), which hands the message to the
 * desktop's mail program. They stay disabled until MailComposer answers and showMailAnswer()
 * stores the result in canMail, the flag that mail() checks again. The support address and the
 * page address are read from the defaults at each use, so nothing here caches them.
 */
#include "link/accounts/emailSupportVC.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "audio/engine/AvHelper.h"
#include "core/hub/GeneratorPanel.h"
#include "audio/engine/AudioState.h"
#include "core/hub/SharedState.h"
#include "core/ui/Merrowind.h"
#include "link/accounts/AccountScreenParts.h"
#include "link/accounts/ConsultingVC.h"
#include "link/accounts/UserRegistrationVC.h"
#include "platform/Alert.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/desktop/MailComposer.h"

using platform::localized;

namespace {
// Appended by infoString() to each body it builds. It is read with fromLatin1, so the text must
// stay within Latin-1.
constexpr const char* kMailingListLine =
    "\nAlso please add me to the mailing list so that I get the most current Quorvex information.\n";
}  // namespace

emailSupportVC::emailSupportVC(QWidget* parent) : platform::ViewController(parent) { setTitle("Support"); }

// Trimming makes a setting of blanks count as not configured, so callers need to test just
// isEmpty().
QString emailSupportVC::supportAddress() {
    return platform::Defaults::standard().stringForKey(kSupportMailKey).trimmed();
}
QString emailSupportVC::supportFaqPage() {
    return platform::Defaults::standard().stringForKey(kSupportFaqKey).trimmed();
}

QString emailSupportVC::infoString(const QString& prefix) { return infoString(prefix, SupportInfo::current()); }

// Builds the body from the given SupportInfo alone, apart from the storage text, which
// SupportInfo::storageMethod() derives from two of its values. The one-argument overload passes
// the current device's values; passing a prepared SupportInfo gives a repeatable text.
QString emailSupportVC::infoString(const QString& prefix, const SupportInfo& i) {
    QString s;
    // The arg() call binds before the plus, so a percent sign in the display name is never taken
    // for a placeholder.
    s += i.displayName + QStringLiteral(" Version %1 \n").arg(i.appVersion);
    s += QStringLiteral("\n%1\n\n\n").arg(prefix);
    // One arg() call with five strings substitutes in a single pass. A device name that itself
    // contains "%4" is therefore printed as it is, where chained calls would replace it with a
    // later value.
    s += QStringLiteral("%1 %2 '%3' %4 %5\n").arg(i.osName, i.osVersion, i.deviceName, i.platform, i.country);
    // The unit letter follows the type directly: type 5 with metric set reads "Type: 5m", and
    // without it "Type: 5e".
    s += QStringLiteral("Device %1 Type: %2%3, stereo=%4\n")
             .arg(i.platformName)
             .arg(i.platformType)
             .arg(QChar(i.metric ? 'm' : 'e'))
             .arg(i.stereoOutputRoute);
    s += QStringLiteral("route: %1 (%2)\n").arg(i.routeName, i.inputSourceText);
    s += QStringLiteral("storage method: %1\n").arg(SupportInfo::storageMethod(i.iCloudStorageMode, i.dropboxModeBits));
    // The width of 4 pads short numbers, so 1920 by 800 gives "screen: 1920 x  800". Longer
    // numbers are not cut.
    s += QString::asprintf("screen: %4.0f x %4.0f \n", i.screenSize.width(), i.screenSize.height());
    s += i.deviceModel +
         QString::asprintf(" lowGain=%3.3f, highGain=%3.3f, lowCal=%3.1f, highCal=%3.1f, speed=%2.0f, pol=%d\n",
                           double(i.lowGain), double(i.highGain), double(i.lowCal), double(i.highCal), double(i.speed),
                           i.polarity);
    s += QString::fromLatin1(kMailingListLine);
    // The text goes in as an argument and not as the format, since names from the device may
    // contain percent signs.
    platform::logf("info string: %s", qPrintable(s));
    return s;
}

// Creates the widgets first, then asks about mail, then connects the buttons. The three mail
// buttons and msgView have to exist before the question is put, because showMailAnswer() uses them
// without a null check.
void emailSupportVC::viewDidLoad() {
    QVBoxLayout* outer = nullptr;
    QHBoxLayout* bar = accountscreens::makeTop(this, outer, doneButton);
    auto* title = new QLabel(localized("Support"), this);
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    title->setFont(f);
    bar->addWidget(title);
    bar->addStretch();

    auto* grid = new QGridLayout;
    // Gives the nine grid buttons this screen as parent and a common minimum height of 44.
    auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setMinimumHeight(44);
        return b;
    };
    supportButton = button(localized("Support Request"));
    reportButton = button(localized("Bug Report"));
    featureButton = button(localized("Feature Request"));
    faqButton = button(localized("FAQ"));
    calibrationReportButton = button(localized("Calibration Report"));
    addMeButton = button(localized("Sign Up for the Mailing List"));
    copyButton = button(localized("Copy Device Info"));
    audioInfoButton = button(localized("Audio Input Report"));
    consultingButton = button(localized("Consulting"));
    grid->addWidget(supportButton, 0, 0);
    grid->addWidget(reportButton, 0, 1);
    grid->addWidget(featureButton, 0, 2);
    grid->addWidget(faqButton, 1, 0);
    grid->addWidget(calibrationReportButton, 1, 1);
    grid->addWidget(addMeButton, 1, 2);
    grid->addWidget(copyButton, 2, 0);
    grid->addWidget(audioInfoButton, 2, 1);
    grid->addWidget(consultingButton, 2, 2);
    outer->addLayout(grid);

    msgView = new QLabel(this);
    msgView->setWordWrap(true);
    msgView->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the address can be copied
    msgView->setVisible(false);
    outer->addWidget(msgView);
    deviceInfoTextView = new QTextEdit(this);
    deviceInfoTextView->setReadOnly(true);
    outer->addWidget(deviceInfoTextView, 1);
    outer->addStretch();

    // Dimmed until the desktop has answered whether it has a mail program.
    canMail = false;
    for (QPushButton* b : {supportButton, reportButton, featureButton}) b->setEnabled(false);
    // The answer arrives through a callback, so the screen can already be in use with the mail
    // buttons still disabled.
    platform::MailComposer::whenKnown(this, [this](bool can) { showMailAnswer(can); });
    deviceInfoTextView->setVisible(false);
    deviceInfoShowing = false;
    // The calibration report opens the configured page, so without one its button is disabled and
    // the tooltip names the setting. This is decided once, at load. The FAQ button does not depend
    // on that setting.
    if (supportFaqPage().isEmpty()) {
        calibrationReportButton->setEnabled(false);
        calibrationReportButton->setToolTip(localized("No support page is configured (setting \"supportFaqPage\")."));
    }

    connect(doneButton, &QPushButton::clicked, this, [this] { donePressed(); });
    connect(supportButton, &QPushButton::clicked, this, [this] { requestSupport(); });
    connect(reportButton, &QPushButton::clicked, this, [this] { reportBug(); });
    connect(featureButton, &QPushButton::clicked, this, [this] { requestFeature(); });
    connect(faqButton, &QPushButton::clicked, this, [this] { faqPressed(); });
    connect(calibrationReportButton, &QPushButton::clicked, this, [this] { sendCalibrationReport(); });
    connect(addMeButton, &QPushButton::clicked, this, [this] { addMe(); });
    connect(copyButton, &QPushButton::clicked, this, [this] { copyInfoToClipboard(); });
    connect(audioInfoButton, &QPushButton::clicked, this, [this] { showAudioInfo(); });
    connect(consultingButton, &QPushButton::clicked, this, [this] { consultingPressed(); });
}

// Gives the address as a second way to reach support when one is configured; otherwise the
// sentence ends after the advice to install a mail program.
QString emailSupportVC::noMailText() {
    const QString address = supportAddress();
    if (address.isEmpty())
        return localized(
            "No mail program was found on this computer. Install one (the support mails are handed to "
            "it through xdg-email).");
    return localized(
               "No mail program was found on this computer. Install one (the support mails are handed to it "
               "through xdg-email), or write to %1 from any mail account.")
        .arg(address);
}

// Sets buttons and message together for three cases. With mail but no address, the message warns
// about the missing recipient; with mail and an address, it is hidden; without mail, noMailText()
// is shown. Both branches set text and visibility, so a repeated call leaves nothing over from the
// previous answer.
void emailSupportVC::showMailAnswer(bool can) {
    canMail = can;
    for (QPushButton* b : {supportButton, reportButton, featureButton}) {
        // Without a mail program the mail buttons are dimmed and do nothing.
        b->setEnabled(canMail);
        b->setToolTip(canMail ? QString() : localized("No mail program is installed."));
    }
    if (canMail && supportAddress().isEmpty()) {
        // The mails then open with no recipient: the user is told to add one.
        msgView
            ->setText(localized("No support address is configured (setting \"supportMailAddress\"): the mail "
                                "opens without a recipient, add it in your mail program."));
        msgView->setVisible(true);
    } else {
        msgView->setText(noMailText());
        msgView->setVisible(!canMail);
    }
}

// The subject is looked up in the translations, while the prefix goes into the body untranslated.
// Returning early when canMail is false covers direct calls, which the disabled buttons do not
// stop.
void emailSupportVC::mail(const char* subject, const char* prefix) {
    if (!canMail) return;
    mailSupport(localized(subject), infoString(QString::fromUtf8(prefix)));
}

// Static, and so usable without an open support screen. That is also why it does not look at
// canMail: a missing mail program is reported by the failure callback instead.
void emailSupportVC::mailSupport(const QString& subject, const QString& body) {
    platform::MailMessage m;
    m.subject = subject;
    // With no address the recipient list stays empty rather than holding an empty entry, and the
    // user fills it in.
    if (!supportAddress().isEmpty()) m.to << supportAddress();
    m.body = body;
    const auto tell = [](const QString& text) {
        auto alert = platform::Alert::make(localized("Mail"), text);
        alert->addAction(localized("OK"));
        platform::Alert::present(alert);
    };
    // Failure is reported in two ways: a false return means the start was refused at once, and the
    // callback tells of a failure by its kind. The callback takes its own copy of tell, so it does
    // not refer to a local of this function if it runs after the return.
    const bool started = platform::MailComposer::compose(m, [tell](platform::MailComposer::Failure f) {
        tell(f == platform::MailComposer::Failure::NoMailProgram ? noMailText()
                                                                 : localized("The mail program could not be started."));
    });
    if (!started) tell(localized("The mail program could not be started."));
}

void emailSupportVC::requestSupport() { mail("Support Request", "I need help with: "); }
void emailSupportVC::reportBug() { mail("Bug Report", "Details of bug, including steps to repeat: "); }
void emailSupportVC::requestFeature() { mail("Feature Request", "Here's what I would like to see added to Quorvex: "); }

// Uses the same body as the mails, with "Device Info:" where the user's request would stand. It
// needs no mail program, so its button is never disabled here.
void emailSupportVC::copyInfoToClipboard() {
    QGuiApplication::clipboard()->setText(infoString(QStringLiteral("Device Info:")));
}

// Works as a toggle. The report is fetched again at each opening, so closing and reopening it
// shows the current audio inputs.
void emailSupportVC::showAudioInfo() {
    if (!deviceInfoShowing) {
        deviceInfoTextView->setPlainText(AvHelper::demonstrateInputSelection());
        deviceInfoTextView->setVisible(true);
        deviceInfoShowing = true;
    } else {
        deviceInfoTextView->setVisible(false);
        deviceInfoShowing = false;
    }
}

// Sets the full-screen style itself, overriding one chosen by the caller. A page that needs
// another style has to call presentViewController() directly, as the calibration report does on an
// iPad.
void emailSupportVC::present(platform::ViewController* screen) {
    screen->hide();
    screen->setModalPresentationStyle(platform::ModalPresentationStyle::FullScreen);
    presentViewController(screen, true);
}

// A new page is built for each press and marked to be deleted on dismissal, so repeated visits do
// not pile up under this parent.
void emailSupportVC::faqPressed() {
    auto* page = new Merrowind(Merrowind::FaqPage, this);
    page->deleteOnDismiss = true;
    present(page);
}

// Reads the setting again because it may have been emptied since viewDidLoad() enabled the button.
void emailSupportVC::sendCalibrationReport() {
    if (supportFaqPage().isEmpty()) return;
    auto* page = new Merrowind(supportFaqPage(), QStringLiteral("Calibration Report"), this);
    page->deleteOnDismiss = true;
    // An iPad gets a form sheet, which present() would turn into a full screen.
    if (isIPad) {
        page->hide();
        page->setModalPresentationStyle(platform::ModalPresentationStyle::FormSheet);
        presentViewController(page, true);
        return;
    }
    present(page);
}

void emailSupportVC::addMe() {
    auto* screen = new UserRegistrationVC(this);
    present(screen);
}

void emailSupportVC::consultingPressed() {
    auto* screen = new ConsultingVC(this);
    present(screen);
}

void emailSupportVC::donePressed() { dismissViewController(true); }

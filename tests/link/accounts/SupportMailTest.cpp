/*
 * Checks the support and consulting mail screens: the text they compose, and whether their buttons
 * can be used given what the desktop reports about its mail program. The body tests pass a fixed
 * SupportInfo to the static infoString functions, so the expected text does not depend on the
 * machine. The screen tests put a MailSink or a missing program in place of the real mailer, load
 * a screen and wait, because the desktop's answer may arrive after loadViewIfNeeded has returned.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include "support/desktop/MailSink.h"
#include "support/files/TempDataDir.h"
#include "link/accounts/ConsultingVC.h"
#include "link/accounts/SupportInfo.h"
#include "link/accounts/emailSupportVC.h"
#include "platform/Defaults.h"
#include "platform/desktop/MailComposer.h"
#include "platform/Alert.h"
#include "support/WaitFor.h"

namespace {
SupportInfo stub() {
    SupportInfo i;
    i.displayName = "App";
    i.appVersion = "2.1";
    i.osName = "Linux";
    i.osVersion = "6.8";
    i.deviceName = "bench";
    i.platform = "x86_64";
    i.country = "United States";
    i.platformName = "PC";
    i.platformType = 3;
    i.metric = false;
    i.stereoOutputRoute = 1;
    i.routeName = "Mic";
    i.inputSourceText = "High";
    i.screenSize = QSizeF(1024, 768);
    i.deviceModel = "PC";
    i.lowGain = 0.5f;
    i.highGain = 0.25f;
    i.lowCal = 3.0f;
    i.highCal = -1.5f;
    i.speed = 1.0f;
    i.polarity = 1;
    return i;
}
// Starts and ends with a newline. It closes the support body, but in the consulting body the
// request text still follows it.
constexpr const char* kListLine =
    "\nAlso please add me to the mailing list so that I get the most current Quorvex information.\n";
}  // namespace

TEST(SupportMail, BugReportBodyLineByLine) {
    const QString body = emailSupportVC::infoString("Details of bug, including steps to repeat: ", stub());
    // Shows the number formats: gain 0.5 becomes 0.500, calibration 3 becomes 3.0, and speed 1 is
    // padded to " 1". Platform type 3 with metric off gives "3e".
    EXPECT_EQ(body, QString("App Version 2.1 \n\nDetails of bug, including steps to repeat: \n\n\n"
                            "Linux 6.8 'bench' x86_64 United States\nDevice PC Type: 3e, stereo=1\nroute: Mic (High)\n"
                            "storage method: local folder\nscreen: 1024 x  768 \n"
                            "PC lowGain=0.500, highGain=0.250, lowCal=3.0, highCal=-1.5, speed= 1, pol=1\n") +
                        kListLine);
}

TEST(SupportMail, StorageLineFollowsThePolicy) {
    struct Case {
        int iCloud;
        int bits;
        const char* text;
    };
    // A nonzero first value wins whatever the bits are, as 0x13 and 0 both show. With it at 0 the
    // bits decide: 0x11 gives Dropbox and 0x03 the local folder.
    const Case cases[] = {
        {1, 0x13, "iCloud folder"}, {0, 0x11, "Dropbox"}, {0, 0x03, "local folder"}, {1, 0, "iCloud folder"}};
    // A failure prints the bits in decimal, so 0x13 appears as 19.
    for (const Case& c : cases) EXPECT_EQ(SupportInfo::storageMethod(c.iCloud, c.bits), c.text) << c.bits;
}

TEST(SupportMail, TheMachineIsNamedAsTheDesktopItIs) {
    // This reads the real machine, so the test can fix the start of the name but not what follows
    // the bracket.
    TempDataDir dir;
    EXPECT_TRUE(SupportInfo::current().platformName.startsWith("desktop ("))
        << SupportInfo::current().platformName.toStdString();
}

TEST(SupportMail, ConsultingBodyIsShorterAndEndsWithTheRequest) {
    SupportInfo i = stub();
    const QString body =
        ConsultingVC::infoString("Please send me more information about your consulting services. My request involves:",
                                 i);
    // Compared with the support body, this one leaves out the device name, the architecture, and
    // the storage, screen and gain lines.
    EXPECT_EQ(body,
              QString("App Version 2.1 \n\nLinux 6.8 United States\nDevice type: 3e stereo=1\nroute: Mic (High)\n") +
                  kListLine + "\nPlease send me more information about your consulting services. My request involves:");
    // The metric flag changes just the letter after the platform type, from 3e to 3m.
    i.metric = true;
    EXPECT_TRUE(ConsultingVC::infoString("x", i).contains("Device type: 3m stereo=1\n"));
}

TEST(SupportMail, ButtonsHandTheMailToTheMailProgramOrAreDimmedWithoutOne) {
    TempDataDir dir;
    platform::Defaults::standard().setString(emailSupportVC::kSupportMailKey, "help@example.org");
    {
        MailSink sink;
        emailSupportVC screen;
        screen.loadViewIfNeeded();
        // The wait has to come before the click, since click() on a disabled QPushButton does
        // nothing.
        ASSERT_TRUE(waitFor([&] { return screen.canMail; }));
        // isVisibleTo tells whether the widget would be visible if the screen were shown, so the
        // test need not open a window.
        EXPECT_FALSE(screen.msgView->isVisibleTo(&screen));
        screen.reportButton->click();
        const auto mail = sink.waitForMail();
        ASSERT_TRUE(mail);
        EXPECT_EQ(mail->subject, "Bug Report");
        EXPECT_EQ(mail->to, QStringList{"help@example.org"});
        // The body is checked in pieces because the lines between them describe the machine
        // running the test.
        EXPECT_TRUE(mail->body.contains("\nDetails of bug, including steps to repeat: \n\n\n"));
        EXPECT_TRUE(mail->body.endsWith(kListLine));

        EXPECT_FALSE(screen.deviceInfoTextView->isVisibleTo(&screen));
        screen.audioInfoButton->click();
        EXPECT_TRUE(screen.deviceInfoShowing);
        EXPECT_TRUE(screen.deviceInfoTextView->isVisibleTo(&screen));
        screen.audioInfoButton->click();
        EXPECT_FALSE(screen.deviceInfoShowing);
        EXPECT_FALSE(screen.deviceInfoTextView->isVisibleTo(&screen));
    }
    // The sink's scope has ended by now, so this name is what the next screen looks up. No such
    // program exists, which puts the screen in its no-mail state.
    platform::MailComposer::setProgram("quorvex-no-such-mail-program");
    emailSupportVC screen;
    screen.loadViewIfNeeded();
    ASSERT_TRUE(waitFor([&] { return screen.msgView->isVisibleTo(&screen); }));
    EXPECT_FALSE(screen.canMail);
    for (QPushButton* b : {screen.supportButton, screen.reportButton, screen.featureButton})
        EXPECT_FALSE(b->isEnabled());
    // The user is given the address to write to from elsewhere.
    EXPECT_TRUE(screen.msgView->text().contains("help@example.org")) << screen.msgView->text().toStdString();
    // The program name is a static setting that outlives the screen, so it is set back to empty
    // for the tests that follow.
    platform::MailComposer::setProgram(QString());
}

// xdg-email installed, but no mail program on the desktop: the buttons say so rather than look
// active and open nothing.
TEST(SupportMail, WithoutAMailProgramTheScreensShowTheNoMailText) {
    TempDataDir dir;
    // Declared outside the inner scope because the second half needs it: there the failure shows
    // up as an alert after the click, not as a dimmed button.
    platform::RecordingAlertSink alerts;
    {
        MailSink sink(MailSink::Desktop::NoMailProgram);
        emailSupportVC screen;
        screen.loadViewIfNeeded();
        ASSERT_TRUE(waitFor([&] { return screen.msgView->isVisibleTo(&screen); }));
        for (QPushButton* b : {screen.supportButton, screen.reportButton, screen.featureButton})
            EXPECT_FALSE(b->isEnabled());
        // No address is set here: no way to write is promised that the screen cannot give.
        EXPECT_EQ(screen.msgView->text(), emailSupportVC::noMailText());
        EXPECT_FALSE(screen.msgView->text().contains("write to")) << screen.msgView->text().toStdString();
        ConsultingVC consulting;
        consulting.loadViewIfNeeded();
        // Must be a fatal check, because the following lines dereference the label.
        ASSERT_TRUE(consulting.noMailLabel);
        ASSERT_TRUE(waitFor([&] { return consulting.noMailLabel->isVisibleTo(&consulting); }));
        EXPECT_FALSE(consulting.inquiryButton->isEnabled());
        EXPECT_EQ(consulting.noMailLabel->text(), emailSupportVC::noMailText());
        EXPECT_EQ(sink.count(), 0);
    }
    // The desktop names one, yet xdg-email finds no way to start it: the click tells.
    MailSink sink(MailSink::Desktop::NoMethod);
    emailSupportVC screen;
    screen.loadViewIfNeeded();
    ASSERT_TRUE(waitFor([&] { return screen.supportButton->isEnabled(); }));
    // No support address is set here: the screen says the mail opens without a recipient.
    EXPECT_TRUE(screen.msgView->isVisibleTo(&screen));
    EXPECT_TRUE(screen.msgView->text().contains("without a recipient")) << screen.msgView->text().toStdString();
    screen.supportButton->click();
    // The failure may be reported after click() has returned, hence the wait of up to ten seconds
    // before the alert is read.
    ASSERT_TRUE(waitFor([&] { return alerts.alerts.size() == 1; }, 10000));
    EXPECT_EQ(alerts.last()->message, emailSupportVC::noMailText());
}

// The desktop's mail-program lookup may take a second: the screens open without waiting for
// it and take the answer when it comes.
TEST(SupportMail, TheScreensOpenBeforeTheDesktopHasAnsweredTheMailLookup) {
    TempDataDir dir;
    MailSink sink;
    QTemporaryDir slow;
    // A shell script stands in for xdg-mime. It loops until a file named "go" appears in its own
    // folder, then prints mail.desktop as the answer.
    const QString query = slow.filePath("xdg-mime");
    {
        QFile f(query);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Answers only once the test lets it, which it does after the screens have loaded.
        f.write("#!/bin/sh\nwhile [ ! -e \"$(dirname \"$0\")/go\" ]; do sleep 0.02; done\necho mail.desktop\n");
        // Linux refuses to execute a file that is still open for writing, so the script is closed
        // before the lookup can start it.
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    platform::MailComposer::setHandlerQueryProgram(query);
    emailSupportVC screen;
    screen.loadViewIfNeeded();
    ConsultingVC consulting;
    consulting.loadViewIfNeeded();
    // Until the answer comes the screen is in a third state: the button is dimmed, yet no message
    // claims that mail is missing.
    EXPECT_FALSE(screen.supportButton->isEnabled()) << "enabled before the desktop answered";
    EXPECT_FALSE(screen.msgView->isVisibleTo(&screen)) << "no mail program told before the desktop answered";
    // Opening for writing creates the file, and its existence alone releases the script; no
    // content is needed.
    QFile go(slow.filePath("go"));
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    // Both screens go into one condition because one may receive its answer before the other.
    ASSERT_TRUE(waitFor([&] { return screen.canMail && consulting.canMail; }));
    EXPECT_TRUE(screen.supportButton->isEnabled());
    EXPECT_TRUE(consulting.inquiryButton->isEnabled());
    EXPECT_FALSE(consulting.noMailLabel->isVisibleTo(&consulting));
}

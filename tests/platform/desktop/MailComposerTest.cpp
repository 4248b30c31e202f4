#include <gtest/gtest.h>

#include <QUrlQuery>

#include <optional>

#include "support/desktop/MailSink.h"
#include "support/WaitFor.h"
#include "platform/desktop/MailComposer.h"

using platform::MailComposer;
using platform::MailMessage;

// Texts with the mailto: delimiters must arrive whole: a "&" or "#" that leaked through would
// cut the body or add a field.
TEST(MailComposer, DelimitersInTextsStayInsideTheirField) {
    MailSink sink;
    MailMessage m;
    m.subject = "Bug Report";
    m.to = {"support@example.org"};
    m.body = "route: Mic & Line #2 (cc=x@y.org?) 1+1=2\n%41 Zoë\n";
    m.attachments = {"/tmp/a file.csv"};
    ASSERT_TRUE(MailComposer::canSendMail());
    ASSERT_TRUE(MailComposer::compose(m));
    const auto got = sink.waitForMail();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->subject, m.subject);
    EXPECT_EQ(got->to, m.to);
    EXPECT_TRUE(got->cc.isEmpty());
    EXPECT_EQ(got->body, m.body);
    EXPECT_EQ(got->attachments, m.attachments);

    const QString url = MailComposer::mailtoUrl(m).toString(QUrl::FullyEncoded);
    EXPECT_FALSE(url.contains('#'));
    EXPECT_FALSE(url.contains('+'));
    EXPECT_EQ(url.count('&'), 1) << qPrintable(url);  // subject & body only
}

TEST(MailComposer, MissingProgramIsReportedNotStarted) {
    MailComposer::setProgram("quorvex-no-such-mail-program");
    EXPECT_FALSE(MailComposer::canSendMail());
    EXPECT_FALSE(MailComposer::compose(MailMessage{"s", {"a@b.org"}, {}, "b", {}}));
    MailComposer::setProgram(QString());
    EXPECT_EQ(MailComposer::program(), "xdg-email");
}

// xdg-email is installed on most desktops whether or not a mail program is: only the
// desktop's answer for mailto: addresses, or xdg-email's status, tells.
TEST(MailComposer, WithoutAMailProgramNothingCountsAsSent) {
    {
        MailSink sink(MailSink::Desktop::NoMailProgram);
        EXPECT_FALSE(MailComposer::canSendMail());
    }
    MailSink sink(MailSink::Desktop::NoMethod);
    EXPECT_TRUE(MailComposer::canSendMail());
    std::optional<MailComposer::Failure> failure;
    ASSERT_TRUE(MailComposer::compose(MailMessage{"s", {"a@b.org"}, {}, "b", {}},
                                      [&](MailComposer::Failure f) { failure = f; }));
    ASSERT_TRUE(waitFor([&] { return failure.has_value(); }));
    EXPECT_EQ(*failure, MailComposer::Failure::NoMailProgram);
    EXPECT_FALSE(MailComposer::canSendMail());  // told once, the next screen knows
}

#pragma once
// Stands in for xdg-email: a script that records the arguments it was started with, so a test
// sees what the user's mail program would have been given. Installed while it lives.
#include <optional>

#include <QStringList>
#include <QTemporaryDir>

#include "platform/desktop/MailComposer.h"

class MailSink {
public:
    MailSink();
    ~MailSink();
    // The arguments of the n-th start (from 0), waiting up to timeoutMs for it.
    std::optional<QStringList> waitForArguments(int n = 0, int timeoutMs = 10000) const;
    // The message those arguments carry, decoded from the mailto: address and --attach.
    std::optional<platform::MailMessage> waitForMail(int n = 0, int timeoutMs = 10000) const;
    int count() const;

private:
    QTemporaryDir dir_;
};

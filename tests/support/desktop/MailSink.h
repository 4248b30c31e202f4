#pragma once
// Stands in for xdg-email and xdg-mime: scripts that record the arguments xdg-email was started
// with, so a test sees what the user's mail program would have been given, and answer the
// mailto: query as the test's desktop would. Installed while it lives.
#include <optional>

#include <QStringList>
#include <QTemporaryDir>

#include "platform/desktop/MailComposer.h"

class MailSink {
public:
    // What the stand-in desktop has: a mail program (the default), none (the mailto: query
    // answers nothing), or one that the query names and xdg-email still finds no way to
    // start (it exits 3, "no method available").
    enum class Desktop { WithMailProgram, NoMailProgram, NoMethod };
    explicit MailSink(Desktop desktop = Desktop::WithMailProgram);
    ~MailSink();
    // The arguments of the n-th start (from 0), waiting up to timeoutMs for it.
    std::optional<QStringList> waitForArguments(int n = 0, int timeoutMs = 10000) const;
    // The message those arguments carry, decoded from the mailto: address and --attach.
    std::optional<platform::MailMessage> waitForMail(int n = 0, int timeoutMs = 10000) const;
    int count() const;

private:
    QTemporaryDir dir_;
};

#pragma once
// Mail composition: hands a message (subject, recipients, body, attachments) to the user's mail
// program through xdg-email, which opens a draft for the user to send. Nothing is sent here.
// The recipients, subject and body travel in one mailto: address whose every part is
// percent-encoded, so a text with "&", "#" or "?" can neither cut the body nor add a field.
#include <QString>
#include <QStringList>
#include <QUrl>

namespace platform {

struct MailMessage {
    QString subject;
    QStringList to;
    QStringList cc;
    QString body;             // plain text
    QStringList attachments;  // file paths
};

class MailComposer {
public:
    // Whether a mail program can be started (the helper program is on PATH).
    static bool canSendMail();
    // The mailto: address for the message's recipients, subject and body.
    static QUrl mailtoUrl(const MailMessage& message);
    // The helper program's arguments for the message.
    static QStringList arguments(const MailMessage& message);
    // Starts the helper detached; false (and a log line) when it cannot be started.
    static bool compose(const MailMessage& message);

    // The helper program ("xdg-email" unless a test named another).
    static QString program();
    static void setProgram(const QString& program);

    MailComposer() = delete;
};

}  // namespace platform

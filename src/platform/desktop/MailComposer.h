#pragma once
// Mail composition: hands a message (subject, recipients, body, attachments) to the user's mail
// program through xdg-email, which opens a draft for the user to send. Nothing is sent here.
// The recipients, subject and body travel in one mailto: address whose every part is
// percent-encoded, so a text with "&", "#" or "?" can neither cut the body nor add a field.
#include <functional>

#include <QString>
#include <QStringList>
#include <QUrl>

class QObject;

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
    // Why a handed-over message did not open.
    enum class Failure {
        NoMailProgram,  // the desktop names no program for mailto: addresses
        NotStarted,     // the helper could not be run
        Failed,         // the helper ended with another error
    };
    using FailureHandler = std::function<void(Failure)>;

    // Whether a message can be handed over: the helper is installed and the desktop names a
    // program for mailto: addresses ("xdg-mime query default x-scheme-handler/mailto" answers).
    // The answer is kept for a minute; the query waits a second at most.
    static bool canSendMail();
    // The same answer without holding up the caller: done runs on the main thread, at once when
    // an answer is kept, else once a pool thread has asked the desktop; not when receiver has gone.
    static void whenKnown(QObject* receiver, std::function<void(bool)> done);
    // The mailto: address for the message's recipients, subject and body.
    static QUrl mailtoUrl(const MailMessage& message);
    // The helper program's arguments for the message.
    static QStringList arguments(const MailMessage& message);
    // Starts the helper; false (and a log line) when it is not installed. When it ends with an
    // error (xdg-email's status 3: no mail program), onFailure runs on the main thread.
    static bool compose(const MailMessage& message, FailureHandler onFailure = {});

    // The helper programs ("xdg-email" and "xdg-mime" unless a test named others).
    static QString program();
    static void setProgram(const QString& program);
    static QString handlerQueryProgram();
    static void setHandlerQueryProgram(const QString& program);

    MailComposer() = delete;
};

}  // namespace platform

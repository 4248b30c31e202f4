#include "platform/desktop/MailComposer.h"

#include <mutex>

#include <QProcess>
#include <QStandardPaths>
#include <QUrlQuery>

#include "platform/Log.h"

namespace platform {

namespace {
std::mutex programMutex;
QString& programSlot() {
    static QString p = QStringLiteral("xdg-email");
    return p;
}

// Every byte outside the unreserved set is encoded, "+" included (mail programs read it as a
// blank otherwise).
QString encoded(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }
}  // namespace

QString MailComposer::program() {
    std::lock_guard<std::mutex> lock(programMutex);
    return programSlot();
}

void MailComposer::setProgram(const QString& program) {
    std::lock_guard<std::mutex> lock(programMutex);
    programSlot() = program.isEmpty() ? QStringLiteral("xdg-email") : program;
}

bool MailComposer::canSendMail() { return !QStandardPaths::findExecutable(program()).isEmpty(); }

QUrl MailComposer::mailtoUrl(const MailMessage& message) {
    QStringList to;
    for (const QString& r : message.to) to << encoded(r.trimmed());
    QUrlQuery query;
    if (!message.cc.isEmpty()) {
        QStringList cc;
        for (const QString& r : message.cc) cc << encoded(r.trimmed());
        query.addQueryItem(QStringLiteral("cc"), cc.join(','));
    }
    if (!message.subject.isEmpty()) query.addQueryItem(QStringLiteral("subject"), encoded(message.subject));
    query.addQueryItem(QStringLiteral("body"), encoded(message.body));
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(to.join(','), QUrl::StrictMode);
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QStringList MailComposer::arguments(const MailMessage& message) {
    QStringList args{QStringLiteral("--utf8")};
    for (const QString& file : message.attachments) args << QStringLiteral("--attach") << file;
    args << mailtoUrl(message).toString(QUrl::FullyEncoded);
    return args;
}

bool MailComposer::compose(const MailMessage& message) {
    const QString exe = QStandardPaths::findExecutable(program());
    if (exe.isEmpty()) {
        logf("mail: %s is not installed", qPrintable(program()));
        return false;
    }
    if (!QProcess::startDetached(exe, arguments(message))) {
        logf("mail: %s could not be started", qPrintable(exe));
        return false;
    }
    return true;
}

}  // namespace platform

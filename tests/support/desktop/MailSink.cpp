/*
 * Puts two shell scripts in the place of the desktop's mail commands and reads back what they
 * recorded. The constructor writes both scripts before pointing MailComposer at them. Each start
 * of the first leaves one numbered file, which waitForArguments() splits into arguments and
 * waitForMail() decodes into a message.
 */
#include "support/desktop/MailSink.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include "support/WaitFor.h"

namespace {
void writeScript(const QString& path, const QByteArray& text) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    f.close();
    // Set after the close: a script needs the execute bit, and Linux refuses to execute a file
    // that is still open for writing.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
}  // namespace

MailSink::MailSink(Desktop desktop) {
    const QString script = dir_.filePath("xdg-email");
    // Each start writes its arguments NUL-separated into a file of its own, then renames it
    // into place so a reader never sees half of it.
    writeScript(script,
                "#!/bin/sh\n"
                "d=\"$(dirname \"$0\")\"\n"
                "t=\"$d/tmp.$$\"\n"
                "printf '%s\\0' \"$@\" > \"$t\"\n"
                "n=0; while [ -e \"$d/mail.$n\" ]; do n=$((n+1)); done\n"
                "mv \"$t\" \"$d/mail.$n\"\n" +
                    QByteArray(desktop == Desktop::NoMethod ? "exit 3\n" : ""));
    const QString query = dir_.filePath("xdg-mime");
    // Having no handler shows as empty output with exit code 0; NoMethod still names one, so that
    // only the start itself fails.
    writeScript(query, desktop == Desktop::NoMailProgram ? "#!/bin/sh\nexit 0\n" : "#!/bin/sh\necho mail.desktop\n");
    platform::MailComposer::setProgram(script);
    platform::MailComposer::setHandlerQueryProgram(query);
}

MailSink::~MailSink() {
    platform::MailComposer::setProgram(QString());
    platform::MailComposer::setHandlerQueryProgram(QString());
}

// A start still being written is named tmp.*, so it is not counted yet.
int MailSink::count() const { return int(QDir(dir_.path()).entryList({"mail.*"}, QDir::Files).size()); }

std::optional<QStringList> MailSink::waitForArguments(int n, int timeoutMs) const {
    const QString path = dir_.filePath(QString("mail.%1").arg(n));
    if (!waitFor([&] { return QFile::exists(path); }, timeoutMs)) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    // Every argument ends in a NUL, so a, b splits into a, b and an empty part. Only that last
    // part goes, which keeps arguments that are really empty.
    QList<QByteArray> parts = f.readAll().split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
    QStringList args;
    for (const QByteArray& p : parts) args << QString::fromUtf8(p);
    return args;
}

std::optional<platform::MailMessage> MailSink::waitForMail(int n, int timeoutMs) const {
    const auto args = waitForArguments(n, timeoutMs);
    if (!args || args->isEmpty()) return std::nullopt;
    platform::MailMessage m;
    // Stops short of the last argument, which is the address. With --attach, a.wav, mailto:x the
    // loop takes a.wav at index 1 and ends at 2.
    for (int i = 0; i + 1 < args->size(); ++i)
        if (args->at(i) == "--attach") m.attachments << args->at(++i);
    const QUrl url(args->last(), QUrl::StrictMode);
    if (url.scheme() != "mailto") return std::nullopt;
    // Split while still encoded, so a %2C inside an address does not divide it.
    for (const QString& r : url.path(QUrl::FullyEncoded).split(',', Qt::SkipEmptyParts))
        m.to << QUrl::fromPercentEncoding(r.toLatin1());
    const QUrlQuery q(url.query(QUrl::FullyEncoded));
    // Kept encoded until the fields are apart, so a %26 in the body is not taken for a separator.
    for (const auto& [key, value] : q.queryItems(QUrl::FullyEncoded)) {
        const QString text = QUrl::fromPercentEncoding(value.toLatin1());
        if (key == "subject")
            m.subject = text;
        else if (key == "body")
            m.body = text;
        else if (key == "cc")
            m.cc = text.split(',');
        else
            return std::nullopt;  // a field the composer never writes
    }
    return m;
}

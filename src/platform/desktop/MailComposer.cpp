/*
 * Builds a percent-encoded mailto: address and passes it, with the attachments, to a helper
 * process that opens the draft. Whether mail is possible is found by querying the desktop in a
 * second process, and the answer is kept for a minute. One mutex guards the two program names and
 * the kept answer, because pool threads and the main thread both use them. compose reports in two
 * stages: its return value covers a helper that is not installed, the failure handler what goes
 * wrong afterwards.
 */
#include "platform/desktop/MailComposer.h"

#include <mutex>

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QStandardPaths>
#include <QUrlQuery>

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace platform {

namespace {
// Not recursive: release it before running a callback that may come back into MailComposer.
std::mutex programMutex;
QString& programSlot() {
    static QString p = QStringLiteral("xdg-email");
    return p;
}
QString& querySlot() {
    static QString p = QStringLiteral("xdg-mime");
    return p;
}
// The last answer of canSendMail and when it was taken (invalid: none yet).
bool cachedAnswer = false;
// A default-constructed QElapsedTimer is invalid, which is what marks the answer as not yet taken.
QElapsedTimer& cachedAt() {
    static QElapsedTimer t;
    return t;
}
constexpr qint64 kAnswerKeptMs = 60000;
constexpr int kQueryWaitMs = 1000;
// xdg-email's status when no method (no mail program) is available.
constexpr int kNoMethodStatus = 3;

bool handlerAnswers(const QString& queryProgram) {
    const QString exe = QStandardPaths::findExecutable(queryProgram);
    if (exe.isEmpty()) return false;
    QProcess query;
    query.start(exe, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // Also false when the process could not be started, so that case is logged and answered the
    // same way.
    if (!query.waitForFinished(kQueryWaitMs)) {
        query.kill();
        // Gives the killed process a moment to end before the QProcess leaves scope.
        query.waitForFinished(100);
        logf("mail: %s did not answer", qPrintable(queryProgram));
        return false;
    }
    // A clean exit is not enough: with no handler registered the output can be empty, so some text
    // is required as well.
    return query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
           !query.readAllStandardOutput().trimmed().isEmpty();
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
    // The kept answer was found with the former program, so the next canSendMail must ask again.
    cachedAt().invalidate();
}

QString MailComposer::handlerQueryProgram() {
    std::lock_guard<std::mutex> lock(programMutex);
    return querySlot();
}

void MailComposer::setHandlerQueryProgram(const QString& program) {
    std::lock_guard<std::mutex> lock(programMutex);
    querySlot() = program.isEmpty() ? QStringLiteral("xdg-mime") : program;
    cachedAt().invalidate();
}

// May block for about a second when no answer is kept. The names are copied under the lock and the
// query runs outside it, so other threads are not held up by the process. A negative answer is
// kept for the minute too.
bool MailComposer::canSendMail() {
    QString helper, query;
    {
        std::lock_guard<std::mutex> lock(programMutex);
        if (cachedAt().isValid() && cachedAt().elapsed() < kAnswerKeptMs) return cachedAnswer;
        helper = programSlot();
        query = querySlot();
    }
    const bool answer = !QStandardPaths::findExecutable(helper).isEmpty() && handlerAnswers(query);
    if (!answer) logf("mail: no mail program (nothing answers for mailto: addresses)");
    std::lock_guard<std::mutex> lock(programMutex);
    cachedAnswer = answer;
    cachedAt().start();
    return answer;
}

void MailComposer::whenKnown(QObject* receiver, std::function<void(bool)> done) {
    {
        std::unique_lock<std::mutex> lock(programMutex);
        if (cachedAt().isValid() && cachedAt().elapsed() < kAnswerKeptMs) {
            const bool answer = cachedAnswer;
            // Unlocked first because done may call canSendMail or setProgram, which lock the same
            // mutex and would deadlock.
            lock.unlock();
            done(answer);
            return;
        }
    }
    // The query starts a process and may wait a second: never on the main thread.
    QThreadPool::globalInstance()->start([r = QPointer<QObject>(receiver), done = std::move(done)]() mutable {
        const bool answer = canSendMail();
        runOnMain([r, done = std::move(done), answer] {
            // Tested in the main-thread block rather than on the pool thread, so a receiver living
            // on the main thread cannot be destroyed between the test and the call.
            if (r) done(answer);
        });
    });
}

// Parts are encoded one by one before they are joined, so only the separators stay literal: the
// subject "Q&A" travels as "Q%26A", while the commas between recipients remain commas. The body
// field is present even when empty; cc and subject are left out when empty.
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
    // StrictMode takes the text as already encoded; the tolerant mode is meant for repairing loose
    // input.
    url.setPath(to.join(','), QUrl::StrictMode);
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

QStringList MailComposer::arguments(const MailMessage& message) {
    QStringList args{QStringLiteral("--utf8")};
    for (const QString& file : message.attachments) args << QStringLiteral("--attach") << file;
    // FullyEncoded keeps the escapes in the text form. File names and address go to the helper as
    // separate arguments with no shell between, so blanks in a path need no quoting.
    args << mailtoUrl(message).toString(QUrl::FullyEncoded);
    return args;
}

bool MailComposer::compose(const MailMessage& message, FailureHandler onFailure) {
    const QString exe = QStandardPaths::findExecutable(program());
    if (exe.isEmpty()) {
        logf("mail: %s is not installed", qPrintable(program()));
        return false;
    }
    // Not detached: its status tells whether a mail program took the message. The helper may
    // run as long as the mail program it starts; one still running when we quit is left to
    // run (the object is not destroyed, so the process is not killed).
    auto* helper = new QProcess;
    helper->setProcessChannelMode(QProcess::ForwardedChannels);
    helper->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(helper, &QProcess::errorOccurred, helper, [helper, exe, onFailure](QProcess::ProcessError e) {
        // Other errors, such as a crash, are followed by finished, which reports them; handling
        // them here too would call onFailure twice. A failed start emits no finished, so this
        // handler must also delete the helper.
        if (e != QProcess::FailedToStart) return;
        logf("mail: %s could not be started", qPrintable(exe));
        if (onFailure) onFailure(Failure::NotStarted);
        helper->deleteLater();
    });
    QObject::connect(helper, &QProcess::finished, helper,
                     [helper, exe, onFailure](int code, QProcess::ExitStatus status) {
                         helper->deleteLater();
                         if (status == QProcess::NormalExit && code == 0) return;
                         logf("mail: %s ended with status %d", qPrintable(exe), code);
                         if (code == kNoMethodStatus) {
                             // The inner block frees the lock before onFailure runs, so the
                             // handler may ask canSendMail.
                             std::lock_guard<std::mutex> lock(programMutex);
                             cachedAnswer = false;  // the desktop has no mail program after all
                             // Restarting the timer makes this answer hold for the next minute,
                             // overriding a query that had found a handler.
                             cachedAt().start();
                         }
                         if (onFailure)
                             onFailure(status == QProcess::NormalExit && code == kNoMethodStatus
                                           ? Failure::NoMailProgram
                                           : Failure::Failed);
                     });
    // Started only after both signals are connected, so an immediate failure is not missed.
    helper->start(exe, arguments(message));
    return true;
}

}  // namespace platform

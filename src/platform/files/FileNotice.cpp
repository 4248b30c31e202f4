/*
 * Shows file alerts and queues those that cannot be presented yet. Messages sent through tell are
 * first checked against a set of pairs already told, while failed saves skip that set; both are
 * logged and go to the same queue when showing fails. The queue is tried again each time the
 * application becomes active. All of it lives in one unlocked state object.
 */
#include "platform/files/FileNotice.h"

#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QVector>

#include "platform/Alert.h"
#include "platform/ApplicationNotifications.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace platform {

namespace {

struct State {
    QSet<QString> told;
    QVector<QStringList> waiting;
    NotificationCenter::Token activeToken = 0;
};

State& state() {
    static State s;
    return s;
}

bool show(const QString& title, const QString& message) {
    auto alert = Alert::make(title, message);
    alert->addAction(QString::fromLatin1(FileNotice::kOkTitle));
    return Alert::present(alert);
}

void flush() {
    auto& s = state();
    // Alerts that still cannot be shown stay queued in their order for the next activation.
    QVector<QStringList> still;
    for (const QStringList& m : s.waiting)
        if (!show(m[0], m[1])) still.push_back(m);
    s.waiting = still;
}

// Keeps an alert that could not be shown yet until the application becomes active.
void keep(const QString& title, const QString& message) {
    auto& s = state();
    s.waiting.push_back({title, message});
    // One observer serves the whole queue and stays registered after it empties; a token of 0
    // means none yet.
    if (!s.activeToken)
        s.activeToken = NotificationCenter::defaultCenter().addObserver(kApplicationDidBecomeActiveNotification,
                                                                        [](const Notification&) { flush(); });
}

}  // namespace

void FileNotice::tell(const QString& title, const QString& message) {
    auto& s = state();
    // The NUL keeps title and message apart: "ab" with "c" and "a" with "bc" get different keys.
    const QString key = title + QChar(0) + message;
    if (s.told.contains(key)) return;
    s.told.insert(key);
    logf("%s: %s", qPrintable(title), qPrintable(message));
    if (show(title, message)) return;
    keep(title, message);
}

QString FileNotice::saveFailedMessage(const QString& path, const QString& error) {
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    // The writers' errors read "<what, with the path>: <the system's reason>"; the alert
    // names the file already, so only the reason is shown.
    const qsizetype colon = error.lastIndexOf(QLatin1String(": "));
    // The last ": " is the cut, so one inside the path does no harm: "a: b.json: No space left"
    // gives "No space left". Without one, the whole error is the reason.
    const QString reason = colon >= 0 ? error.mid(colon + 2) : error;
    return reason.isEmpty() ? QStringLiteral("%1 could not be written.").arg(name)
                            : QStringLiteral("%1 could not be written (%2).").arg(name, reason);
}

void FileNotice::saveFailed(const QString& title, const QString& path, const QString& error) {
    const QString message = saveFailedMessage(path, error);
    logf("%s: %s", qPrintable(title), qPrintable(message));
    if (!show(title, message)) keep(title, message);
}

void FileNotice::forget(const QString& title) {
    auto& s = state();
    // Ending the prefix with the NUL keeps "Save" from also matching messages titled "Saved".
    const QString prefix = title + QChar(0);
    for (auto it = s.told.begin(); it != s.told.end();) it = it->startsWith(prefix) ? s.told.erase(it) : std::next(it);
}

void FileNotice::resetForTesting() {
    auto& s = state();
    // Removed before the token is overwritten, or the old observer would stay registered beside
    // the next one.
    if (s.activeToken) NotificationCenter::defaultCenter().removeObserver(s.activeToken);
    s = State();
}

}  // namespace platform

#include "platform/files/FileNotice.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include "platform/ui/Alert.h"
#include "platform/Application.h"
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
    QVector<QStringList> still;
    for (const QStringList& m : s.waiting)
        if (!show(m[0], m[1])) still.push_back(m);
    s.waiting = still;
}

}  // namespace

void FileNotice::tell(const QString& title, const QString& message) {
    auto& s = state();
    const QString key = title + QChar(0) + message;
    if (s.told.contains(key)) return;
    s.told.insert(key);
    logf("%s: %s", qPrintable(title), qPrintable(message));
    if (show(title, message)) return;
    s.waiting.push_back({title, message});
    if (!s.activeToken)
        s.activeToken = NotificationCenter::defaultCenter().addObserver(
            kApplicationDidBecomeActiveNotification, [](const Notification&) { flush(); });
}

void FileNotice::resetForTesting() {
    auto& s = state();
    if (s.activeToken) NotificationCenter::defaultCenter().removeObserver(s.activeToken);
    s = State();
}

}  // namespace platform

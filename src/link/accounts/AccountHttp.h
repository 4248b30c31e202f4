#pragma once
// One blocking HTTPS request for the account and mailing-list client, run on its worker
// thread: certificates verified, an idle time-out and a total deadline, redirects only within
// the origin, a cap on the reply. Plain http only to loopback hosts (local test servers).
#include <chrono>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace AccountHttp {

struct Reply {
    int status = 0;  // 0: no answer
    QByteArray body;
    QString error;  // transport error, empty when an answer came
};

constexpr int kTimeoutMs = 30000;
// Total deadlines: any request, and a log-in (the user waits on the page for it).
constexpr std::chrono::milliseconds kDeadline{30000};
constexpr std::chrono::milliseconds kLoginDeadline{8000};
constexpr qint64 kMaxReplyBytes = 1024 * 1024;

using Headers = QList<QPair<QByteArray, QByteArray>>;
Reply send(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
           std::chrono::milliseconds deadline = kDeadline);

}  // namespace AccountHttp

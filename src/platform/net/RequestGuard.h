#pragma once
// The rule every HTTP client of the program holds its requests to. A redirect is followed only
// within the request's own origin (scheme, host and port): the headers and body of our requests
// carry keys and passwords that must never reach a host the peer names. And a request ends at
// its total deadline however slowly the peer keeps it alive (the transfer time-out is only an
// idle timer: one byte every few seconds resets it).
//
// Use: prepare() the request before it is sent, then keep a guard over the reply while it
// runs (the guard's timer needs the thread's event loop turning, as the blocking clients do).
// A refused redirect or a passed deadline aborts the reply; refusal() says why.
#include <chrono>

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

class QNetworkReply;
class QNetworkRequest;

namespace platform {

// Scheme, host and port equal (default ports filled in; host case ignored).
bool isSameOrigin(const QUrl& a, const QUrl& b);

class RequestGuard {
public:
    static constexpr int kMaxRedirects = 5;

    // Sets the redirect policy on the request; call before it is sent.
    static void prepare(QNetworkRequest& request);

    RequestGuard(QNetworkReply* reply, std::chrono::milliseconds deadline);
    ~RequestGuard();
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

    // Why the guard aborted the reply ("redirect to another host refused", "no answer within
    // N s"); empty when it did not.
    QString refusal() const { return refusal_; }

    // Tests: every deadline is cut to this (zero: no cut).
    static void setDeadlineCapForTesting(std::chrono::milliseconds cap);
    // The deadline a request gets: `wanted`, cut by the test cap.
    static std::chrono::milliseconds effectiveDeadline(std::chrono::milliseconds wanted);

private:
    void refuse(const QString& reason);

    QNetworkReply* reply_;
    QUrl origin_;
    QTimer timer_;
    QString refusal_;
    QMetaObject::Connection redirected_;
};

}  // namespace platform

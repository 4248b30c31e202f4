/*
 * Holds a running reply to the origin it was sent to and to a total time limit. The constructor
 * takes the origin from the reply's request, answers redirects and starts the timer; a foreign
 * target or an expired timer ends in refuse(), which aborts the reply. prepare() has to run on the
 * request before it is sent, because its policy is what makes the reply wait for
 * redirectAllowed().
 */
#include "platform/net/RequestGuard.h"

#include <atomic>

#include <QNetworkReply>
#include <QNetworkRequest>

namespace platform {
namespace {

std::atomic<long long> deadlineCapMs{0};

int defaultPort(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == "https" ? 443 : scheme == "http" ? 80 : -1);
}

}  // namespace

bool isSameOrigin(const QUrl& a, const QUrl& b) {
    return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           !a.host().isEmpty() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           defaultPort(a) == defaultPort(b);
}

void RequestGuard::prepare(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
}

RequestGuard::RequestGuard(QNetworkReply* reply, std::chrono::milliseconds deadline)
    : reply_(reply), origin_(reply->request().url()) {
    redirected_ = QObject::connect(reply, &QNetworkReply::redirected, reply, [this](const QUrl& target) {
        // The comparison is with the first URL, not the previous hop, so a chain cannot drift
        // away.
        if (isSameOrigin(origin_, target))
            emit reply_->redirectAllowed();
        else
            refuse(QStringLiteral("redirect to another host refused"));
    });
    const auto ms = effectiveDeadline(deadline);
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout,
                     [this, ms] { refuse(QStringLiteral("no answer within %1 s").arg(double(ms.count()) / 1000.0)); });
    timer_.start(ms);
}

RequestGuard::~RequestGuard() {
    timer_.stop();
    QObject::disconnect(redirected_);
}

void RequestGuard::refuse(const QString& reason) {
    // The first reason stays, whatever follows the abort.
    if (refusal_.isEmpty()) refusal_ = reason;
    timer_.stop();
    if (!reply_->isFinished()) reply_->abort();
}

void RequestGuard::setDeadlineCapForTesting(std::chrono::milliseconds cap) {
    deadlineCapMs.store(cap.count() > 0 ? cap.count() : 0, std::memory_order_relaxed);
}

std::chrono::milliseconds RequestGuard::effectiveDeadline(std::chrono::milliseconds wanted) {
    const long long cap = deadlineCapMs.load(std::memory_order_relaxed);
    // A cap of 50 turns 30000 ms into 50 but leaves 20 as it is.
    return cap > 0 && cap < wanted.count() ? std::chrono::milliseconds(cap) : wanted;
}

}  // namespace platform

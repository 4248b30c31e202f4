/*
 * Downloads an object into a file or uploads a byte array over HTTP, at an address built from
 * endpoint, bucket and key. The public calls build and check the address on the caller's thread
 * and queue the rest; on a pool thread, fetch or put waits in an event loop of its own until the
 * reply has finished. The completion runs on that pool thread, so callers must switch threads
 * themselves where it matters. A refused address is reported through the completion too. Timeout
 * and size cap are shared by the whole process and read as each request is set up, so a change
 * reaches later requests only.
 */
#include "platform/files/ObjectStore.h"

#include <atomic>

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThreadPool>

#include "platform/files/AtomicFile.h"
#include "platform/Defaults.h"
#include "platform/net/RequestGuard.h"

namespace platform {
namespace {

std::atomic<double> timeoutSeconds{ObjectStore::kDefaultTimeoutSeconds};
std::atomic<qint64> maxBytes{ObjectStore::kDefaultMaxResponseBytes};

// Requests block their worker while they run, so they get a pool of their own rather than
// the global one. It is never destroyed: a transfer still running at exit just ends with the
// process.
QThreadPool& requestPool() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // A ninth request waits in the queue until one of the eight running ones ends.
        p->setMaxThreadCount(8);
        return p;
    }();
    return *pool;
}

bool isLoopbackHost(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// What every request of the store has: the redirect rule, no cached answer and the stall
// timeout.
QNetworkRequest requestFor(const QUrl& url) {
    QNetworkRequest request(url);
    RequestGuard::prepare(request);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Qt wants milliseconds: 2.5 seconds become 2500. This limits a pause without progress;
    // kDeadlineMs is handed to the guard separately.
    request.setTransferTimeout(int(timeoutSeconds.load(std::memory_order_relaxed) * 1000.0));
    return request;
}

// Streams the body into an AtomicFile as it arrives, so a large object is not held in memory. The
// destination is replaced only by commit, after every check on the answer has passed; any other
// ending cancels the file.
ObjectStore::Result fetch(const QUrl& url, const QString& destinationPath) {
    ObjectStore::Result result;
    // The destination folder is one other programs may write: no link is followed and
    // nothing is written outside the data folder.
    AtomicFile file(destinationPath);
    // Opened before the request, so an unwritable destination costs no traffic.
    if (!file.open()) {
        result.error = QString("cannot write %1: %2").arg(destinationPath, file.errorString());
        return result;
    }

    // Created here because Qt network objects belong to the thread that makes them, and their
    // signals are delivered by the loop below.
    QNetworkAccessManager manager;
    QNetworkRequest request = requestFor(url);
    // Asking for the identity encoding keeps Content-Length comparable with the body we get.
    request.setRawHeader("Accept-Encoding", "identity");

    const qint64 cap = maxBytes.load(std::memory_order_relaxed);
    QString abortReason;
    bool writeFailed = false;
    qint64 received = 0;

    QNetworkReply* reply = manager.get(request);
    const RequestGuard guard(reply, std::chrono::milliseconds(ObjectStore::kDeadlineMs));
    auto statusOf = [reply] { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    auto abortWith = [&](const QString& reason) {
        // The first reason is kept. abort itself ends the reply with a general cancel error, which
        // would otherwise hide why it was stopped.
        if (abortReason.isEmpty()) abortReason = reason;
        reply->abort();
    };
    // Ends an oversized transfer at its headers: with a cap of 100, a declared 101 is aborted and
    // 100 goes on. A length that is absent or too low is caught by the count in drain.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [&] {
        bool known = false;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && length > cap) abortWith(QString("response of %1 bytes is over the cap").arg(length));
    });
    auto drain = [&] {
        if (!abortReason.isEmpty()) return;
        const QByteArray chunk = reply->readAll();
        const int status = statusOf();
        if (status < 200 || status > 299) return;  // error bodies and redirects are dropped
        // Counted before writing, so the chunk that crosses the cap does not reach the file. Since
        // only 2xx bodies get here, a 404 with a long error page leaves received at 0.
        received += chunk.size();
        if (received > cap) {
            abortWith("response is over the cap");
            return;
        }
        if (!file.write(chunk)) {
            writeFailed = true;
            abortWith(QString("cannot write %1: %2").arg(destinationPath, file.errorString()));
        }
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, drain);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished does not emit finished again, and entering the loop then
    // would block this worker for good.
    if (!reply->isFinished()) loop.exec();

    // Whatever is still buffered belongs to the body as well.
    if (reply->bytesAvailable() > 0) drain();

    result.httpStatus = statusOf();
    bool lengthKnown = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&lengthKnown);
    result.bytes = received;
    // Ordered from the most specific reason to the most general, as a refusal or abort also shows
    // up as a reply error. abortReason is checked even where the reply reports no error, because
    // the last drain can set it after the transfer has ended. commit comes last: a body of 900
    // bytes with a declared length of 1000 fails before it and leaves the destination alone.
    if (!guard.refusal().isEmpty()) {
        result.error = guard.refusal();
    } else if (!abortReason.isEmpty()) {
        result.error = abortReason;
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
    } else if (result.httpStatus < 200 || result.httpStatus > 299) {
        result.error = QString("HTTP status %1").arg(result.httpStatus);
    } else if (lengthKnown && length != received) {
        result.error = QString("incomplete body: %1 of %2 bytes").arg(received).arg(length);
    } else if (writeFailed) {
        result.error = QString("cannot write %1").arg(destinationPath);
    } else if (!file.commit()) {
        result.error = QString("cannot replace %1: %2").arg(destinationPath, file.errorString());
    } else {
        result.ok = true;
    }
    if (!result.ok) file.cancel();
    delete reply;
    return result;
}

// Sends body from memory in one request and waits for the answer as fetch does. The size cap
// applies to the answer, not to what is uploaded.
ObjectStore::Result put(const QUrl& url, const QByteArray& body, const QByteArray& contentType) {
    ObjectStore::Result result;
    QNetworkAccessManager manager;
    QNetworkRequest request = requestFor(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);

    const qint64 cap = maxBytes.load(std::memory_order_relaxed);
    QString abortReason;
    QNetworkReply* reply = manager.put(request, body);
    const RequestGuard guard(reply, std::chrono::milliseconds(ObjectStore::kDeadlineMs));
    // The answer's body says nothing we use; it is read and dropped, within the cap.
    qint64 answered = 0;
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        // Reading empties the reply's buffer, so only the count grows, not the memory.
        answered += reply->readAll().size();
        if (answered > cap && abortReason.isEmpty()) {
            abortReason = "response is over the cap";
            reply->abort();
        }
    });

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished()) loop.exec();

    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!guard.refusal().isEmpty())
        result.error = guard.refusal();
    else if (!abortReason.isEmpty())
        result.error = abortReason;
    else if (reply->error() != QNetworkReply::NoError)
        result.error = reply->errorString();
    else if (result.httpStatus < 200 || result.httpStatus > 299)
        result.error = QString("HTTP status %1").arg(result.httpStatus);
    else
        result.ok = true;
    // Counts the uploaded bytes, not the answer's, and is 0 after any failure, even if part of the
    // body was sent.
    result.bytes = result.ok ? body.size() : 0;
    delete reply;
    return result;
}

}  // namespace

QString ObjectStore::endpointFromSettings() {
    // A setting of blanks only counts as unset and gives the default endpoint.
    const QString value = Defaults::standard().stringForKey(kEndpointKey).trimmed();
    return value.isEmpty() ? QString(kDefaultEndpoint) : value;
}

bool ObjectStore::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == "https") return true;
    return scheme == "http" && isLoopbackHost(url.host());
}

QUrl ObjectStore::objectUrl(const QString& endpoint, const QString& bucket, const QString& key) {
    if (bucket.isEmpty() || key.isEmpty()) return {};
    QUrl base(endpoint.trimmed(), QUrl::StrictMode);
    // A query or fragment is refused because bucket and key are appended as text and would land
    // inside it instead of in the path.
    if (!isAllowedUrl(base) || base.hasQuery() || base.hasFragment()) return {};
    QByteArray encoded = base.toEncoded(QUrl::RemoveUserInfo);
    while (encoded.endsWith('/')) encoded.chop(1);
    // Encoding turns a slash inside bucket or key into %2F, so each stays one path segment and
    // cannot add levels.
    encoded += '/' + QUrl::toPercentEncoding(bucket) + '/' + QUrl::toPercentEncoding(key);
    QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    return isAllowedUrl(url) ? url : QUrl();
}

void ObjectStore::getToFile(const QString& endpoint, const QString& bucket, const QString& key,
                            const QString& destinationPath, Completion completion) {
    const QUrl url = objectUrl(endpoint, bucket, key);
    // The lambda owns copies of its arguments, so the caller's strings may be gone by the time a
    // thread is free.
    requestPool().start([url, destinationPath, completion = std::move(completion)] {
        Result result;
        if (!url.isValid())
            result.error = "refused address (https, or http to loopback only)";
        else if (destinationPath.isEmpty())
            result.error = "no destination file";
        else
            result = fetch(url, destinationPath);
        if (completion) completion(result);
    });
}

void ObjectStore::putData(const QString& endpoint, const QString& bucket, const QString& key, const QByteArray& body,
                          const QByteArray& contentType, Completion completion) {
    const QUrl url = objectUrl(endpoint, bucket, key);
    requestPool().start([url, body, contentType, completion = std::move(completion)] {
        Result result;
        if (!url.isValid())
            result.error = "refused address (https, or http to loopback only)";
        else
            result = put(url, body, contentType);
        if (completion) completion(result);
    });
}

void ObjectStore::setTransferTimeoutSeconds(double seconds) {
    // Zero, a negative number or NaN fails the comparison and restores the default, so the timeout
    // cannot be switched off with 0.
    timeoutSeconds.store(seconds > 0.0 ? seconds : kDefaultTimeoutSeconds, std::memory_order_relaxed);
}
double ObjectStore::transferTimeoutSeconds() { return timeoutSeconds.load(std::memory_order_relaxed); }

void ObjectStore::setMaxResponseBytes(qint64 bytes) {
    // As with the timeout, zero or less restores the default and does not mean unlimited.
    maxBytes.store(bytes > 0 ? bytes : kDefaultMaxResponseBytes, std::memory_order_relaxed);
}
qint64 ObjectStore::maxResponseBytes() { return maxBytes.load(std::memory_order_relaxed); }

}  // namespace platform

/*
 * Sends one HTTP request and blocks in a local event loop until the reply finishes, so other
 * events of the calling thread can run meanwhile. An HTTP failure such as 404 comes back as its
 * status with an empty error.
 */
#include "link/accounts/AccountHttp.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "platform/files/ObjectStore.h"
#include "platform/net/RequestGuard.h"

namespace AccountHttp {

Reply send(const QByteArray& method, const QUrl& url, const Headers& headers, const QByteArray& body,
           std::chrono::milliseconds deadline) {
    Reply r;
    if (!platform::ObjectStore::isAllowedUrl(url)) {
        r.error = QStringLiteral("refused address (https only)");
        return r;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    platform::RequestGuard::prepare(request);
    request.setTransferTimeout(kTimeoutMs);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // Qt reads the upload from this buffer while the loop runs, so it must outlive the transfer.
    QBuffer data;
    data.setData(body);
    data.open(QIODevice::ReadOnly);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, &data);
    const platform::RequestGuard guard(reply, deadline);
    bool tooLong = false;
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        // Counts kept plus waiting bytes: 900 kept and 200 waiting pass a cap of 1100 but not
        // 1000.
        if (reply->bytesAvailable() + r.body.size() > kMaxReplyBytes) {
            tooLong = true;
            reply->abort();
            return;
        }
        r.body += reply->readAll();
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply already finished would never quit the loop.
    if (!reply->isFinished()) loop.exec();
    if (!tooLong) r.body += reply->readAll();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Checked first, so a refusal wins over any status received.
    if (!guard.refusal().isEmpty()) {
        r.error = guard.refusal();
        r.status = 0;
        r.body.clear();
    } else if (tooLong) {
        r.error = QStringLiteral("reply over the size cap");
        r.status = 0;
    } else if (r.status == 0) {
        r.error = reply->errorString();
    }
    delete reply;
    return r;
}

}  // namespace AccountHttp

// The client's requests: addresses, the one blocking exchange, ids from replies and the
// password test.
#include <cstring>
#include <limits>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPasswordDigestor>

#include "link/remotelog/RemoteLog.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/net/RequestGuard.h"

namespace {

// Takes the name itself or a literal loopback IP. Other host names are not resolved, so they do
// not count even if they point to this machine.
bool isLoopbackHost(const QString& host) {
    if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Zeroes the bytes first, because clear() by itself lets go of the buffer without overwriting it.
void wipe(QByteArray& b) {
    if (!b.isEmpty()) std::memset(b.data(), 0, size_t(b.size()));
    b.clear();
}

}  // namespace

bool RemoteLog::isAcceptedBaseUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // A query or fragment is refused because remoteLogURL appends segments to the end of the base,
    // where they would land behind the '?' or '#'. A path is allowed.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == "https" || (scheme == "http" && isLoopbackHost(url.host()));
}

QString RemoteLog::baseUrl() const {
    // An address set through setRlURLStr wins and is used without kServicePath; only the address
    // from the settings gets that path appended.
    const QString custom = rlURLStr();
    if (!custom.isEmpty()) return custom;
    QString server = platform::Defaults::standard().stringForKey(kServerKey).trimmed();
    while (server.endsWith('/')) server.chop(1);
    if (server.isEmpty() || !isAcceptedBaseUrl(server)) return {};
    return server + kServicePath;
}

QUrl RemoteLog::remoteLogURL(const QString& path, const QString& str2) const {
    QString base = baseUrl();
    if (base.isEmpty()) return {};
    while (base.endsWith('/')) base.chop(1);
    QByteArray encoded = QUrl(base, QUrl::StrictMode).toEncoded();
    QString p = path;
    while (p.startsWith('/')) p.remove(0, 1);
    // Slashes in the path text stay separators, while in str2 they are encoded: "a/b" becomes the
    // single segment "a%2Fb". Path "locations/json" with 42 ends in "/locations/json/42".
    if (!p.isEmpty()) encoded += '/' + QUrl::toPercentEncoding(p, "/");
    // Tests for null, not empty: an empty but non-null text still adds its slash.
    if (!str2.isNull()) encoded += '/' + QUrl::toPercentEncoding(str2);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QUrl RemoteLog::remoteLogURLWithInt(const QString& path, int32_t intVal) const {
    return remoteLogURL(path, QString::number(intVal));
}

std::optional<RemoteLog::Reply> RemoteLog::send(const QByteArray& method, const QUrl& url,
                                                const std::optional<QByteArray>& jsonBody,
                                                std::chrono::milliseconds deadline) const {
    // The invalid URL that remoteLogURL gives without a base ends here, before any network use.
    // Only the path is removed for the test, so an address with a query is refused as well.
    if (!url.isValid() || !isAcceptedBaseUrl(url.adjusted(QUrl::RemovePath).toString())) {
        platform::logf("remote logging: no usable service address (setting %s)", kServerKey);
        return std::nullopt;
    }
    // A network manager must be used on the thread it belongs to, so each call makes its own on
    // the calling thread.
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    platform::RequestGuard::prepare(request);
    request.setTransferTimeout(kTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    if (jsonBody) {
        request.setRawHeader("Accept", "application/json");
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Content-Length", QByteArray::number(jsonBody->size()));
    }
    QNetworkReply* reply = manager.sendCustomRequest(request, method, jsonBody ? *jsonBody : QByteArray());
    const platform::RequestGuard guard(reply, deadline);
    QByteArray body;
    bool tooLarge = false;
    // Collecting the body as it arrives lets the cap stop an oversized reply in transit.
    QObject::connect(reply, &QIODevice::readyRead, reply, [&] {
        body += reply->readAll();
        if (body.size() > kMaxReplyBytes) {
            tooLarge = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that has already finished will not emit the signal again, and the loop would then
    // never quit.
    if (!reply->isFinished()) loop.exec();
    // Picks up what came after the last readyRead. After an abort for size there is nothing more
    // to collect.
    if (!tooLarge) body += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Read before the reply is deleted. The guard's refusal and the size cap come first because
    // after an abort the reply's own text only tells of a cancelled operation.
    const QString error = !guard.refusal().isEmpty() ? guard.refusal()
                          : tooLarge                 ? QStringLiteral("reply over the size cap")
                                                     : reply->errorString();
    // Status 0 means that no HTTP answer came. A 404 or 500 is still returned as a Reply, so
    // callers have to test isSuccess() or the status themselves.
    const bool failed = status == 0 || tooLarge || body.size() > kMaxReplyBytes || !guard.refusal().isEmpty();
    delete reply;
    if (failed) {
        platform::logf("remote logging: %s %s failed: %s", method.constData(),
                       qPrintable(url.toString(QUrl::RemoveQuery)), qPrintable(error));
        return std::nullopt;
    }
    return Reply{status, body};
}

int32_t RemoteLog::getOneReplyParm(const QByteArray& reply) {
    // For {"a":1,"id":-7} the last colon is the one before -7, so the result is -7. The value must
    // be a bare number: a quoted "42" has no digit at the start and gives 0, while text after the
    // digits is ignored.
    const qsizetype colon = reply.lastIndexOf(':');
    if (colon < 0) return 0;
    const qsizetype brace = reply.indexOf('}', colon);
    if (brace < 0) return 0;
    const QByteArray s = reply.mid(colon + 1, brace - colon - 1);
    qsizetype i = 0;
    while (i < s.size() &&
           (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        any = true;
        value = value * 10 + (s[i] - '0');
        // Checked after each digit, so value is at most 2^40 before the next multiplication and
        // cannot overflow 64 bits.
        if (value > (1LL << 40)) return 0;  // far outside int32: no id
    }
    if (!any) return 0;
    if (negative) value = -value;
    // Compared after the sign is applied, so -2147483648 is accepted and 2147483648 is not.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
    return int32_t(value);
}

int32_t RemoteLog::idFromReply(const std::optional<Reply>& reply) {
    return reply && reply->isSuccess() ? getOneReplyParm(reply->body) : 0;
}

bool RemoteLog::passwordMatches(const QString& password, const QString& hashed) {
    const QStringList parts = hashed.split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2_sha256") return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // A bound on the work a reply can ask of us.
    if (!ok || iterations < 1 || iterations > 2000000 || parts[2].isEmpty()) return false;
    QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    // The stored key's length sets how many bytes are derived: 32 stored bytes are compared with
    // 32 derived ones. An empty key must be refused, as it would leave nothing to compare and so
    // match every password.
    if (expected.isEmpty() || expected.size() > 64) return false;
    QByteArray secret = password.toUtf8();
    QByteArray derived = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, secret, parts[2].toUtf8(),
                                                            iterations, quint64(expected.size()));
    // The loop covers only the common length, so a difference in size has to count as a mismatch
    // from the start. Otherwise an empty derived key would match.
    unsigned char diff = derived.size() == expected.size() ? 0 : 1;
    // Differing bits are gathered without an early exit: equal bytes add 0, while 0x41 against
    // 0x43 adds 2, which no later byte can clear.
    for (qsizetype i = 0; i < expected.size() && i < derived.size(); ++i)
        diff |= static_cast<unsigned char>(derived[i] ^ expected[i]);
    wipe(secret);
    wipe(derived);
    wipe(expected);
    return diff == 0;
}

#pragma once
// Cloud object storage: anonymous HTTP(S) GET and PUT of <endpoint>/<bucket>/<key>. HTTPS peers
// are verified; plain http is accepted only for loopback hosts (the tests' local server). The
// body goes to a temporary file beside the destination and is renamed over it only when a
// complete 2xx response arrived, so a failed download never touches the old file.
#include <cstdint>
#include <functional>

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace platform {

class ObjectStore {
public:
    struct Result {
        bool ok = false;
        int httpStatus = 0;  // 0 when no response arrived
        qint64 bytes = 0;    // body bytes received
        QString error;       // empty on success
    };
    // Runs on a background thread, exactly once per request.
    using Completion = std::function<void(const Result&)>;

    // The endpoint setting "objectStoreEndpoint"; a missing or empty value reads as the
    // store's public endpoint for the region.
    static QString endpointFromSettings();
    static constexpr const char* kEndpointKey = "objectStoreEndpoint";
    static constexpr const char* kDefaultEndpoint = "https://s3.us-east-1.amazonaws.com";

    // https with a host, or http to a loopback host.
    static bool isAllowedUrl(const QUrl& url);
    // <endpoint>/<bucket>/<key> with bucket and key percent-encoded (everything outside the
    // unreserved characters, "/" included). Invalid when the endpoint is not allowed or the
    // bucket or key is empty.
    static QUrl objectUrl(const QString& endpoint, const QString& bucket, const QString& key);

    // Fetches bucket/key from the endpoint into destinationPath (its folder must exist and lie
    // inside the data folder; a symbolic link at the name is refused, never written through).
    // Returns at once; the completion reports the outcome on a background thread.
    static void getToFile(const QString& endpoint, const QString& bucket, const QString& key,
                          const QString& destinationPath, Completion completion);

    // Stores body as bucket/key at the endpoint (an anonymous PUT with that content type), under
    // the GET's address rules and limits. Returns at once; the completion reports the outcome
    // (ok on a 2xx answer; bytes: the bytes sent) on a background thread, exactly once.
    static void putData(const QString& endpoint, const QString& bucket, const QString& key, const QByteArray& body,
                        const QByteArray& contentType, Completion completion);

    // Limits. A transfer with no data for the timeout is aborted, and any transfer at the total
    // deadline; a response larger than the cap is refused. Redirects are followed only within
    // the endpoint's origin. Process-wide; tests shorten them.
    static constexpr int kDeadlineMs = 60000;
    static void setTransferTimeoutSeconds(double seconds);
    static double transferTimeoutSeconds();
    static void setMaxResponseBytes(qint64 bytes);
    static qint64 maxResponseBytes();
    static constexpr double kDefaultTimeoutSeconds = 30.0;
    static constexpr qint64 kDefaultMaxResponseBytes = 256LL * 1024 * 1024;

    ObjectStore() = delete;
};

}  // namespace platform

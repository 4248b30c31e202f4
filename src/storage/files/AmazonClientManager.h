#pragma once
// The cloud object-store client: sets the client up once per run and downloads objects into
// local files. Reads are anonymous GETs through platform::ObjectStore; the identity pool only
// gates the set-up and is never written to the log.
//
// How a caller downloads a file (the device table, a compensation file, ...):
//
//     AmazonClientManager::initialAmazonS3Setup();          // every download starter does this
//     AmazonClientManager::downloadFile(localPath, AmazonClientManager::calibrationBucket(),
//                                       key, [](const AmazonClientManager::DownloadResult& r) {
//         // Runs on a background thread. Hop to the main thread with platform::runOnMain.
//         // r.ok: the complete object is now at r.localPath (the old file was replaced).
//         // !r.ok: r.error (and r.httpStatus when the store answered); the old file at
//         //        localPath, if any, is untouched.
//     });
//
// The completion is called exactly once for every call, on every ending: success, an error
// status (404, 403, ...), a short or reset body, a stall (ended by the transfer timeout), a
// transfer that could not start, or a call made without a client set up.
#include <atomic>
#include <cstdint>
#include <functional>

#include <QString>

#include "platform/files/ObjectDownload.h"

// How many times setupAmazonS3WithID has run in this process.
inline std::atomic<int32_t> s3SetupCount{0};

class AmazonClientManager {
public:
    using DownloadResult = ObjectDownloadResult;
    using DownloadCompletion = ObjectDownloadCompletion;

    // Once per run: when no set-up was tried yet and the network is there, runs
    // setupAmazonS3WithID with the identity pool. A failed attempt is not retried in this run.
    static void initialAmazonS3Setup();

    // Configures the client: 0 success, -1 no network, 1 no credentials provider (no valid
    // identity pool setting), 2 no identity, 3 no service configuration (endpoint setting not
    // usable). Counts every call in s3SetupCount.
    static int32_t setupAmazonS3WithID(const QString& identityPoolId);

    // The transfer utility's download to a file: GET of bucket/key (key: a bare file name,
    // percent-encoded on the wire) written to a temporary file beside localPath and renamed
    // over localPath only when a complete 2xx response arrived. Returns at once.
    static void downloadFile(const QString& localPath, const QString& bucket, const QString& key,
                             DownloadCompletion completion);

    // uploadStringToS3:toFile:inBucket: — sets the client up again (every time), then PUTs
    // the text's UTF-8 bytes as bucket/key with the content type "text/plain", under the
    // download's address rules. The completion (optional) is called exactly once, on a
    // background thread: ok on a 2xx answer; otherwise why not (set-up refused, address
    // refused, error status, a stall).
    struct UploadResult {
        bool ok = false;
        int httpStatus = 0;  // 0 when no answer arrived
        QString error;
    };
    using UploadCompletion = std::function<void(const UploadResult&)>;
    static void uploadStringToS3(const QString& text, const QString& key, const QString& bucket,
                                 UploadCompletion completion = {});

    // True once a set-up succeeded in this run.
    static bool isConfigured();

    // Settings (the keys are registered nowhere else; a missing or empty value reads as the
    // built-in value given here).
    static QString identityPoolId();     // "s3IdentityPoolId": no built-in value
    static QString calibrationBucket();  // "s3CalibrationBucket": "merrowind-calibration-files"
    static QString surroundBucket();     // "s3SurroundBucket": "quorvex-surround"
    static QString newsBucket();         // "s3NewsBucket": "merrowind-news"
    static QString audioBucket();        // "s3AudioBucket": "quorvex-audio"
    static QString region();             // "us-east-1"

    // Whether the network is there. Until the network-path monitor exists this is a function
    // that can be replaced; the default asks QNetworkInformation and answers true when it
    // cannot tell.
    using ConnectivityCheck = std::function<bool()>;
    static void setConnectivityCheck(ConnectivityCheck check);  // empty restores the default
    static bool connectedToNetwork();

    // The identity the credentials provider answers for the pool (empty: none). The default
    // is an anonymous identity made in memory for this run, since the store is read without
    // credentials. Replaceable so that an identity service that does not answer can be shown.
    using IdentityLookup = std::function<QString(const QString& region, const QString& poolId)>;
    static void setIdentityLookup(IdentityLookup lookup);  // empty restores the default

    // Forgets the set-up and the count (tests).
    static void resetForTesting();

    AmazonClientManager() = delete;
};

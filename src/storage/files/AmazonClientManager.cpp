/*
 * Sets up access to an object store and moves files and text through it. Setup checks the network,
 * the pool identifier, an identity and the endpoint in that order, and installs region and
 * endpoint once all have passed. Downloads rely on a configuration installed earlier, while each
 * upload runs the setup again first. Shared state is copied out under stateMutex before use, so
 * hooks and transfers run without that lock.
 */
#include "storage/files/AmazonClientManager.h"

#include <mutex>

#include <QNetworkInformation>
#include <QRegularExpression>
#include <QThreadPool>
#include <QUrl>
#include <QUuid>

#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/files/ObjectStore.h"

namespace {

// The installed service configuration: what every later transfer of the run uses.
struct ServiceConfiguration {
    QString region;
    QString endpoint;
};

// Where both mutexes are needed this one is taken first; the reverse order could deadlock.
std::mutex setupMutex;  // makes the once-per-run test and the attempt one step
std::mutex stateMutex;  // guards everything below
bool configured = false;
ServiceConfiguration configuration;
AmazonClientManager::ConnectivityCheck connectivityCheck;
AmazonClientManager::IdentityLookup identityLookup;

// A value that is missing or blank after trimming gives the built-in one.
QString setting(const char* key, const char* builtIn) {
    const QString value = platform::Defaults::standard().stringForKey(key).trimmed();
    return value.isEmpty() ? QString(builtIn) : value;
}

bool defaultConnectivity() {
    static std::once_flag once;
    std::call_once(once,
                   [] { QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability); });
    const QNetworkInformation* info = QNetworkInformation::instance();
    // With no backend there is nothing to ask, so the network counts as present and the request
    // itself has to find out.
    if (!info) return true;
    // Disconnected alone counts as offline; an unknown or merely local reachability passes.
    return info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

// The store is read anonymously, so the identity is one made here for the run, in memory.
QString defaultIdentity(const QString& region, const QString&) {
    // Being static, the identity is made on the first call, and later calls return the same one
    // whatever their arguments.
    static const QString identity = region + ":" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
    return identity;
}

// A credentials provider exists for a pool identifier of the form "<region>:<uuid>" in our
// region (lower-case hexadecimal UUID with hyphens).
bool isValidPoolId(const QString& poolId, const QString& region) {
    static const QRegularExpression uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    const QString prefix = region + ":";
    return poolId.startsWith(prefix) && uuid.match(poolId.mid(prefix.size())).hasMatch();
}

// Delivers a failure from a pool thread rather than inside the caller's own call, so a completion
// does not run before downloadFile's caller could have released its locks by chance alone; it must
// be able to run on another thread.
void failOnBackground(const QString& localPath, const QString& error,
                      const AmazonClientManager::DownloadCompletion& completion) {
    QThreadPool::globalInstance()->start([localPath, error, completion] {
        AmazonClientManager::DownloadResult result;
        result.localPath = localPath;
        result.error = error;
        if (completion) completion(result);
    });
}

}  // namespace

void AmazonClientManager::initialAmazonS3Setup() {
    // Held through the whole attempt, hooks included, so a connectivity check or identity lookup
    // must not call this method: std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(setupMutex);
    // An offline call returns before the attempt is counted, so a later call can still try. A
    // counted attempt blocks further ones here even if it failed or was made by an upload.
    if (s3SetupCount.load(std::memory_order_relaxed) != 0 || !connectedToNetwork()) return;
    platform::logf("initialAmazonS3Setup is connected");
    setupAmazonS3WithID(identityPoolId());
}

// Returns 0 on success, -1 without a network, 1 for a malformed pool identifier, 2 for an empty
// identity and 3 for a refused endpoint. A result other than 0 leaves a configuration installed
// earlier in place.
int32_t AmazonClientManager::setupAmazonS3WithID(const QString& identityPoolId) {
    // fetch_add returns the old value, so the first attempt logs 1. Relaxed order is enough,
    // because the configuration is published by stateMutex and not by this counter.
    const int32_t count = s3SetupCount.fetch_add(1, std::memory_order_relaxed) + 1;
    platform::logf("setupAmazonS3WithID count %d", count);
    if (!connectedToNetwork()) {
        platform::logf(" no network connection");
        return -1;
    }
    platform::logf("setupAmazonS3WithID is connected");

    const QString regionName = region();
    if (!isValidPoolId(identityPoolId, regionName)) {
        platform::logf(" -no credentials provider");
        return 1;
    }

    IdentityLookup lookup;
    {
        // Copied so that the lookup runs unlocked; it may then take its time or use methods here
        // that lock stateMutex.
        std::lock_guard<std::mutex> lock(stateMutex);
        lookup = identityLookup;
    }
    const QString identity = lookup ? lookup(regionName, identityPoolId) : defaultIdentity(regionName, identityPoolId);
    if (identity.isEmpty()) {
        platform::logf(" -no identity obtained from the identity pool");
        return 2;
    }
    platform::logf(" got MAIN cognitoID");  // the identity itself stays out of the log

    const QString endpoint = platform::ObjectStore::endpointFromSettings();
    // Strict parsing leaves a malformed address invalid instead of repairing it before the check.
    if (!platform::ObjectStore::isAllowedUrl(QUrl(endpoint, QUrl::StrictMode))) {
        platform::logf(" -no configuration");
        return 3;
    }

    // The flag and both strings change under one lock, so a reader cannot find configured set
    // beside a half-written configuration.
    std::lock_guard<std::mutex> lock(stateMutex);
    configuration = ServiceConfiguration{regionName, endpoint};
    configured = true;
    return 0;
}

void AmazonClientManager::downloadFile(const QString& localPath, const QString& bucket, const QString& key,
                                       DownloadCompletion completion) {
    ServiceConfiguration config;
    bool ready;
    {
        // Flag and configuration are read together, and the transfer keeps its own copy even if a
        // later setup replaces the shared one.
        std::lock_guard<std::mutex> lock(stateMutex);
        ready = configured;
        config = configuration;
    }
    if (!ready) {
        platform::logf("download of %s not started: the object-store client is not set up", qPrintable(key));
        failOnBackground(localPath, "the object-store client is not set up", completion);
        return;
    }
    if (localPath.isEmpty() || bucket.isEmpty() || key.isEmpty()) {
        failOnBackground(localPath, "no file, bucket or key", completion);
        return;
    }
    platform::ObjectStore::getToFile(config.endpoint, bucket, key, localPath,
                                     [localPath, bucket, key, completion](const platform::ObjectStore::Result& r) {
                                         DownloadResult result;
                                         result.ok = r.ok;
                                         result.localPath = localPath;
                                         result.httpStatus = r.httpStatus;
                                         result.error = r.error;
                                         if (!r.ok)
                                             platform::logf("download of %s/%s failed: %s", qPrintable(bucket),
                                                            qPrintable(key), qPrintable(r.error));
                                         if (completion) completion(result);
                                     });
}

void AmazonClientManager::uploadStringToS3(const QString& text, const QString& key, const QString& bucket,
                                           UploadCompletion completion) {
    // Outcomes that end before any request go to the completion on a background thread too.
    auto refuse = [completion](const QString& why) {
        QThreadPool::globalInstance()->start([completion, why] {
            if (completion) completion(UploadResult{false, 0, why});
        });
    };
    // Runs for each upload, so a changed pool identifier or endpoint setting takes effect here and
    // for later downloads. A code other than 0 ends the upload and appears in its error text, as
    // "(-1)" when offline.
    const int32_t setup = setupAmazonS3WithID(identityPoolId());
    if (setup != 0) {
        refuse(QString("the object-store client could not be set up (%1)").arg(setup));
        return;
    }
    QString endpoint;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        endpoint = configuration.endpoint;
    }
    platform::logf("88 begin upload of %s", qPrintable(key));
    // An object that yields no valid address is refused here, before a request is made.
    if (!platform::ObjectStore::objectUrl(endpoint, bucket, key).isValid()) {
        platform::logf(" Error: no address for %s in %s", qPrintable(key), qPrintable(bucket));
        refuse("no address for the object");
        return;
    }
    platform::ObjectStore::putData(endpoint, bucket, key, text.toUtf8(), "text/plain",
                                   [completion](const platform::ObjectStore::Result& r) {
                                       if (r.ok)
                                           platform::logf(" Upload Done!");
                                       else
                                           platform::logf(" Upload error: %s", qPrintable(r.error));
                                       if (completion) completion(UploadResult{r.ok, r.httpStatus, r.error});
                                   });
}

bool AmazonClientManager::isConfigured() {
    std::lock_guard<std::mutex> lock(stateMutex);
    return configured;
}

QString AmazonClientManager::identityPoolId() { return setting("s3IdentityPoolId", ""); }
QString AmazonClientManager::calibrationBucket() {
    return setting("s3CalibrationBucket", "merrowind-calibration-files");
}
QString AmazonClientManager::surroundBucket() { return setting("s3SurroundBucket", "quorvex-surround"); }
QString AmazonClientManager::newsBucket() { return setting("s3NewsBucket", "merrowind-news"); }
QString AmazonClientManager::audioBucket() { return setting("s3AudioBucket", "quorvex-audio"); }
QString AmazonClientManager::region() { return "us-east-1"; }

// Passing an empty function brings back the built-in reachability check.
void AmazonClientManager::setConnectivityCheck(ConnectivityCheck check) {
    std::lock_guard<std::mutex> lock(stateMutex);
    connectivityCheck = std::move(check);
}

bool AmazonClientManager::connectedToNetwork() {
    // The check is called on a copy after the lock is released, so it may itself use methods that
    // take stateMutex.
    ConnectivityCheck check;
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        check = connectivityCheck;
    }
    return check ? check() : defaultConnectivity();
}

void AmazonClientManager::setIdentityLookup(IdentityLookup lookup) {
    std::lock_guard<std::mutex> lock(stateMutex);
    identityLookup = std::move(lookup);
}

void AmazonClientManager::resetForTesting() {
    // Waits for a running initialAmazonS3Setup to finish and keeps its lock order. The identity
    // made by defaultIdentity is a function static and survives the reset.
    std::lock_guard<std::mutex> setup(setupMutex);
    std::lock_guard<std::mutex> lock(stateMutex);
    s3SetupCount.store(0, std::memory_order_relaxed);
    configured = false;
    configuration = {};
    connectivityCheck = nullptr;
    identityLookup = nullptr;
}

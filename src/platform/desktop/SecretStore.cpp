/*
 * Stores secrets in the desktop's secret service and falls back to a file in the data folder for
 * reads. A ...Later call picks the store at once, queues the work on a single worker and posts the
 * answer to the main thread. The worker's call goes through runJob, which starts the keychain job
 * on a thread with an event loop and blocks until it finishes or times out. The installed store,
 * the queue and the flag of the once-a-run notice are shared by the whole process.
 */
#include "platform/desktop/SecretStore.h"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

#include <QFile>
#include <QFileDevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QThreadPool>

#include <qt6keychain/keychain.h>

#include "platform/files/DataFolder.h"
#include "platform/Dispatch.h"
#include "platform/Localized.h"
#include "platform/Log.h"
#include "platform/Alert.h"

namespace platform {

namespace {
constexpr const char* kService = "quorvex";
constexpr qint64 kMaxSecretsFileBytes = 64 * 1024;

// Null stands for the built-in keychain store. It is atomic because standard() may be called on
// one thread while setStandard() swaps the store on another.
std::atomic<SecretStore*> installed{nullptr};

// QtKeychain's jobs need an event loop; they run on a thread of their own so that a caller on
// any thread (the main one included) can wait for the answer.
class KeychainThread {
public:
    static KeychainThread& shared() {
        // Nothing here stops the thread, and destroying a QThread that still runs aborts the
        // process.
        static KeychainThread* t = new KeychainThread;  // lives until the process ends
        return *t;
    }
    QObject* context() { return context_; }

private:
    KeychainThread() {
        thread_.setObjectName(QStringLiteral("keychainThread"));
        thread_.start();
        // Calls invoked through this object run in the event loop of thread_. It has no parent, as
        // moveToThread() refuses an object that has one.
        context_ = new QObject;
        context_->moveToThread(&thread_);
    }
    QThread thread_;
    QObject* context_ = nullptr;
};

struct JobResult {
    bool ok = false;
    QKeychain::Error error = QKeychain::NoError;
    QString text;
};

// make() runs on the keychain thread and returns the started job.
template <class Make>
JobResult runJob(Make make) {
    // Shared, because the job may finish after runJob has given up waiting: the callback then
    // still has a live promise to set, and the late answer is dropped.
    auto promise = std::make_shared<std::promise<JobResult>>();
    std::future<JobResult> answer = promise->get_future();
    // The call is queued because the context lives on another thread. From the keychain thread
    // itself it would run directly, and the wait below would block the very loop that has to
    // deliver the answer, so runJob must not be called there.
    QMetaObject::invokeMethod(KeychainThread::shared().context(), [promise, make] {
        QKeychain::Job* job = make();
        QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* j) {
            JobResult r;
            r.error = j->error();
            r.ok = r.error == QKeychain::NoError;
            if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j)) r.text = read->textData();
            promise->set_value(r);
        });
        job->start();
    });
    // A timeout returns the default result: ok is false while error is still NoError. Callers must
    // therefore test ok, not error, to learn whether the job worked.
    if (answer.wait_for(std::chrono::milliseconds(KeychainSecretStore::kTimeoutMs)) != std::future_status::ready) {
        logf("secret store: no answer from the secret service");
        return {};
    }
    return answer.get();
}
}  // namespace

SecretStore& SecretStore::standard() {
    if (SecretStore* s = installed.load()) return *s;
    static KeychainSecretStore keychain;
    return keychain;
}

void SecretStore::setStandard(SecretStore* store) {
    // A store that goes away must not be called by a job still queued for it.
    waitForPendingForTesting();
    installed.store(store);
}

namespace {

// One serial worker for the ...Later calls; never destroyed (a call still waiting for the
// service at exit ends with the process).
QThreadPool& secretQueue() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        // With one thread the calls run in the order they were queued, and a call that waits for
        // the service holds up those behind it.
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

std::atomic<bool> noticeShown{false};

}  // namespace

void SecretStore::readSecretLater(const QString& key, std::function<void(std::optional<QString>)> done) {
    // Chosen on the caller's thread, so a store installed later doesn't take over this call. The
    // bare pointer relies on setStandard() draining the queue before it swaps stores.
    SecretStore* store = &standard();
    secretQueue().start([store, key, done = std::move(done)] {
        std::optional<QString> value = store->readSecret(key);
        if (done) runOnMain([done, value] { done(value); });
    });
}

void SecretStore::writeSecretLater(const QString& key, const QString& value, std::function<void(bool)> done) {
    SecretStore* store = &standard();
    secretQueue().start([store, key, value, done = std::move(done)] {
        const bool ok = store->writeSecret(key, value);
        if (done) runOnMain([done, ok] { done(ok); });
    });
}

void SecretStore::removeSecretLater(const QString& key, std::function<void(bool)> done) {
    SecretStore* store = &standard();
    secretQueue().start([store, key, done = std::move(done)] {
        const bool ok = store->removeSecret(key);
        if (done) runOnMain([done, ok] { done(ok); });
    });
}

void SecretStore::keepPasswordLater(const QString& key, const QString& value) {
    writeSecretLater(key, value, [](bool ok) {
        if (!ok) tellPasswordNotKept();
    });
}

void SecretStore::tellPasswordNotKept() {
    logf("secret store: a password could not be kept (no secret service)");
    // exchange() returns the old value, so only the first caller gets false and shows the alert;
    // later ones just log.
    if (noticeShown.exchange(true)) return;
    auto alert = Alert::make(localized(kNotKeptTitle), localized(kNotKeptMessage));
    alert->addAction(localized("OK"));
    Alert::present(alert);
}

void SecretStore::waitForPendingForTesting() { secretQueue().waitForDone(); }
void SecretStore::resetNoticeForTesting() { noticeShown.store(false); }

QString SecretStore::secretsFilePath() { return dataDir() + QStringLiteral("/secrets.json"); }

std::optional<QString> SecretStore::fileSecret(const QString& key) {
    QFile file(secretsFilePath());
    if (!file.exists()) return std::nullopt;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // One bit for group or others is enough to refuse: 0600 passes, 0640 fails on ReadGroup. The
    // test comes before open(), so a refused file's contents are not read.
    if (file.permissions() & others) {
        logf("secret store: %s is open to other users (needs mode 0600); not read", qPrintable(file.fileName()));
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The extra byte tells a full file from one that is too long: 65536 bytes are accepted, while
    // a longer file yields 65537 and is refused below.
    const QByteArray data = file.read(kMaxSecretsFileBytes + 1);
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (data.size() > kMaxSecretsFileBytes || err.error != QJsonParseError::NoError || !doc.isObject()) {
        logf("secret store: %s is not a JSON object of strings; not read", qPrintable(file.fileName()));
        return std::nullopt;
    }
    const QJsonValue v = doc.object().value(key);
    // An empty string counts as absent, just as an empty answer from the service does in
    // readSecret().
    if (!v.isString() || v.toString().isEmpty()) return std::nullopt;
    return v.toString();
}

std::optional<QString> KeychainSecretStore::readSecret(const QString& key) {
    const JobResult r = runJob([key] {
        auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
        job->setKey(key);
        return job;
    });
    if (r.ok && !r.text.isEmpty()) return r.text;
    if (!r.ok && r.error != QKeychain::EntryNotFound)
        logf("secret store: %s not read from the secret service (error %d)", qPrintable(key), int(r.error));
    // Reached when the service has no entry, holds an empty one, fails or doesn't answer in time.
    return fileSecret(key);
}

bool KeychainSecretStore::writeSecret(const QString& key, const QString& value) {
    const JobResult r = runJob([key, value] {
        auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
        job->setKey(key);
        job->setTextData(value);
        return job;
    });
    if (!r.ok) logf("secret store: %s not stored (error %d)", qPrintable(key), int(r.error));
    return r.ok;
}

bool KeychainSecretStore::removeSecret(const QString& key) {
    const JobResult r = runJob([key] {
        auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kService));
        job->setKey(key);
        return job;
    });
    // An entry that was already missing counts as removed. The secrets file is left alone, so a
    // key it holds can still be read afterwards.
    return r.ok || r.error == QKeychain::EntryNotFound;
}

}  // namespace platform
